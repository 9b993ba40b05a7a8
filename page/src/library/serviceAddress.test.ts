import { describe, expect, it } from 'vitest';
import { checkServiceBase, previewAudioUrl } from './serviceAddress';

describe('service address', () => {
  it.each([
    ['https://library.ostwen.test/', 'https://library.ostwen.test'],
    ['https://library.ostwen.test/api/v2/', 'https://library.ostwen.test/api/v2'],
    ['http://127.0.0.1:8787/', 'http://127.0.0.1:8787'],
    ['http://localhost:8787', 'http://localhost:8787'],
    ['http://[::1]:9000/', 'http://[::1]:9000'],
    ['http://127.0.0.2:8787/', 'http://127.0.0.2:8787'],
    ['http://localhost.evil.test/', null],
    ['http://library.ostwen.test/', null],
    ['http://192.168.1.4:8787/', null],
    ['https://user:pw@library.ostwen.test/', null],
    ['https://library.ostwen.test/?x=1', null],
    ['ftp://library.ostwen.test/', null],
    ['javascript:alert(1)', null],
    ['', null],
    [42, null],
  ])('%j gives %j', (address, expected) => {
    expect(checkServiceBase(address)).toBe(expected);
  });

  it('builds the preview address on the service itself', () => {
    expect(previewAudioUrl({ id: 5003 }, 'http://127.0.0.1:8787')).toBe('http://127.0.0.1:8787/assets/5003/preview-audio');
    expect(previewAudioUrl({ id: 'a/b' }, 'https://x.test/api')).toBe('https://x.test/api/assets/a%2Fb/preview-audio');
    expect(previewAudioUrl({ id: 1 }, null)).toBeNull();
  });
});
