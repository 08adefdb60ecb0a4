// The show studio's page in a real browser (Debian's chromium, headless,
// through playwright-core) against `modehost show SHOW.json --studio` on a
// show of two zones of the test mode (a wall of 32 lights with a playlist,
// a door of 5 at x 500 mm sending to two OPC listeners the test runs, the
// second with corrections of its own). One browser for every scenario, to
// keep the run short: the zone list and both zones in one scene, a zone
// alone from its own stream, its settings, the dimmer and blackout in the
// listener's bytes, the view as sent beside the view as rendered for the
// output chosen, pause, a named preset, a restart with the live state back,
// the phone-sized page, and the studio behind its access token.
//
// STUDIO_SHOTS=DIR in the environment also keeps the screenshots there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { decodePng } from '../serve/png.mjs';
import { chromiumMissing, launchBrowser } from '../serve/studio_browser.mjs';

const missing = chromiumMissing();
const until = (page, check, arg) => page.waitForFunction(check, arg, { timeout: 20000, polling: 50 });

// An OPC listener on 127.0.0.1: the newest frame's bytes of channel 0 or 1.
function opcListener() {
  const state = { last: null, frames: 0 };
  const server = net.createServer((socket) => {
    let buffer = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      while (buffer.length >= 4) {
        const length = buffer.readUInt16BE(2);
        if (buffer.length < 4 + length) break;
        if (buffer[1] === 0) {
          state.last = Array.from(buffer.subarray(4, 4 + length));
          state.frames++;
        }
        buffer = buffer.subarray(4 + length);
      }
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    state.port = server.address().port;
    state.close = () => new Promise((done) => server.close(done));
    resolve(state);
  }));
}

// Until the listener's newest frame is `bytes` (bounded).
async function opcShows(opc, bytes) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (opc.last && opc.last.length === bytes.length && opc.last.every((v, i) => v === bytes[i])) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.deepEqual(opc.last, bytes);
}
const five = (rgb) => Array(5).fill(rgb).flat();

// The show file: `extra` adds top-level keys (the token file).
function writeShow(folder, opcPort, extra = {}, secondPort = 0) {
  const plugin = process.env.HOST_TEST_MODE;
  const show = {
    fps: 30, timezone: 'UTC', presets: 'presets', ...extra,
    zones: [
      { name: 'wall', layout: 'grid:8x4@50', plugin,
        playlist: [{ settings: { Count: '2' }, seconds: 30 }, { settings: { Count: '4' }, seconds: 30, fade: 1 }] },
      { name: 'door', layout: 'strip:5@20,at=500,0', plugin, settings: { Pattern: 'Solid' },
        outputs: [{ opc: `127.0.0.1:${opcPort}` },
                  ...(secondPort ? [{ opc: `127.0.0.1:${secondPort}`, brightness: 0.5, gamma: 2.2, order: 'GRB' }] : [])] },
    ],
  };
  mkdirSync(path.join(folder, 'presets'), { recursive: true });
  const file = path.join(folder, 'two-zones.json');
  writeFileSync(file, JSON.stringify(show, null, 2));
  return file;
}

