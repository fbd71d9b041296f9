'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { createAlertPush } = require('./alert_push');

const KEYS = { p256dh: `B${'a'.repeat(86)}`, auth: 'A'.repeat(22) };

function fixture(record, answers = {}) {
  const sent = [];
  const removed = [];
  const push = createAlertPush({
    webPush: {
      async sendNotification(subscription, payload, options) {
        sent.push({ subscription, payload: JSON.parse(payload), options });
        const status = answers[subscription.endpoint];
        if (status) throw Object.assign(new Error(`status ${status}`), { statusCode: status });
      },
    },
    vapid: () => ({ subject: 'mailto:owner@example.com', publicKey: 'pub', privateKey: 'priv' }),
    store: { readUser: async () => record, removeSubscription: async (uid, id) => removed.push([uid, id]) },
  });
  return { push, sent, removed };
}

describe('alert push', () => {
  const record = {
    activeMacDeviceName: 'Studio MacBook', alertPendingSetAt: 1765700000000,
    pushSubscriptions: {
      phone: { endpoint: 'https://fcm.googleapis.com/fcm/send/phone', keys: KEYS },
      gone: { endpoint: 'https://updates.push.services.mozilla.com/wpush/v2/gone', keys: KEYS },
      elsewhere: { endpoint: 'https://attacker.example/collect', keys: KEYS },
      keyless: { endpoint: 'https://web.push.apple.com/keyless' },
    },
  };

  it('sends only when alertPending turns true', async () => {
    const cases = [[null, true, true], [false, true, true], [true, true, false], [true, false, false], [false, null, false], [false, 'true', false]];
    for (const [before, after, sends] of cases) {
      const { push, sent } = fixture(record);
      await push.onAlertPendingChange('uid-1', before, after);
      assert.equal(sent.length > 0, sends, `${before} -> ${after}`);
    }
  });

  it('pushes the computer\'s name, urgently and briefly, to known push services only; a gone subscription is removed', async () => {
    const { push, sent, removed } = fixture(record, { 'https://updates.push.services.mozilla.com/wpush/v2/gone': 410 });
    const outcomes = await push.sendAlert('uid-1');
    assert.deepEqual(outcomes, { phone: 'sent', gone: 'removed', elsewhere: 'skipped', keyless: 'skipped' });
    assert.deepEqual(removed, [['uid-1', 'gone']]);
    assert.deepEqual(sent[0].payload, { type: 'alert', title: 'Motion detected', computer: 'Studio MacBook', at: 1765700000000 });
    assert.equal(sent[0].options.urgency, 'high');
    assert.ok(sent[0].options.TTL > 0 && sent[0].options.TTL <= 600);
    assert.deepEqual(sent[0].options.vapidDetails, { subject: 'mailto:owner@example.com', publicKey: 'pub', privateKey: 'priv' });
  });
});
