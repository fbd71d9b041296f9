'use strict';
// What a hostile web page or local client can throw at the backend: foreign Host names,
// deep data, floods of consent requests and streams, a reader that stops reading.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { EventEmitter } = require('node:events');
const { startBackend, request, signIn, authorizeQuery, pkce, openStream } = require('./helpers');
const { rawRequest } = require('./raw_http');
const { MAX_PENDING } = require('../lib/google');
const { createEventWriter } = require('../lib/event_writer');

const nested = (levels, leaf = true) => {
  let value = leaf;
  for (let i = 0; i < levels; i++) value = { k: value };
  return value;
};
// Built as text: a value this deep cannot even be made by JSON.stringify.
const nestedText = (levels) => `${'{"k":'.repeat(levels)}true${'}'.repeat(levels)}`;

const until = async (condition, what, timeoutMs = 10000) => {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
};

describe('requests naming another host', () => {
  let backend;
  let port;
  before(async () => {
    backend = await startBackend();
    port = new URL(backend.base).port;
    await signIn(backend, 'owner@example.com');
  });
  after(() => backend.close());

  it('are refused before anything is read, while every loopback name is served', async () => {
    const consentPage = `/o/oauth2/v2/auth?${authorizeQuery({ code_challenge: pkce().challenge })}`;
    const cases = [
      [`127.0.0.1:${port}`, 200], [`localhost:${port}`, 200], [`[::1]:${port}`, 200], [`LocalHost:${port}`, 200],
      ['127.0.0.1', 200], [`127.1.2.3:${port}`, 200],
      [`rebound.example:${port}`, 403], ['rebound.example', 403], [`127.0.0.1.rebound.example:${port}`, 403],
      [`localhost.rebound.example:${port}`, 403], [`127.0.0.256:${port}`, 403], [`[::2]:${port}`, 403],
      [`0.0.0.0:${port}`, 403], [`127.0.0.1:${port}@rebound.example`, 403], [`127.0.0.1:99999`, 403],
    ];
    for (const [host, status] of cases) {
      const reply = await rawRequest(backend, { path: consentPage, headers: { Host: host } });
      assert.equal(reply.status, status, host);
      if (status === 403) {
        assert.deepEqual(JSON.parse(reply.text), { error: 'Invalid Host header' }, host);
        assert.doesNotMatch(reply.text, /owner@example\.com/, `${host}: no account list`);
      } else {
        assert.match(reply.text, /owner@example\.com/, host);
      }
    }
    const owner = await signIn(backend, 'owner@example.com');
    const record = `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(owner.idToken)}`;
    for (const [target, status] of [['///%', 404], [`//rebound.example${record}`, 404], [`http://rebound.example${record}`, 400]]) {
      assert.equal((await rawRequest(backend, { path: target })).status, status, `request target ${target.slice(0, 30)}`);
    }
    const hook = await rawRequest(backend, { method: 'POST', path: '/__test/accounts', headers: { Host: 'rebound.example', 'Content-Type': 'application/json' }, body: '{"email":"x@example.com"}' });
    assert.equal(hook.status, 403, 'test hooks too');
  });
});

describe('deep data', () => {
  let backend;
  let owner;
  const logged = [];
  before(async () => {
    backend = await startBackend({ log: (line) => logged.push(line) });
    owner = await signIn(backend, 'owner@example.com');
  });
  after(() => backend.close());

  it('is refused with 400 before it is stored, checked or answered, at any depth past 32 levels', async () => {
    const auth = `auth=${encodeURIComponent(owner.idToken)}`;
    const cases = [
      ['own member, 10000 levels', 'PUT', `/rtdb/users/${owner.uid}/armed.json?${auth}`, nestedText(10000)],
      ['own record, patch member of 100000 levels', 'PATCH', `/rtdb/users/${owner.uid}.json?${auth}`, `{"armed":${nestedText(100000)}}`],
      ['push of 40 levels', 'POST', `/rtdb/users/${owner.uid}/list.json?${auth}`, nestedText(40)],
      ['without a token', 'PUT', `/rtdb/users/${owner.uid}/armed.json`, nestedText(10000)],
      ['another user\'s record', 'PUT', `/rtdb/users/someone/armed.json?${auth}`, nestedText(10000)],
      ['admin, 30 levels below 3', 'PUT', '/__test/rtdb/a/b/c.json', JSON.stringify(nested(30))],
      ['admin patch key making 33', 'PATCH', '/__test/rtdb/a.json', JSON.stringify({ 'b/c': nested(31) })],
    ];
    for (const [name, method, url, body] of cases) {
      const reply = await request(backend, method, url, { body });
      assert.equal(reply.status, 400, name);
      assert.match(reply.json.error, /nested more than 32 levels/, name);
    }
    assert.equal((await request(backend, 'PUT', '/__test/rtdb/a/b/c.json', { body: JSON.stringify(nested(29)) })).status, 200,
      '32 levels in all are allowed');
    assert.equal((await request(backend, 'GET', '/__test/rtdb/a.json')).status, 200);
    assert.deepEqual(logged, [], 'no internal error');
  });
});

