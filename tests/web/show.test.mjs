// The show started from the HTML dialog: ten seconds of it with the music heard, then Escape.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, ended, chooseMode } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser({ autoplay: true }); });
after(async () => { await browser?.close(); site?.stop(); });

const probe = (page) => page.evaluate(() => ztAudio.probe());

async function startShow(page, { fullscreen = false } = {}) {
    await chooseMode(page, { fullscreen });
    const quiet = await probe(page);
    assert.deepEqual([quiet.sent, quiet.heard], [0, 0], 'no music before the start button');
    await page.locator('button.zt-default').click();
    await page.waitForFunction(() => document.querySelector('.zt-dialog') === null &&
                                     getComputedStyle(document.getElementById('canvas')).display !== 'none');
}

// Samples the audio graph once a second: the context runs, the heard position moves on with the
// context's clock, and what reaches the output is not silence.
async function listen(page, seconds) {
    const samples = [];
    for (let second = 0; second < seconds; ++second) {
        await page.waitForTimeout(1000);
        // One read of both: a loaded machine may let a long time pass between two reads.
        samples.push(await page.evaluate(() => ({ ...ztAudio.probe(), at: ztAudio.context.currentTime })));
    }
    for (const s of samples) assert.equal(s.state, 'running');
    const first = samples[1], last = samples[samples.length - 1];
    const heardSeconds = (last.heard - first.heard) / 44100, clockSeconds = last.at - first.at;
    assert.ok(Math.abs(heardSeconds - clockSeconds) < 0.25,
              `heard ${heardSeconds.toFixed(2)} s of music in ${clockSeconds.toFixed(2)} s of the audio clock`);
    for (let i = 1; i < samples.length; ++i) assert.ok(samples[i].heard > samples[i - 1].heard, 'heard moves on');
    const loud = samples.filter((s) => s.rms > 0.01).length;
    assert.ok(loud >= samples.length - 2, `the output is not silent (${samples.map((s) => s.rms.toFixed(3)).join(' ')})`);
}

// The share of lit pixels in what the page shows (the canvas keeps no copy of its frames for
// scripts to read).
async function litShare(page) {
    const shot = await page.screenshot();
    return page.evaluate(async (dataUrl) => {
        const image = new Image();
        image.src = dataUrl;
        await image.decode();
        const copy = document.createElement('canvas');
        copy.width = image.width; copy.height = image.height;
        const context = copy.getContext('2d');
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, copy.width, copy.height).data;
        let lit = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 30) ++lit;
        return lit / (pixels.length / 4);
    }, `data:image/png;base64,${shot.toString('base64')}`);
}

// Both presentations play the show on: the mixer keeps mixing (the ring's music one loop later is
// new music, not the first 20 s again), the heard position keeps up with the audio clock, and by
// 29 s of it the title has given way to the next scene (at order 3, row 118, about 27.7 s of music
// in), which the song's position picks.
for (const mode of ['windowed', 'fullscreen']) {
    test(`${mode}: 30 seconds of the show with its music, then Escape ends it`, async (t) => {
        const page = await openPage(browser, site.url);
        await startShow(page, { fullscreen: mode === 'fullscreen' });
        await listen(page, 10);
        await page.waitForFunction(() => ztAudio.context.currentTime - ztAudio.startFrame / ztAudio.rate >= 29,
                                   null, { polling: 100 });
        const at = await page.evaluate(() => ({
            ...ztAudio.probe(), clock: ztAudio.context.currentTime * ztAudio.rate - ztAudio.startFrame,
            show: ztPage.show,
        }));
        t.diagnostic(`heard ${(at.heard / 44100).toFixed(2)} s at ${(at.clock / 44100).toFixed(2)} s of the audio clock, ` +
                     `show ${JSON.stringify(at.show)}`);
        assert.ok(Math.abs(at.heard - at.clock) / 44100 < 0.5,
                  `heard ${(at.heard / 44100).toFixed(2)} s of music in ${(at.clock / 44100).toFixed(2)} s`);
        assert.equal(at.show?.scene, 0, `the scene after the title is on screen: ${JSON.stringify(at.show)}`);
        const marks = new Map(at.marks);
        const again = at.marks.filter(([m]) => marks.has(m - at.ringFrames));
        assert.ok(again.length >= 5, `marks of the music one loop of the ring apart: ${again.length}`);
        const replayed = again.filter(([m, hash]) => marks.get(m - at.ringFrames) === hash).map(([m]) => m / 44100);
        assert.deepEqual(replayed, [], 'seconds of music that repeat the ring\'s previous loop');

        const lit = await litShare(page);
        assert.ok(lit > 0.01, `the canvas shows the show (${(lit * 100).toFixed(1)} % of its pixels lit)`);

        await page.keyboard.press('Escape');
        await ended(page);
        assert.equal((await probe(page)).heard, 0, 'the music stops with the show');
        assert.deepEqual(page.problems, []);
        await page.close();
    });
}

