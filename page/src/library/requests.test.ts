import { describe, expect, it } from 'vitest';
import { fetchReleaseList } from './requests';
import { LIBRARY_GENRE } from './releases';

const reply = (body: string, status = 200) => async (_path: string) => new Response(body, { status });
const release = { id: 1, slug: 'a', title: 'A', genre: LIBRARY_GENRE };

describe('release list request', () => {
  it.each([
    ['a bare list', JSON.stringify([release]), [release]],
    ['an object with releases', JSON.stringify({ releases: [release], total: 1 }), [release]],
    ['an object without releases', JSON.stringify({ total: 0 }), []],
  ])('reads %s', async (_what, body, expected) => {
    expect(await fetchReleaseList(reply(body))).toEqual(expected);
  });

  it.each([
    ['a non-success status', reply('[]', 503)],
    ['an empty 404 (the web view without an answer)', reply('', 404)],
    ['a body that is not JSON', reply('<html>')],
    ["the service's error answer passed on with a success status", reply('{"error":"status 503 on request"}')],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('fails on %s', async (_what, fetchImpl) => {
    await expect(fetchReleaseList(fetchImpl)).rejects.toThrow();
  });
});
