'use strict';
// The Realtime Database REST interface under one path prefix: GET, PUT, PATCH, POST and
// DELETE on <path>.json with the `auth` and `print` query parameters, the rules of
// rules.js, Firebase's error bodies, and the event stream for `Accept: text/event-stream`.
const { InvalidInput, MAX_DEPTH, parsePath, normalize, deeperThan, resolveServerValues, getAt, setAt } = require('./tree');
const { canRead, canWrite } = require('./rules');
const { AuthError } = require('./auth');
const { randomToken } = require('./jwt');
const { sendJSON } = require('./http_util');
const { createEventWriter } = require('./event_writer');
const { clampDelay, runAt } = require('./long_timer');

// The real service sends streams to another host first; ours to its own path with `ns`.
const STREAM_NAMESPACE = 'quivvel-local';

class RtdbError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function parseJSONBody(buffer) {
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch {
    throw new RtdbError(400, 'Invalid data; couldn\'t parse JSON object, array, or value.');
  }
}

const tooDeep = () => new RtdbError(400, `Invalid data; the data is nested more than ${MAX_DEPTH} levels deep.`);

// A request body with its server values ({".sv": "timestamp"}) resolved to `now`, as the
// database does before it applies the rules and stores anything.
function parseWriteBody(buffer, now) {
  const value = parseJSONBody(buffer);
  if (deeperThan(value, MAX_DEPTH)) throw tooDeep();
  return resolveServerValues(value, now);
}

// The stored form of value written at segments; refuses nesting the database does not
// allow before anything walks it recursively.
function storedAt(segments, value) {
  if (segments.length > MAX_DEPTH || deeperThan(value, MAX_DEPTH - segments.length)) throw tooDeep();
  return normalize(value);
}

const startsWith = (segments, prefix) => prefix.length <= segments.length && prefix.every((s, i) => segments[i] === s);
const samePath = (a, b) => a.length === b.length && startsWith(a, b);

class Rtdb {
  // onWrite(before, after): called with the whole tree after every stored write.
  constructor({ store, auth, clock, keepAliveMs, maxStreamsPerUser = 16, streamBacklogBytes = 1024 * 1024, onWrite = () => {} }) {
    this.store = store;
    this.onWrite = onWrite;
    this.auth = auth;
    this.clock = clock;
    this.keepAliveMs = Math.max(1, clampDelay(keepAliveMs));
    this.maxStreamsPerUser = maxStreamsPerUser;
    this.streamBacklogBytes = streamBacklogBytes;
    this.streams = new Set();
    // Test hook: 'normal'; 'refuse' answers new streams 503; 'stall' keeps streams open
    // but sends nothing on them, keep-alives included.
    this.streamMode = 'normal';
    auth.listeners.add(() => this.recheckStreamTokens());
  }

  // The uid the request acts as: null without `auth`; throws for a bad or expired token.
  authenticate(query) {
    const token = query.get('auth');
    if (token === null || token === '') return { uid: null, token: null, expiresAt: null };
    try {
      const claims = this.auth.verifyIdToken(token);
      return { uid: claims.uid, token, expiresAt: claims.expiresAt };
    } catch (err) {
      if (err instanceof AuthError && err.message === 'TOKEN_EXPIRED') throw new RtdbError(401, 'Auth token is expired');
      throw new RtdbError(401, 'Could not parse auth token.');
    }
  }

