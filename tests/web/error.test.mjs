// A failure of the show itself is shown in the error dialog as HTML with its source file, line and
// message: here the show's canvases get no WebGL context (the page's own check found WebGL 2), so
// no Direct3D object can be made.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveSite, launchBrowser, openPage, ended } from './harness.mjs';

let site, browser;
before(async () => { site = await serveSite(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); site?.stop(); });

for (const how of ['click', 'Enter']) {
    test(`without WebGL for the show the error dialog names the failure; ${how} on OK ends the show`, async () => {
        const page = await openPage(browser, site.url, undefined, () => {
            const getContext = HTMLCanvasElement.prototype.getContext;
            HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
                return this.id && kind.startsWith('webgl') ? null : getContext.call(this, kind, ...rest);
            };
        });
        await page.waitForSelector('.zt-dialog[aria-label="delete []your->hardware;"] input');
        const fields = await page.$$eval('.zt-dialog input, .zt-dialog textarea', (e) => e.map((f) => f.value));
        assert.equal(fields.length, 3);
        const [file, line, message] = fields;
        assert.equal(file, 'dxbase.cpp');
        assert.match(line, /^[1-9]\d*$/);
        assert.equal(message, 'auto throw(logic)');
        for (const label of ['File:', 'Line:', 'Message:'])
            assert.ok(await page.getByText(label, { exact: true }).isVisible(), label);
        if (how === 'click') await page.getByRole('button', { name: 'OK' }).click();
        else await page.keyboard.press('Enter');
        await ended(page);
        await page.close();
    });
}
