// The studio's page in a real browser (Debian's chromium, headless, through
// playwright-core) against `modehost serve` on a small grid of the test
// mode: the lights show the sent colours at their screen positions, a moved
// slider changes the next frames, a saved preset loaded again restores the
// state, a mode switch rebuilds the controls, and the page comes back by
// itself when the server restarts; and over TLS the page streams over
// wss://, the browser trusting the test's own certificate alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, copyFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { decodePng } from './png.mjs';
import { chromiumMissing, launchBrowser, startServe, stopServe } from './studio_browser.mjs';

const missing = chromiumMissing();

// Until `check` holds in the page (bounded).
const until = (page, check, arg) => page.waitForFunction(check, arg, { timeout: 20000, polling: 50 });

async function settingsOf(page) {
  return page.evaluate(async () => {
    const info = await (await fetch('/api/mode')).json();
    return Object.fromEntries(info.settings.map((s) => [s.name, s.text]));
  });
}

test('the studio page shows and changes the mode', { skip: missing || false, timeout: 120000 }, async () => {
  let server = await startServe([process.env.HOST_TEST_MODE, '--layout', 'grid:6x4@40', '--set', 'Speed=0',
                                   '--fps', '30']);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 900, height: 500 }, deviceScaleFactor: 1,
                                         acceptDownloads: true });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(server.url);
    await until(page, () => window.studio.ready && window.studio.lastFrame);
    await page.selectOption('#view-kind', '2d');
    await page.fill('#point-size', '12');
    await page.dispatchEvent('#point-size', 'input');
    await page.waitForTimeout(300);

    // Colours exactly as sent, where the lights are drawn. With Speed 0 the
    // gradient is still: light (x, y) is (x, y, 10 Count).
    const { positions, rgb } = await page.evaluate(() => ({
      positions: window.studio.view.screenPositions(),
      rgb: Array.from(window.studio.lastFrame.rgb),
    }));
    assert.equal(positions.length, 24);
    const shot = decodePng(await page.screenshot());
    positions.forEach(([x, y], i) => {
      const seen = shot.pixel(Math.round(x), Math.round(y));
      const sent = rgb.slice(3 * i, 3 * i + 3);
      seen.forEach((v, c) => assert.ok(Math.abs(v - sent[c]) <= 2, `light ${i}: sent ${sent}, shown ${seen}`));
    });
    assert.deepEqual(rgb.slice(3 * 7, 3 * 7 + 3), [40, 40, 30]);

    // A slider: Count 3 -> 6 turns every light's blue to 60 in the next frames.
    const count = page.locator('.setting[data-name="Count"] input[type=range]');
    await count.fill('6');
    await until(page, () => window.studio.lastFrame.rgb[2] === 60);
    assert.equal((await settingsOf(page)).Count, '6');

    // Preset: save (a download), change, load (an upload): the state is back.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#preset-save')]);
    const saved = path.join(mkdtempSync(path.join(os.tmpdir(), 'studio-')), 'preset.json');
    await download.saveAs(saved);
    assert.equal(JSON.parse(readFileSync(saved, 'utf8')).settings.Count, '6');
    await page.locator('.setting[data-name="Count"] input[type=number]').fill('2');
    await page.locator('.setting[data-name="Count"] input[type=number]').dispatchEvent('change');
    await until(page, () => window.studio.lastFrame.rgb[2] === 20);
    await page.setInputFiles('#preset-load', saved);
    await until(page, () => window.studio.lastFrame.rgb[2] === 60);
    assert.equal(await count.inputValue(), '6');

    // A refused value is explained beside its control.
    await page.locator('.setting[data-name="Speed"] input[type=number]').fill('11');
    await page.locator('.setting[data-name="Speed"] input[type=number]').dispatchEvent('change');
    await until(page, () => document.querySelector('.setting[data-name="Speed"] .error').textContent !== '');
    assert.equal(await page.textContent('.setting[data-name="Speed"] .error'),
                 'setting "Speed" (real, 0 to 10): 11 is out of range');

    // The mode switch: Solid brings the colour picker; the lights follow it.
    assert.equal(await page.locator('.setting[data-name="Colour"]').count(), 0);
    await page.selectOption('.setting[data-name="Pattern"] select', 'Solid');
    await page.locator('.setting[data-name="Colour"] input[type=color]').waitFor({ timeout: 20000 });
    await page.locator('.setting[data-name="Colour"] input[type=color]').fill('#c82800');
    await until(page, () => window.studio.lastFrame.rgb.every((v, i) => v === [200, 40, 0][i % 3]));
    await page.waitForTimeout(200);
    const solid = decodePng(await page.screenshot());
    for (const [x, y] of positions) assert.deepEqual(solid.pixel(Math.round(x), Math.round(y)), [200, 40, 0]);

    // The server restarts (on the same address, with another zone): the page
    // says so and comes back by itself.
    const listen = new URL(server.url).host;
    await stopServe(server);
    await until(page, () => document.getElementById('connection').textContent === 'reconnecting…');
    server = await startServe([process.env.HOST_TEST_MODE, '--layout', 'strip:5@40'], listen);
    await until(page, () => window.studio.layout.lights === 5 && window.studio.lastFrame?.lights === 5);
    assert.equal(await page.textContent('#connection'), 'live');
    assert.equal(await page.locator('.setting[data-name="Colour"]').count(), 0);  // a new mode: Gradient again
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await stopServe(server);
  }
});

test('over TLS the page streams over wss://', { skip: missing || false, timeout: 120000 }, async () => {
  // A certificate for 127.0.0.1, and its key's SPKI hash: the one key the
  // browser is told to accept without an authority behind it.
  const dir = mkdtempSync(path.join(os.tmpdir(), 'studio-tls-'));
  const cert = path.join(dir, 'studio.crt'), key = path.join(dir, 'studio.key');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
                           '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
                           '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const spki = execFileSync('openssl', ['pkey', '-in', key, '-pubout', '-outform', 'der']);
  const hash = execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: spki }).toString('base64');
  const server = await startServe([process.env.HOST_TEST_MODE, '--layout', 'strip:5@40', '--tls-cert', cert,
                                   '--tls-key', key]);
  const browser = await launchBrowser([`--ignore-certificate-errors-spki-list=${hash}`]);
  try {
    assert.match(server.url, /^https:\/\/127\.0\.0\.1:\d+\/$/);
    const page = await browser.newPage({ viewport: { width: 600, height: 400 } });
    const sockets = [];
    page.on('websocket', (ws) => sockets.push(ws.url()));
    await page.goto(server.url);
    await until(page, () => window.studio.ready && window.studio.lastFrame?.lights === 5);
    assert.equal(await page.textContent('#connection'), 'live');
    assert.deepEqual(sockets, [`wss://${new URL(server.url).host}/api/frames`]);
  } finally {
    await browser.close();
    await stopServe(server);
  }
});

// The README's picture: the plasma on the default wall, taken the same way.
test('the README screenshot', { skip: missing || !process.env.PLASMA_PLUGIN || !process.env.STUDIO_SCREENSHOT,
                                timeout: 120000 }, async () => {
  const server = await startServe([process.env.PLASMA_PLUGIN]);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 560 }, deviceScaleFactor: 1 });
    await page.goto(server.url);
    await until(page, () => window.studio.ready && window.studio.stats);
    await page.waitForTimeout(2500);  // a full second of drawn frames in the stats line
    const file = path.join(os.tmpdir(), `studio-${process.pid}.png`);
    await page.screenshot({ path: file });
    copyFileSync(file, process.env.STUDIO_SCREENSHOT);
  } finally {
    await browser.close();
    await stopServe(server);
  }
});
