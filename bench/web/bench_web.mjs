// The browser build against the native show on this machine, in one run: frames per second per
// scene in headless Chromium and in the native capture's --dry-run (Mesa under Xvfb), both at
// 640x480 over the same seconds of each scene; the page's start-up to its first frame; the site's
// size gzipped. Prints ratios and the targets (site at most 0.4 MB gzipped, start-up at most 1.0 s,
// at least half the native frame rate in every scene).
//
// The page runs twice: with WebGL on the machine's own GL driver (ANGLE over EGL, the Mesa driver
// the native capture draws with), which the frame-rate target is judged on since only the port
// differs between the two runs then; and on SwiftShader, Chromium's own software renderer, which
// the browser tests use. Where the machine's driver gives no WebGL 2, the SwiftShader run is judged.
//
//   node bench/web/bench_web.mjs [--seconds S]     (after ./run web --no-serve and a native build)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { serveSite, launchBrowser, openPage, siteDir, nativeBuild } from '../../tests/web/harness.mjs';

const seconds = Number(process.argv[process.argv.indexOf('--seconds') + 1]) || 3;
const [width, height] = [640, 480];
const sceneNames = ['sculpture', 'greetings', 'blob', 'title', 'ending', 'credits', 'spikes'];
const capture = path.join(nativeBuild, 'tools/capture/zanthopia-capture');
const display = process.env.DISPLAY ? [] : ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24 -noreset'];

