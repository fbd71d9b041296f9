'use strict';
// The logic of the `loginUser` HTTPS function, shared by the deployed Cloud Function
// (index.js) and the local backend. Everything it touches from outside comes in as a
// dependency, so it runs and is tested with Node's standard library alone.

// The value sets of the settings, shared with the rules, the local backend, the companion
// and the desktop app's tests.
const SETTING_VALUES = require('./setting_values.json');

const SENSITIVITIES = Object.freeze([...SETTING_VALUES.sensitivities]);
const DELAYS = Object.freeze([...SETTING_VALUES.delays]);
const SOUNDS = Object.freeze([...SETTING_VALUES.sounds]);

// What a record holds before anyone has changed anything.
const DEFAULT_RECORD = Object.freeze({
  armed: false,
  alertPending: false,
  alertPendingSetAt: 0,
  sensitivity: SETTING_VALUES.defaultSensitivity,
  autoArmOnLock: false,
  notificationDelaySeconds: SETTING_VALUES.defaultDelay,
  notificationSound: SETTING_VALUES.defaultSound,
});

const MAX_DEVICE_ID = 128;
const MAX_DEVICE_NAME = 256;
// RFC 7636: the verifier is 43 to 128 unreserved characters.
const VERIFIER_PATTERN = /^[A-Za-z0-9._~-]{43,128}$/;

class LoginUserError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

// Google refused the code (bad, used or expired code, wrong verifier or redirect URI).
class ExchangeRefusedError extends Error {}

function errorReply(status, code, message) {
  return { status, body: { error: { status: code, message } } };
}

function headerValue(headers, name) {
  if (!headers) return undefined;
  const direct = headers[name] ?? headers[name.toLowerCase()];
  if (direct !== undefined) return Array.isArray(direct) ? direct[0] : direct;
  for (const key of Object.keys(headers)) {
    if (key.toLowerCase() === name.toLowerCase()) return headers[key];
  }
  return undefined;
}

function parseBody(body) {
  if (body === undefined || body === null) throw new LoginUserError(400, 'INVALID_ARGUMENT', 'missing request body');
  let value = body;
  if (Buffer.isBuffer(body)) value = body.toString('utf8');
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      throw new LoginUserError(400, 'INVALID_ARGUMENT', 'request body is not JSON');
    }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new LoginUserError(400, 'INVALID_ARGUMENT', 'request body must be a JSON object');
  }
  return value;
}

// C0 and C1 controls: a device name or id holding them could forge lines where it is
// shown or logged (the desktop's activity log and panel, the companion page).
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f]/;

function requireString(body, name, { max, allowEmpty = false, printable = false } = {}) {
  const value = body[name];
  if (typeof value !== 'string') throw new LoginUserError(400, 'INVALID_ARGUMENT', `${name} must be a string`);
  const trimmed = value.trim();
  if (printable && CONTROL_CHARACTERS.test(trimmed)) {
    throw new LoginUserError(400, 'INVALID_ARGUMENT', `${name} contains control characters`);
  }
  if (!allowEmpty && trimmed === '') throw new LoginUserError(400, 'INVALID_ARGUMENT', `${name} is empty`);
  if (max !== undefined && trimmed.length > max) {
    throw new LoginUserError(400, 'INVALID_ARGUMENT', `${name} is longer than ${max} characters`);
  }
  return trimmed;
}

// Only loopback redirects: the desktop client listens on the machine it runs on.
function isLoopbackRedirect(uri) {
  let url;
  try {
    url = new URL(uri);
  } catch {
    return false;
  }
  return url.protocol === 'http:' && ['localhost', '127.0.0.1', '[::1]'].includes(url.hostname) &&
    url.username === '' && url.password === '' && url.hash === '';
}

// Which OAuth client a redirect belongs to: 'web' for one of the configured companion
// addresses (exactly), 'desktop' for a loopback listener, null for anything else.
function redirectClient(uri, companionRedirects) {
  if (companionRedirects.includes(uri)) return 'web';
  if (isLoopbackRedirect(uri)) return 'desktop';
  return null;
}

// The loginUserResponse for a record after this login.
function loginResponse(uid, email, record) {
  return {
    uid,
    email: email || '',
    armed: record.armed === true,
    autoArmOnLock: record.autoArmOnLock === true,
    notificationDelaySeconds: typeof record.notificationDelaySeconds === 'number'
      ? record.notificationDelaySeconds : DEFAULT_RECORD.notificationDelaySeconds,
    sensitivity: typeof record.sensitivity === 'string' ? record.sensitivity : DEFAULT_RECORD.sensitivity,
    notificationSound: typeof record.notificationSound === 'string'
      ? record.notificationSound : DEFAULT_RECORD.notificationSound,
    activeMacDeviceId: record.activeMacDeviceId,
    activeMacDeviceName: record.activeMacDeviceName,
  };
}

// The record after a login from this device: members the record lacks get their
// defaults, stored values stay, and the device becomes the active Mac.
function recordAfterLogin(current, deviceId, deviceName) {
  const record = current && typeof current === 'object' && !Array.isArray(current) ? { ...current } : {};
  for (const [name, value] of Object.entries(DEFAULT_RECORD)) {
    if (record[name] === undefined || record[name] === null) record[name] = value;
  }
  record.activeMacDeviceId = deviceId;
  record.activeMacDeviceName = deviceName;
  return record;
}

