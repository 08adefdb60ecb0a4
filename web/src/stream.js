// The frame stream: a WebSocket to /api/frames (or a zone's own stream,
// /api/zones/NAME/frames: setPath) that comes back by itself when the
// server goes away (a restart), trying again with growing pauses.
//
// Binary messages are frames: u64 frame number, u32 frame time (ms), u32
// light count, then r, g, b per light (little-endian). Text messages are
// JSON, {"type": "stats", ...} once a second.
export class FrameStream {
  constructor({ onFrame, onStats, onState }) {
    this.onFrame = onFrame;
    this.onStats = onStats;
    this.onState = onState;
    this.delay = 250;
    this.path = '/api/frames';
    this.connect();
  }

  // Another stream of the same server: the old one is let go at once.
  setPath(path) {
    if (path === this.path) return;
    this.path = path;
    const old = this.ws;
    old.onclose = null;
    old.onmessage = null;
    old.close();
    this.switching = true;
    this.connect();
  }

  connect() {
    const ws = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}${this.path}`);
    ws.binaryType = 'arraybuffer';
    // The second argument: whether the server may have changed (a first
    // connection or a reconnection, not a switch to another of its streams).
    const switched = this.switching;
    this.switching = false;
    ws.onopen = () => {
      this.delay = 250;
      this.onState('open', !switched);
    };
    ws.onmessage = (event) => {
      if (typeof event.data === 'string') {
        const message = JSON.parse(event.data);
        if (message.type === 'stats') this.onStats(message);
        return;
      }
      const view = new DataView(event.data);
      if (event.data.byteLength < 16) return;
      const number = Number(view.getBigUint64(0, true));
      const timeMs = view.getUint32(8, true);
      const lights = view.getUint32(12, true);
      const rgb = new Uint8Array(event.data, 16, Math.min(lights * 3, event.data.byteLength - 16));
      this.onFrame({ number, timeMs, lights, rgb });
    };
    ws.onclose = () => {
      if (ws !== this.ws) return;
      this.onState('closed');
      setTimeout(() => this.connect(), this.delay);
      this.delay = Math.min(this.delay * 2, 4000);
    };
    this.ws = ws;
  }
}
