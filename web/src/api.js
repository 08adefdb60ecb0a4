// The studio's HTTP API: every call answers {ok, status, data}, data being
// the parsed JSON reply (or {error} when the reply was not JSON).
export async function request(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    return { ok: false, status: 0, data: { error: 'the studio is not reachable' } };
  }
  const text = await response.text();
  let data;
  try {
    data = JSON.parse(text);
  } catch (e) {
    data = { error: text || response.statusText };
  }
  return { ok: response.ok, status: response.status, data, text };
}

export const getMode = () => request('GET', '/api/mode');
export const getLayout = () => request('GET', '/api/layout');
export const getPreset = () => request('GET', '/api/preset');
export const postPreset = (text) => request('POST', '/api/preset', text);
export const postSettings = (changes) => request('POST', '/api/settings', changes);
export const postRun = (name) => request('POST', '/api/run/' + encodeURIComponent(name));

// The show studio's calls: the whole show, and one zone's forms of the calls
// above under /api/zones/NAME.
export const getZones = () => request('GET', '/api/zones');
export const getStatus = () => request('GET', '/api/status');
export const postControl = (changes) => request('POST', '/api/control', changes);
export const getPresets = () => request('GET', '/api/presets');
export const postPreview = (asSent) => request('POST', '/api/preview', { as_sent: asSent });

export function zoneApi(name) {
  const base = '/api/zones/' + encodeURIComponent(name);
  return {
    getMode: () => request('GET', base + '/mode'),
    getLayout: () => request('GET', base + '/layout'),
    getPreset: () => request('GET', base + '/preset'),
    postPreset: (text) => request('POST', base + '/preset', text),
    postSettings: (changes) => request('POST', base + '/settings', changes),
    postRun: (command) => request('POST', base + '/run/' + encodeURIComponent(command)),
    postControl: (changes) => request('POST', base + '/control', changes),
    // The view as sent; `output` (a name from the zone list) chooses whose.
    postPreview: (asSent, output) =>
      request('POST', base + '/preview', output ? { as_sent: asSent, output } : { as_sent: asSent }),
    saveToShow: () => request('POST', base + '/save'),
    savePreset: (preset) => request('POST', base + '/presets/' + encodeURIComponent(preset)),
    applyPreset: (preset) => request('POST', base + '/presets/' + encodeURIComponent(preset) + '/apply'),
  };
}
