// Themes in the real page: the menu, storage, the palette before the first render.
import { assert, assertEqual } from './assert';
import { openPage, type PageHandle } from './page-harness';
import { sleep } from './shell-fixtures';

const bodyBackground = (page: PageHandle) => page.win.getComputedStyle(page.doc.body).backgroundColor;
const headerBackground = (page: PageHandle) => page.win.getComputedStyle(page.query('header')!).backgroundColor;

export async function choosingAuroraRecoloursAtOnceAndPersists() {
  let page = await openPage({ query: { tour: '0' } });
  try {
    const header = await page.waitFor(() => page.query('header'), 'header');
    assertEqual(bodyBackground(page), 'rgb(13, 10, 7)', 'dark background');
    page.click('button[aria-label="Theme settings"]');
    await page.waitFor(() => page.query('[role="menu"]'), 'open menu');
    const rows = Array.from(page.doc.querySelectorAll<HTMLElement>('[role="menuitemradio"]'));
    assertEqual(rows.map((r) => [r.textContent, r.getAttribute('aria-checked')]), [['Original✓', 'true'], ['Aurora', 'false'], ['Cool Light', 'false']], 'menu rows');
    page.click(rows[1]);
    await page.waitFor(() => bodyBackground(page) === 'rgb(10, 14, 26)', 'aurora background');
    assertEqual(headerBackground(page), 'rgb(12, 17, 32)', 'aurora panel');
    assert(page.query('header') === header, 'the header was recoloured, not rebuilt');
    assertEqual(localStorage.getItem('corvel.theme'), 'aurora', 'stored theme');
    await page.waitFor(() => !page.query('[role="menu"]'), 'menu closed after a choice');
    page.close();

    // The next page life starts in aurora before its first render.
    page = await openPage({ query: { tour: '0' }, storage: { 'corvel.theme': 'aurora' } });
    assertEqual(page.doc.documentElement.getAttribute('data-theme'), 'aurora', 'theme at load');
  } finally {
    page.close();
  }
}

export async function hybridShowsTheDarkPaletteAndMarksNoEntry() {
  const page = await openPage({ query: { tour: '0' }, storage: { 'corvel.theme': 'hybrid' } });
  try {
    await page.waitFor(() => page.query('header'), 'header');
    assertEqual(page.doc.documentElement.getAttribute('data-theme'), 'hybrid', 'data-theme');
    assertEqual(bodyBackground(page), 'rgb(13, 10, 7)', 'dark background');
    page.click('button[aria-label="Theme settings"]');
    await page.waitFor(() => page.query('[role="menu"]'), 'open menu');
    assertEqual(page.doc.querySelectorAll('[role="menuitemradio"]').length, 3, 'menu rows');
    assertEqual(page.doc.querySelectorAll('[role="menuitemradio"][aria-checked="true"]').length, 0, 'marked entries');
    page.click('[data-testid="theme-menu-backdrop"]');
    await page.waitFor(() => !page.query('[role="menu"]'), 'a click outside closes the menu');
  } finally {
    page.close();
  }
}

export async function headerScreenshotsInTheThreeThemes() {
  for (const theme of ['dark', 'aurora', 'cool-light']) {
    const page = await openPage({ query: { tour: '0', theme } });
    try {
      await page.waitFor(() => page.query('header img')?.getAttribute('src') && page.sent('sourceAudio').length, 'header with a starter loaded', 15_000);
      const logo = page.query('header img')!;
      assertEqual(page.win.getComputedStyle(logo).filter, theme === 'cool-light' ? 'invert(0.82)' : 'none', `${theme} logo filter`);
      await sleep(200);
      await page.saveScreenshot(`shell-header-${theme}`);
    } finally {
      page.close();
    }
  }
}
