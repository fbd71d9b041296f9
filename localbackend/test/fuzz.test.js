'use strict';
// A fuzz loop over the backend's request handling: random and mutated paths, queries,
// headers, bodies and stream requests from one signed-in user. No request may get a
// 5xx, hang, log an internal error, leave a rejection unhandled, or change anything of
// another user (the other user's stream must stay silent too).
//
// Seeded, so a failure replays: QUIVVEL_FUZZ_SEED=N. Bounded by QUIVVEL_FUZZ_RUNS
// requests and QUIVVEL_FUZZ_SECONDS, whichever ends first; raise both to fuzz longer.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startBackend, openStream, API_KEY, CLIENT_ID } = require('./helpers');
const { rawRequest } = require('./raw_http');
const { getAt } = require('../lib/tree');

const SEED = Number(process.env.QUIVVEL_FUZZ_SEED ?? 20261214) >>> 0;
const RUNS = Number(process.env.QUIVVEL_FUZZ_RUNS ?? 1500);
const SECONDS = Number(process.env.QUIVVEL_FUZZ_SECONDS ?? 25);

// mulberry32: small, fast and the same on every machine.
function generator(seed) {
  let a = seed;
  const next = () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => next() < p;
  return { next, int, pick, chance };
}

const MEMBERS = ['armed', 'alertPending', 'alertPendingSetAt', 'autoArmOnLock', 'sensitivity', 'notificationDelaySeconds',
  'notificationSound', 'activeMacDeviceId', 'activeMacDeviceName', 'pushSubscriptions', 'x'];
const TOKENS = ['{', '}', '[', ']', '"', ':', ',', 'null', 'true', '1e400', '-0', '0.5', '"__proto__"', '"constructor"',
  '"a.b"', '"$x"', '"#"', '"/"', '""', '\\u0000', '\u0000', '\uffff', '\ud800', '%', '%00', '%2F', '..', '/', '//', '\n', ' '];
const NESTED = (levels) => `${'{"k":'.repeat(levels)}1${'}'.repeat(levels)}`;

function values(rng, now) {
  return [true, false, null, 0, 5, 7, -1, 1.5, 1e308, now, now + 10 * 60 * 1000, 'low', 'medium', 'high', 'bell',
    'silent', 'criticalAlarm', '', 'x'.repeat(rng.int(3) === 0 ? 70000 : 20), [], [true], {}, { armed: true },
    { nested: { deeper: [1, 2] } }];
}

// A JSON value for a member, a patch or a whole record.
function jsonValue(rng, ids, now) {
  const pool = values(rng, now);
  switch (rng.int(4)) {
    case 0: return rng.pick(pool);
    case 1: {
      const patch = {};
      for (let i = rng.int(4); i >= 0; i--) {
        const key = rng.chance(0.2) ? `${rng.pick([ids.victim, ids.attacker, '..', '__proto__'])}/${rng.pick(MEMBERS)}` : rng.pick(MEMBERS);
        patch[key] = rng.pick(pool);
      }
      return patch;
    }
    case 2: return { armed: rng.pick(pool), alertPending: rng.pick(pool), alertPendingSetAt: rng.pick(pool) };
    default: return JSON.parse(`{"__proto__":{"armed":true},"constructor":${JSON.stringify(rng.pick(pool))}}`);
  }
}

function mutate(rng, text) {
  let out = text;
  for (let n = rng.int(4); n >= 0; n--) {
    const at = rng.int(out.length + 1);
    switch (rng.int(5)) {
      case 0: out = out.slice(0, at) + rng.pick(TOKENS) + out.slice(at); break;
      case 1: out = out.slice(0, at) + out.slice(at + 1 + rng.int(4)); break;
      case 2: out = out.slice(0, at) + String.fromCharCode(rng.int(0x250)) + out.slice(at + 1); break;
      case 3: out = out.slice(0, at) + out.slice(at, at + rng.int(20)).repeat(rng.int(4)) + out.slice(at); break;
      default: out = out.slice(0, at); break;
    }
  }
  return out;
}

