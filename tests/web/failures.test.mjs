// Every way the page can fail to show the show says so on the page in one plain sentence: the page
// opened from a file, its script or program missing or cut short, a browser without WebGL 2,
// WebAssembly SIMD, JavaScript or Web Audio, and the WebGL context lost under the running show.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { serveSite, launchBrowser, openPage, siteDir, waitLimit, chooseMode } from './harness.mjs';

let site, browser, withoutWebgl;
before(async () => {
    site = await serveSite();
    browser = await launchBrowser();
    withoutWebgl = await launchBrowser({ webgl: false });
});
after(async () => { await browser?.close(); await withoutWebgl?.close(); site?.stop(); });

const cut = (file) => readFileSync(path.join(siteDir, file)).subarray(0, 4096);
const damaged = (file) => new RegExp(`its file ${file.replace('.', '\\.')} is missing or damaged`);

const cases = [
    { name: 'opened from a file', url: () => pathToFileURL(path.join(siteDir, 'index.html')).href,
      says: /cannot run from a file: serve the site \(\.\/run web does\)/ },
    { name: 'the script missing', route: ['zanthopia.js', { status: 404 }], says: damaged('zanthopia.js') },
    { name: 'the script cut short', route: ['zanthopia.js', { body: cut('zanthopia.js'), contentType: 'text/javascript' }],
      says: damaged('zanthopia.js') },
    { name: 'the program missing', route: ['zanthopia.wasm', { status: 404 }], says: damaged('zanthopia.wasm') },
    { name: 'the program cut short', route: ['zanthopia.wasm', { body: cut('zanthopia.wasm'), contentType: 'application/wasm' }],
      says: damaged('zanthopia.wasm') },
    { name: 'no WebGL 2', browser: () => withoutWebgl, says: /WebGL 2 is not available/ },
    // What a browser without SIMD answers for our probe module (the show's program needs SIMD).
    { name: 'no WebAssembly SIMD', init: () => { WebAssembly.validate = () => false; },
      says: /lacks WebAssembly SIMD, which Chrome and Edge 91, Firefox 89, Safari 16\.4 and later have/ },
    { name: 'JavaScript off', context: { javaScriptEnabled: false }, says: /runs in JavaScript, which is turned off/ },
    // Not a failure of the show, which plays silently, but the visitor is told.
    { name: 'no Web Audio', init: () => { delete globalThis.AudioContext; delete globalThis.webkitAudioContext; },
      says: /no Web Audio: the show plays without sound/, dialog: true },
    { name: 'the WebGL context lost', lose: true, says: /graphics context was lost .*cannot go on/, again: true },
];

async function startShow(page) {
    await chooseMode(page);
    await page.locator('button.zt-default').click();
    await page.waitForFunction(() => globalThis.ztPage?.show);
}

for (const c of cases) {
    test(`${c.name}: the page says so`, async (t) => {
        const chosen = c.browser ? c.browser() : browser;
        let page;
        if (c.context || c.route) {
            const context = await chosen.newContext(c.context || {});
            page = await context.newPage();
            page.setDefaultTimeout(waitLimit);
            if (c.route) await page.route(`**/${c.route[0]}`, (r) => r.fulfill(c.route[1]));
            page.once('close', () => context.close());
            await page.goto(site.url);
        } else {
            page = await openPage(chosen, c.url ? c.url() : site.url, undefined, c.init || null);
        }
        if (c.lose) {
            await startShow(page);
            await page.evaluate(() => document.getElementById('canvas').getContext('webgl2')
                .getExtension('WEBGL_lose_context').loseContext());
        }
        const started = Date.now();
        await page.waitForFunction((source) => new RegExp(source).test(document.body.innerText), c.says.source);
        t.diagnostic(`said within ${((Date.now() - started) / 1000).toFixed(1)} s: ${c.says}`);
        if (c.dialog) await page.waitForSelector('.zt-dialog select'); // and the show goes on
        else assert.equal(await page.locator('.zt-dialog').count(), 0, 'no dialog besides the sentence');
        if (c.again) {
            await page.getByRole('button', { name: 'Play again' }).click();
            await page.waitForSelector('.zt-dialog select'); // the page starts over
        }
        await page.close();
    });
}
