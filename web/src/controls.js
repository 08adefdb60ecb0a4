// The mode's settings as controls, one per setting by its kind: a slider and
// a number box (integers, reals, with the setting's range), a colour picker,
// a checkbox, a drop-down (choices), a button (commands), a text box (text).
// The list is rebuilt whenever the mode offers different settings (a colour
// mode adds and removes some); otherwise only the values are brought up to
// date. The server's answer to a change that it refused is shown beside the
// control, and the control shows the value the mode holds.
import { postRun, postSettings } from './api.js';

const shape = (settings) => JSON.stringify(settings.map((s) => [s.name, s.kind, s.group, s.options, s.min, s.max]));

// One builder per kind, by the kind's name as the server sends it: it puts
// the kind's inputs into the row and returns how a value from the server is
// shown (nothing where there is no value). A kind this page does not know is
// edited as text.
const builders = {
  'integer': numberControl,
  'real': numberControl,
  'colour': ({ input, send }) => {
    const el = input('color');
    el.addEventListener('input', () => send(el.value.toUpperCase()));
    return (v) => (el.value = v.text.toLowerCase());
  },
  'flag': ({ input, send }) => {
    const el = input('checkbox');
    el.addEventListener('change', () => send(el.checked ? 'true' : 'false'));
    return (v) => (el.checked = v.value === true);
  },
  'choice': ({ s, input, send }) => {
    const el = input('select');
    for (const o of s.options) el.appendChild(new Option(o, o));
    el.addEventListener('change', () => send(el.value));
    return (v) => (el.value = v.text);
  },
  'command': ({ row, run }) => {
    const el = document.createElement('button');
    el.type = 'button';
    el.textContent = 'Run';
    el.addEventListener('click', run);
    row.appendChild(el);
  },
  'label': ({ name }) => {
    name.classList.add('label');
  },
  'text': ({ input, send }) => {
    const el = input('text');
    el.addEventListener('change', () => send(el.value));
    return (v, force) => {
      if (force || document.activeElement !== el) el.value = v.text;
    };
  },
};

// A slider and a number box over the setting's range, kept in step. The
// slider moves by a thousandth of the range (by 1 for an integer); the box
// takes any number, which the server judges.
function numberControl({ s, input, send }) {
  const step = s.kind === 'integer' ? 1 : (s.max - s.min) / 1000 || 0.001;
  const slider = input('range', { min: s.min, max: s.max, step });
  const number = input('number', { min: s.min, max: s.max, step: s.kind === 'integer' ? 1 : 'any' });
  slider.addEventListener('input', () => {
    number.value = slider.value;
    send(slider.value);
  });
  number.addEventListener('change', () => {
    slider.value = number.value;
    send(number.value);
  });
  return (v, force) => {
    if (force || document.activeElement !== number) number.value = v.text;
    if (force || document.activeElement !== slider) slider.value = v.value ?? v.text;
  };
}

export class SettingsPanel {
  // calls: {postSettings, postRun}, the single mode's or a zone's.
  constructor(form, onInfo, calls = { postSettings, postRun }) {
    this.form = form;
    this.onInfo = onInfo;  // called with the mode document after every answer
    this.calls = calls;
    this.shape = null;
    this.controls = new Map();  // name -> {setValue, error}
    this.inFlight = null;
    this.queued = null;
    form.addEventListener('submit', (e) => e.preventDefault());
  }

  // `force`: also into the control being edited (after a refusal, the
  // value the mode holds replaces the refused text).
  show(info, force = false) {
    const next = shape(info.settings);
    if (next !== this.shape) this.build(info.settings);
    this.shape = next;
    for (const s of info.settings) this.controls.get(s.name)?.setValue(s, force);
  }

  build(settings) {
    this.form.replaceChildren();
    this.controls.clear();
    let group = null;
    for (const s of settings) {
      if (s.group !== group) {
        group = s.group;
        const h = document.createElement('h2');
        h.textContent = group || 'Settings';
        this.form.appendChild(h);
      }
      this.form.appendChild(this.control(s));
    }
  }

  control(s) {
    const box = document.createElement('div');
    box.className = 'setting';
    box.dataset.name = s.name;
    box.dataset.kind = s.kind;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = s.name;
    const row = document.createElement('div');
    row.className = 'row';
    const error = document.createElement('span');
    error.className = 'error';
    box.append(name, row, error);
    const input = (type, attrs = {}) => {
      const el = document.createElement(type === 'select' ? 'select' : 'input');
      if (type !== 'select') el.type = type;
      Object.assign(el, attrs);
      el.setAttribute('aria-label', s.name);
      row.appendChild(el);
      return el;
    };
    const parts = { s, name, row, input, send: (value) => this.change(s.name, value), run: () => this.run(s.name) };
    const build = Object.prototype.hasOwnProperty.call(builders, s.kind) ? builders[s.kind] : builders.text;
    const setValue = build(parts) || (() => {});
    this.controls.set(s.name, { setValue, error });
    return box;
  }

  // One change on its way at a time; while it is, only the newest value of
  // each setting waits (a dragged slider sends the value it ends on).
  change(name, value) {
    this.queued = Object.assign(this.queued || {}, { [name]: value });
    if (!this.inFlight) this.flush();
  }

  async flush() {
    const changes = this.queued;
    this.queued = null;
    if (!changes) return;
    this.inFlight = this.calls.postSettings(changes);
    const reply = await this.inFlight;
    this.inFlight = null;
    this.answered(Object.keys(changes), reply);
    this.flush();
  }

  async run(name) {
    this.answered([name], await this.calls.postRun(name));
  }

  answered(names, reply) {
    const failed = !reply.ok;
    for (const name of names) {
      const c = this.controls.get(name);
      if (c) c.error.textContent = failed ? reply.data.error || 'refused' : '';
    }
    if (reply.data.info) {
      if (failed) this.show(reply.data.info, true);
      this.onInfo(reply.data.info);
    }
  }
}
