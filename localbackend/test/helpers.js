'use strict';
// Shared fixtures: a backend on an ephemeral port, sign-in shortcuts and an event-stream
// reader that follows the stream redirect as Quivvel's client does.
const http = require('node:http');
const crypto = require('node:crypto');
const { createBackend, DEFAULTS } = require('../lib/app');

const API_KEY = DEFAULTS.apiKey;
const CLIENT_ID = DEFAULTS.clientId;
const REDIRECT_URI = 'http://localhost:9004';

// Time that moves only when a test says so; due timers run inside advance().
function fakeClock(start = Date.UTC(2026, 11, 14, 9, 0, 0)) {
  let now = start;
  let nextId = 1;
  const timers = new Map();
  return {
    now: () => now,
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at <= now && timers.delete(id)) timer.fn();
      }
    },
  };
}

async function startBackend(options = {}) {
  const backend = createBackend({ testHooks: true, log: () => {}, ...options });
  const port = await backend.listen(0, '127.0.0.1');
  backend.base = `http://127.0.0.1:${port}`;
  return backend;
}

async function request(backend, method, path, { body, headers = {}, form } = {}) {
  const init = { method, headers: { ...headers }, redirect: 'manual' };
  if (form !== undefined) {
    init.body = new URLSearchParams(form).toString();
    init.headers['Content-Type'] = 'application/x-www-form-urlencoded';
  } else if (body !== undefined) {
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
    init.headers['Content-Type'] ??= 'application/json';
  }
  const response = await fetch(`${backend.base}${path}`, init);
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: response.status, headers: response.headers, text, json };
}

// An account with fresh Firebase tokens, through the test hook.
async function signIn(backend, email, extra = {}) {
  const reply = await request(backend, 'POST', '/__test/accounts', { body: { email, ...extra } });
  if (reply.status !== 200) throw new Error(`test sign-in failed: ${reply.text}`);
  return reply.json;
}

const pkce = () => {
  const verifier = crypto.randomBytes(32).toString('base64url');
  return { verifier, challenge: crypto.createHash('sha256').update(verifier).digest('base64url') };
};

function authorizeQuery(overrides = {}) {
  const params = {
    client_id: CLIENT_ID,
    code_challenge_method: 'S256',
    redirect_uri: REDIRECT_URI,
    response_type: 'code',
    scope: 'openid email profile',
    state: 'state-123',
    ...overrides,
  };
  for (const [k, v] of Object.entries(params)) if (v === null) delete params[k];
  return new URLSearchParams(params).toString();
}

// Reads an event stream: follows a 307 once, then collects {event, data} in order.
function openStream(backend, path, { headers = { Accept: 'text/event-stream' } } = {}) {
  const events = [];
  const waiters = [];
  const stream = { events, redirects: [], status: null, ended: false };
  const wake = () => {
    for (const w of waiters.splice(0)) w();
  };
  const get = (url) => {
    const req = http.get(url, { headers }, (res) => {
      if (res.statusCode === 307 && stream.redirects.length === 0) {
        stream.redirects.push(res.headers.location);
        res.resume();
        get(new URL(res.headers.location, url));
        return;
      }
      stream.status = res.statusCode;
      stream.headers = res.headers;
      let buffer = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const event = /^event: (.*)$/m.exec(block);
          const data = /^data: (.*)$/m.exec(block);
          events.push({ event: event ? event[1] : null, data: data ? JSON.parse(data[1]) : undefined });
        }
        wake();
      });
      res.on('end', () => {
        stream.ended = true;
        stream.body = buffer;
        wake();
      });
    });
    req.on('error', () => {
      stream.ended = true;
      wake();
    });
    stream.request = req;
  };
  get(new URL(path, backend.base));
  // Resolves once count events arrived, or the stream ended.
  stream.waitFor = (count, timeoutMs = 20000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out with ${events.length} events`)), timeoutMs);
    const check = () => {
      if (events.length >= count || stream.ended) {
        clearTimeout(timer);
        resolve(events);
      } else {
        waiters.push(check);
      }
    };
    check();
  });
  stream.waitForEnd = (timeoutMs = 20000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('stream did not end')), timeoutMs);
    const check = () => {
      if (stream.ended) {
        clearTimeout(timer);
        resolve(events);
      } else {
        waiters.push(check);
      }
    };
    check();
  });
  stream.close = () => stream.request.destroy();
  return stream;
}

module.exports = { fakeClock, startBackend, request, signIn, pkce, authorizeQuery, openStream, API_KEY, CLIENT_ID, REDIRECT_URI };