describe('floods', () => {
  let backend;
  before(async () => {
    backend = await startBackend({ maxStreamsPerUser: 3 });
  });
  after(() => backend.close());

  it('of consent requests keep at most the newest ones, and the newest still signs in', async () => {
    const ids = [];
    for (let i = 0; i < MAX_PENDING + 20; i++) {
      const page = await request(backend, 'GET', `/o/oauth2/v2/auth?${authorizeQuery({ code_challenge: pkce().challenge })}`);
      ids.push(/name="request_id" value="([^"]+)"/.exec(page.text)[1]);
    }
    assert.equal(backend.google.requests.size, MAX_PENDING);
    const oldest = await request(backend, 'POST', '/o/oauth2/v2/auth', { form: { request_id: ids[0], email: 'a@example.com', action: 'allow' } });
    assert.equal(oldest.status, 400, 'the oldest was dropped');
    const newest = await request(backend, 'POST', '/o/oauth2/v2/auth', { form: { request_id: ids.at(-1), email: 'a@example.com', action: 'allow' } });
    assert.equal(newest.status, 302);
    assert.ok(new URL(newest.headers.get('location')).searchParams.get('code'));
  });

  it('of streams are refused past the per-user limit, without touching other users or the open ones', async () => {
    const owner = await signIn(backend, 'owner@example.com');
    const other = await signIn(backend, 'other@example.com');
    const streamOf = (who) => openStream(backend, `/rtdb/users/${who.uid}.json?auth=${encodeURIComponent(who.idToken)}`);
    const open = [streamOf(owner), streamOf(owner), streamOf(owner)];
    for (const s of open) await s.waitFor(1);
    const refused = streamOf(owner);
    await refused.waitForEnd();
    assert.equal(refused.status, 429);
    assert.deepEqual(JSON.parse(refused.body), { error: 'Too many open streams for this user' });

    const others = streamOf(other);
    await others.waitFor(1);
    assert.equal(others.status, 200, 'another user is not affected');
    await request(backend, 'PUT', `/rtdb/users/${owner.uid}/armed.json?auth=${encodeURIComponent(owner.idToken)}`, { body: 'true' });
    for (const s of open) assert.deepEqual((await s.waitFor(2))[1], { event: 'put', data: { path: '/armed', data: true } });

    open[0].close();
    await until(() => [...backend.rtdb.streams].filter((s) => s.owner === owner.uid).length === 2, 'the closed stream to be let go');
    const again = streamOf(owner);
    await again.waitFor(1);
    assert.equal(again.status, 200, 'a closed stream frees its place');
    for (const s of [...open, others, again]) s.close();
  });
});