function runCapture(args) {
    const command = [...display, capture, ...args];
    const result = spawnSync(command[0], command.slice(1), { encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`${capture} ${args.join(' ')}: ${result.stderr}`);
    return result.stderr;
}

// Where each scene is on screen longest: the middle of its longest stretch, from stills every second.
function sceneWindows() {
    const work = mkdtempSync(path.join(tmpdir(), 'zanthopia-bench-'));
    try {
        const times = Array.from({ length: 211 }, (_, i) => i);
        runCapture(['--stills', times.join(','), '--size', '64x48', '--out', work, '--log', path.join(work, 'log'),
                    '--quiet']);
        const rows = readFileSync(path.join(work, 'log'), 'utf8').trim().split('\n').map((l) => l.split(' '));
        const stretches = new Map(); // scene -> [from, to] of its longest stretch
        let start = 0;
        for (let i = 1; i <= rows.length; ++i) {
            if (i < rows.length && rows[i][4] === rows[start][4]) continue;
            const scene = Number(rows[start][4]), from = Number(rows[start][1]), to = Number(rows[i - 1][1]);
            const best = stretches.get(scene);
            if (!best || to - from > best[1] - best[0]) stretches.set(scene, [from, to]);
            start = i;
        }
        return [...stretches].sort((a, b) => a[0] - b[0])
            .map(([scene, [from, to]]) => ({ scene, from: Math.max(0, Math.round((from + to) / 2 - seconds / 2)) }));
    } finally {
        rmSync(work, { recursive: true, force: true });
    }
}

function nativeRate(from) {
    const log = runCapture(['--dry-run', '--from', String(from), '--seconds', String(seconds),
                            '--size', `${width}x${height}`]);
    const rates = [...log.matchAll(/([\d.]+) fps/g)];
    if (!rates.length) throw new Error(`no rate in the capture's output: ${log}`);
    return Number(rates[rates.length - 1][1]);
}

async function browserRun(browser, url) {
    const page = await openPage(browser, url, { width, height });
    await page.waitForFunction(() => document.title === 'done' || document.title === 'failed', null,
                               { timeout: 600000 });
    if (await page.title() !== 'done') throw new Error(await page.textContent('#status'));
    const result = await page.evaluate(() => globalThis.ztBench);
    await page.close();
    return result;
}

const siteFiles = readdirSync(siteDir);
const gzipped = siteFiles.reduce((sum, f) => sum + gzipSync(readFileSync(path.join(siteDir, f)), { level: 9 }).length, 0);
console.log(`site: ${siteFiles.join(', ')}; ${(gzipped / 1e6).toFixed(3)} MB gzipped (target at most 0.4 MB): ` +
            (gzipped <= 0.4e6 ? 'met' : 'MISSED'));

// WebGL's renderer on a backend, or null where it offers no WebGL 2.
async function rendererOf(browser) {
    const page = await browser.newPage(); // about:blank
    try {
        return await page.evaluate(() => {
            const gl = document.createElement('canvas').getContext('webgl2');
            if (!gl) return null;
            const info = gl.getExtension('WEBGL_debug_renderer_info');
            return gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
        });
    } finally {
        await page.close();
    }
}

// Frames per second of the page in each scene window, and its start-up to the first frame.
async function browserRates(gl, windows) {
    const browser = await launchBrowser({ gl });
    try {
        const renderer = await rendererOf(browser);
        if (!renderer) return { renderer: null };
        const first = await browserRun(browser, `${site.url}?bench=1&from=0&size=${width}x${height}`);
        const rates = [];
        for (const { scene, from } of windows) {
            const bench = await browserRun(browser, `${site.url}?bench=${seconds}&from=${from}&size=${width}x${height}`);
            const runs = bench.scenes.filter((s) => s.scene === scene);
            const frames = runs.reduce((n, s) => n + s.frames, 0), wall = runs.reduce((n, s) => n + s.wallMs, 0);
            rates.push(frames / (wall / 1000));
        }
        return { renderer, startupMs: first.startupMs, steps: first.steps ?? [], rates };
    } finally {
        await browser.close();
    }
}

const windows = sceneWindows();
const native = windows.map(({ from }) => nativeRate(from));
const site = await serveSite();
try {
    const runs = [['system', "the machine's GL driver"], ['swiftshader', 'SwiftShader']];
    const results = {};
    for (const [gl, label] of runs) {
        results[gl] = await browserRates(gl, windows);
        const r = results[gl];
        console.log(`WebGL on ${label}: ${r.renderer ?? 'no WebGL 2'}`);
        if (r.renderer) {
            console.log(`  start-up to the first frame: ${(r.startupMs / 1000).toFixed(2)} s (target at most 1.0 s): ` +
                        (r.startupMs <= 1000 ? 'met' : 'MISSED'));
            // Where the time went: each start-up step's end, in seconds since the page began loading.
            console.log(`  steps: ${r.steps.map((s) => `${s.step} ${(s.atMs / 1000).toFixed(2)}`).join(', ')}`);
        }
    }
    const judged = results.system.renderer ? 'system' : 'swiftshader';
    console.log(`frames per second at ${width}x${height}, ${seconds} s of each scene (ratio: browser / native):`);
    console.log(`${'scene'.padEnd(10)} ${'from'.padStart(7)} ${'native'.padStart(8)} ${'own GL'.padStart(8)} ` +
                `${'ratio'.padStart(7)}   ${'SwiftSh.'.padStart(8)} ${'ratio'.padStart(7)}`);
    let allMet = true;
    windows.forEach(({ scene, from }, i) => {
        const cells = runs.map(([gl]) => {
            const r = results[gl];
            if (!r.renderer) return { text: '       -       -', ratio: null };
            const ratio = r.rates[i] / native[i];
            return { text: `${r.rates[i].toFixed(1).padStart(8)} ${ratio.toFixed(2).padStart(7)}`, ratio };
        });
        const judgedRatio = cells[runs.findIndex(([gl]) => gl === judged)].ratio;
        allMet &&= judgedRatio >= 0.5;
        console.log(`${sceneNames[scene].padEnd(10)} ${String(from).padStart(5)} s ${native[i].toFixed(1).padStart(8)} ` +
                    `${cells[0].text}   ${cells[1].text}   ${judgedRatio >= 0.5 ? 'met' : 'MISSED'}`);
    });
    console.log(`frame rate target (at least 0.5 of native in every scene, on ${judged === 'system' ? "the machine's GL driver" : 'SwiftShader'}): ` +
                (allMet ? 'met in every scene' : 'MISSED in some scene'));
} finally {
    site.stop();
}