function body(rng, ids, now) {
  switch (rng.int(10)) {
    case 0: return mutate(rng, JSON.stringify(jsonValue(rng, ids, now)));
    case 1: return NESTED(rng.pick([31, 32, 33, 5000, 200000]));
    case 2: return rng.pick(['', 'null', '{', '[]', '"', 'undefined', 'NaN', '\u0000', '{"a":1}x']);
    case 3: return 'x'.repeat(70 * 1024);  // past the body limit below
    default: return JSON.stringify(jsonValue(rng, ids, now));
  }
}

function rtdbPath(rng, ids) {
  const owner = rng.chance(0.6) ? ids.attacker : ids.victim;
  const forms = [
    () => `/rtdb/users/${owner}/${rng.pick(MEMBERS)}.json`,
    () => `/rtdb/users/${owner}.json`,
    () => '/rtdb/users.json',
    () => '/rtdb/.json',
    () => '/rtdb.json',
    () => `/rtdb/users/${ids.attacker}/..%2F${ids.victim}/armed.json`,
    () => `/rtdb/users/${ids.attacker}/../${ids.victim}/armed.json`,
    () => `/rtdb/users/${ids.attacker}%2F..%2F${ids.victim}/armed.json`,
    () => `/rtdb/users//${ids.victim}//armed.json`,
    () => `/rtdb/users/${owner}/${'a/'.repeat(rng.pick([30, 40, 2000]))}b.json`,
    () => `/rtdb/users/${owner}/armed`,
    () => `/__test/rtdb/users/${ids.victim}/armed.json`,
  ];
  const text = rng.pick(forms)();
  return rng.chance(0.25) ? mutate(rng, text) : text;
}

function otherPath(rng, ids) {
  const text = rng.pick([
    '/loginUser', '/', '/companion', '/companion/', '/companion/app.js', '/companion/config.json', '/companion/../server.js',
    '/o/oauth2/v2/auth', `/identitytoolkit/v1/accounts:signInWithIdp?key=${API_KEY}`, `/securetoken/v1/token?key=${API_KEY}`,
    '/identitytoolkit/v1/accounts:lookup', '/__test/accounts', '/__test/expire-id-tokens', `/${'x'.repeat(9000)}`, '/%', '//evil.example/rtdb/users.json',
    `/o/oauth2/v2/auth?client_id=${encodeURIComponent(CLIENT_ID)}&redirect_uri=http://localhost:9004&response_type=code&state=s&code_challenge_method=S256&code_challenge=${'a'.repeat(43)}`,
  ]);
  return rng.chance(0.3) ? mutate(rng, text) : text;
}

const encode = (text) => encodeURIComponent(text.toWellFormed());

function query(rng, tokens) {
  const params = [];
  const auth = rng.pick([tokens.attacker, tokens.attacker, tokens.attacker, tokens.expired, '', 'garbage', mutate(rng, tokens.attacker), null]);
  if (auth !== null) params.push(`auth=${encode(auth)}`);
  if (rng.chance(0.2)) params.push('print=silent');
  if (rng.chance(0.3)) params.push('ns=quivvel-local');
  if (rng.chance(0.1)) params.push(rng.pick(['shallow=true', 'auth=', 'auth=a&auth=b', '%zz', 'format=export']));
  return params.length ? `?${params.join('&')}` : '';
}

function headers(rng, tokens, port) {
  const h = {};
  h.Host = rng.chance(0.9) ? `127.0.0.1:${port}` : rng.pick([`localhost:${port}`, `[::1]:${port}`, 'evil.example', `evil.example:${port}`, '', 'a b']);
  if (rng.chance(0.3)) h.Accept = rng.pick(['text/event-stream', 'application/json', '*/*', 'text/event-stream, x']);
  if (rng.chance(0.5)) h['Content-Type'] = rng.pick(['application/json', 'application/x-www-form-urlencoded', 'text/plain', 'multipart/form-data; boundary=x']);
  if (rng.chance(0.2)) h.Authorization = rng.pick([`Bearer ${tokens.attacker}`, 'Bearer', `Bearer ${tokens.expired}`, 'Basic x', `bearer  ${tokens.attacker} `]);
  return h;
}

