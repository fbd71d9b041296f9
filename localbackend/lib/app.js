'use strict';
// The local backend: one HTTP server on loopback that plays every service Quivvel talks
// to, each under its own path prefix.
const http = require('node:http');
const { Store } = require('./store');
const { Auth, AuthError, authErrorBody } = require('./auth');
const { Google, ConsentError } = require('./google');
const { Rtdb } = require('./rtdb');
const { getAt, normalize } = require('./tree');
const { BodyTooLarge, readBody, sendJSON, sendText } = require('./http_util');
const { createCompanion } = require('./companion');
const { createLocalPush } = require('./push');
const { createLocalGuardWatch } = require('./guard_watch');
const { LoadCounter } = require('./load_counter');
const { createLoginUser } = require('../../firebase/functions/login_user');
const { isLoopbackHost } = require('./loopback_host');

const DEFAULTS = Object.freeze({
  host: '127.0.0.1',
  port: 9100,
  apiKey: 'AIzaSyQuivvelPlaceholderApiKey000000000',
  clientId: '000000000000-quivvelplaceholderclientid000000.apps.googleusercontent.com',
  idTokenTtlSeconds: 3600,
  keepAliveMs: 30000,
  bodyLimit: 1024 * 1024,
});

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

/**
 * options: dataDir (null or absent: memory only), apiKey, clientId, idTokenTtlSeconds,
 * keepAliveMs, bodyLimit, maxStreamsPerUser, streamBacklogBytes (how far a stream's reader
 * may fall behind), testHooks (serve /__test/), loopbackPushCA (test only: the PEM of a
 * loopback push service's certificate authority; pushes may then go to https endpoints on
 * loopback), log, and clock: {now() in milliseconds,
 * setTimeout(fn, ms), clearTimeout(handle)} for token lifetimes (tests pass a fake one).
 * Returns {server, store, auth, google, rtdb, listen(port, host), close()}.
 */
