import { chromium } from 'playwright-core';
const url = process.argv[2];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'] });
const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
page.on('console', m => console.log('console', m.type(), m.text()));
page.on('pageerror', e => console.log('pageerror', e.message));
await page.goto(url);
await page.waitForSelector('.zt-dialog select');
const lists = page.locator('.zt-dialog select');
await lists.nth(0).selectOption({ index: 0 });
await page.waitForTimeout(300);
console.log(JSON.stringify(await page.$$eval('select', s => s.map(x => Array.from(x.options, o => o.text)))));
await lists.nth(1).selectOption({ index: 0 });
await page.waitForTimeout(300);
console.log(JSON.stringify(await page.$$eval('select', s => s.map(x => Array.from(x.options, o => o.text)))));
await lists.nth(2).selectOption({ index: 0 });
await page.waitForTimeout(300);
console.log('start disabled?', await page.locator('button.zt-default').isDisabled());
await page.screenshot({ path: '/tmp/shot2.png' });
const t0 = Date.now();
await page.locator('button.zt-default').click();
for (let i = 0; i < 10; ++i) {
  await page.waitForTimeout(1000);
  console.log(Date.now() - t0, JSON.stringify(await page.evaluate(() => globalThis.ztAudio && ztAudio.probe())));
}
await page.keyboard.press('Escape');
await page.waitForTimeout(1000);
console.log(await page.textContent('#status'));
await page.screenshot({ path: '/tmp/shot3.png' });
await browser.close();
