'use strict';
// A guard that stops its heartbeat is noticed by the backend's scan on the backend's own
// clock: the record is marked once, the owner pushed once, and a heartbeat or a disarm
// clears it. The heartbeat is the multi-location write Quivvel sends.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { fakeClock, startBackend, request, signIn, openStream } = require('./helpers');
const { startFakePushService } = require('./fake_push_service');
const { getAt } = require('../lib/tree');

const MINUTE = 60 * 1000;
const SERVER_TIME = { '.sv': 'timestamp' };

describe('guard watch', { timeout: 60000 }, () => {
  let pushService;
  let backend;
  let clock;
  let owner;
  let other;
  before(async () => {
    pushService = await startFakePushService();
    clock = fakeClock();
    backend = await startBackend({ clock, loopbackPushCA: pushService.ca });
    owner = await signIn(backend, 'owner@example.com');
    other = await signIn(backend, 'other@example.com');
    const login = await request(backend, 'POST', '/loginUser', {
      body: { deviceId: 'mac-1', deviceName: 'Studio MacBook' }, headers: { Authorization: `Bearer ${owner.idToken}` },
    });
    assert.equal(login.status, 200, login.text);
    const phone = pushService.subscribe();
    const reply = await request(backend, 'PUT', userURL(owner, '/pushSubscriptions/phone'), { body: { endpoint: phone.endpoint, keys: phone.keys } });
    assert.equal(reply.status, 200, reply.text);
  });
  after(async () => {
    await backend?.close();
    await pushService?.close();
  });

  const userURL = (user, member = '') => `/rtdb/users/${user.uid}${member}.json?auth=${encodeURIComponent(user.idToken)}`;
  const rootURL = (user) => `/rtdb/.json?auth=${encodeURIComponent(user.idToken)}`;
  const record = () => getAt(backend.store.state.db, ['users', owner.uid]) || {};
  const guards = () => getAt(backend.store.state.db, ['guards']) || {};
  const heartbeat = (user = owner) => request(backend, 'PATCH', rootURL(user), {
    body: { [`users/${user.uid}/heartbeatAt`]: SERVER_TIME, [`users/${user.uid}/guardSilentSince`]: null, [`guards/${user.uid}`]: SERVER_TIME },
  });
  const setArmed = (armed) => request(backend, 'PATCH', userURL(owner), { body: { armed } });
  // Moves the backend's clock a minute at a time, so its scan runs as it would.
  async function minutes(n) {
    for (let i = 0; i < n; i++) {
      clock.advance(MINUTE);
      await backend.guardWatch.idle();
      await backend.push.idle();
    }
  }

  it('takes the heartbeat as server time and refuses any other value or another user\'s entry', async () => {
    const cases = [
      ['a heartbeat', { [`users/${owner.uid}/heartbeatAt`]: SERVER_TIME, [`guards/${owner.uid}`]: SERVER_TIME }, 200],
      ['a time of the client\'s', { [`guards/${owner.uid}`]: clock.now() + MINUTE }, 401],
      ['a heartbeatAt of the client\'s', { [`users/${owner.uid}/heartbeatAt`]: 5 }, 401],
      ['setting guardSilentSince', { [`users/${owner.uid}/guardSilentSince`]: clock.now() }, 401],
      ['another user\'s entry', { [`guards/${other.uid}`]: SERVER_TIME }, 401],
      ['the whole index', { guards: { [owner.uid]: SERVER_TIME } }, 401],
      ['an unknown server value', { [`guards/${owner.uid}`]: { '.sv': 'increment' } }, 400],
    ];
    for (const [what, body, status] of cases) {
      const reply = await request(backend, 'PATCH', rootURL(owner), { body });
      assert.equal(reply.status, status, `${what}: ${reply.text}`);
    }
    assert.equal(record().heartbeatAt, clock.now());
    assert.equal(guards()[owner.uid], clock.now());
    assert.equal((await request(backend, 'GET', `/rtdb/guards.json?auth=${encodeURIComponent(owner.idToken)}`)).status, 401, 'the index is not readable');
    assert.equal((await request(backend, 'PATCH', rootURL(owner), { body: { [`guards/${owner.uid}`]: null } })).status, 200, 'removing one\'s own');
  });

  it('marks an armed guard silent once, after three minutes without a heartbeat, and pushes the owner once', async () => {
    assert.equal((await setArmed(true)).status, 200);
    const stream = openStream(backend, userURL(owner));
    await stream.waitFor(1);
    assert.equal((await heartbeat()).status, 200);
    const lastBeat = clock.now();
    const heard = await stream.waitFor(2);
    assert.deepEqual(heard[1], { event: 'patch', data: { path: '/', data: { heartbeatAt: lastBeat, guardSilentSince: null } } },
      'the record\'s listeners hear only its own members of the heartbeat');
    stream.close();

    await minutes(2);
    assert.equal(record().guardSilentSince, undefined, 'two minutes are not silence');
    await minutes(2);
    assert.equal(record().guardSilentSince, lastBeat);
    const [push] = await pushService.waitFor(1, { what: 'the silent push' });
    assert.deepEqual(JSON.parse(push.payload), { type: 'silent', title: 'Guard silent', computer: 'Studio MacBook', at: lastBeat });
    assert.deepEqual(guards(), {}, 'a marked guard leaves the index');

    await minutes(5);
    assert.equal(pushService.received.length, 1, 'one push for one silence');
    assert.equal(record().guardSilentSince, lastBeat);

    assert.equal((await heartbeat()).status, 200);
    assert.equal(record().guardSilentSince, undefined, 'the next heartbeat clears it');
    assert.equal(guards()[owner.uid], clock.now());
  });

  it('clears the mark and the index on a disarm, and never marks a disarmed guard', async () => {
    await minutes(4);
    assert.equal(typeof record().guardSilentSince, 'number');
    const pushes = pushService.received.length;
    assert.equal((await setArmed(false)).status, 200);
    await backend.guardWatch.idle();
    assert.equal(record().guardSilentSince, undefined, 'a disarm clears it');
    assert.deepEqual(guards(), {}, 'the index holds only armed guards');

    // A heartbeat that crossed the disarm leaves an entry behind: dropped, not marked.
    assert.equal((await heartbeat()).status, 200);
    await minutes(5);
    assert.equal(record().guardSilentSince, undefined);
    assert.deepEqual(guards(), {});
    assert.equal(pushService.received.length, pushes);
  });

  it('moves the clock through its test hook and runs the scan at once', async () => {
    assert.equal((await setArmed(true)).status, 200);
    assert.equal((await heartbeat()).status, 200);
    const beat = clock.now();
    const reply = await request(backend, 'POST', '/__test/advance-clock', { body: { ms: 4 * MINUTE } });
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.json.now, beat + 4 * MINUTE);
    assert.equal(pushService.received.at(-1).payload.includes('"silent"'), true, 'pushed');
    assert.equal(record().guardSilentSince, beat);
    assert.equal((await request(backend, 'POST', '/__test/advance-clock', { body: { ms: -1 } })).status, 400);
  });
});
