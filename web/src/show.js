// The studio of a show: the zone list, every zone in one scene at its place
// (or one zone alone), the master and each zone's level, its playlist with a
// jump to any entry, its schedule state and outputs, and its presets (kept
// on the server by name, or saved into the show). The list is read again
// every second; the layout whenever the show's zones change (a reload).
import * as api from './api.js';

const $ = (id) => document.getElementById(id);
const base = (path) => path.split('/').pop();

export class ShowPage {
  constructor({ view, panel, studio, onInfo }) {
    this.view = view;
    this.panel = panel;
    this.studio = studio;
    this.onInfo = onInfo;
    this.version = -1;
    this.zones = [];
    this.selected = null;  // a zone's name; null: every zone
    this.all = null;       // every zone's lights in one layout
    $('show').hidden = false;
    $('master-brightness').addEventListener('change', (e) =>
      this.master({ brightness: Number(e.target.value) }));
    $('master-blackout').addEventListener('click', () => this.master({ on: false }));
    $('master-on').addEventListener('click', () => this.master({ on: true }));
    $('master-pause').addEventListener('click', () => this.master({ paused: true }));
    $('master-resume').addEventListener('click', () => this.master({ paused: false }));
    $('zone-pause').addEventListener('click', () => this.control({ paused: !this.zone()?.live.paused }));
    $('zone-shift').addEventListener('change', (e) => this.control({ shift_ms: Math.round(Number(e.target.value)) }));
    $('zone-on').addEventListener('change', (e) => this.control({ on: e.target.checked }));
    $('zone-brightness').addEventListener('change', (e) => this.control({ brightness: Number(e.target.value) }));
    $('zone-save').addEventListener('click', () => this.act(() => this.calls().saveToShow()));
    $('preset-store').addEventListener('click', () =>
      this.act(() => this.calls().savePreset($('preset-name').value), true));
    $('preset-apply').addEventListener('click', () =>
      this.act(() => this.calls().applyPreset($('preset-list').value)));
    $('preview').addEventListener('change', (e) => {
      this.asSent = e.target.value === 'sent';
      api.postPreview(this.asSent);
    });
    // The server sends the view as sent for a few seconds after each ask.
    setInterval(() => this.asSent && api.postPreview(true), 2000);
    setInterval(() => this.refresh(), 1000);
  }

  calls() {
    return api.zoneApi(this.selected);
  }

  zone() {
    return this.zones.find((z) => z.name === this.selected) || null;
  }

  async refresh() {
    const [reply, status] = await Promise.all([api.getZones(), api.getStatus()]);
    if (status.ok) this.status = status.data;
    if (reply.ok) await this.apply(reply.data);
  }

  async apply(list) {
    if (list.version !== this.version) {
      const layout = await api.getLayout();
      if (!layout.ok) return;
      this.all = layout.data;
      this.version = list.version;
      this.zones = list.zones;
      if (this.selected !== null && !this.zone()) this.selected = null;
      this.showLayout();
      this.buildList();
      if (list.presets) this.loadPresets();
      $('named').hidden = !list.presets;
    }
    this.zones = list.zones;
    this.updateList();
    this.showZone();
  }

  // Every zone, or the selected zone's slice of the whole layout.
  showLayout() {
    const z = this.zone();
    let layout = this.all;
    if (z) {
      const positions = this.all.positions.slice(3 * z.offset, 3 * (z.offset + z.lights));
      const min = [0, 1, 2].map((i) => Math.min(...positions.filter((_, k) => k % 3 === i)));
      const max = [0, 1, 2].map((i) => Math.max(...positions.filter((_, k) => k % 3 === i)));
      layout = { source: z.layout, lights: z.lights, positions, min, max };
    }
    this.studio.layout = layout;
    // Each zone's dots follow its own spacing.
    this.view.setLayout(layout, z ? [] : this.zones.map((zone) => [zone.offset, zone.lights]));
    $('mode-name').textContent = z ? z.name : 'show';
    document.title = `${z ? z.name : 'show'} · modehost studio`;
  }

  // A frame holds every light once (as rendered), or twice (then as sent).
  frame(frame) {
    if (!this.all) return;
    const z = this.zone();
    const n = this.all.lights;
    const from = this.asSent && frame.lights === 2 * n ? 3 * n : 0;
    const rgb = frame.rgb.subarray(from, from + 3 * n);
    this.view.setColors(z ? rgb.subarray(3 * z.offset, 3 * (z.offset + z.lights)) : rgb);
  }

  // The zone a light of the view belongs to, and its index in that zone.
  describeLight(i) {
    const z = this.zone();
    if (z) return `${z.name} · light ${i}`;
    const owner = this.zones.find((zone) => i >= zone.offset && i < zone.offset + zone.lights);
    return owner ? `${owner.name} · light ${i - owner.offset}` : `light ${i}`;
  }

  buildList() {
    const list = $('zones');
    list.replaceChildren();
    const item = (name, label) => {
      const li = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.zone = name ?? '';
      button.innerHTML = '<span class="title"></span><span class="sub"></span>';
      button.querySelector('.title').textContent = label;
      button.addEventListener('click', () => this.select(name));
      li.appendChild(button);
      list.appendChild(li);
    };
    item(null, 'All zones');
    for (const z of this.zones) item(z.name, z.name);
  }