/**
 * Builds the request handler.
 *  verifyIdToken(token) -> Promise<{uid, email}>: rejects for a token that is not a valid,
 *    unexpired Firebase ID token.
 *  store.updateUser(uid, fn) -> Promise<record>: replaces users/<uid> with fn(current)
 *    atomically (current is null without a record) and resolves to the stored record.
 *  exchangeGoogleAuthCode({code, codeVerifier, redirectURI, client}) -> Promise<string>:
 *    the Google ID token, from the OAuth client `client` ('desktop' or 'web'); rejects
 *    with ExchangeRefusedError when Google refuses the code.
 *  companionRedirects() -> string[]: the companion's own addresses, the only redirects
 *    besides loopback ones that the exchange accepts.
 *  log(message): optional; never receives a token or code.
 * handle({method, headers, body}) resolves to {status, body} with body a JSON value.
 */
function createLoginUser({ verifyIdToken, store, exchangeGoogleAuthCode, companionRedirects = () => [], log = () => {} }) {
  async function login(headers, body) {
    const authorization = headerValue(headers, 'authorization');
    const match = typeof authorization === 'string' ? /^Bearer\s+(\S+)\s*$/i.exec(authorization) : null;
    if (!match) throw new LoginUserError(401, 'UNAUTHENTICATED', 'missing bearer token');
    let claims;
    try {
      claims = await verifyIdToken(match[1]);
    } catch {
      throw new LoginUserError(401, 'UNAUTHENTICATED', 'invalid or expired ID token');
    }
    if (!claims || typeof claims.uid !== 'string' || claims.uid === '') {
      throw new LoginUserError(401, 'UNAUTHENTICATED', 'invalid or expired ID token');
    }
    const deviceId = requireString(body, 'deviceId', { max: MAX_DEVICE_ID, printable: true });
    const deviceName = requireString(body, 'deviceName', { max: MAX_DEVICE_NAME, allowEmpty: true, printable: true });
    const record = await store.updateUser(claims.uid, (current) => recordAfterLogin(current, deviceId, deviceName));
    log(`login of ${claims.uid} from device ${deviceId}`);
    return { status: 200, body: loginResponse(claims.uid, claims.email, record) };
  }

  async function exchange(body) {
    const code = requireString(body, 'code', { max: 2048 });
    const codeVerifier = requireString(body, 'codeVerifier');
    const redirectURI = requireString(body, 'redirectURI', { max: 2048 });
    if (!VERIFIER_PATTERN.test(codeVerifier)) {
      throw new LoginUserError(400, 'INVALID_ARGUMENT', 'codeVerifier must be 43 to 128 unreserved characters');
    }
    const client = redirectClient(redirectURI, companionRedirects());
    if (client === null) {
      throw new LoginUserError(400, 'INVALID_ARGUMENT', 'redirectURI must be an http loopback address or a companion address');
    }
    let idToken;
    try {
      idToken = await exchangeGoogleAuthCode({ code, codeVerifier, redirectURI, client });
    } catch (err) {
      if (err instanceof ExchangeRefusedError) {
        throw new LoginUserError(400, 'FAILED_PRECONDITION', `google refused the code: ${err.message}`);
      }
      log(`google code exchange failed: ${err && err.message}`);
      throw new LoginUserError(502, 'UNAVAILABLE', 'google code exchange failed');
    }
    if (typeof idToken !== 'string' || idToken === '') {
      throw new LoginUserError(502, 'UNAVAILABLE', 'google returned no ID token');
    }
    return { status: 200, body: { idToken } };
  }

  async function handle({ method, headers, body }) {
    try {
      if (method !== 'POST') throw new LoginUserError(405, 'METHOD_NOT_ALLOWED', 'use POST');
      const parsed = parseBody(body);
      if (parsed.operation === undefined) return await login(headers, parsed);
      if (parsed.operation === 'exchangeGoogleAuthCode') return await exchange(parsed);
      throw new LoginUserError(400, 'INVALID_ARGUMENT', 'unknown operation');
    } catch (err) {
      if (err instanceof LoginUserError) return errorReply(err.status, err.code, err.message);
      log(`loginUser failed: ${err && err.message}`);
      return errorReply(500, 'INTERNAL', 'internal error');
    }
  }

  return { handle };
}

/**
 * The code exchange with Google's token endpoint, for confidential OAuth clients.
 * clients: {desktop: {clientId(), clientSecret()}, web: {…}}, the credentials read when
 * needed. fetchImpl is the WHATWG fetch; tokenURL defaults to Google's.
 */
function googleCodeExchange({ clients, fetchImpl = globalThis.fetch,
  tokenURL = 'https://oauth2.googleapis.com/token' }) {
  return async ({ code, codeVerifier, redirectURI, client = 'desktop' }) => {
    const credentials = clients[client];
    if (!credentials) throw new Error(`no OAuth client ${client}`);
    const form = new URLSearchParams({
      code,
      client_id: credentials.clientId(),
      client_secret: credentials.clientSecret(),
      redirect_uri: redirectURI,
      grant_type: 'authorization_code',
      code_verifier: codeVerifier,
    });
    const response = await fetchImpl(tokenURL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json' },
      body: form.toString(),
    });
    const text = await response.text();
    let reply = null;
    try {
      reply = JSON.parse(text);
    } catch {
      // handled below
    }
    if (response.status >= 400 && response.status < 500 && reply && typeof reply.error === 'string') {
      throw new ExchangeRefusedError(reply.error);
    }
    if (!response.ok) throw new Error(`token endpoint status ${response.status}`);
    if (!reply || typeof reply.id_token !== 'string' || reply.id_token === '') {
      throw new Error('token endpoint answered without id_token');
    }
    return reply.id_token;
  };
}

module.exports = {
  createLoginUser,
  googleCodeExchange,
  ExchangeRefusedError,
  DEFAULT_RECORD,
  SENSITIVITIES,
  DELAYS,
  SOUNDS,
  SETTING_VALUES,
  isLoopbackRedirect,
  redirectClient,
};
