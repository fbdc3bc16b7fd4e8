// ?at=T&size=WxH renders the frame of show time T in virtual time, as the native capture's
// stills do: each must match the native still of the same size within 2 % of full scale on
// average.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { serveSite, launchBrowser, openPage, nativeBuild } from './harness.mjs';

const times = [10, 30, 56, 70, 100, 126, 150, 190];
const [width, height] = [640, 480];
let site, browser, stills;

before(async () => {
    stills = mkdtempSync(path.join(tmpdir(), 'zanthopia-stills-'));
    const capture = path.join(nativeBuild, 'tools/capture/zanthopia-capture');
    const display = process.env.DISPLAY ? [] : ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24 -noreset'];
    const command = [...display, capture, '--stills', times.join(','), '--size', `${width}x${height}`,
                     '--out', stills, '--quiet'];
    execFileSync(command[0], command.slice(1), { stdio: 'inherit' });
    site = await serveSite();
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    site?.stop();
    if (stills) rmSync(stills, { recursive: true, force: true });
});

// Mean absolute difference of the colour channels, 0..1, between the canvas and a PNG.
async function compare(page, png) {
    return page.evaluate(async (dataUrl) => {
        const image = new Image();
        image.src = dataUrl;
        await image.decode();
        const read = (source, w, h) => {
            const c = document.createElement('canvas');
            c.width = w; c.height = h;
            const g = c.getContext('2d');
            g.drawImage(source, 0, 0);
            return g.getImageData(0, 0, w, h).data;
        };
        const canvas = document.getElementById('canvas');
        if (canvas.width !== image.width || canvas.height !== image.height)
            return { error: `canvas ${canvas.width}x${canvas.height}, still ${image.width}x${image.height}` };
        const a = read(canvas, image.width, image.height), b = read(image, image.width, image.height);
        let sum = 0;
        for (let i = 0; i < a.length; i += 4)
            sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
        const rect = canvas.getBoundingClientRect();
        return { difference: sum / (3 * 255 * (a.length / 4)), left: rect.left, top: rect.top };
    }, `data:image/png;base64,${png.toString('base64')}`);
}

for (const t of times) {
    test(`the frame at ${t} s matches the native still`, async (t_) => {
        const page = await openPage(browser, `${site.url}?at=${t}&size=${width}x${height}`, { width, height });
        await page.waitForFunction(() => document.title === 'done' || document.title === 'failed', null,
                                   { timeout: 240000 });
        assert.equal(await page.title(), 'done', await page.textContent('#status'));
        const frame = String(Math.round(t * 60)).padStart(6, '0');
        const result = await compare(page, readFileSync(path.join(stills, `frame_${frame}.png`)));
        assert.equal(result.error, undefined, result.error);
        assert.deepEqual([result.left, result.top], [0, 0], 'drawn at the top left of the page');
        if (process.env.ZANTHOPIA_WEB_SHOTS)
            writeFileSync(path.join(process.env.ZANTHOPIA_WEB_SHOTS, `web_${t}.png`), await page.screenshot());
        t_.diagnostic(`mean difference ${(result.difference * 100).toFixed(3)} % of full scale`);
        assert.ok(result.difference < 0.02, `mean difference ${(result.difference * 100).toFixed(2)} % of full scale`);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
}

// A malformed request draws nothing, says why on the page and sets the title to "failed".
for (const [query, reason] of [['at=abc', 'at= wants'], ['at=10&size=10x10', 'size= wants'],
                               ['at=4000', 'at= wants'], ['bench=1&from=-5', 'from= wants'],
                               ['at=', 'at= wants'], ['at=10&size=', 'size= wants']]) {
    test(`?${query} is refused with its reason`, async () => {
        const page = await openPage(browser, `${site.url}?${query}`, { width, height });
        await page.waitForFunction(() => document.title === 'done' || document.title === 'failed', null,
                                   { timeout: 60000 });
        assert.equal(await page.title(), 'failed');
        assert.match(await page.textContent('#status'), new RegExp(reason));
        await page.close();
    });
}