function startShow(file, listen) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.MODEHOST, ['show', file, '--studio', listen], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    const timer = setTimeout(() => reject(new Error(`the show did not start: ${err}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve({ url: out.split('\n')[0], child, stderr: () => err });
      }
    });
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => reject(new Error(`the show exited (${code}): ${err}`)));
  });
}

function stopShow(show) {
  if (!show || show.child.exitCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => show.child.on('exit', resolve));
  show.child.kill('SIGTERM');
  return exited;
}

const dir = mkdtempSync(path.join(os.tmpdir(), 'studio-show-'));
async function shot(page, name) {
  const file = path.join(dir, name);
  await page.screenshot({ path: file });
  if (process.env.STUDIO_SHOTS) copyFileSync(file, path.join(process.env.STUDIO_SHOTS, name));
  return file;
}

test('the show studio steers every zone and keeps what was set', { skip: missing || false, timeout: 140000 },
     async () => {
  const opc = await opcListener(), second = await opcListener();
  try {
    await steerAndKeep(opc, second);
    await behindTheToken(opc);
  } finally {
    await opc.close();
    await second.close();
  }
});

async function steerAndKeep(opc, second) {
  const file = writeShow(mkdtempSync(path.join(dir, 'show-')), opc.port, {}, second.port);
  let show = await startShow(file, '127.0.0.1:0');
  const listen = new URL(show.url).host;
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 640 }, deviceScaleFactor: 1 });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(show.url);
    await until(page, () => window.studio.ready && window.studio.lastFrame && window.studio.show?.all);

    // The zone list, and both zones in one scene at their places: the door
    // (lights 32..36) right of the wall, every light its sent colour.
    assert.deepEqual(await page.locator('#zones .title').allTextContents(), ['All zones', 'wall', 'door']);
    assert.equal(await page.evaluate(() => window.studio.layout.lights), 37);
    await page.selectOption('#view-kind', '2d');
    await page.waitForTimeout(400);
    const { positions, rgb } = await page.evaluate(() => ({
      positions: window.studio.view.screenPositions(),
      rgb: Array.from(window.studio.lastFrame.rgb),
    }));
    const wallRight = Math.max(...positions.slice(0, 32).map(([x]) => x));
    assert.ok(positions.slice(32).every(([x]) => x > wallRight), 'the door is drawn right of the wall');
    const picture = decodePng(await page.screenshot());
    for (const i of [32, 34, 36]) {
      const [x, y] = positions[i];
      assert.deepEqual(picture.pixel(Math.round(x), Math.round(y)), rgb.slice(3 * i, 3 * i + 3), `light ${i}`);
    }
    await page.selectOption('#view-kind', '3d');
    await page.waitForTimeout(300);
    await shot(page, 'studio-show.png');
    // A flat wall with a little depth (lights a few mm off a 3 m wall) is
    // still seen face-on in 3-D.
    const faceOn = await page.evaluate(() => {
      const view = new window.studio.view.constructor(document.createElement('div'));
      view.setLayout({ lights: 3, positions: [0, 0, 0, 3000, 0, 13, 1500, 1000, -13], min: [0, 0, -13],
                       max: [3000, 1000, 13] });
      const p = view.perspective.position;
      return view.flatLayout && Math.abs(p.x) < 1e-6 * p.z && Math.abs(p.y) < 1e-6 * p.z;
    });
    assert.ok(faceOn, 'a wall with 13 mm of depth jitter opens face-on');

    // One zone alone, from its own stream, with its settings: the door's
    // colour reaches the lights.
    await page.click('#zones button[data-zone="door"]');
    await page.locator('.setting[data-name="Colour"] input[type=color]').waitFor({ timeout: 20000 });
    assert.equal(await page.evaluate(() => window.studio.layout.lights), 5);
    await until(page, () => window.studio.stream.ws.url.endsWith('/api/zones/door/frames') &&
                            window.studio.stream.ws.readyState === WebSocket.OPEN && window.studio.lastFrame.lights === 5);
    assert.match(await page.textContent('#zone-about'), /layout strip:5@20,at=500,0 · 5 lights · plug-in host_test_mode\.so/);
    await opcShows(opc, five([255, 128, 0]));
    await page.locator('.setting[data-name="Colour"] input[type=color]').fill('#c82800');
    await opcShows(opc, five([200, 40, 0]));
    // A refused value: the box shows what the mode holds, the reason beside it.
    await page.locator('.setting[data-name="Speed"] input[type=number]').fill('11');
    await page.locator('.setting[data-name="Speed"] input[type=number]').dispatchEvent('change');
    await until(page, () => document.querySelector('.setting[data-name="Speed"] .error').textContent !== '');
    assert.equal(await page.textContent('.setting[data-name="Speed"] .error'),
                 'zone "door": setting "Speed" (real, 0 to 10): 11 is out of range');
    assert.equal(await page.inputValue('.setting[data-name="Speed"] input[type=number]'), '1.000000');

    // The zone's dimmer, the show's blackout, all on again.
    await page.fill('#zone-brightness', '0.5');
    await page.dispatchEvent('#zone-brightness', 'change');
    await opcShows(opc, five([100, 20, 0]));
    await page.click('#master-blackout');
    await opcShows(opc, five([0, 0, 0]));
    await page.click('#master-on');
    await opcShows(opc, five([100, 20, 0]));

    // As sent beside as rendered: the first output's bytes by default, the
    // chosen output's once chosen; each pane's dots drawn in its colours,
    // dimmed with the dimmer.
    await page.selectOption('#preview', 'beside');
    await until(page, () => !document.getElementById('preview-output-label').hidden &&
                            document.querySelectorAll('#preview-output option').length === 2);
    const names = await page.locator('#preview-output option').allTextContents();
    assert.deepEqual(names, [`OPC 127.0.0.1:${opc.port}`, `OPC 127.0.0.1:${second.port}`].map((n) => n + ' channel 0'));
    const drawn = async (pane) => {
      await page.waitForTimeout(150);
      const lights = await page.evaluate((p) => {
        const v = p === 'sent' ? window.studio.show.sentView : window.studio.view;
        return v.screenPositions().map(([x, y], i) => [x, y, ...v.colors.slice(4 * i, 4 * i + 3)]);
      }, pane);
      const picture = decodePng(await page.screenshot());
      return lights.map(([x, y, ...rgb]) => {
        assert.deepEqual(picture.pixel(Math.round(x), Math.round(y)), rgb, `${pane} pane at ${x}, ${y}`);
        return rgb;
      }).flat();
    };
    const sentIs = (rgb) => until(page, (want) => {
      const c = window.studio.show.sentView?.colors;
      return c && [...Array(5).keys()].every((i) => want.every((v, k) => c[4 * i + k] === v));
    }, rgb);
    await sentIs([100, 20, 0]);
    assert.deepEqual(await drawn('sent'), five([100, 20, 0]));
    assert.deepEqual(await drawn('rendered'), five([100, 20, 0]));
    await page.selectOption('#preview-output', names[1]);
    await until(page, () => document.getElementById('label-sent').textContent.endsWith(document.getElementById('preview-output').value));
    const grbToRgb = (wire) => wire.map((_, i) => wire[i - (i % 3) + [1, 0, 2][i % 3]]);
    for (const [level, rendered] of [['0.5', [100, 20, 0]], ['0.25', [50, 10, 0]]]) {
      await page.fill('#zone-brightness', level);
      await page.dispatchEvent('#zone-brightness', 'change');
      await opcShows(opc, five(rendered));
      // The second output's own bytes, dimmed by the zone's level too.
      const sentHolds = (w) => page.evaluate((want) => {
        const c = window.studio.show.sentView.colors;
        return [...Array(5).keys()].every((i) => [0, 1, 2].every((k) => c[4 * i + k] === want[3 * i + k]));
      }, w);
      let wire = null;
      for (const deadline = Date.now() + 20000; Date.now() < deadline;) {
        wire = second.last && grbToRgb(second.last);
        if (wire && await sentHolds(wire)) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      assert.deepEqual(await drawn('sent'), wire, `as sent at ${level}`);
      assert.deepEqual(await drawn('rendered'), five(rendered), `as rendered at ${level}`);
      assert.ok(wire[0] < rendered[0], `the second output's brightness and gamma dim it (${wire[0]})`);
    }
    await page.fill('#zone-brightness', '0.5');
    await page.dispatchEvent('#zone-brightness', 'change');
    await opcShows(opc, five([100, 20, 0]));
    // The light under the pointer, and the wiring drawn over the lights.
    const [hx, hy] = await page.evaluate(() => window.studio.view.screenPositions()[2]);
    await page.mouse.move(hx, hy);
    await until(page, () => !document.getElementById('hover').hidden);
    assert.match(await page.textContent('#hover'), /^door · light 2 · \(\d+(\.\d)?, -?\d+(\.\d)?, -?\d+(\.\d)?\) mm$/);
    await page.check('#wiring');
    await page.waitForTimeout(200);
    await shot(page, 'studio-zone.png');
    await page.uncheck('#wiring');
    await page.selectOption('#preview', 'rendered');

    // A named preset, kept and applied again.
    await page.fill('#preset-name', 'ember');
    await page.click('#preset-store');
    await until(page, () => [...document.querySelectorAll('#preset-list option')].some((o) => o.value === 'ember'));
    await page.locator('.setting[data-name="Colour"] input[type=color]').fill('#0000ff');
    await opcShows(opc, five([0, 0, 128]));
    await page.selectOption('#preset-list', 'ember');
    await page.click('#preset-apply');
    await opcShows(opc, five([100, 20, 0]));

    // Pause holds the wall's frames (its gradient moves with time); resume
    // lets them go on.
    await page.click('#zones button[data-zone="wall"]');
    await until(page, () => document.getElementById('zone-name').textContent === 'wall');
    const wallFrame = () => page.evaluate(() => Array.from(window.studio.lastFrame.rgb.slice(0, 96)).join());
    await page.click('#zone-pause');
    await until(page, () => document.getElementById('zone-pause').textContent === 'Resume');
    await page.waitForTimeout(300);
    const held = await wallFrame();
    await page.waitForTimeout(500);
    assert.equal(await wallFrame(), held);
    await page.click('#zone-pause');
    await until(page, (h) => Array.from(window.studio.lastFrame.rgb.slice(0, 96)).join() !== h, held);

    // A restart: the page comes back by itself, with what was set.
    await stopShow(show);
    await until(page, () => document.getElementById('connection').textContent === 'reconnecting…');
    opc.last = null;
    show = await startShow(file, listen);
    await until(page, () => document.getElementById('connection').textContent === 'live');
    await opcShows(opc, five([100, 20, 0]));
    await page.click('#zones button[data-zone="door"]');
    await until(page, () => document.getElementById('zone-brightness').value === '0.5');
    assert.deepEqual(problems, []);

    // A phone: the view above, every control reachable, nothing wider than
    // the screen.
    const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
                                          isMobile: true, hasTouch: true });
    await phone.goto(show.url);
    await until(phone, () => window.studio.ready && window.studio.lastFrame);
    await phone.tap('#zones button[data-zone="door"]');
    await phone.locator('.setting[data-name="Colour"]').waitFor({ timeout: 20000 });
    assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= 390), 'nothing wider than 390 px');
    for (const id of ['#master-blackout', '#zone-brightness', '#zone-pause']) {
      const box = await phone.locator(id).boundingBox();
      assert.ok(box && box.x >= 0 && box.x + box.width <= 390, `${id} fits`);
    }
    await phone.tap('#master-blackout');
    await opcShows(opc, five([0, 0, 0]));
    await phone.tap('#master-on');
    await shot(phone, 'studio-phone.png');
    // The two views one above the other, the output chooser within the screen.
    await phone.selectOption('#preview', 'beside');
    await until(phone, () => !document.getElementById('preview-output-label').hidden);
    assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= 390), 'beside: nothing wider than 390 px');
    for (const id of ['#view', '#view-sent', '#preview-output']) {
      const box = await phone.locator(id).boundingBox();
      assert.ok(box && box.x >= 0 && box.x + box.width <= 390 && box.height > 0, `${id} fits`);
    }
  } finally {
    await browser.close();
    await stopShow(show);
  }
}

