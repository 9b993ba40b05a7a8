import { describe, expect, it } from 'vitest';
import { artworkUrl } from './artwork';

describe('artworkUrl', () => {
  it.each([
    ['https://cdn.test/a.png?width=160', 160, 1.5, 'https://cdn.test/a.png?width=320'],
    ['https://cdn.test/a.png?width=160', 160, 4, 'https://cdn.test/a.png?width=480'],
    ['https://cdn.test/a.png?width=160', 160, 1, 'https://cdn.test/a.png?width=160'],
    ['https://cdn.test/a.png?width=160', 160, null, 'https://cdn.test/a.png?width=320'],
    ['https://cdn.test/a.png?fit=crop&width=90&q=80', 56, 2, 'https://cdn.test/a.png?fit=crop&width=112&q=80'],
    ['https://cdn.test/a.png', 160, 2, 'https://cdn.test/a.png'],
    ['https://cdn.test/a.png?maxwidth=160', 160, 2, 'https://cdn.test/a.png?maxwidth=160'],
    ['https://cdn.test/a.png?width=auto', 160, 2, 'https://cdn.test/a.png?width=auto'],
  ])('%s at %i css px, ratio %s', (address, width, ratio, expected) => {
    expect(artworkUrl(address, width, ratio)).toBe(expected);
  });

  it('gives nothing without an address or with one the page may not load', () => {
    expect(artworkUrl(undefined, 160, 2)).toBeNull();
    expect(artworkUrl('', 160, 2)).toBeNull();
    for (const hostile of ['javascript:alert(1)//?width=160', 'data:image/svg+xml,<svg onload="x()"/>?width=160', 'http://cdn.test/a.png?width=160', 'file:///a.png?width=160']) {
      expect(artworkUrl(hostile, 160, 2)).toBeNull();
    }
    expect(artworkUrl('http://127.0.0.1:8787/artwork/a.png?width=160', 160, 2)).toBe('http://127.0.0.1:8787/artwork/a.png?width=320');
  });
});