// A well-formed request on the own record, so that writes and streams that succeed
// are fuzzed as well as refusals.
function plausibleRequest(rng, ids, tokens, port, now) {
  const member = rng.chance(0.3) ? '' : `/${rng.pick(MEMBERS)}`;
  const method = rng.pick(['GET', 'PUT', 'PATCH', 'PATCH', 'DELETE', 'POST']);
  const headers = { Host: `127.0.0.1:${port}`, 'Content-Type': 'application/json' };
  if (method === 'GET' && rng.chance(0.5)) headers.Accept = 'text/event-stream';
  const pool = values(rng, now);
  let payload;
  const members = rng.chance(0.8) ? MEMBERS.slice(0, 7) : MEMBERS;  // mostly those clients may write
  if (method === 'PATCH') payload = JSON.stringify(Object.fromEntries(members.filter(() => rng.chance(0.3)).map((m) => [m, rng.pick(pool)])));
  else if (method === 'PUT' || method === 'POST') payload = JSON.stringify(rng.pick(pool));
  const ns = headers.Accept && rng.chance(0.8) ? '&ns=quivvel-local' : '';
  return { method, path: `/rtdb/users/${ids.attacker}${member}.json?auth=${encode(tokens.attacker)}${ns}`, headers, body: payload };
}

// One request: {method, path, headers, body}.
function nextRequest(rng, ids, tokens, port, now) {
  if (rng.chance(0.3)) return plausibleRequest(rng, ids, tokens, port, now);
  const rtdb = rng.chance(0.65);
  const method = rng.pick(rtdb ? ['GET', 'GET', 'PUT', 'PATCH', 'PATCH', 'POST', 'DELETE', 'HEAD', 'OPTIONS']
    : ['GET', 'POST', 'POST', 'PUT', 'DELETE', 'HEAD']);
  let target = rtdb ? rtdbPath(rng, ids) : otherPath(rng, ids);
  if (rtdb) target += query(rng, tokens);
  const h = headers(rng, tokens, port);
  if (rtdb && method === 'GET' && rng.chance(0.4)) h.Accept = 'text/event-stream';
  let payload;
  if (method !== 'GET' && method !== 'HEAD') {
    if (target.startsWith('/loginUser') && rng.chance(0.7)) {
      payload = JSON.stringify(rng.chance(0.5)
        ? { deviceId: rng.pick(['mac-1', '', ' ', 'a\nb', 'x'.repeat(200), 7]), deviceName: rng.pick(['Desk', '\u001b[2J', null]) }
        : { operation: 'exchangeGoogleAuthCode', code: rng.pick(['4/x', '']), codeVerifier: 'v'.repeat(rng.pick([42, 43, 129])), redirectURI: rng.pick(['http://localhost:9004', 'http://evil.example', 'javascript:x']) });
      if (rng.chance(0.3)) payload = mutate(rng, payload);
      if (!h.Authorization && rng.chance(0.7)) h.Authorization = `Bearer ${tokens.attacker}`;
    } else if (h['Content-Type'] === 'application/x-www-form-urlencoded') {
      payload = rng.pick([`grant_type=refresh_token&refresh_token=${encode(tokens.refresh)}`, 'request_id=x&action=allow&email=a%40b.example',
        `grant_type=refresh_token&refresh_token=${mutate(rng, tokens.refresh)}`, mutate(rng, 'request_id=&action=deny&new_email=')]);
    } else {
      payload = body(rng, ids, now);
    }
  }
  return { method, path: target, headers: h, body: payload };
}

// Everything that is not the attacker's own: other users' records and the accounts and
// refresh tokens that existed before.
function othersView(backend, ids, victimRefreshHash) {
  const db = structuredClone(backend.store.state.db);
  if (db.users) delete db.users[ids.attacker];
  const victimAccount = Object.values(backend.store.state.accounts).find((a) => a.uid === ids.victim);
  return JSON.stringify({ db, victimAccount, victimRefresh: backend.store.state.refreshTokens[victimRefreshHash] ?? null });
}