// Behind its token: 401 without, the page working after the printed
// address with the cookie, wrong tokens refused and then rate-limited.
async function behindTheToken(opc) {
  const folder = mkdtempSync(path.join(dir, 'show-'));
  writeFileSync(path.join(folder, 'token'), 'lan-token-0123456789abcdef\n');
  const show = await startShow(writeShow(folder, opc.port, { studio: { token_file: 'token' } }), '127.0.0.1:0');
  const base = new URL(show.url).origin;
  const guarded = await launchBrowser();
  try {
    assert.equal(show.url, `${base}/?token=lan-token-0123456789abcdef`);
    assert.equal((await fetch(`${base}/`)).status, 401);
    assert.equal((await fetch(`${base}/api/zones`)).status, 401);
    const page = await guarded.newPage({ viewport: { width: 900, height: 600 } });
    await page.goto(show.url);
    assert.equal(new URL(page.url()).search, '');  // the token is not left in the address
    await until(page, () => window.studio.ready && window.studio.lastFrame);
    assert.equal(await page.evaluate(() => document.cookie), '');  // HttpOnly
    const [cookie] = await page.context().cookies();
    assert.equal(cookie.name, 'modehost_token');
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, 'Strict');
    await page.click('#master-blackout');
    await opcShows(opc, five([0, 0, 0]));
    for (let i = 0; i < 5; i++) assert.equal((await fetch(`${base}/?token=guess${i}`, { redirect: 'manual' })).status, 401);
    const limited = await fetch(`${base}/?token=lan-token-0123456789abcdef`, { redirect: 'manual' });
    assert.equal(limited.status, 429);
    assert.equal((await limited.json()).error, 'too many wrong tokens from 127.0.0.1: try again in a minute');
  } finally {
    await guarded.close();
    await stopShow(show);
  }
}
