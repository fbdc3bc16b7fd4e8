// The show's keys on the page, as on the desktop: a Space press draws the next scene for one
// frame, and holding Space (the browser repeating its keydown) does not repeat it. Seen through
// ?bench=, which logs the scene of every frame it draws.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); site?.stop(); });

test('a Space press draws the next scene for one frame; holding Space does not repeat it', async () => {
    // Show time 2 s to 26 s is the title (scene 3) throughout.
    const page = await openPage(browser, `${site.url}?bench=24&from=2&size=320x240`, { width: 320, height: 240 });
    await page.waitForFunction(() => globalThis.ztBench !== undefined, null, { polling: 10 });
    await page.keyboard.down(' ');
    for (let repeat = 0; repeat < 5; ++repeat) { // held: keydown events with repeat set
        await page.waitForTimeout(50);
        await page.keyboard.down(' ');
    }
    await page.keyboard.up(' ');
    await page.waitForTimeout(500); // frames apart from the first press, even on a loaded machine
    await page.keyboard.press(' '); // a second press, later
    await page.waitForFunction(() => document.title === 'done' || document.title === 'failed', null,
                               { timeout: 240000 });
    assert.equal(await page.title(), 'done', await page.textContent('#status'));
    const runs = await page.evaluate(() => ztBench.scenes.map((s) => [s.scene, s.frames]));
    assert.ok(runs.at(-1)[0] === 3 && runs.at(-1)[1] > 1, `the title runs on after the presses: ${JSON.stringify(runs)}`);
    assert.deepEqual(runs.map(([scene]) => scene), [3, 4, 3, 4, 3], JSON.stringify(runs));
    assert.deepEqual([runs[1][1], runs[3][1]], [1, 1], `one frame of the next scene per press: ${JSON.stringify(runs)}`);
    assert.deepEqual(page.problems, []);
    await page.close();
});
