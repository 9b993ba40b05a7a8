import { describe, expect, it } from 'vitest';
import { hostKeyMessage, isKeyForHost } from './hostKeys';

const body = { tagName: 'BODY' };
const button = { tagName: 'BUTTON' };
const textField = { tagName: 'INPUT', type: 'number' };
const checkbox = { tagName: 'INPUT', type: 'checkbox' };
const range = { tagName: 'INPUT', type: 'range' };
const editable = { tagName: 'DIV', isContentEditable: true };

describe('isKeyForHost', () => {
  it.each([
    // Nothing on the page uses these: the host's shortcuts get them.
    ['s with Ctrl on the page', { key: 's', target: body }, true],
    ['Home on the page', { key: 'Home', target: body }, true],
    ['Space on the page, no handler', { key: ' ', target: body }, true],
    ['Delete on the page, nothing selected', { key: 'Delete', target: body }, true],
    ['no target', { key: 'x', target: null }, true],
    ['a letter on a button', { key: 'x', target: button }, true],
    ['Home on a checkbox', { key: 'Home', target: checkbox }, true],
    ['a letter on a slider', { key: 'm', target: range }, true],
    // The page's own.
    ['taken by a handler', { key: 'Delete', target: body, defaultPrevented: true }, false],
    ['typed into a text field', { key: '1', target: textField }, false],
    ['Ctrl+A in a text field', { key: 'a', target: textField }, false],
    ['Escape in a text field', { key: 'Escape', target: textField }, false],
    ['Enter on a button', { key: 'Enter', target: button }, false],
    ['Space on a button', { key: ' ', target: button }, false],
    ['Space on a checkbox', { key: ' ', target: checkbox }, false],
    ['an arrow on a slider', { key: 'ArrowLeft', target: range }, false],
    ['a list', { key: 'ArrowDown', target: { tagName: 'SELECT' } }, false],
    ['a text area', { key: 'x', target: { tagName: 'textarea' } }, false],
    ['editable text', { key: 'x', target: editable }, false],
    ['a composition under way', { key: 'a', target: body, isComposing: true }, false],
  ])('%s: %s', (_what, e, expected) => {
    expect(isKeyForHost({ defaultPrevented: false, ...e })).toBe(expected);
  });
});

describe('hostKeyMessage', () => {
  it('carries the key, its modifiers and whether it went down', () => {
    expect(hostKeyMessage({ key: 's', shiftKey: false, ctrlKey: true, altKey: false }, true)).toEqual({
      type: 'hostKey',
      down: true,
      key: 's',
      shift: false,
      ctrl: true,
      alt: false,
    });
  });
});
