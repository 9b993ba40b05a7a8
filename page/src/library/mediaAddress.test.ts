import { describe, expect, it } from 'vitest';
import { safeMediaAddress } from './mediaAddress';

describe('media addresses from the service', () => {
  it.each([
    // loadable: https anywhere, plain http only on the loopback interface
    ['https://cdn.ostwen.test/art/a.png?width=160', 'https://cdn.ostwen.test/art/a.png?width=160'],
    ['HTTPS://CDN.Ostwen.test/a.png', 'https://cdn.ostwen.test/a.png'],
    ['http://127.0.0.1:8787/artwork/a.png', 'http://127.0.0.1:8787/artwork/a.png'],
    ['http://127.4.5.6/a.png', 'http://127.4.5.6/a.png'],
    ['http://127.1/a.png', 'http://127.0.0.1/a.png'],
    ['http://localhost:8787/a.png', 'http://localhost:8787/a.png'],
    ['http://[::1]:8787/a.png', 'http://[::1]:8787/a.png'],
    ['http://[0:0:0:0:0:0:0:1]/a.png', 'http://[::1]/a.png'],
    // refused: other schemes, plain http elsewhere, relative and odd addresses
    ['http://cdn.ostwen.test/a.png', null],
    ['http://128.0.0.1/a.png', null],
    ['http://127.0.0.1.evil.test/a.png', null],
    ['http://localhost.evil.test/a.png', null],
    ['http://[::ffff:127.0.0.1]/a.png', null],
    ['http://0.0.0.0/a.png', null],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"/>', null],
    ['data:image/png;base64,iVBORw0KGgo=', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['file:///etc/passwd', null],
    ['blob:https://cdn.ostwen.test/0f7a', null],
    ['ftp://cdn.ostwen.test/a.png', null],
    ['//cdn.ostwen.test/a.png', null],
    ['/corvelapi/releases', null],
    ['artwork/a.png', null],
    ['https://user:pw@cdn.ostwen.test/a.png', null],
    ['https://', null],
    ['', null],
    [undefined, null],
    [42, null],
    [{ href: 'https://cdn.ostwen.test/a.png' }, null],
  ])('%j gives %j', (address, expected) => {
    expect(safeMediaAddress(address)).toBe(expected);
  });
});
