'use strict';
// The push on every alert: when a record's alertPending turns true, a Web Push (RFC 8291
// payload encryption, RFC 8292 VAPID) goes to each of the owner's stored subscriptions.
// Shared by the deployed database trigger (index.js) and the local backend; everything
// from outside comes in as a dependency.
const { isKnownPushService } = require('./push_services');

const ALERT_TITLE = 'Motion detected';
const SILENT_TITLE = 'Guard silent';
// An alert is news for a few minutes; a phone that is off longer learns it from the page.
const ALERT_TTL_SECONDS = 300;
// A silent guard stays news until it speaks again; a day covers a phone left off overnight.
const SILENT_TTL_SECONDS = 24 * 3600;
const SEND_TIMEOUT_MS = 10000;

/**
 *  webPush: the `web-push` module (or a stand-in with its sendNotification).
 *  vapid() -> {subject, publicKey, privateKey}, read at send time.
 *  store.readUser(uid) -> Promise<record or null>
 *  store.removeSubscription(uid, id) -> Promise: for subscriptions the push service
 *    reports gone (404, 410).
 *  allowEndpoint(endpoint) -> bool: defaults to the known browser push services.
 *  requestOptions(endpoint) -> extra web-push options for that endpoint (tests: a CA).
 *  log(message): never receives keys or endpoints' secrets.
 */
function createAlertPush({ webPush, vapid, store, allowEndpoint = isKnownPushService,
  requestOptions = () => ({}), log = () => {} }) {
  async function sendOne(uid, id, subscription, payload, { ttl, topic }) {
    const endpoint = subscription && subscription.endpoint;
    const keys = subscription && subscription.keys;
    if (!allowEndpoint(endpoint)) {
      log(`push subscription ${id} of ${uid} skipped: not a known push service`);
      return 'skipped';
    }
    if (!keys || typeof keys.p256dh !== 'string' || typeof keys.auth !== 'string') {
      log(`push subscription ${id} of ${uid} skipped: no keys`);
      return 'skipped';
    }
    try {
      await webPush.sendNotification({ endpoint, keys: { p256dh: keys.p256dh, auth: keys.auth } }, payload, {
        vapidDetails: vapid(),
        TTL: ttl,
        urgency: 'high',
        topic,
        timeout: SEND_TIMEOUT_MS,
        ...requestOptions(endpoint),
      });
      return 'sent';
    } catch (err) {
      if (err && (err.statusCode === 404 || err.statusCode === 410)) {
        await store.removeSubscription(uid, id);
        log(`push subscription ${id} of ${uid} is gone (${err.statusCode}); removed`);
        return 'removed';
      }
      log(`push to subscription ${id} of ${uid} failed: ${err && err.statusCode ? `status ${err.statusCode}` : err && err.message}`);
      return 'failed';
    }
  }

  // Sends one message to every subscription of uid at once; resolves to {id: outcome}.
  // message(record) -> the payload's members besides `computer`.
  async function sendToOwner(uid, message, options) {
    const record = await store.readUser(uid);
    const subscriptions = record && typeof record.pushSubscriptions === 'object' && record.pushSubscriptions !== null
      ? record.pushSubscriptions : {};
    const payload = JSON.stringify({
      ...message(record),
      computer: typeof record?.activeMacDeviceName === 'string' ? record.activeMacDeviceName : '',
    });
    const ids = Object.keys(subscriptions);
    const outcomes = await Promise.all(ids.map((id) => sendOne(uid, id, subscriptions[id], payload, options)));
    return Object.fromEntries(ids.map((id, i) => [id, outcomes[i]]));
  }

  function sendAlert(uid) {
    return sendToOwner(uid, (record) => ({
      type: 'alert',
      title: ALERT_TITLE,
      at: typeof record?.alertPendingSetAt === 'number' ? record.alertPendingSetAt : 0,
    }), { ttl: ALERT_TTL_SECONDS, topic: 'alert' });
  }

  // The guard's last heartbeat was at `since` (ms); the phone words it in its own time zone.
  function sendSilent(uid, since) {
    return sendToOwner(uid, () => ({ type: 'silent', title: SILENT_TITLE, at: since }),
      { ttl: SILENT_TTL_SECONDS, topic: 'silent' });
  }

  // Called with alertPending before and after a write: only a change to true sends.
  async function onAlertPendingChange(uid, before, after) {
    if (after !== true || before === true) return null;
    return sendAlert(uid);
  }

  return { sendAlert, sendSilent, onAlertPendingChange };
}

module.exports = { createAlertPush, ALERT_TITLE, ALERT_TTL_SECONDS, SILENT_TITLE, SILENT_TTL_SECONDS };
