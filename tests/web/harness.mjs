// What the browser tests share: the site served on a free loopback port by python3's http.server,
// and the system's Chromium (found on PATH) driven headless by playwright-core, with WebGL 2 on
// SwiftShader unless asked otherwise and audio allowed to start without a gesture only where a
// test asks for it.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const siteDir = process.env.ZANTHOPIA_SITE || path.join(root, 'build/web/site');
export const nativeBuild = process.env.ZANTHOPIA_NATIVE_BUILD || path.join(root, 'build/release');

export function chromiumPath() {
    for (const dir of (process.env.PATH || '').split(':')) {
        for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
            const candidate = path.join(dir, name);
            if (dir && existsSync(candidate)) return candidate;
        }
    }
    throw new Error('no Chromium on PATH (apt-get install chromium)');
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// The site at http://127.0.0.1:PORT/, as `./run web` serves it.
export async function serveSite() {
    if (!existsSync(path.join(siteDir, 'index.html'))) throw new Error(`no site in ${siteDir} (./run web --no-serve)`);
    const port = await freePort();
    const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', siteDir],
                         { stdio: 'ignore' });
    const url = `http://127.0.0.1:${port}/`;
    for (let attempt = 0; attempt < 100; ++attempt) {
        try {
            const response = await fetch(url);
            if (response.ok) return { url, stop: () => server.kill() };
        } catch { /* not listening yet */ }
        await new Promise((r) => setTimeout(r, 100));
    }
    server.kill();
    throw new Error('the site server did not start');
}

// WebGL on `gl`: 'swiftshader' (Chromium's own software renderer, the same on every machine) or
// 'system' (ANGLE over the machine's EGL driver, the one native programs draw with).
export const glBackends = {
    swiftshader: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    system: ['--use-angle=gl-egl'],
};

export async function launchBrowser({ autoplay = false, webgl = true, gl = 'swiftshader' } = {}) {
    const args = [...glBackends[gl], '--ignore-gpu-blocklist'];
    if (!webgl) args.push('--disable-webgl');
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // Chromium refuses root otherwise
    if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
    return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// How long a page may take to reach what a test waits for: a deadline for a slow or loaded
// machine, not an expected time (the waits end as soon as the page is there).
export const waitLimit = 120000;

// A page that records every console error and uncaught exception; `init`, if given, runs in the
// page before any of its own scripts (to take a browser feature away, or to wrap one); `device`
// adds the page's other settings (deviceScaleFactor, isMobile, hasTouch).
export async function openPage(browser, url, viewport = { width: 1024, height: 768 }, init = null, device = {}) {
    const page = await browser.newPage({ viewport, ...device });
    page.setDefaultTimeout(waitLimit);
    page.problems = [];
    page.on('console', (m) => { if (m.type() === 'error') page.problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => page.problems.push(`exception: ${e.message}`));
    if (init) await page.addInitScript(init);
    await page.goto(url);
    return page;
}

// The texts of the setup dialog's lists, in template order (adapters, resolutions, refresh rates).
export async function listTexts(page) {
    return page.$$eval('.zt-dialog select', (lists) => lists.map((l) => Array.from(l.options, (o) => o.text)));
}

// Fills in the setup dialog as a visitor does: the first adapter, `mode`, the first refresh rate
// (which enables the start button), and "Fullscreen" when asked; the start button is left to press.
export async function chooseMode(page, { mode = '640x480', fullscreen = false } = {}) {
    await page.waitForSelector('.zt-dialog select');
    const lists = page.locator('.zt-dialog select');
    await lists.nth(0).selectOption({ index: 0 });
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[1].options.length > 0);
    await lists.nth(1).selectOption(mode);
    await page.waitForFunction(() => document.querySelectorAll('.zt-dialog select')[2].options.length > 0);
    await lists.nth(2).selectOption({ index: 0 });
    await page.waitForFunction(() => !document.querySelector('button.zt-default').disabled);
    if (fullscreen) await page.getByText('Fullscreen').click();
}

export async function ended(page, timeout = waitLimit) {
    await page.waitForFunction(() => document.getElementById('status-text').textContent === 'The show has ended.' &&
                                     !document.getElementById('status').hidden, null, { timeout });
}