describe('fuzzed requests', () => {
  let backend;
  let dir;
  const logged = [];
  const unhandled = [];
  const onUnhandled = (err) => unhandled.push(err);
  before(async () => {
    process.on('unhandledRejection', onUnhandled);
    process.on('uncaughtExceptionMonitor', onUnhandled);
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-fuzz-'));
    backend = await startBackend({ testHooks: false, dataDir: dir, bodyLimit: 64 * 1024, keepAliveMs: 600000, log: (line) => logged.push(line) });
  });
  after(async () => {
    process.off('unhandledRejection', onUnhandled);
    process.off('uncaughtExceptionMonitor', onUnhandled);
    await backend.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it(`never fail, hang or reach another user (seed ${SEED})`, async () => {
    const { auth } = backend;
    const attacker = auth.ensureAccount('attacker@example.com');
    const victim = auth.ensureAccount('victim@example.com');
    const attackerTokens = auth.signInAccount(attacker);
    const victimTokens = auth.signInAccount(victim);
    const expired = auth.signInAccount(attacker, 0.001).idToken;
    const ids = { attacker: attacker.uid, victim: victim.uid };
    const tokens = { attacker: attackerTokens.idToken, expired, refresh: attackerTokens.refreshToken };
    backend.store.mutate((state) => {
      state.db = { users: {
        [victim.uid]: { armed: true, alertPending: false, sensitivity: 'high', activeMacDeviceId: 'victim-mac' },
        [attacker.uid]: { armed: false, sensitivity: 'low' },
      } };
    });
    const victimRefreshHash = require('node:crypto').createHash('sha256').update(victimTokens.refreshToken).digest('hex');
    const victimStream = openStream(backend, `/rtdb/users/${victim.uid}.json?auth=${encodeURIComponent(victimTokens.idToken)}`);
    await victimStream.waitFor(1);
    const before = othersView(backend, ids, victimRefreshHash);

    const rng = generator(SEED);
    const port = new URL(backend.base).port;
    const deadline = Date.now() + SECONDS * 1000;
    let runs = 0;
    for (; runs < RUNS && Date.now() < deadline; runs++) {
      const req = nextRequest(rng, ids, tokens, port, Date.now());
      const where = `seed ${SEED}, request ${runs}: ${req.method} ${req.path.slice(0, 300)} ${JSON.stringify(req.headers)} ` +
        `body ${JSON.stringify(req.body === undefined ? null : req.body.slice(0, 300))}`;
      let reply;
      try {
        reply = await rawRequest(backend, { ...req, timeoutMs: 10000 });
      } catch (err) {
        // The server may refuse what Node's parser cannot read (a bad Host, an odd
        // method) by closing the connection; a hang is a failure.
        if (/had no answer/.test(err.message)) assert.fail(`${where}: ${err.message}`);
        continue;
      }
      assert.ok(reply.status < 500, `${where}: status ${reply.status} ${reply.text.slice(0, 300)}`);
      assert.deepEqual(logged.filter((line) => /internal error|failed/i.test(line)), [], where);
      assert.deepEqual(unhandled, [], where);
      assert.equal(othersView(backend, ids, victimRefreshHash), before, `${where}: another user's data changed`);
      assert.equal(victimStream.events.length, 1, `${where} (or one just before): the other user's stream saw ${JSON.stringify(victimStream.events.at(-1))}`);
    }
    victimStream.close();
    assert.ok(runs >= Math.min(RUNS, 50), `only ${runs} requests ran`);
    const health = await rawRequest(backend, { path: `/rtdb/users/${victim.uid}/armed.json?auth=${encodeURIComponent(victimTokens.idToken)}` });
    assert.deepEqual([health.status, health.text], [200, 'true'], 'still serving');
    assert.equal(getAt(backend.store.state.db, ['users', victim.uid, 'activeMacDeviceId']), 'victim-mac');
  });
});