// Where the page is not a secure context (plain http from another host) there is no AudioWorklet:
// the music then goes through a ScriptProcessor, with the same heard position.
test('without AudioWorklet the music plays through a ScriptProcessor', async () => {
    const page = await openPage(browser, site.url, undefined, () => {
        Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
    });
    await startShow(page);
    await listen(page, 5);
    assert.equal(await page.evaluate(() => ztAudio.node instanceof ScriptProcessorNode), true);
    await page.keyboard.press('Escape');
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});

// The audio thread plays what it was handed ahead of time, so a page that can only draw a few
// frames a second (here the main thread is kept busy 150 ms of every 200 ms) loses no music.
test('the music plays on without gaps while the frame rate drops', async () => {
    const page = await openPage(browser, site.url);
    await startShow(page);
    await page.waitForTimeout(1500);
    const before = await probe(page);
    await page.evaluate(() => {
        globalThis.busy = setInterval(() => { const t = performance.now(); while (performance.now() - t < 150); }, 200);
    });
    await listen(page, 6);
    await page.evaluate(() => clearInterval(globalThis.busy));
    const after = await probe(page);
    assert.equal(after.starved - before.starved, 0, 'frames of silence while the music should play');
    await page.keyboard.press('Escape');
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});

// The GPU may be slower than the page: each draw here is repeated 40 times. The page then draws
// only as fast as the GPU finishes its frames, so it keeps answering and the music has no gaps.
test('when the GPU falls behind, the page waits for it and the music plays on', async (t) => {
    const page = await openPage(browser, site.url, undefined, () => {
        const gl = WebGL2RenderingContext.prototype;
        for (const name of ['drawArrays', 'drawElements']) {
            const draw = gl[name];
            gl[name] = function (...args) { for (let i = 0; i < 40; ++i) draw.apply(this, args); };
        }
    });
    await startShow(page);
    await page.evaluate(() => {
        globalThis.longestTask = 0;
        let last = performance.now();
        setInterval(() => { const now = performance.now(); longestTask = Math.max(longestTask, now - last); last = now; }, 20);
    });
    await page.waitForTimeout(1500);
    const before = await probe(page);
    await page.waitForTimeout(8000);
    const after = await probe(page);
    const longest = await page.evaluate(() => longestTask);
    t.diagnostic(`longest task ${longest.toFixed(0)} ms, ${((after.sent - before.sent) / 44100).toFixed(1)} s of music sent`);
    assert.ok(longest < 300, `the page was busy for ${longest.toFixed(0)} ms at a stretch`);
    assert.equal(after.starved - before.starved, 0, 'frames of silence while the music should play');
    await page.keyboard.press('Escape');
    await ended(page);
    assert.deepEqual(page.problems, []);
    await page.close();
});

test('"Fullscreen" puts the canvas in full screen; Escape ends the show and leaves it', async () => {
    const page = await openPage(browser, site.url);
    await startShow(page, { fullscreen: true });
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('canvas'));
    await page.waitForTimeout(1000);
    await page.keyboard.press('Escape');
    await ended(page);
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.deepEqual(page.problems, []);
    await page.close();
});
