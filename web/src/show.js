// The studio of a show: the zone list, every zone in one scene at its place
// (or one zone alone, from its own stream), the master and each zone's
// level, its playlist with a jump to any entry, its schedule state and
// outputs, and its presets (kept on the server by name, or saved into the
// show). Beside the view as rendered, the view as sent may be shown: the
// same lights as an output sends them, the output chosen by name. The list
// is read again every second; the layout whenever the show's zones change
// (a reload).
import * as api from './api.js';
import { ZoneView } from './view.js';

const $ = (id) => document.getElementById(id);
const base = (path) => path.split('/').pop();

export class ShowPage {
  constructor({ view, panel, studio, onInfo, stream }) {
    this.view = view;
    this.stream = stream;
    this.sentView = null;  // made when first shown
    this.outputs = {};     // zone -> the output a person chose for the view as sent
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
    $('preview').addEventListener('change', (e) => this.showSent(e.target.value === 'beside'));
    $('preview-output').addEventListener('change', (e) => this.chooseOutput(e.target.value));
    // The server sends the view as sent for a few seconds after each ask.
    setInterval(() => this.asSent && this.askSent(), 2000);
    setInterval(() => this.refresh(), 1000);
  }

  calls() {
    return api.zoneApi(this.selected);
  }

  // The selected zone's own stream, or every zone's.
  useStream() {
    const name = this.selected;
    this.stream?.setPath(name === null ? '/api/frames' : `/api/zones/${encodeURIComponent(name)}/frames`);
  }

  // The view as sent beside the view as rendered, or not.
  showSent(on) {
    this.asSent = on;
    document.body.classList.toggle('beside', on);
    $('view-sent').hidden = !on;
    $('label-rendered').hidden = !on;
    if (on && !this.sentView) {
      this.sentView = new ZoneView($('view-sent'));
      this.sentView.setPointSize(Number($('point-size').value));
      this.sentView.setWiring($('wiring').checked);
      if (this.studio.layout) this.setSentLayout();
      this.sentView.follow(this.view);
    }
    this.askSent(on);
    this.showZone();
  }

  askSent(on = true) {
    if (this.selected === null) return api.postPreview(on);
    return this.calls().postPreview(on, this.outputs[this.selected]);
  }

  async chooseOutput(output) {
    const zone = this.selected;
    this.outputs[zone] = output;
    const reply = await this.calls().postPreview(true, output);
    $('zone-error').textContent = reply.ok ? '' : reply.data.error;
    if (!reply.ok) delete this.outputs[zone];
    this.refresh();
  }

  setSentLayout() {
    const z = this.zone();
    this.sentView.setLayout(this.studio.layout, z ? [] : this.zones.map((zone) => [zone.offset, zone.lights]));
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
      if (this.selected !== null && !this.zone()) {
        this.selected = null;
        this.useStream();
      }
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
    if (this.sentView) this.setSentLayout();
    $('mode-name').textContent = z ? z.name : 'show';
    document.title = `${z ? z.name : 'show'} · modehost studio`;
  }

  // The stream's frames: every zone's (the whole show shown), or the
  // selected zone's own; each holds its lights once (as rendered) or twice
  // (then as sent). A frame of the other stream, still on its way after a
  // switch, is let go.
  frame(frame) {
    if (!this.all) return;
    const z = this.zone();
    const n = z ? z.lights : this.all.lights;
    if (frame.lights !== n && frame.lights !== 2 * n) return;
    this.view.setColors(frame.rgb.subarray(0, 3 * n));
    if (this.sentView && this.asSent && frame.lights === 2 * n) this.sentView.setColors(frame.rgb.subarray(3 * n, 6 * n));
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
    this.useStream();
    if (this.asSent) this.askSent();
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
    if (!z) {
      $('preview-output-label').hidden = true;
      $('label-sent').textContent = "as sent · each zone by its chosen output";
      return;
    }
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
    this.showSentOutput(z);
  }

  // Whose view as sent is shown, and the choice when the zone has several.
  showSentOutput(z) {
    const choose = $('preview-output');
    const several = this.asSent && z.outputs.length > 1;
    $('preview-output-label').hidden = !several;
    if (several && document.activeElement !== choose) {
      if ([...choose.options].map((o) => o.value).join('\n') !== z.outputs.join('\n')) {
        choose.replaceChildren(...z.outputs.map((name) => new Option(name, name)));
      }
      choose.value = z.sent_output ?? '';
    }
    $('label-sent').textContent = z.sent_output ? `as sent · ${z.sent_output}` : 'as sent · no outputs: its level alone';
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
