'use strict';
// What the load benchmark relies on: per-client counts of requests, streams and bytes,
// and the stream hooks that play a refused or a stalled stream.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBackend, request, signIn, openStream } = require('./helpers');

describe('load counting and stream hooks', { timeout: 30000 }, () => {
  let backend;
  before(async () => {
    backend = await startBackend({ keepAliveMs: 50 });
  });
  after(async () => backend?.close());

  it('counts each client\'s requests, streams and bytes, and starts afresh on request', async () => {
    const a = await signIn(backend, 'a@example.com');
    const b = await signIn(backend, 'b@example.com');
    assert.equal((await request(backend, 'POST', '/__test/load')).status, 204);
    const url = (user) => `/rtdb/users/${user.uid}.json?auth=${encodeURIComponent(user.idToken)}`;
    await request(backend, 'GET', url(a));
    await request(backend, 'PATCH', url(a), { body: { armed: true } });
    await request(backend, 'GET', url(b));
    const stream = openStream(backend, url(a));
    await stream.waitFor(1);
    stream.close();
    const report = (await request(backend, 'GET', '/__test/load')).json;
    const mine = report.byUid[a.uid];
    assert.deepEqual([mine.requests, mine.reads, mine.writes, mine.streams], [4, 1, 1, 1]);
    assert.deepEqual(mine.byKind, { GET: 1, PATCH: 1, 'stream-redirect': 1, stream: 1 });
    assert.equal(report.byUid[b.uid].requests, 1);
    assert.equal(report.total.requests, 5, 'test hooks are not counted');
    assert.ok(mine.bytesIn > 100 && mine.bytesOut > mine.bytesIn / 10, JSON.stringify(mine));
    await request(backend, 'POST', '/__test/load');
    assert.equal((await request(backend, 'GET', '/__test/load')).json.total.requests, 0);
  });

  it('refuses or stalls streams on request', async () => {
    const user = await signIn(backend, 'c@example.com');
    const url = `/rtdb/users/${user.uid}.json?auth=${encodeURIComponent(user.idToken)}`;
    const set = (mode) => request(backend, 'POST', '/__test/streams', { body: { mode } });
    assert.equal((await set('refuse')).status, 204);
    const refused = openStream(backend, url);
    await refused.waitForEnd();
    assert.equal(refused.status, 503);

    assert.equal((await set('normal')).status, 204);
    const stream = openStream(backend, url);
    await stream.waitFor(2);
    assert.equal(stream.events[1].event, 'keep-alive');
    await set('stall');
    const heard = stream.events.length;
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(stream.events.length, heard, 'nothing arrives on a stalled stream');
    stream.close();
    await set('normal');
    assert.equal((await set('sideways')).status, 400);
  });
});
