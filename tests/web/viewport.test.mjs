// The page on the screens visitors have: the setup dialog lies inside the window, and the canvas,
// in the first mode listed and in the largest one, lies inside it filling one of its dimensions, also
// after the window is resized or the phone turned.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, ended } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); site?.stop(); });

const viewports = [
    { name: 'desktop 1280x800', width: 1280, height: 800, device: {} },
    { name: 'laptop 1440x900 at 2x', width: 1440, height: 900, device: { deviceScaleFactor: 2 } },
    { name: 'phone 390x844 at 3x', width: 390, height: 844, device: { deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
    { name: 'phone 844x390 at 3x', width: 844, height: 390, device: { deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
];

// Whether a rectangle lies inside the window (within half a pixel) and, for the canvas, fills
// its width or its height.
async function placement(page, selector) {
    return page.evaluate((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
        const inside = r.left >= -0.5 && r.top >= -0.5 && r.right <= vw + 0.5 && r.bottom <= vh + 0.5;
        const fills = Math.abs(r.width - vw) < 1 || Math.abs(r.height - vh) < 1;
        return { inside, fills, rect: [r.left, r.top, r.width, r.height].map(Math.round), window: [vw, vh] };
    }, selector);
}

async function startShow(page, largest) {
    await page.waitForSelector('.zt-dialog select');
    const dialog = await placement(page, '.zt-dialog');
    assert.ok(dialog.inside, `the dialog lies inside the window: ${JSON.stringify(dialog)}`);
    const lists = page.locator('.zt-dialog select');
    await lists.nth(0).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[1].options.length > 0);
    const modes = await page.evaluate(() => Array.from(document.querySelectorAll('.zt-dialog select')[1].options, (o) => o.text));
    await lists.nth(1).selectOption({ index: largest ? modes.length - 1 : 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[2].options.length > 0);
    await lists.nth(2).selectOption({ index: 0 });
    await page.waitForFunction(() => !document.querySelector('button.zt-default').disabled);
    await page.locator('button.zt-default').click();
    await page.waitForFunction(() => document.querySelector('.zt-dialog') === null &&
                                     getComputedStyle(document.getElementById('canvas')).display !== 'none');
    return modes;
}

for (const v of viewports) {
    for (const largest of [false, true]) {
        test(`${v.name}, ${largest ? 'the largest' : 'the first'} mode: dialog and canvas fit the window`, async (t) => {
            const page = await openPage(browser, site.url, { width: v.width, height: v.height }, null, v.device);
            const modes = await startShow(page, largest);
            const scale = v.device.deviceScaleFactor || 1;
            assert.equal(modes[modes.length - 1], `${v.width * scale}x${v.height * scale}`, 'the largest mode is the window in device pixels');
            const first = await placement(page, '#canvas');
            assert.ok(first.inside && first.fills, `the canvas fits the window: ${JSON.stringify(first)}`);
            await page.setViewportSize({ width: v.height, height: v.width }); // turned, or resized
            // The page follows at its next turn, which a large mode on a software GPU may delay.
            await page.waitForFunction(([w, h]) => {
                const r = document.getElementById('canvas').getBoundingClientRect();
                return r.right <= w + 0.5 && r.bottom <= h + 0.5;
            }, [v.height, v.width], { timeout: 20000 }).catch(() => {});
            const turned = await placement(page, '#canvas');
            t.diagnostic(`modes ${modes.join(' ')}; canvas ${JSON.stringify(first.rect)}, turned ${JSON.stringify(turned.rect)}`);
            assert.ok(turned.inside && turned.fills, `after the turn the canvas fits the window: ${JSON.stringify(turned)}`);
            await page.keyboard.press('Escape');
            await ended(page);
            assert.deepEqual(page.problems, []);
            await page.close();
        });
    }
}