function createBackend(options = {}) {
  const opts = { ...DEFAULTS, ...Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined)) };
  // With test hooks the server's time can be moved forward (/__test/advance-clock).
  let clockOffset = 0;
  const clock = opts.clock || (opts.testHooks
    ? { now: () => Date.now() + clockOffset, setTimeout, clearTimeout }
    : { now: Date.now, setTimeout, clearTimeout });
  const now = () => clock.now();
  const log = opts.log || ((line) => process.stderr.write(`${line}\n`));
  const store = new Store(opts.dataDir || null);
  const auth = new Auth({ store, now, idTokenTtlSeconds: opts.idTokenTtlSeconds });
  if (opts.testHooks) auth.issued = [];
  const google = new Google({ store, auth, clientId: opts.clientId, now });
  const rtdb = new Rtdb({
    store, auth, clock, keepAliveMs: opts.keepAliveMs, maxStreamsPerUser: opts.maxStreamsPerUser, streamBacklogBytes: opts.streamBacklogBytes,
    onWrite: (before, after) => {
      push.onWrite(before, after);
      guardWatch.onWrite(before, after);
    },
  });
  const push = createLocalPush({ store, rtdb, log, loopbackPushCA: opts.loopbackPushCA || null });
  const guardWatch = createLocalGuardWatch({ store, rtdb, push, clock, log });
  const load = opts.testHooks ? new LoadCounter() : null;
  let listening = null;  // {host, port} once listening

  // The origin a page on this machine reached us by (the companion's calls stay on it).
  function originOf(req) {
    const host = req.headers.host;
    if (isLoopbackHost(host)) return `http://${host}`;
    const address = listening || { host: opts.host, port: opts.port };
    return `http://${address.host.includes(':') ? `[${address.host}]` : address.host}:${address.port}`;
  }
  const companion = createCompanion({
    config: (req) => {
      const origin = originOf(req);
      return {
        apiKey: opts.apiKey,
        googleClientId: opts.clientId,
        googleAuthURL: `${origin}/o/oauth2/v2/auth`,
        loginUserURL: `${origin}/loginUser`,
        identityToolkitURL: `${origin}/identitytoolkit/v1/accounts:`,
        secureTokenURL: `${origin}/securetoken/v1/token`,
        databaseURL: `${origin}/rtdb`,
        pushPublicKey: push.publicKey(),
      };
    },
  });

  const loginUser = createLoginUser({
    verifyIdToken: async (token) => auth.verifyIdToken(token),
    store: {
      async updateUser(uid, update) {
        const segments = ['users', uid];
        const record = normalize(update(getAt(store.state.db, segments)));
        rtdb.write({ uid: null }, true, segments, 'put', [{ segments, value: record }], record);
        return getAt(store.state.db, segments);
      },
    },
    // One local OAuth client plays both the desktop and the web client.
    exchangeGoogleAuthCode: async (args) => google.exchange(args),
    companionRedirects: () => {
      const port = listening ? listening.port : opts.port;
      return ['127.0.0.1', 'localhost', '[::1]'].map((host) => `http://${host}:${port}/companion/`);
    },
    log,
  });

  // Set by the fail-writes test hook: the status every database write answers.
  let failWritesWith = 0;

  async function handle(req, res) {
    if (!isLoopbackHost(req.headers.host)) throw new HttpError(403, 'Invalid Host header');
    // The request target is a path: "//host/x" must not be read as another host.
    let url;
    try {
      if (!req.url.startsWith('/')) throw new Error('not a path');
      url = new URL(`http://localhost${req.url}`);
    } catch {
      throw new HttpError(400, 'Bad request target');
    }
    const pathname = url.pathname;
    const query = url.searchParams;
    const body = () => readBody(req, opts.bodyLimit);

    if (pathname.startsWith('/rtdb/')) {
      if (failWritesWith && req.method !== 'GET' && req.method !== 'HEAD') {
        return sendJSON(res, failWritesWith, { error: 'Internal server error (test hook)' });
      }
      return rtdb.handle(req, res, { pathText: pathname.slice('/rtdb'.length), query, body });
    }
    if (pathname.startsWith('/identitytoolkit/v1/accounts:') || pathname === '/securetoken/v1/token') {
      return handleAuth(req, res, pathname, query, body);
    }
    if (pathname === '/o/oauth2/v2/auth') return handleConsent(req, res, query, body);
    if (pathname === '/loginUser') {
      const reply = await loginUser.handle({ method: req.method, headers: req.headers, body: req.method === 'POST' ? await body() : undefined });
      return sendJSON(res, reply.status, reply.body);
    }
    if (companion.handle(req, res, pathname)) return undefined;
    if (opts.testHooks && pathname.startsWith('/__test/')) return handleTestHook(req, res, pathname, query, body);
    throw new HttpError(404, 'Not found');
  }

  async function handleAuth(req, res, pathname, query, body) {
    try {
      if (req.method !== 'POST') throw new AuthError(404, 'Not Found');
      if (query.get('key') !== opts.apiKey) throw new AuthError(400, 'API key not valid. Please pass a valid API key.');
      const raw = (await body()).toString('utf8');
      const isForm = /application\/x-www-form-urlencoded/.test(req.headers['content-type'] || '');
      let params;
      if (isForm) {
        params = Object.fromEntries(new URLSearchParams(raw));
      } else {
        try {
          params = JSON.parse(raw || '{}');
        } catch {
          throw new AuthError(400, 'Invalid JSON payload received.');
        }
        if (!params || typeof params !== 'object') throw new AuthError(400, 'Invalid JSON payload received.');
      }
      if (pathname === '/securetoken/v1/token') return sendJSON(res, 200, auth.refresh(params));
      const operation = pathname.slice('/identitytoolkit/v1/accounts:'.length);
      if (operation !== 'signInWithIdp') throw new AuthError(404, 'Not Found');
      return sendJSON(res, 200, auth.signInWithIdp(params, (token) => google.verifyIdToken(token)));
    } catch (err) {
      if (err instanceof AuthError) return sendJSON(res, err.status, authErrorBody(err.status, err.message));
      throw err;
    }
  }

  async function handleConsent(req, res, query, body) {
    try {
      let outcome;
      if (req.method === 'GET') outcome = google.authorize(query);
      else if (req.method === 'POST') outcome = google.decide(new URLSearchParams((await body()).toString('utf8')));
      else throw new HttpError(405, 'Method not allowed');
      if (outcome.redirect) {
        res.writeHead(302, { Location: outcome.redirect, 'Content-Length': 0, 'Cache-Control': 'no-store' });
        return res.end();
      }
      return sendText(res, outcome.problem ? 400 : 200, 'text/html; charset=utf-8',
        google.consentPage(outcome.request, outcome.problem), {
          'Cache-Control': 'no-store',
          'X-Frame-Options': 'DENY',
          'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' http://localhost:* http://127.0.0.1:* http://[::1]:*",
        });
    } catch (err) {
      if (err instanceof ConsentError) return sendText(res, err.status, 'text/html; charset=utf-8', google.errorPage(err));
      throw err;
    }
  }

  async function handleTestHook(req, res, pathname, query, body) {
    if (pathname.startsWith('/__test/rtdb/')) {
      return rtdb.handle(req, res, { pathText: pathname.slice('/__test/rtdb'.length), query, body, admin: true });
    }
    if (pathname === '/__test/issued-tokens' && req.method === 'GET') {
      return sendJSON(res, 200, { tokens: auth.issued });
    }
    if (pathname === '/__test/load' && req.method === 'GET') return sendJSON(res, 200, load.report());
    if (req.method !== 'POST') throw new HttpError(405, 'Method not allowed');
    let input;
    try {
      const raw = (await body()).toString('utf8');
      input = raw ? JSON.parse(raw) : {};
    } catch {
      throw new HttpError(400, 'body is not JSON');
    }
    const email = typeof input.email === 'string' ? input.email.trim() : '';
    switch (pathname) {
      case '/__test/accounts': {
        if (!email) throw new HttpError(400, 'email is required');
        const account = auth.ensureAccount(email);
        const ttl = typeof input.idTokenTtlSeconds === 'number' && input.idTokenTtlSeconds > 0 ? input.idTokenTtlSeconds : undefined;
        return sendJSON(res, 200, { uid: account.uid, ...auth.signInAccount(account, ttl) });
      }
      case '/__test/google-id-token': {
        if (!email) throw new HttpError(400, 'email is required');
        return sendJSON(res, 200, { idToken: google.issueIdToken(auth.ensureAccount(email)) });
      }
      case '/__test/fail-writes': {
        const status = input.status === undefined ? 500 : input.status;
        if (status !== 0 && !(Number.isInteger(status) && status >= 400 && status <= 599)) {
          throw new HttpError(400, 'status must be 0 or an error status');
        }
        failWritesWith = status;
        res.writeHead(204);
        return res.end();
      }
      case '/__test/streams': {
        if (!['normal', 'refuse', 'stall'].includes(input.mode)) throw new HttpError(400, 'mode must be normal, refuse or stall');
        rtdb.streamMode = input.mode;
        res.writeHead(204);
        return res.end();
      }
      case '/__test/load':
        load.reset();
        res.writeHead(204);
        return res.end();
      case '/__test/advance-clock': {
        // Moves the server's time forward, then runs the guard scan as its timer would.
        const ms = input.ms;
        if (!Number.isInteger(ms) || ms < 0 || ms > 366 * 24 * 3600 * 1000) throw new HttpError(400, 'ms must be a whole number of milliseconds');
        if (opts.clock) {
          if (typeof opts.clock.advance !== 'function') throw new HttpError(400, 'this clock cannot be moved');
          opts.clock.advance(ms);
        } else {
          clockOffset += ms;
        }
        await guardWatch.idle();
        await guardWatch.scan();
        await push.idle();
        return sendJSON(res, 200, { now: clock.now() });
      }
      case '/__test/expire-id-tokens':
        auth.expireIdTokens();
        res.writeHead(204);
        return res.end();
      case '/__test/revoke-refresh-tokens': {
        const account = email ? auth.accountByEmail(email) : auth.accountByUid(String(input.uid || ''));
        if (!account) throw new HttpError(404, 'no such account');
        auth.revokeRefreshTokens(account.uid);
        res.writeHead(204);
        return res.end();
      }
      default:
        throw new HttpError(404, 'Not found');
    }
  }

  // The uid a request acts for and what kind it is, for the load counter.
  function describeRequest(req) {
    let url;
    try {
      url = new URL(req.url, 'http://localhost');
    } catch {
      return { uid: null, kind: 'other' };  // refused by the handler as it is
    }
    const pathname = url.pathname;
    let token = null;
    let kind = 'other';
    if (pathname.startsWith('/rtdb/')) {
      token = url.searchParams.get('auth');
      const stream = /text\/event-stream/.test(req.headers.accept || '');
      kind = stream ? (url.searchParams.get('ns') === null ? 'stream-redirect' : 'stream') : req.method;
    } else if (pathname === '/loginUser') {
      const bearer = /^Bearer (.+)$/.exec(req.headers.authorization || '');
      token = bearer ? bearer[1] : null;
      kind = 'loginUser';
    } else if (pathname === '/securetoken/v1/token') {
      kind = 'token';
    } else if (pathname.startsWith('/identitytoolkit/')) {
      kind = 'signIn';
    } else if (pathname.startsWith('/__test/')) {
      return null;
    }
    let uid = null;
    try {
      if (token) uid = auth.verifyIdToken(token).uid;
    } catch {
      // an expired or foreign token still costs a request
    }
    return { uid, kind };
  }

  const server = http.createServer((req, res) => {
    if (load !== null) {
      const what = describeRequest(req);
      if (what !== null) load.request(req.socket, what.uid, what.kind);
    }
    handle(req, res).catch((err) => {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof BodyTooLarge) {
        res.setHeader('Connection', 'close');
        return sendJSON(res, 413, { error: `Request body is larger than ${opts.bodyLimit} bytes` });
      }
      if (err instanceof HttpError) return sendJSON(res, err.status, { error: err.message });
      log(`internal error on ${req.method} ${req.url.split('?')[0]}: ${err && err.stack}`);
      return sendJSON(res, 500, { error: 'Internal server error' });
    });
  });

  if (load !== null) server.on('connection', (socket) => load.watchSocket(socket));

  return {
    server,
    store,
    guardWatch,
    load,
    auth,
    google,
    rtdb,
    push,
    options: opts,
    listen(port = opts.port, host = opts.host) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
          server.off('error', reject);
          listening = { host, port: server.address().port };
          guardWatch.start();
          resolve(server.address().port);
        });
      });
    },
    close() {
      guardWatch.stop();
      rtdb.closeAll();
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections?.();
      });
    },
  };
}

module.exports = { createBackend, DEFAULTS };
