// The site's head as the build writes it (web/sitehead.cmake): link-preview tags only when the
// site's address is given, that address safe inside the tags, and the preview still from the
// native capture when it is built.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { root, nativeBuild } from './harness.mjs';

const capture = path.join(nativeBuild, 'tools/capture/zanthopia-capture');
const cases = [
    { name: 'no address', url: '', tags: [] },
    { name: 'an address with & and no final slash', url: 'https://example.org/a&b',
      tags: ['og:type website', 'og:url https://example.org/a&amp;b/', 'og:title zanthopia'] },
    { name: 'an address and the capture', url: 'https://example.org/demo/', capture: true,
      tags: ['og:type website', 'og:url https://example.org/demo/', 'og:title zanthopia',
             'og:image https://example.org/demo/preview.png', 'og:image:width 1200', 'og:image:height 630'] },
];

for (const c of cases) {
    test(`the site's head with ${c.name}`, { skip: c.capture && !existsSync(capture) && 'no native capture built' }, () => {
        const site = mkdtempSync(path.join(tmpdir(), 'zanthopia-head-'));
        try {
            const out = path.join(site, 'index.html');
            execFileSync('cmake', [`-DIN=${path.join(root, 'web/index.html')}`, `-DOUT=${out}`, `-DURL=${c.url}`,
                                   ...(c.capture ? [`-DCAPTURE=${capture}`] : []), '-P', path.join(root, 'web/sitehead.cmake')]);
            const page = readFileSync(out, 'utf8');
            const tags = [...page.matchAll(/<meta property="(og:[^"]+)" content="([^"]*)">/g)].map((m) => `${m[1]} ${m[2]}`);
            assert.deepEqual(tags.filter((t) => !t.startsWith('og:description')), c.tags);
            assert.ok(!page.includes('<!-- link previews -->'), 'the marker is replaced');
            if (c.capture) {
                const png = readFileSync(path.join(site, 'preview.png'));
                assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1200, 630], 'a 1200x630 still');
            }
        } finally {
            rmSync(site, { recursive: true, force: true });
        }
    });
}
