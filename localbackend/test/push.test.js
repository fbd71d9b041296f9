'use strict';
// The alert push: the local backend runs the function's module after its own writes and
// sends to a fake push service on loopback, which checks VAPID and decrypts the payload.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBackend, request, signIn } = require('./helpers');
const { startFakePushService } = require('./fake_push_service');
const { isKnownPushService } = require('../../firebase/functions/push_services');
const { getAt } = require('../lib/tree');

describe('alert push', { timeout: 60000 }, () => {
  let pushService;
  let backend;
  let owner;
  let mac;
  before(async () => {
    pushService = await startFakePushService();
    backend = await startBackend({ loopbackPushCA: pushService.ca });
    owner = await signIn(backend, 'owner@example.com');
    mac = await signIn(backend, 'owner@example.com');
    const login = await request(backend, 'POST', '/loginUser', {
      body: { deviceId: 'mac-studio', deviceName: 'Studio MacBook' }, headers: { Authorization: `Bearer ${mac.idToken}` },
    });
    assert.equal(login.status, 200);
    // An alert can only be raised on an armed record.
    const armed = await request(backend, 'PATCH', `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(owner.idToken)}`, { body: { armed: true } });
    assert.equal(armed.status, 200, armed.text);
  });
  after(async () => {
    await backend?.close();
    await pushService?.close();
  });

  const userURL = (member) => `/rtdb/users/${owner.uid}${member}.json?auth=${encodeURIComponent(owner.idToken)}`;
  const stored = () => getAt(backend.store.state.db, ['users', owner.uid, 'pushSubscriptions']) || {};
  async function store(id, subscription) {
    const reply = await request(backend, 'PUT', userURL(`/pushSubscriptions/${id}`), {
      body: { endpoint: subscription.endpoint, keys: subscription.keys, createdAt: Date.now() },
    });
    assert.equal(reply.status, 200, reply.text);
  }
  async function setAlert(pending) {
    await request(backend, 'PATCH', `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(mac.idToken)}`, {
      body: { alertPending: pending, alertPendingSetAt: pending ? 1765700000000 : 0 },
    });
  }

  it('sends one encrypted, VAPID-signed push per subscription when alertPending turns true, and none while it stays true', async () => {
    const phone = pushService.subscribe();
    await store('phone', phone);
    const config = (await request(backend, 'GET', '/companion/config.json')).json;

    const raisedAt = Date.now();
    await setAlert(true);
    const [push] = await pushService.waitFor(1, { what: 'the alert push' });
    assert.equal(push.error, undefined);
    assert.ok(push.at - raisedAt < 1000, `the push arrived ${push.at - raisedAt} ms after the alert`);
    assert.deepEqual(JSON.parse(push.payload), { type: 'alert', title: 'Motion detected', computer: 'Studio MacBook', at: 1765700000000 });
    assert.equal(push.vapid.claims.aud, pushService.origin);
    assert.equal(push.vapid.key, config.pushPublicKey, 'signed with the key the companion subscribes with');
    assert.equal(push.headers.urgency, 'high');
    assert.ok(Number(push.headers.ttl) > 0 && Number(push.headers.ttl) <= 600, `short TTL, not ${push.headers.ttl}`);

    await request(backend, 'PATCH', userURL(''), { body: { armed: true } });
    await setAlert(true);
    await backend.push.idle();
    assert.equal(pushService.received.length, 1, 'no second push while the alert stays pending');

    await setAlert(false);
    await setAlert(true);
    await pushService.waitFor(2, { what: 'the push of the next alert' });
    await request(backend, 'DELETE', userURL('/pushSubscriptions/phone'));
  });

  it('removes a subscription the push service answers 404 or 410, keeps one that failed otherwise', async () => {
    const gone = pushService.subscribe({ answer: 410 });
    const missing = pushService.subscribe({ answer: 404 });
    const broken = pushService.subscribe({ answer: 500 });
    await store('gone', gone);
    await store('missing', missing);
    await store('broken', broken);
    const already = pushService.received.length;
    await setAlert(false);
    await setAlert(true);
    await pushService.waitFor(already + 3);
    await backend.push.idle();
    assert.deepEqual(Object.keys(stored()), ['broken']);
    await request(backend, 'DELETE', userURL('/pushSubscriptions/broken'));
  });

  it('sends only to known push services unless started with the test push service\'s authority', async () => {
    const plain = await startBackend();
    try {
      const user = await signIn(plain, 'owner@example.com');
      const phone = pushService.subscribe();
      const already = pushService.received.length;
      const url = `/rtdb/users/${user.uid}.json?auth=${encodeURIComponent(user.idToken)}`;
      await request(plain, 'PATCH', url, { body: { pushSubscriptions: { phone: { endpoint: phone.endpoint, keys: phone.keys } } } });
      await request(plain, 'PATCH', url, { body: { alertPending: true } });
      await plain.push.idle();
      assert.equal(pushService.received.length, already, 'a loopback endpoint is not a push service');
    } finally {
      await plain.close();
    }
  });

  it('knows the browser push services by https host and nothing else', () => {
    const cases = [
      ['https://fcm.googleapis.com/fcm/send/abc', true],
      ['https://updates.push.services.mozilla.com/wpush/v2/abc', true],
      ['https://web.push.apple.com/QGx', true],
      ['https://wns2-by3p.notify.windows.com/w/?token=abc', true],
      ['http://fcm.googleapis.com/fcm/send/abc', false],
      ['https://fcm.googleapis.com:8443/fcm/send/abc', false],
      ['https://user@fcm.googleapis.com/fcm/send/abc', false],
      ['https://fcm.googleapis.com.evil.example/x', false],
      ['https://notify.windows.com/x', false],
      ['https://evilnotify.windows.com.example/x', false],
      ['https://127.0.0.1:9443/push/x', false],
      ['not a url', false],
      [42, false],
    ];
    for (const [endpoint, known] of cases) assert.equal(isKnownPushService(endpoint), known, String(endpoint));
  });
});
