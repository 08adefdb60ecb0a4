// The studio page: the zone (or a show's zones) live in 3-D, the mode's
// settings, presets, and the stream's numbers. window.studio exposes the
// parts for scripted checks.
import * as api from './api.js';
import { SettingsPanel } from './controls.js';
import { ShowPage } from './show.js';
import { FrameStream } from './stream.js';
import { ZoneView } from './view.js';

const $ = (id) => document.getElementById(id);

const view = new ZoneView($('view'));
const studio = { view, info: null, layout: null, lastFrame: null, stats: null, ready: false, show: null };
window.studio = studio;

const panel = new SettingsPanel($('settings'), showInfo);

function showInfo(info) {
  studio.info = info;
  if (!studio.show) {
    $('mode-name').textContent = info.mode;
    document.title = `${info.mode} · modehost studio`;
  }
  panel.show(info);
}

// The calls of the mode the panel shows: the single mode's, or the
// selected zone's.
const calls = () => (studio.show ? studio.show.calls() : api);

// After the first connection and after every reconnection: the server may
// have been restarted with another layout, mode or show.
async function load() {
  const zones = await api.getZones();
  if (zones.ok) {
    if (!studio.show) {
      studio.show = new ShowPage({ view, panel, studio, onInfo: showInfo, stream: studio.stream });
      $('settings').hidden = true;
      $('presets').hidden = true;
    }
    studio.show.version = -1;  // a restarted show: the layout again
    await studio.show.apply(zones.data);
    if (studio.show.selected !== null) await studio.show.select(studio.show.selected);
    studio.ready = true;
    return;
  }
  const [layout, mode] = await Promise.all([api.getLayout(), api.getMode()]);
  if (!layout.ok || !mode.ok) return;
  studio.layout = layout.data;
  view.setLayout(layout.data);
  showInfo(mode.data);
  studio.ready = true;
}

let drawnAt = performance.now(), drawnBefore = 0, drawnRate = 0;
setInterval(() => {
  const now = performance.now();
  drawnRate = ((view.drawn - drawnBefore) * 1000) / (now - drawnAt);
  drawnAt = now;
  drawnBefore = view.drawn;
  studio.drawnRate = drawnRate;
  showStats();
}, 1000);

function showStats() {
  const s = studio.stats;
  const lights = studio.layout ? `${studio.layout.lights} lights` : '';
  if (!s) {
    $('stats').textContent = `waiting for frames · ${lights}`;
    return;
  }
  const viewers = s.viewers !== undefined ? ` · ${s.viewers} ${s.viewers === 1 ? 'viewer' : 'viewers'}` : '';
  $('stats').textContent =
    `${s.fps.toFixed(1)} fps · frame ${s.median_ms.toFixed(2)} ms median, ${s.p99_ms.toFixed(2)} ms p99 · ` +
    `${s.dropped} dropped · drawn ${drawnRate.toFixed(0)}/s · ${lights}${viewers}`;
}

studio.stream = new FrameStream({
  onFrame(frame) {
    studio.lastFrame = frame;
    if (studio.show) studio.show.frame(frame);
    else view.setColors(frame.rgb);
  },
  onStats(stats) {
    studio.stats = stats;
    showStats();
  },
  onState(state, anew) {
    const up = state === 'open';
    $('connection').textContent = up ? 'live' : 'reconnecting…';
    $('connection').classList.toggle('up', up);
    if (up && anew) load();
  },
});

// The view, and beside it in a show's studio the view as sent.
const views = () => [view, ...(studio.show?.sentView ? [studio.show.sentView] : [])];
$('view-kind').addEventListener('change', (e) => views().forEach((v) => v.setKind(e.target.value)));
$('point-size').addEventListener('input', (e) => views().forEach((v) => v.setPointSize(Number(e.target.value))));
view.setPointSize(Number($('point-size').value));
$('wiring').addEventListener('change', (e) => views().forEach((v) => v.setWiring(e.target.checked)));

// The light under the pointer: its index (in its zone) and position.
$('view').addEventListener('pointermove', (e) => {
  const hover = $('hover');
  const i = view.lightAt(e.clientX, e.clientY);
  if (i < 0 || !studio.layout) {
    hover.hidden = true;
    return;
  }
  const p = studio.layout.positions.slice(3 * i, 3 * i + 3).map((v) => Math.round(v * 10) / 10);
  hover.textContent = `${studio.show ? studio.show.describeLight(i) : `light ${i}`} · (${p.join(', ')}) mm`;
  const rect = $('view').getBoundingClientRect();
  hover.style.left = `${e.clientX - rect.left + 12}px`;
  hover.style.top = `${e.clientY - rect.top + 12}px`;
  hover.hidden = false;
});
$('view').addEventListener('pointerleave', () => ($('hover').hidden = true));

$('preset-save').addEventListener('click', async () => {
  const reply = await calls().getPreset();
  if (!reply.ok) {
    $('preset-error').textContent = reply.data.error;
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([reply.text], { type: 'application/json' }));
  link.download = `${(studio.info?.mode || 'mode').replace(/[^\w.-]+/g, '_')}-preset.json`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

$('preset-load').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (!file) return;
  const reply = await calls().postPreset(await file.text());
  $('preset-error').textContent = reply.ok ? '' : reply.data.error;
  if (reply.data.info) showInfo(reply.data.info);
});
