import { describe, expect, it } from 'vitest';
import { droppedFile, FileRefusedError, readFileDrag, REFUSAL_TYPE } from './fileDrops';

describe('readFileDrag', () => {
  it.each([
    [{ phase: 'enter' }, { phase: 'enter' }],
    [{ phase: 'leave', files: [{ name: 'a.wav', token: 't' }] }, { phase: 'leave' }],
    [{ phase: 'drop', files: [{ name: 'a.wav', token: 't' }] }, { phase: 'drop', files: [{ name: 'a.wav', token: 't' }] }],
    // Malformed entries are left out; a drop without a list drops nothing.
    [{ phase: 'drop', files: [{ name: 'a.wav' }, { token: 't' }, null, 3, { name: 'b.wav', token: '' }, { name: 'c.aif', token: 'k' }] }, { phase: 'drop', files: [{ name: 'c.aif', token: 'k' }] }],
    [{ phase: 'drop', files: 'a.wav' }, { phase: 'drop', files: [] }],
    [{ phase: 'drop' }, { phase: 'drop', files: [] }],
    [{ phase: 'over' }, null],
    [{}, null],
    [null, null],
    ['drop', null],
  ])('%j reads as %j', (payload, expected) => {
    expect(readFileDrag(payload)).toEqual(expected);
  });
});

describe('droppedFile', () => {
  const reply = (body: string | Uint8Array<ArrayBuffer>, init: ResponseInit = {}) => async (url: RequestInfo | URL) => {
    asked.push(String(url));
    return new Response(body, init);
  };
  let asked: string[] = [];

  it('reads the bytes through its token, escaped, and has no type of its own', async () => {
    asked = [];
    const file = droppedFile({ name: 'loop.wav', token: 'a/b' }, reply(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/octet-stream' } }));
    expect(file.type).toBe('');
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    expect(asked).toEqual(['dropped/a%2Fb']);
  });

  it.each([
    ['a refusal says why', reply('it is a folder\n', { headers: { 'Content-Type': REFUSAL_TYPE } }), 'it is a folder'],
    ['an empty refusal', reply('', { headers: { 'Content-Type': REFUSAL_TYPE } }), "it can't be read"],
    ['no answer (the view answers 404)', reply('', { status: 404 }), "it can't be read"],
  ])('%s', async (_what, fetcher, reason) => {
    const read = droppedFile({ name: 'x.wav', token: 't' }, fetcher).arrayBuffer();
    await expect(read).rejects.toBeInstanceOf(FileRefusedError);
    await expect(read).rejects.toMatchObject({ reason });
  });
});
