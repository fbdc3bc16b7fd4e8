// The setup dialog as HTML: its lists fill in order, the start button stays disabled until a
// refresh rate is chosen, and it works by mouse and by keyboard; Escape and the leave button quit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, listTexts, ended } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); site?.stop(); });

async function setupDialog() {
    const page = await openPage(browser, site.url);
    await page.waitForSelector('.zt-dialog[aria-label="VOK D3D9 Setupx"] select');
    return page;
}

test('the page loads into the setup dialog without console errors', async () => {
    const page = await setupDialog();
    const [adapters, resolutions, rates] = await listTexts(page);
    assert.equal(adapters.length, 1, 'one adapter: the browser\'s renderer');
    assert.match(adapters[0], /SwiftShader/, 'named by the renderer the browser runs on, not its generic name');
    assert.deepEqual([resolutions.length, rates.length], [0, 0], 'nothing to pick before an adapter');
    assert.ok(await page.locator('button', { hasText: 'ff00ff' }).isDisabled());
    for (const text of ['pick your prefered device', 'pick your prefered resolution', 'pick your prefered refreshrate',
                        'Fullscreen', 'glonk'])
        assert.ok(await page.getByText(text, { exact: true }).isVisible(), text);
    const clipped = await page.$$eval('.zt-dialog .zt-static, .zt-dialog .zt-check, .zt-dialog button', (controls) =>
        controls.filter((c) => c.scrollWidth > c.clientWidth + 1 || c.scrollHeight > c.clientHeight + 1)
                .map((c) => c.textContent));
    assert.deepEqual(clipped, [], 'every text fits its box');
    assert.equal(await page.evaluate(() => document.fonts.check('11px zt-dialog')), true, 'the embedded font');
    assert.deepEqual(page.problems, []);
    await page.close();
});

test('by mouse: adapter, resolution, then rate enables the start button', async () => {
    const page = await setupDialog();
    const lists = page.locator('.zt-dialog select');
    await lists.nth(0).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[1].options.length > 0);
    const [, resolutions] = await listTexts(page);
    for (const r of resolutions) assert.match(r, /^\d+x\d+$/);
    const screen = await page.evaluate(() => [screen.width * devicePixelRatio, screen.height * devicePixelRatio]);
    for (const r of resolutions) {
        const [w, h] = r.split('x').map(Number);
        assert.ok(w <= screen[0] && h <= screen[1], `${r} fits the screen`);
    }
    await lists.nth(1).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[2].options.length > 0);
    const [, , rates] = await listTexts(page);
    assert.equal(rates.length, 1);
    assert.match(rates[0], /^\d+ Hz$/, 'the measured rate of the display');
    const start = page.locator('button', { hasText: 'ff00ff' });
    assert.ok(await start.isDisabled(), 'still disabled without a rate');
    await lists.nth(2).selectOption({ index: 0 });
    await page.waitForFunction(() => !document.querySelector('button.zt-default').disabled);
    await page.getByText('Fullscreen').click();
    assert.ok(await page.locator('.zt-check input').isChecked());
    await page.getByText('glonk').click();
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});

test('by keyboard: tab stops wrap around, arrows in the lists, Enter presses the focused or the enabled default button', async () => {
    const page = await setupDialog();
    const focused = () => page.evaluate(() => {
        const e = document.activeElement;
        return e.tagName === 'SELECT' ? `list ${[...document.querySelectorAll('.zt-dialog select')].indexOf(e)}`
                                      : e.textContent || e.parentElement.textContent;
    });
    assert.equal(await focused(), 'glonk', 'the first tab stop (the start button is disabled)');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'list 0');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[1].options.length > 0);
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'list 1');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[2].options.length > 0);
    await page.keyboard.press('Enter'); // no rate yet: the disabled start button takes no Enter
    await page.waitForTimeout(300);
    assert.ok(await page.locator('.zt-dialog').isVisible());
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'list 2');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => !document.querySelector('button.zt-default').disabled);
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Fullscreen');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'ff00ff', 'the focus wraps to the first tab stop, now enabled');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Fullscreen', 'and back');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'glonk');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'ff00ff');
    await page.keyboard.press('Enter'); // the focused start button
    await page.waitForFunction(() => document.querySelector('.zt-dialog') === null &&
                                     getComputedStyle(document.getElementById('canvas')).display !== 'none');
    await page.keyboard.press('Escape');
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});

test('by keyboard: Enter on the focused leave button quits', async () => {
    const page = await setupDialog();
    const lists = page.locator('.zt-dialog select');
    await lists.nth(0).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[1].options.length > 0);
    await lists.nth(1).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[2].options.length > 0);
    await lists.nth(2).selectOption({ index: 0 });
    await page.waitForFunction(() => !document.querySelector('button.zt-default').disabled);
    await page.getByText('glonk').focus();
    await page.keyboard.press('Enter'); // not the default button: the focused one
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});
