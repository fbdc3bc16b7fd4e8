// What a visitor expects of the page beyond the desktop's keys: F and a double-click toggle the
// browser's full screen of the canvas, M mutes by the gain (the sound's clock runs on), the end
// page offers "Play again" and lets the sound go; the page's head names and describes the show.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, ended, chooseMode } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser({ autoplay: true }); });
after(async () => { await browser?.close(); site?.stop(); });

async function startShow(page) {
    await chooseMode(page);
    await page.locator('button.zt-default').click();
    await page.waitForFunction(() => globalThis.ztPage?.show && ztAudio.context?.state === 'running');
}

const fullscreen = (page) => page.evaluate(() => document.fullscreenElement?.id ?? null);

test('F, double-click and M while the show runs; the end page plays again', async () => {
    const page = await openPage(browser, site.url);
    const head = await page.evaluate(() => ({
        title: document.title,
        description: document.querySelector('meta[name="description"]')?.content ?? '',
        icon: document.querySelector('link[rel="icon"]')?.href ?? '',
    }));
    assert.equal(head.title, 'zanthopia');
    assert.match(head.description, /audiovisual show/);
    assert.match(head.icon, /^data:image\/svg\+xml/);

    await startShow(page);
    for (const [how, act] of [['F', () => page.keyboard.press('f')], ['a double-click', () => page.dblclick('#canvas')]]) {
        await act();
        await page.waitForFunction(() => document.fullscreenElement !== null);
        assert.equal(await fullscreen(page), 'canvas', `${how} puts the canvas in full screen`);
        await act();
        await page.waitForFunction(() => document.fullscreenElement === null);
    }

    await page.keyboard.press('m');
    const muted = await page.evaluate(async () => {
        const heard = ztAudio.probe().heard;
        await new Promise((r) => setTimeout(r, 1000));
        return { gain: ztAudio.volume.gain.value, state: ztAudio.context.state, moved: ztAudio.probe().heard > heard };
    });
    assert.deepEqual(muted, { gain: 0, state: 'running', moved: true }, 'M mutes by the gain; the music runs on');
    await page.keyboard.press('m');
    assert.equal(await page.evaluate(() => ztAudio.volume.gain.value), 1, 'M again brings the sound back');

    await page.keyboard.press('Escape');
    await ended(page);
    await page.waitForFunction(() => ztAudio.context.state === 'suspended');
    await page.getByRole('button', { name: 'Play again' }).click();
    await page.waitForSelector('.zt-dialog select');
    assert.deepEqual(page.problems, []);
    await page.close();
});
