'use strict';
// The alert push of the deployed function, run by this backend after its own writes:
// the same module, its VAPID keys made once and kept in the data file.
const https = require('node:https');
const webPush = require('web-push');
const { createAlertPush } = require('../../firebase/functions/alert_push');
const { isKnownPushService, parseEndpoint } = require('../../firebase/functions/push_services');
const { getAt } = require('./tree');

const VAPID_SUBJECT = 'mailto:owner@quivvel.invalid';

// An https endpoint on this machine: the test push service's.
function isLoopbackHttps(endpoint) {
  const url = parseEndpoint(endpoint);
  return Boolean(url) && url.protocol === 'https:' && !url.username && !url.password &&
    ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
}

/**
 * store, rtdb: this backend's. loopbackPushCA: null, or the PEM of the certificate
 * authority of a test push service on loopback; only then do pushes go to loopback https
 * endpoints (whose certificate that authority must sign), besides the known push services.
 */
function createLocalPush({ store, rtdb, log, loopbackPushCA = null }) {
  function vapidKeys() {
    if (!store.state.keys.vapid) {
      const keys = webPush.generateVAPIDKeys();
      store.mutate((state) => {
        state.keys.vapid = { publicKey: keys.publicKey, privateKey: keys.privateKey };
      });
    }
    return store.state.keys.vapid;
  }

  const loopbackAgent = loopbackPushCA ? new https.Agent({ ca: loopbackPushCA }) : null;
  const alertPush = createAlertPush({
    webPush,
    vapid: () => ({ subject: VAPID_SUBJECT, ...vapidKeys() }),
    store: {
      async readUser(uid) {
        return getAt(store.state.db, ['users', uid]);
      },
      async removeSubscription(uid, id) {
        const segments = ['users', uid, 'pushSubscriptions', id];
        rtdb.write({ uid: null }, true, segments, 'put', [{ segments, value: null }], null);
      },
    },
    allowEndpoint: (endpoint) => isKnownPushService(endpoint) || (loopbackAgent !== null && isLoopbackHttps(endpoint)),
    requestOptions: (endpoint) => (loopbackAgent !== null && isLoopbackHttps(endpoint) ? { agent: loopbackAgent } : {}),
    log,
  });

  // Pushes still being sent, so tests and shutdown can wait for them.
  const inFlight = new Set();

  function track(sending, what) {
    const tracked = sending.catch((err) => log(`${what} failed: ${err && err.message}`));
    inFlight.add(tracked);
    tracked.finally(() => inFlight.delete(tracked));
    return tracked;
  }

  // After every database write: each record whose alertPending turned true.
  function onWrite(before, after) {
    const users = getAt(after, ['users']);
    if (!users || typeof users !== 'object') return;
    for (const uid of Object.keys(users)) {
      const was = getAt(before, ['users', uid, 'alertPending']);
      const now = getAt(after, ['users', uid, 'alertPending']);
      if (now !== true || was === true) continue;
      track(alertPush.onAlertPendingChange(uid, was, now), `alert push for ${uid}`);
    }
  }

  return {
    onWrite,
    sendSilent: (uid, since) => track(alertPush.sendSilent(uid, since), `silent push for ${uid}`),
    publicKey: () => vapidKeys().publicKey,
    idle: () => Promise.all([...inFlight]),
  };
}

module.exports = { createLocalPush, isLoopbackHttps, VAPID_SUBJECT };