describe('a stream reader that stops reading', () => {
  it('is cut off once its backlog passes the limit, instead of growing the server', async () => {
    const backend = await startBackend({ streamBacklogBytes: 256 * 1024 });
    try {
      const owner = await signIn(backend, 'owner@example.com');
      const socket = net.connect(Number(new URL(backend.base).port), '127.0.0.1');
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.write(`GET /rtdb/users/${owner.uid}.json?ns=quivvel-local&auth=${encodeURIComponent(owner.idToken)} HTTP/1.1\r\n` +
        `Host: ${new URL(backend.base).host}\r\nAccept: text/event-stream\r\n\r\n`);
      await new Promise((resolve) => socket.once('data', resolve));
      socket.pause();
      let closed = false;
      socket.on('close', () => { closed = true; });

      const big = JSON.stringify('x'.repeat(512 * 1024));
      let writes = 0;
      while (backend.rtdb.streams.size > 0) {
        if (writes === 200) assert.fail('the stream was never cut off (100 MB written to a reader that does not read)');
        await request(backend, 'PUT', `/__test/rtdb/users/${owner.uid}/blob.json`, { body: big });
        writes++;
      }
      socket.resume();  // lets the client see the end
      await until(() => closed, 'the connection to close');
    } finally {
      await backend.close();
    }
  });

  it('that reads again within the limit gets every event in order', async () => {
    const backend = await startBackend({ streamBacklogBytes: 64 * 1024 * 1024 });
    try {
      const owner = await signIn(backend, 'owner@example.com');
      const socket = net.connect(Number(new URL(backend.base).port), '127.0.0.1');
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.write(`GET /rtdb/users/${owner.uid}.json?ns=quivvel-local&auth=${encodeURIComponent(owner.idToken)} HTTP/1.1\r\n` +
        `Host: ${new URL(backend.base).host}\r\nAccept: text/event-stream\r\n\r\n`);
      let received = '';
      socket.setEncoding('utf8');
      socket.on('data', (chunk) => { received += chunk; });
      await until(() => received.includes('\n\n'), 'the first event');
      socket.pause();
      const writes = 40;  // 20 MB: more than the socket buffers hold
      for (let i = 0; i < writes; i++) {
        await request(backend, 'PUT', `/__test/rtdb/users/${owner.uid}/blob.json`, { body: JSON.stringify(`${i}:${'x'.repeat(512 * 1024)}`) });
      }
      const [stream] = backend.rtdb.streams;
      assert.ok(stream, 'the stream is still open');
      socket.resume();
      await until(() => (received.match(/^event: put$/gm) || []).length === writes + 1, 'every event', 20000);
      const order = [...received.matchAll(/^data: \{"path":"\/blob","data":"(\d+):/gm)].map((m) => Number(m[1]));
      assert.deepEqual(order, Array.from({ length: writes }, (_, i) => i));
      socket.destroy();
    } finally {
      await backend.close();
    }
  });

  it('gets every event in order once it reads again, keep-alives aside', () => {
    const res = new EventEmitter();
    const written = [];
    let full = false;
    Object.assign(res, {
      writableEnded: false,
      destroyed: false,
      write(text) { written.push(text); return !full; },
      end() { this.writableEnded = true; },
      destroy() { this.destroyed = true; },
    });
    const writer = createEventWriter(res, { backlogLimit: 200 });
    const names = () => written.map((t) => /^event: (.*)$/m.exec(t)[1]);
    writer.send('put', 1);
    full = true;
    writer.send('put', 2);  // accepted by the buffer, which is full now
    writer.send('patch', 3);
    writer.send('keep-alive', null, { droppable: true });
    writer.send('put', 4);
    assert.deepEqual(names(), ['put', 'put'], 'nothing more is written to a full buffer');
    full = false;
    res.emit('drain');
    assert.deepEqual(written.map((t) => /^data: (.*)$/m.exec(t)[1]), ['1', '2', '3', '4']);
    assert.equal(writer.backlog(), 0);

    full = true;
    writer.send('put', 5);
    writer.send('put', 'y'.repeat(100));
    assert.equal(res.destroyed, false);
    writer.send('put', 'z'.repeat(100));
    assert.equal(res.destroyed, true, 'cut off past the backlog limit');
  });
});

describe('far deadlines', () => {
  it('do not fire at once: a long-lived token\'s stream stays open, a huge keep-alive interval sends nothing', async () => {
    const backend = await startBackend({ keepAliveMs: 2 ** 32 });
    try {
      const owner = await signIn(backend, 'owner@example.com', { idTokenTtlSeconds: 60 * 24 * 3600 });
      const stream = openStream(backend, `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(owner.idToken)}`);
      await stream.waitFor(1);
      await new Promise((r) => setTimeout(r, 150));
      await request(backend, 'PUT', `/rtdb/users/${owner.uid}/armed.json?auth=${encodeURIComponent(owner.idToken)}`, { body: 'true' });
      await stream.waitFor(2);
      stream.close();
      assert.deepEqual(stream.events.map((e) => e.event), ['put', 'put']);
    } finally {
      await backend.close();
    }
  });
});
