'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startBackend, request, signIn } = require('./helpers');
const { CLIENT_MEMBERS, MAX_PUSH_SUBSCRIPTIONS } = require('../lib/rules');
const SETTING_VALUES = require('../../firebase/functions/setting_values.json');

describe('database REST', () => {
  let backend;
  let owner;
  let other;
  const userPath = (who, member = '') => `/rtdb/users/${who.uid}${member ? `/${member}` : ''}.json?auth=${encodeURIComponent(who.idToken)}`;
  before(async () => {
    backend = await startBackend({ bodyLimit: 4096 });
    owner = await signIn(backend, 'owner@example.com');
    other = await signIn(backend, 'other@example.com');
  });
  after(() => backend.close());

  it('answers null for a missing record, then PUT, PATCH, GET and DELETE with the real semantics', async () => {
    const missing = await request(backend, 'GET', userPath(owner));
    assert.equal(missing.status, 200);
    assert.equal(missing.text, 'null');

    const put = await request(backend, 'PUT', userPath(owner, 'armed'), { body: 'true' });
    assert.deepEqual([put.status, put.text], [200, 'true'], 'PUT answers the data sent');

    const patch = await request(backend, 'PATCH', userPath(owner), { body: { sensitivity: 'high', notificationDelaySeconds: 0 } });
    assert.deepEqual(patch.json, { sensitivity: 'high', notificationDelaySeconds: 0 }, 'PATCH answers only the members sent');

    const silent = await request(backend, 'PATCH', `${userPath(owner)}&print=silent`, { body: { alertPending: true, alertPendingSetAt: 1765700000000 } });
    assert.deepEqual([silent.status, silent.text], [204, '']);

    const whole = await request(backend, 'GET', userPath(owner));
    assert.deepEqual(whole.json, { armed: true, sensitivity: 'high', notificationDelaySeconds: 0, alertPending: true, alertPendingSetAt: 1765700000000 });
    assert.equal((await request(backend, 'GET', userPath(owner, 'sensitivity'))).text, '"high"');

    const removed = await request(backend, 'DELETE', userPath(owner, 'alertPendingSetAt'));
    assert.deepEqual([removed.status, removed.text], [200, 'null']);
    assert.equal((await request(backend, 'GET', userPath(owner, 'alertPendingSetAt'))).text, 'null');
  });

  it('denies reads and writes on another user, the record as a whole and without a token', async () => {
    const stranger = (member = '') => `/rtdb/users/${owner.uid}${member ? `/${member}` : ''}.json?auth=${encodeURIComponent(other.idToken)}`;
    const cases = [
      ['read of another user', 'GET', stranger(), undefined],
      ['write to another user', 'PUT', stranger('armed'), 'false'],
      ['patch of another user', 'PATCH', stranger(), { armed: false }],
      ['empty patch of another user', 'PATCH', stranger(), {}],
      ['read without a token', 'GET', `/rtdb/users/${owner.uid}.json`, undefined],
      ['read of all users', 'GET', `/rtdb/users.json?auth=${encodeURIComponent(owner.idToken)}`, undefined],
      ['replacing the own record', 'PUT', userPath(owner), { armed: false }],
      ['deleting the own record', 'DELETE', userPath(owner), undefined],
    ];
    for (const [name, method, url, body] of cases) {
      const reply = await request(backend, method, url, { body });
      assert.equal(reply.status, 401, name);
      assert.deepEqual(reply.json, { error: 'Permission denied' }, name);
    }
    assert.equal((await request(backend, 'GET', userPath(owner, 'armed'))).text, 'true', 'nothing was written');
  });

  it('keeps activeMacDeviceId and activeMacDeviceName server-owned', async () => {
    for (const member of ['activeMacDeviceId', 'activeMacDeviceName']) {
      assert.equal((await request(backend, 'PUT', userPath(owner, member), { body: '"mine"' })).status, 401, member);
      assert.equal((await request(backend, 'DELETE', userPath(owner, member))).status, 401, member);
      assert.equal((await request(backend, 'PATCH', userPath(owner), { body: { armed: true, [member]: 'mine' } })).status, 401,
        `${member} in a patch with allowed members`);
      assert.equal((await request(backend, 'PATCH', `/rtdb/users.json?auth=${encodeURIComponent(owner.idToken)}`,
        { body: { [`${owner.uid}/${member}`]: 'mine' } })).status, 401, `${member} through a deep patch key`);
    }
  });

  it('refuses values outside each member\'s type and value set, all or nothing', async () => {
    const cases = [
      ['armed', '"true"'], ['alertPending', '1'], ['autoArmOnLock', '0'],
      ['alertPendingSetAt', '-1'], ['alertPendingSetAt', '1.5'], ['alertPendingSetAt', '"0"'],
      ['sensitivity', '"HIGH"'], ['sensitivity', '"loud"'],
      ['notificationDelaySeconds', '7'], ['notificationDelaySeconds', '"5"'],
      ['notificationSound', '"CriticalAlarm"'], ['notificationSound', '"siren"'],
      ['armed', '{"nested":true}'], ['unknownMember', 'true'],
    ];
    for (const [member, value] of cases) {
      const reply = await request(backend, 'PUT', userPath(owner, member), { body: value });
      assert.equal(reply.status, 401, `${member} = ${value}`);
    }
    const mixed = await request(backend, 'PATCH', userPath(owner), { body: { autoArmOnLock: true, sensitivity: 'loud' } });
    assert.equal(mixed.status, 401);
    assert.equal((await request(backend, 'GET', userPath(owner, 'autoArmOnLock'))).text, 'null', 'no part of a refused patch is kept');
    for (const [member, value] of [['notificationDelaySeconds', 60], ['notificationSound', 'digitalBuzzer'], ['sensitivity', 'low']]) {
      assert.equal((await request(backend, 'PUT', userPath(owner, member), { body: JSON.stringify(value) })).status, 200, member);
    }
  });

  it('answers bad tokens, paths and bodies with Firebase\'s errors, and oversized bodies with 413', async () => {
    const expired = await signIn(backend, 'late@example.com', { idTokenTtlSeconds: 0.001 });
    await new Promise((r) => setTimeout(r, 5));
    const cases = [
      ['expired token', 'GET', userPath(expired), undefined, 401, 'Auth token is expired'],
      ['forged token', 'GET', `/rtdb/users/${owner.uid}.json?auth=${owner.idToken.slice(0, -2)}xx`, undefined, 401, 'Could not parse auth token.'],
      ['bad path', 'GET', `/rtdb/users/a$b.json?auth=${owner.idToken}`, undefined, 400, 'Invalid path: Invalid token in path'],
      ['bad JSON', 'PUT', userPath(owner, 'armed'), '{tru', 400, /couldn't parse JSON/],
      ['patch with a non-object', 'PATCH', userPath(owner), '[1]', 400, /JSON object/],
      ['patch with a bad key', 'PATCH', userPath(owner), '{"a.b":1}', 400, /Invalid/],
      ['oversized body', 'PATCH', userPath(owner), JSON.stringify({ sensitivity: 'x'.repeat(5000) }), 413, /larger/],
    ];
    for (const [name, method, url, body, status, message] of cases) {
      const reply = await request(backend, method, url, { body });
      assert.equal(reply.status, status, name);
      if (message instanceof RegExp) assert.match(reply.json.error, message, name);
      else assert.equal(reply.json.error, message, name);
    }
    assert.equal((await request(backend, 'GET', userPath(owner, 'armed'))).status, 200, 'still serving');
  });

  it('keeps push subscriptions to the owner, https endpoints, their shape and a small cap', async () => {
    const sub = (n, extra = {}) => ({
      endpoint: `https://fcm.googleapis.com/fcm/send/device-${n}`,
      keys: { p256dh: `B${'a'.repeat(86)}`, auth: 'A'.repeat(22) }, createdAt: 1765700000000 + n, ...extra,
    });
    const mine = (id) => userPath(owner, `pushSubscriptions/${id}`);
    const theirs = `/rtdb/users/${owner.uid}/pushSubscriptions/x.json?auth=${encodeURIComponent(other.idToken)}`;
    const refused = [
      ['another user\'s', 'PUT', theirs, sub(0)],
      ['http endpoint', 'PUT', mine('a'), sub(0, { endpoint: 'http://fcm.googleapis.com/fcm/send/x' })],
      ['endpoint not a string', 'PUT', mine('a'), sub(0, { endpoint: 7 })],
      ['endpoint too long', 'PUT', mine('a'), sub(0, { endpoint: `https://fcm.googleapis.com/${'x'.repeat(1024)}` })],
      ['no keys', 'PUT', mine('a'), { endpoint: sub(0).endpoint }],
      ['bad p256dh', 'PUT', mine('a'), sub(0, { keys: { p256dh: 'short', auth: 'A'.repeat(22) } })],
      ['extra member', 'PUT', mine('a'), sub(0, { owner: 'me' })],
      ['bad id', 'PUT', userPath(owner, 'pushSubscriptions/a b'), sub(0)],
      ['endpoint alone made http', 'PUT', mine('a/endpoint'), '"http://x.example/"'],
    ];
    for (const [name, method, url, body] of refused) {
      assert.equal((await request(backend, method, url, { body })).status, 401, name);
    }
    for (let n = 1; n <= MAX_PUSH_SUBSCRIPTIONS; n++) {
      assert.equal((await request(backend, 'PUT', mine(`s${n}`), { body: sub(n) })).status, 200, `subscription ${n}`);
    }
    assert.equal((await request(backend, 'PUT', mine('one-too-many'), { body: sub(9) })).status, 401, 'over the cap');
    assert.equal((await request(backend, 'PUT', mine('s1'), { body: sub(10) })).status, 200, 'replacing one under the cap');
    assert.equal((await request(backend, 'DELETE', mine('s1'))).status, 200, 'removing one');
    assert.equal((await request(backend, 'DELETE', theirs)).status, 401, 'removing another user\'s');
    assert.equal((await request(backend, 'DELETE', userPath(owner, 'pushSubscriptions'))).status, 200, 'removing all');
  });

  it('states the settings\' value sets in database.rules.json as setting_values.json has them', () => {
    const rules = JSON.parse(fs.readFileSync(path.join(__dirname, '../../firebase/database.rules.json'), 'utf8'));
    const record = rules.rules.users.$uid;
    const oneOf = (values, quote) => values.map((v) => `newData.val() === ${quote ? `'${v}'` : v}`).join(' || ');
    assert.equal(record.sensitivity['.validate'], `newData.isString() && (${oneOf(SETTING_VALUES.sensitivities, true)})`);
    assert.equal(record.notificationDelaySeconds['.validate'], `newData.isNumber() && (${oneOf(SETTING_VALUES.delays, false)})`);
    assert.equal(record.notificationSound['.validate'], `newData.isString() && (${oneOf(SETTING_VALUES.sounds, true)})`);
    assert.equal(record.pushSubscriptions['.validate'], `newData.numChildren() <= ${MAX_PUSH_SUBSCRIPTIONS}`);
  });

  it('grants in database.rules.json exactly the members the local rules let clients write', () => {
    const rules = JSON.parse(fs.readFileSync(path.join(__dirname, '../../firebase/database.rules.json'), 'utf8'));
    const record = rules.rules.users.$uid;
    assert.equal(record['.write'], undefined, 'no grant on the record');
    assert.equal(rules.rules.users['.write'], undefined);
    assert.equal(rules.rules['.write'], undefined);
    const granted = Object.keys(record).filter((k) => record[k]['.write']).sort();
    assert.deepEqual(granted, Object.keys(CLIENT_MEMBERS).sort());
  });
});
