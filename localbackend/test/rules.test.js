'use strict';
// One table of writes to the own record, judged by the local backend over HTTP and by
// firebase/database.rules.json through a rules evaluator, so the two cannot drift apart.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { fakeClock, startBackend, request, signIn } = require('./helpers');
const { firebaseAllows } = require('./firebase_rules');
const { parsePath } = require('../lib/tree');

const clock = fakeClock();
const NOW = clock.now();
const LEAD = 5 * 60 * 1000;

const DISARMED = {
  armed: false, alertPending: false, alertPendingSetAt: 0, autoArmOnLock: false, sensitivity: 'medium',
  notificationDelaySeconds: 5, notificationSound: 'criticalAlarm', activeMacDeviceId: 'mac-1', activeMacDeviceName: 'Desk',
};
const ARMED = { ...DISARMED, armed: true };
const ALERTING = { ...ARMED, alertPending: true, alertPendingSetAt: NOW - 1000 };
const STALE_ALERT_DISARMED = { ...DISARMED, alertPending: true, alertPendingSetAt: NOW - 1000 };
const { armed: _, ...WITHOUT_ARMED } = ARMED;

// [name, record before, method, member path ('' for the record), body, allowed]
const CASES = [
  // What the desktop and the companion page write.
  ['arm (desktop)', DISARMED, 'PUT', 'armed', true, true],
  ['arm (companion)', DISARMED, 'PATCH', '', { armed: true }, true],
  ['disarm during an alert', ALERTING, 'PATCH', '', { armed: false, alertPending: false, alertPendingSetAt: 0 }, true],
  ['alert while armed', ARMED, 'PATCH', '', { alertPending: true, alertPendingSetAt: NOW }, true],
  ['alert again while alerting', ALERTING, 'PATCH', '', { alertPending: true, alertPendingSetAt: NOW }, true],
  ['clearing an alert while armed', ALERTING, 'PATCH', '', { alertPending: false, alertPendingSetAt: 0 }, true],
  ['clearing an alert on a disarmed record', STALE_ALERT_DISARMED, 'PATCH', '', { alertPending: false, alertPendingSetAt: 0 }, true],
  ['settings', ARMED, 'PATCH', '', { sensitivity: 'high', notificationDelaySeconds: 30, notificationSound: 'bell', autoArmOnLock: true }, true],
  ['arm and alert in one request', DISARMED, 'PATCH', '', { armed: true, alertPending: true, alertPendingSetAt: NOW }, true],
  // An alert only on an armed record.
  ['alert on a disarmed record', DISARMED, 'PATCH', '', { alertPending: true, alertPendingSetAt: NOW }, false],
  ['alert flag alone on a disarmed record', DISARMED, 'PUT', 'alertPending', true, false],
  ['alert on a record without armed', WITHOUT_ARMED, 'PUT', 'alertPending', true, false],
  ['disarm that raises an alert', ALERTING, 'PATCH', '', { armed: false, alertPending: true }, false],
  ['alert and a removed armed', ARMED, 'PATCH', '', { armed: null, alertPending: true }, false],
  // The time of an alert: never more than a little ahead of the server.
  ['alert time from a clock a minute slow', ARMED, 'PATCH', '', { alertPending: true, alertPendingSetAt: NOW - 60000 }, true],
  ['alert time at the largest lead', ARMED, 'PUT', 'alertPendingSetAt', NOW + LEAD, true],
  ['alert time past the largest lead', ARMED, 'PUT', 'alertPendingSetAt', NOW + LEAD + 1, false],
  ['alert time in the year 3000', ARMED, 'PATCH', '', { alertPending: true, alertPendingSetAt: 32503680000000 }, false],
  // Removing members the desktop would read as false, 0 or a default.
  ['removing the alert time', ALERTING, 'DELETE', 'alertPendingSetAt', undefined, true],
  ['removing armed', ARMED, 'DELETE', 'armed', undefined, false],
  ['removing alertPending', ALERTING, 'DELETE', 'alertPending', undefined, false],
  ['removing autoArmOnLock', ARMED, 'DELETE', 'autoArmOnLock', undefined, false],
  ['removing sensitivity', ARMED, 'DELETE', 'sensitivity', undefined, false],
  ['removing notificationDelaySeconds', ARMED, 'DELETE', 'notificationDelaySeconds', undefined, false],
  ['removing notificationSound', ARMED, 'DELETE', 'notificationSound', undefined, false],
  ['removing armed through a patch', ARMED, 'PATCH', '', { armed: null }, false],
  ['removing below a member changes nothing', ARMED, 'DELETE', 'armed/x', undefined, true],
];

// The request as the database sees it: the locations written and their new values.
function writesOf(recordSegments, method, member, body) {
  const at = [...recordSegments, ...parsePath(member)];
  if (method === 'PATCH') return Object.entries(body).map(([key, value]) => ({ segments: [...at, ...parsePath(key)], value }));
  return [{ segments: at, value: method === 'DELETE' ? null : body }];
}

describe('rules for writes to the own record', () => {
  let backend;
  let owner;
  before(async () => {
    backend = await startBackend({ clock });
    owner = await signIn(backend, 'owner@example.com');
  });
  after(() => backend.close());

  it('are the same in the local backend and in database.rules.json', async () => {
    for (const [name, record, method, member, body, allowed] of CASES) {
      const admin = `/__test/rtdb/users/${owner.uid}.json`;
      assert.equal((await request(backend, 'PUT', admin, { body: record })).status, 200, name);
      const url = `/rtdb/users/${owner.uid}${member ? `/${member}` : ''}.json?auth=${encodeURIComponent(owner.idToken)}`;
      const reply = await request(backend, method, url, { body: body === undefined ? undefined : JSON.stringify(body) });
      assert.equal(reply.status, allowed ? 200 : 401, `local backend: ${name}`);
      if (!allowed) assert.deepEqual((await request(backend, 'GET', admin)).json, record, `${name}: nothing changed`);

      const recordSegments = ['users', owner.uid];
      const writes = writesOf(recordSegments, method, member, body);
      const verdict = firebaseAllows({ uid: owner.uid, before: { users: { [owner.uid]: record } }, writes, now: NOW });
      assert.equal(verdict, allowed, `database.rules.json: ${name}`);
    }
  });

  it('let no one else write the record in database.rules.json', () => {
    const before = { users: { victim: ARMED } };
    const writes = [{ segments: ['users', 'victim', 'armed'], value: false }];
    assert.equal(firebaseAllows({ uid: 'victim', before, writes, now: NOW }), true, 'the evaluator grants the owner');
    assert.equal(firebaseAllows({ uid: 'intruder', before, writes, now: NOW }), false);
    assert.equal(firebaseAllows({ uid: null, before, writes, now: NOW }), false);
    for (const member of ['activeMacDeviceId', 'activeMacDeviceName']) {
      assert.equal(firebaseAllows({ uid: 'victim', before, writes: [{ segments: ['users', 'victim', member], value: 'x' }], now: NOW }), false, member);
    }
    assert.equal(firebaseAllows({ uid: 'victim', before, writes: [{ segments: ['users', 'victim'], value: ARMED }], now: NOW }), false,
      'the record as a whole');
  });
});