  updateList() {
    for (const button of $('zones').querySelectorAll('button')) {
      const name = button.dataset.zone || null;
      button.classList.toggle('selected', name === this.selected);
      const z = this.zones.find((zone) => zone.name === name);
      const sub = button.querySelector('.sub');
      if (!z) {
        sub.textContent = `${this.zones.length} zones · ${this.all?.lights ?? 0} lights`;
        continue;
      }
      const level = z.on ? `on ${Math.round(z.brightness * 100)} %` : 'off';
      sub.textContent = `${z.lights} lights · ${base(z.plugin)} · ${level}`;
    }
  }

  async select(name) {
    this.selected = name;
    $('zone-error').textContent = '';
    this.showLayout();
    this.updateList();
    this.showZone();
    const z = this.zone();
    $('settings').hidden = !z;
    $('presets').hidden = !z;
    if (!z) return;
    this.panel.calls = this.calls();
    this.panel.shape = null;
    const mode = await this.calls().getMode();
    if (mode.ok && this.selected === name) this.onInfo(mode.data);
  }

  showZone() {
    const z = this.zone();
    $('zone').hidden = !z;
    if (!z) return;
    $('zone-name').textContent = z.name;
    $('zone-about').textContent = `layout ${z.layout} · ${z.lights} lights · plug-in ${base(z.plugin)}`;
    const on = $('zone-on'), brightness = $('zone-brightness');
    if (document.activeElement !== on) on.checked = z.live.on;
    if (document.activeElement !== brightness) brightness.value = z.live.brightness;
    $('zone-level').textContent = z.on ? `lit at ${Math.round(z.brightness * 100)} %` : 'dark';
    $('zone-pause').textContent = z.live.paused ? 'Resume' : 'Pause';
    $('zone-pause').classList.toggle('selected', z.live.paused);
    const shift = $('zone-shift');
    if (document.activeElement !== shift) shift.value = Math.max(-60000, Math.min(60000, z.live.shift_ms));
    $('zone-time').textContent = (z.live.paused ? 'held' : 'running') +
      (z.live.shift_ms ? `, ${(z.live.shift_ms / 1000).toFixed(1)} s shifted` : '');
    $('zone-schedule').textContent = `schedule: ${z.schedule}` +
      (z.live.preset_name !== null ? ` · ${z.live.preset_name ? `preset "${z.live.preset_name}"` : 'a preset'} shown alone` : '');
    $('zone-save').hidden = !z.preset_file;
    this.showPlaylist(z);
    this.showOutputs(z);
  }

  // Each output's health and power limiting, from the status board.
  showOutputs(z) {
    const list = $('zone-outputs');
    list.replaceChildren();
    const outputs = this.status?.zones?.find((s) => s.name === z.name)?.outputs || [];
    for (const o of outputs) {
      const li = document.createElement('li');
      let text = `${o.output}: ${o.connected ? 'connected' : 'not connected'}, ${o.sent} sent, ${o.skipped} skipped`;
      if (o.last_error) text += ` · last error: ${o.last_error}`;
      if (o.power) {
        text += ` · power ${o.power.amps.toFixed(1)} of ${o.power.budget_amps} A` +
          (o.power.limiting ? `, limiting to ${Math.round(o.power.scale * 100)} %` : '');
      }
      li.textContent = text;
      li.classList.toggle('bad', !o.connected || Boolean(o.power?.limiting));
      list.appendChild(li);
    }
    if (!outputs.length) list.innerHTML = '<li>no outputs: shown here only</li>';
  }

  showPlaylist(z) {
    const list = $('zone-playlist');
    if (list.children.length !== z.playlist.length) {
      list.replaceChildren();
      z.playlist.forEach((e, i) => {
        const li = document.createElement('li');
        li.innerHTML = '<span></span> <button type="button">Jump</button>';
        li.querySelector('span').textContent = `${base(e.plugin)}, ${e.seconds} s` + (e.fade ? `, fade ${e.fade} s` : '');
        li.querySelector('button').addEventListener('click', () => this.control({ entry: i }));
        list.appendChild(li);
      });
    }
    [...list.children].forEach((li, i) => li.classList.toggle('current', i === z.entry && z.live.preset_name === null));
  }

  async loadPresets() {
    const reply = await api.getPresets();
    if (!reply.ok) return;
    const select = $('preset-list');
    const was = select.value;
    select.replaceChildren(...reply.data.presets.map((n) => new Option(n, n)));
    if (reply.data.presets.includes(was)) select.value = was;
  }

  async master(changes) {
    const reply = await api.postControl(changes);
    $('master-error').textContent = reply.ok ? '' : reply.data.error;
    this.refresh();
  }

  async control(changes) {
    await this.act(() => this.calls().postControl(changes));
  }

  // A zone's action; its answer's error shown, the mode shown again.
  async act(call, presetsChanged = false) {
    const reply = await call();
    $('zone-error').textContent = reply.ok ? '' : reply.data.error;
    if (reply.data.info) this.onInfo(reply.data.info);
    if (presetsChanged) this.loadPresets();
    this.refresh();
  }
}
