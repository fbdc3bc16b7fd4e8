// The show draws one picture per display frame in either presentation: no display frame gets two
// (one of them never shown); a hidden page draws nothing while the music plays on, and shown again
// the picture is where the music is. The setup dialog offers the display's own rate.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, ended, listTexts, chooseMode } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser({ autoplay: true }); });
after(async () => { await browser?.close(); site?.stop(); });

// Counts the show's presented frames and the page's animation frames; while `ztHidden` is set the
// page is hidden as a browser hides it: no animation frames, visibilityState "hidden".
const instrument = () => {
    globalThis.ztHidden = false;
    Object.defineProperty(document, 'visibilityState', { get: () => (globalThis.ztHidden ? 'hidden' : 'visible') });
    const request = globalThis.requestAnimationFrame.bind(globalThis);
    let held = [];
    globalThis.requestAnimationFrame = (callback) => {
        if (globalThis.ztHidden) { held.push(callback); return 0; }
        return request(callback);
    };
    globalThis.ztSetHidden = (hidden) => {
        globalThis.ztHidden = hidden;
        document.dispatchEvent(new Event('visibilitychange'));
        if (!hidden) { const waiting = held; held = []; for (const c of waiting) request(c); }
    };
    globalThis.ztCount = { presents: 0, perFrame: [] };
    let sinceFrame = 0;
    const tick = () => { if (!globalThis.ztHidden) ztCount.perFrame.push(sinceFrame); sinceFrame = 0; request(tick); };
    request(tick);
    addEventListener('load', () => {
        const frame = ztPage.frame;
        ztPage.frame = function (...args) { ++ztCount.presents; ++sinceFrame; return frame.apply(this, args); };
    });
};

async function startShow(page, fullscreen) {
    await chooseMode(page, { fullscreen });
    await page.locator('button.zt-default').click();
    await page.waitForFunction(() => globalThis.ztPage?.show && ztPage.show.showTime > 1);
}

for (const mode of ['windowed', 'fullscreen']) {
    test(`${mode}: one picture per display frame at most`, async (t) => {
        const page = await openPage(browser, site.url, undefined, instrument);
        await startShow(page, mode === 'fullscreen');
        await page.evaluate(() => { ztCount.perFrame = []; });
        await page.waitForTimeout(5000);
        const perFrame = await page.evaluate(() => ztCount.perFrame.slice(1));
        const unseen = perFrame.reduce((sum, n) => sum + Math.max(0, n - 1), 0);
        const none = perFrame.filter((n) => n === 0).length;
        t.diagnostic(`${perFrame.length} display frames: ${none} without a new picture, ${unseen} pictures never shown`);
        assert.ok(perFrame.length > 30, 'the page had display frames');
        assert.equal(unseen, 0, 'pictures drawn but never shown');
        await page.keyboard.press('Escape');
        await ended(page);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
}

test('a hidden page draws nothing while the music plays on; shown again, the picture is at the music', async (t) => {
    const page = await openPage(browser, site.url, undefined, instrument);
    await startShow(page, false);
    await page.waitForTimeout(2000);
    // The show's seconds less the seconds heard, averaged over frames of about half a second.
    const offset = () => page.evaluate(async () => {
        let sum = 0, count = 0;
        const until = performance.now() + 500;
        while (performance.now() < until) {
            await new Promise((r) => requestAnimationFrame(r));
            sum += ztPage.show.showTime - ztAudio.position() / 44100;
            ++count;
        }
        return sum / count;
    });
    const beforeOffset = await offset();
    const before = { ...(await page.evaluate(() => ({ ...ztAudio.probe(), presents: ztCount.presents }))), offset: beforeOffset };
    await page.evaluate(() => ztSetHidden(true));
    await page.waitForTimeout(8000);
    const hidden = await page.evaluate(() => ({ ...ztAudio.probe(), presents: ztCount.presents }));
    await page.evaluate(() => ztSetHidden(false));
    await page.waitForFunction((n) => ztCount.presents > n + 2, hidden.presents);
    const back = await offset(); // over the first half second in view
    t.diagnostic(`hidden 8 s: ${hidden.presents - before.presents} pictures, ${((hidden.heard - before.heard) / 44100).toFixed(2)} s heard; ` +
                 `offset ${before.offset.toFixed(3)} s before, ${back.toFixed(3)} s after`);
    assert.ok(hidden.presents - before.presents <= 1, `pictures drawn while hidden: ${hidden.presents - before.presents}`);
    assert.ok((hidden.heard - before.heard) / 44100 > 7, 'the music plays on while hidden');
    assert.equal(hidden.starved - before.starved, 0, 'frames of silence while hidden');
    assert.ok(Math.abs(back - before.offset) < 0.1, `the picture is at the music's place: offset ${back.toFixed(3)} s`);
    await page.keyboard.press('Escape');
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});

test("the dialog offers the display's rate, snapped to the usual rates", async () => {
    const page = await openPage(browser, site.url);
    await page.waitForSelector('.zt-dialog select');
    const lists = page.locator('.zt-dialog select');
    await lists.nth(0).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[1].options.length > 0);
    await lists.nth(1).selectOption('640x480');
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[2].options.length > 0);
    const [, , rates] = await listTexts(page);
    assert.deepEqual(rates, ['60 Hz'], 'headless Chromium draws 60 frames a second');
    await page.close();
});
