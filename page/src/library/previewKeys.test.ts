import { describe, expect, it } from 'vitest';
import { libraryPreviewKeys } from './previewKeys';

const key = (code: string, extra: { repeat?: boolean; tag?: string } = {}) => ({
  code,
  repeat: extra.repeat ?? false,
  target: extra.tag ? ({ tagName: extra.tag } as unknown as EventTarget) : null,
});
const playing = { hasSource: true, playing: true };
const paused = { hasSource: true, playing: false };

describe('library Space key', () => {
  it.each([
    ['Space while playing', key('Space'), playing, 'pause'],
    ['Space while paused', key('Space'), paused, 'resume'],
    ['Space on a button', key('Space', { tag: 'BUTTON' }), playing, 'pause'],
    ['another key', key('Enter'), playing, 'ignore'],
    ['auto-repeat', key('Space', { repeat: true }), playing, 'ignore'],
    ['in a text field', key('Space', { tag: 'INPUT' }), playing, 'ignore'],
    ['in a drop-down', key('Space', { tag: 'SELECT' }), paused, 'ignore'],
    ['in a text area', key('Space', { tag: 'textarea' }), paused, 'ignore'],
    ['before any preview', key('Space'), { hasSource: false, playing: false }, 'ignore'],
  ])('%s', (_what, event, state, action) => {
    expect(libraryPreviewKeys(event, state)).toBe(action);
  });
});