  // pathText: the part after the prefix, such as "/users/abc.json". admin skips the rules.
  async handle(req, res, { pathText, query, body, admin = false }) {
    try {
      if (!pathText.endsWith('.json')) throw new RtdbError(404, 'Not found: paths end in .json');
      let segments;
      try {
        segments = parsePath(decodeURIComponent(pathText.slice(0, -'.json'.length)));
      } catch {
        throw new RtdbError(400, 'Invalid path: Invalid token in path');
      }
      const wantsStream = req.method === 'GET' && /text\/event-stream/.test(req.headers.accept || '');
      if (wantsStream && this.streamMode === 'refuse') throw new RtdbError(503, 'Service Unavailable (test hook)');
      if (wantsStream && !admin && query.get('ns') === null) {
        const location = new URLSearchParams(query);
        location.set('ns', STREAM_NAMESPACE);
        res.writeHead(307, { Location: `${req.url.split('?')[0]}?${location}`, 'Content-Length': 0 });
        res.end();
        return;
      }
      const caller = admin ? { uid: null } : this.authenticate(query);
      const silent = query.get('print') === 'silent';
      // One server time per request: what server values resolve to and what rules see as now.
      const requestTime = this.clock.now();
      switch (req.method) {
        case 'GET':
          if (!admin && !canRead(caller.uid, segments)) throw new RtdbError(401, 'Permission denied');
          if (wantsStream) return this.openStream(req, res, segments, caller);
          return this.reply(res, silent, getAt(this.store.state.db, segments));
        case 'PUT': {
          const value = parseWriteBody(await body(), requestTime);
          this.write(caller, admin, segments, 'put', [{ segments, value: storedAt(segments, value) }], value, requestTime);
          return this.reply(res, silent, value);
        }
        case 'PATCH': {
          const patch = parseWriteBody(await body(), requestTime);
          if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) {
            throw new RtdbError(400, 'Invalid data; couldn\'t parse JSON object. Are you sending a JSON object with valid key names?');
          }
          const writes = Object.entries(patch).map(([key, value]) => {
            const relative = parsePath(key);
            if (relative.length === 0) throw new RtdbError(400, 'Invalid data; couldn\'t parse key beginning at 1:2. Key is empty.');
            const at = [...segments, ...relative];
            return { segments: at, value: storedAt(at, value) };
          });
          this.write(caller, admin, segments, 'patch', writes, patch, requestTime);
          return this.reply(res, silent, patch);
        }
        case 'DELETE':
          this.write(caller, admin, segments, 'put', [{ segments, value: null }], null, requestTime);
          return this.reply(res, silent, null);
        case 'POST': {
          const value = parseWriteBody(await body(), requestTime);
          const name = `-${randomToken(14).replace(/[_]/g, 'x')}`;
          const target = [...segments, name];
          this.write(caller, admin, target, 'put', [{ segments: target, value: storedAt(target, value) }], value, requestTime);
          return this.reply(res, silent, { name });
        }
        default:
          throw new RtdbError(405, 'Method not allowed');
      }
    } catch (err) {
      if (err instanceof RtdbError) return sendJSON(res, err.status, { error: err.message });
      if (err instanceof InvalidInput) return sendJSON(res, 400, { error: err.message });
      throw err;
    }
  }

  reply(res, silent, value) {
    if (silent) {
      res.writeHead(204, { 'Content-Length': 0 });
      res.end();
      return;
    }
    sendJSON(res, 200, value ?? null);
  }

  // Applies one request's writes together, or none of them, then tells the streams.
  // at: the request's server time (defaults to now).
  write(caller, admin, base, kind, writes, eventData, at = this.clock.now()) {
    if (writes.length === 0) {
      // An empty patch changes nothing, so it is not stored or told to any stream.
      if (!admin && !canRead(caller.uid, base)) throw new RtdbError(401, 'Permission denied');
      return;
    }
    const before = this.store.state.db;
    let after = before;
    for (const { segments, value } of writes) after = setAt(after, segments, value);
    after = after ?? {};
    if (!admin && !canWrite(caller.uid, writes, (segments) => getAt(after, segments), at)) {
      throw new RtdbError(401, 'Permission denied');
    }
    this.store.mutate((state) => {
      state.db = after;
    });
    this.publish(base, kind, eventData, before, after, writes);
    this.onWrite(before, after);
  }

  publish(base, kind, data, before, after, writes = []) {
    for (const stream of this.streams) {
      if (startsWith(base, stream.segments)) {
        const relative = base.slice(stream.segments.length);
        const eventData = kind === 'put' ? normalize(data) : data;
        stream.send(kind, { path: `/${relative.join('/')}`, data: eventData ?? null });
      } else if (startsWith(stream.segments, base)) {
        // A multi-location update from above: the stream hears only the members below it,
        // as a patch, unless a write replaced its whole location.
        const depth = stream.segments.length;
        const inside = writes.filter((w) => startsWith(w.segments, stream.segments));
        if (kind === 'patch' && inside.length > 0 && inside.every((w) => w.segments.length > depth)) {
          const members = Object.fromEntries(inside.map((w) => [w.segments.slice(depth).join('/'), w.value ?? null]));
          stream.send('patch', { path: '/', data: members });
          continue;
        }
        if (kind === 'patch' && inside.length === 0) continue;
        const oldValue = getAt(before, stream.segments);
        const newValue = getAt(after, stream.segments);
        if (JSON.stringify(oldValue) !== JSON.stringify(newValue)) stream.send('put', { path: '/', data: newValue });
      }
    }
  }

  openStream(req, res, segments, caller) {
    const owner = caller.uid;
    let open = 0;
    for (const stream of this.streams) if (stream.owner === owner) open++;
    if (open >= this.maxStreamsPerUser) throw new RtdbError(429, 'Too many open streams for this user');
    res.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-cache',
      Connection: 'close',
    });
    const writer = createEventWriter(res, { backlogLimit: this.streamBacklogBytes });
    const stream = {
      segments,
      owner,
      token: caller.token ?? null,
      send: (event, data) => {
        if (this.streamMode !== 'stall') writer.send(event, data);
      },
      revoke: () => {
        stream.send('auth_revoked', 'credential is no longer valid');
        stream.close();
      },
      close: () => {
        clearInterval(keepAlive);
        if (cancelExpiry !== null) cancelExpiry();
        this.streams.delete(stream);
        writer.end();
      },
    };
    const keepAlive = setInterval(() => {
      if (this.streamMode !== 'stall') writer.send('keep-alive', null, { droppable: true });
    }, this.keepAliveMs);
    const cancelExpiry = caller.expiresAt == null ? null : runAt(this.clock, caller.expiresAt, () => stream.revoke());
    this.streams.add(stream);
    res.on('close', () => stream.close());
    stream.send('put', { path: '/', data: getAt(this.store.state.db, segments) });
  }

  recheckStreamTokens() {
    for (const stream of [...this.streams]) {
      if (stream.token === null) continue;
      try {
        this.auth.verifyIdToken(stream.token);
      } catch {
        stream.revoke();
      }
    }
  }

  closeAll() {
    for (const stream of [...this.streams]) stream.close();
  }
}

module.exports = { Rtdb, STREAM_NAMESPACE };
