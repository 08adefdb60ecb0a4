// The studio page: the zone live in 3-D, the mode's settings, presets, and
// the stream's numbers. window.studio exposes the parts for scripted checks.
import * as api from './api.js';
import { SettingsPanel } from './controls.js';
import { FrameStream } from './stream.js';
import { ZoneView } from './view.js';

const $ = (id) => document.getElementById(id);

const view = new ZoneView($('view'));
const studio = { view, info: null, layout: null, lastFrame: null, stats: null, ready: false };
window.studio = studio;

const panel = new SettingsPanel($('settings'), showInfo);

function showInfo(info) {
  studio.info = info;
  $('mode-name').textContent = info.mode;
  document.title = `${info.mode} · modehost studio`;
  panel.show(info);
}

// After the first connection and after every reconnection: the server may
// have been restarted with another layout or mode.
async function load() {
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
  $('stats').textContent =
    `${s.fps.toFixed(1)} fps · frame ${s.median_ms.toFixed(2)} ms median, ${s.p99_ms.toFixed(2)} ms p99 · ` +
    `${s.dropped} dropped · drawn ${drawnRate.toFixed(0)}/s · ${lights}`;
}

new FrameStream({
  onFrame(frame) {
    studio.lastFrame = frame;
    view.setColors(frame.rgb);
  },
  onStats(stats) {
    studio.stats = stats;
    showStats();
  },
  onState(state) {
    const up = state === 'open';
    $('connection').textContent = up ? 'live' : 'reconnecting…';
    $('connection').classList.toggle('up', up);
    if (up) load();
  },
});

$('view-kind').addEventListener('change', (e) => view.setKind(e.target.value));
$('point-size').addEventListener('input', (e) => view.setPointSize(Number(e.target.value)));
view.setPointSize(Number($('point-size').value));

$('preset-save').addEventListener('click', async () => {
  const reply = await api.getPreset();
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
  const reply = await api.postPreset(await file.text());
  $('preset-error').textContent = reply.ok ? '' : reply.data.error;
  if (reply.data.info) showInfo(reply.data.info);
});
