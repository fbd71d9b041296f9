'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { fakeClock, startBackend, request, signIn, openStream } = require('./helpers');

describe('event stream', () => {
  let backend;
  before(async () => {
    backend = await startBackend({ keepAliveMs: 60000 });
  });
  after(() => backend.close());

  it('redirects once to its stream path, starts with the whole record and follows every write', async () => {
    const owner = await signIn(backend, 'owner@example.com');
    const auth = `auth=${encodeURIComponent(owner.idToken)}`;
    const record = `/rtdb/users/${owner.uid}.json?${auth}`;
    const stream = openStream(backend, record);
    await stream.waitFor(1);
    assert.equal(stream.redirects.length, 1);
    const location = new URL(stream.redirects[0], backend.base);
    assert.equal(location.pathname, `/rtdb/users/${owner.uid}.json`);
    assert.equal(location.searchParams.get('auth'), owner.idToken, 'the redirect keeps the query');
    assert.equal(stream.status, 200);
    assert.match(stream.headers['content-type'], /^text\/event-stream/);
    assert.equal(stream.headers.connection, 'close');

    // Writes from other clients: this REST client and a login from another Mac.
    await request(backend, 'PUT', `/rtdb/users/${owner.uid}/armed.json?${auth}`, { body: 'true' });
    await request(backend, 'PATCH', `${record}&print=silent`, { body: { sensitivity: 'high', alertPending: true, alertPendingSetAt: 1765700000000 } });
    await request(backend, 'DELETE', `/rtdb/users/${owner.uid}/alertPendingSetAt.json?${auth}`);
    await request(backend, 'POST', '/loginUser', {
      body: { deviceId: 'other-mac', deviceName: 'Other' }, headers: { Authorization: `Bearer ${owner.idToken}` },
    });
    await request(backend, 'DELETE', `/__test/rtdb/users/${owner.uid}.json`);
    await stream.waitFor(6);
    stream.close();
    const loginRecord = stream.events[4].data.data;
    assert.deepEqual(stream.events.map((e) => [e.event, e.data.path]), [
      ['put', '/'], ['put', '/armed'], ['patch', '/'], ['put', '/alertPendingSetAt'], ['put', '/'], ['put', '/'],
    ]);
    assert.equal(stream.events[0].data.data, null, 'no record yet');
    assert.equal(stream.events[1].data.data, true);
    assert.deepEqual(stream.events[2].data.data, { sensitivity: 'high', alertPending: true, alertPendingSetAt: 1765700000000 });
    assert.equal(stream.events[3].data.data, null);
    assert.equal(loginRecord.activeMacDeviceId, 'other-mac');
    assert.equal(loginRecord.armed, true, 'login keeps the stored state');
    assert.equal(stream.events[5].data.data, null, 'the record was removed');
  });

  it('sends nothing for a write above its path that leaves its record alone or an empty patch, and the record\'s own members of a write that changes it', async () => {
    const owner = await signIn(backend, 'owner@example.com');
    const other = await signIn(backend, 'other@example.com');
    const auth = `auth=${encodeURIComponent(owner.idToken)}`;
    await request(backend, 'PUT', `/__test/rtdb/users/${owner.uid}.json`, { body: { armed: false, sensitivity: 'low' } });
    const stream = openStream(backend, `/rtdb/users/${owner.uid}.json?${auth}`);
    await stream.waitFor(1);

    await request(backend, 'PATCH', '/__test/rtdb/users.json', { body: { [`${other.uid}/armed`]: true } });
    await request(backend, 'PATCH', '/__test/rtdb/.json', { body: { [`users/${other.uid}/sensitivity`]: 'high' } });
    await request(backend, 'DELETE', `/__test/rtdb/users/${other.uid}.json`);
    await request(backend, 'PATCH', '/__test/rtdb/users.json', { body: { [`${owner.uid}/armed`]: true, [`${other.uid}/armed`]: false } });
    await request(backend, 'PATCH', `/rtdb/users/${owner.uid}.json?${auth}`, { body: {} });
    await request(backend, 'PATCH', `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(other.idToken)}`, { body: {} });
    await request(backend, 'PUT', `/rtdb/users/${owner.uid}/autoArmOnLock.json?${auth}`, { body: 'true' });  // a marker
    await stream.waitFor(3);
    stream.close();
    assert.deepEqual(stream.events.map((e) => [e.event, e.data.path]), [['put', '/'], ['patch', '/'], ['put', '/autoArmOnLock']],
      'the writes to the other user\'s members and the empty patches sent nothing');
    assert.deepEqual(stream.events[1].data.data, { armed: true }, 'a multi-location patch: only the members under the stream');
  });

  it('refuses to stream another user\'s record', async () => {
    const owner = await signIn(backend, 'owner@example.com');
    const other = await signIn(backend, 'other@example.com');
    const stream = openStream(backend, `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(other.idToken)}`);
    await stream.waitForEnd();
    assert.equal(stream.status, 401);
    assert.deepEqual(JSON.parse(stream.body), { error: 'Permission denied' });
  });

  it('sends auth_revoked and closes when a test expires every ID token', async () => {
    const fresh = await signIn(backend, 'other@example.com');
    const revoked = openStream(backend, `/rtdb/users/${fresh.uid}.json?auth=${encodeURIComponent(fresh.idToken)}`);
    await revoked.waitFor(1);
    await request(backend, 'POST', '/__test/expire-id-tokens');
    await revoked.waitForEnd();
    assert.deepEqual(revoked.events.map((e) => e.event), ['put', 'auth_revoked']);
    const again = await request(backend, 'GET', `/rtdb/users/${fresh.uid}.json?auth=${encodeURIComponent(fresh.idToken)}`);
    assert.equal(again.status, 401);
  });
});

describe('event stream and token lifetime', () => {
  it('sends auth_revoked and closes when the ID token expires, and not before', async () => {
    const clock = fakeClock();
    const backend = await startBackend({ clock });
    try {
      const owner = await signIn(backend, 'owner@example.com');
      const path = `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(owner.idToken)}`;
      const stream = openStream(backend, path);
      await stream.waitFor(1);
      clock.advance(3599 * 1000);
      await request(backend, 'PUT', `/rtdb/users/${owner.uid}/armed.json?auth=${encodeURIComponent(owner.idToken)}`, { body: 'true' });
      await stream.waitFor(2);
      clock.advance(1000);
      await stream.waitForEnd();
      assert.deepEqual(stream.events.map((e) => e.event), ['put', 'put', 'auth_revoked']);
      assert.equal(typeof stream.events[2].data, 'string');
      const late = await request(backend, 'GET', path);
      assert.deepEqual([late.status, late.json], [401, { error: 'Auth token is expired' }]);
    } finally {
      await backend.close();
    }
  });
});

describe('event stream keep-alive', () => {
  it('sends keep-alive with null data at the configured interval', async () => {
    const backend = await startBackend({ keepAliveMs: 25 });
    try {
      const owner = await signIn(backend, 'owner@example.com');
      const stream = openStream(backend, `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(owner.idToken)}`);
      await stream.waitFor(3);
      stream.close();
      assert.deepEqual(stream.events.slice(0, 3).map((e) => [e.event, e.data]), [
        ['put', { path: '/', data: null }], ['keep-alive', null], ['keep-alive', null],
      ]);
    } finally {
      await backend.close();
    }
  });
});
