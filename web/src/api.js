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
