// The picture keeps in step with the music when the sound stops for a while: the show's seconds
// less the heard position come back to what they were within a second of the sound resuming; a
// show whose sound never starts plays through on the clock. Both offer "click to resume sound".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, chooseMode } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser({ autoplay: true }); });
after(async () => { await browser?.close(); site?.stop(); });

async function startShow(page) {
    await chooseMode(page);
    await page.locator('button.zt-default').click();
    await page.waitForFunction(() => globalThis.ztPage?.show && ztPage.show.showTime > 0);
}

// The show's seconds less the seconds heard, averaged over frames of about half a second.
async function offset(page) {
    return page.evaluate(async () => {
        let sum = 0, count = 0;
        const until = performance.now() + 500;
        while (performance.now() < until) {
            await new Promise((r) => requestAnimationFrame(r));
            sum += ztPage.show.showTime - ztAudio.position() / 44100;
            ++count;
        }
        return sum / count;
    });
}

const resumeShown = (page) => page.evaluate(() => !document.getElementById('resume').hidden);

test('after the sound is suspended for 3 s, picture and music are back in step within a second', async (t) => {
    const page = await openPage(browser, site.url);
    await startShow(page);
    await page.waitForTimeout(2500);
    const first = await offset(page);
    await page.evaluate(() => ztAudio.context.suspend());
    await page.waitForFunction(() => !document.getElementById('resume').hidden);
    await page.waitForTimeout(3000);
    const apart = await offset(page);
    await page.locator('#resume').click();
    await page.waitForFunction(() => ztAudio.context.state === 'running');
    assert.equal(await resumeShown(page), false, 'the control goes with the suspension');
    await page.waitForTimeout(500);
    const back = await offset(page); // ends within a second of the resume
    t.diagnostic(`offset ${first.toFixed(3)} s, ${apart.toFixed(3)} s while suspended, ${back.toFixed(3)} s after`);
    assert.ok(apart - first > 2, 'the picture ran on while the sound was suspended');
    assert.ok(Math.abs(back - first) < 0.1, `offset ${back.toFixed(3)} s after the resume, ${first.toFixed(3)} s before`);
    assert.deepEqual(page.problems, []);
    await page.close();
});

test('a show whose sound never starts plays through on the clock and offers to resume it', async () => {
    const page = await openPage(browser, site.url, undefined, () => {
        const Real = globalThis.AudioContext;
        globalThis.AudioContext = class extends Real {
            constructor(options) { super(options); super.suspend(); }
            resume() { return Promise.resolve(); }
        };
    });
    await startShow(page);
    await page.waitForFunction(() => !document.getElementById('resume').hidden);
    // The title (show time 2 s to 26 s) gives way to the next scene, which the position picks.
    await page.waitForFunction(() => ztPage.show.scene === 0 && ztPage.show.order >= 3, null, { polling: 250 });
    assert.equal(await page.evaluate(() => ztAudio.context.state), 'suspended');
    assert.equal(await resumeShown(page), true);
    assert.deepEqual(page.problems, []);
    await page.close();
});
