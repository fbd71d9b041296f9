'use strict';
// The deployed functions: `loginUser` (Firebase Admin for the ID token and the database,
// Google's token endpoint for the code exchange), `alertPush`, the Web Push to the
// owner's browsers when a record's alertPending turns true, and `guardWatch` (every
// minute) with `guardDisarmed`, which notice a guard that stopped its heartbeat. Their
// logic lives in login_user.js, alert_push.js and guard_watch.js, which the local
// backend runs too.
const { onRequest } = require('firebase-functions/v2/https');
const { onValueWritten } = require('firebase-functions/v2/database');
const { onSchedule } = require('firebase-functions/v2/scheduler');
const { defineSecret, defineString } = require('firebase-functions/params');
const logger = require('firebase-functions/logger');
const admin = require('firebase-admin');
const webPush = require('web-push');
const { createLoginUser, googleCodeExchange } = require('./login_user');
const { createAlertPush } = require('./alert_push');
const { createGuardWatch } = require('./guard_watch');

admin.initializeApp();

// The OAuth clients: the desktop app's (type Desktop app, loopback redirects) and the
// companion's (type Web application, redirected to the companion's own addresses). The
// secrets are Secret Manager secrets: `firebase functions:secrets:set NAME`.
const googleClientId = defineString('GOOGLE_OAUTH_CLIENT_ID');
const googleClientSecret = defineSecret('GOOGLE_OAUTH_CLIENT_SECRET');
const webClientId = defineString('GOOGLE_WEB_CLIENT_ID');
const webClientSecret = defineSecret('GOOGLE_WEB_CLIENT_SECRET');
// The companion's addresses, comma-separated, each exactly as the page sends it
// (https://<project>.web.app/ with the trailing slash).
const companionURLs = defineString('COMPANION_URLS');
// VAPID (RFC 8292): the key pair made once with `npx web-push generate-vapid-keys`; the
// public key also goes into the companion's config.json.
const vapidPublicKey = defineString('WEB_PUSH_PUBLIC_KEY');
const vapidPrivateKey = defineSecret('WEB_PUSH_PRIVATE_KEY');
const vapidSubject = defineString('WEB_PUSH_SUBJECT', { default: 'mailto:owner@example.com' });

const store = {
  async updateUser(uid, update) {
    const result = await admin.database().ref(`users/${uid}`).transaction((current) => update(current));
    if (!result.committed) throw new Error('user record transaction not committed');
    return result.snapshot.val();
  },
};

const loginUser = createLoginUser({
  // checkRevoked: a signed-out or disabled account cannot log a Mac in with an old token.
  verifyIdToken: (token) => admin.auth().verifyIdToken(token, true),
  store,
  exchangeGoogleAuthCode: googleCodeExchange({
    clients: {
      desktop: { clientId: () => googleClientId.value(), clientSecret: () => googleClientSecret.value() },
      web: { clientId: () => webClientId.value(), clientSecret: () => webClientSecret.value() },
    },
  }),
  companionRedirects: () => companionURLs.value().split(',').map((u) => u.trim()).filter(Boolean),
  log: (message) => logger.info(message),
});

exports.loginUser = onRequest({ secrets: [googleClientSecret, webClientSecret], cors: false }, async (req, res) => {
  const reply = await loginUser.handle({
    method: req.method,
    headers: req.headers,
    // rawBody keeps what the client sent; the JSON body parser may already have run.
    body: req.rawBody ?? req.body,
  });
  res.status(reply.status).json(reply.body);
});

// Sends only to the known browser push services (push_services.js); there is no way to
// widen that list here.
const alertPush = createAlertPush({
  webPush,
  vapid: () => ({ subject: vapidSubject.value(), publicKey: vapidPublicKey.value(), privateKey: vapidPrivateKey.value() }),
  store: {
    async readUser(uid) {
      return (await admin.database().ref(`users/${uid}`).get()).val();
    },
    async removeSubscription(uid, id) {
      await admin.database().ref(`users/${uid}/pushSubscriptions/${id}`).remove();
    },
  },
  log: (message) => logger.info(message),
});

exports.alertPush = onValueWritten({ ref: '/users/{uid}/alertPending', secrets: [vapidPrivateKey] }, async (event) => {
  await alertPush.onAlertPendingChange(event.params.uid, event.data.before.val(), event.data.after.val());
});

// The scan reads only the index entries older than three minutes (guards is indexed by
// value in database.rules.json), never users/.
const guardWatch = createGuardWatch({
  now: () => Date.now(),
  push: alertPush,
  store: {
    async staleGuards(cutoff, limit) {
      const snapshot = await admin.database().ref('guards').orderByValue().endAt(cutoff).limitToFirst(limit).get();
      const stale = [];
      snapshot.forEach((child) => {
        stale.push({ uid: child.key, heartbeatAt: child.val() });
      });
      return stale;
    },
    async updateUser(uid, update) {
      const result = await admin.database().ref(`users/${uid}`).transaction((current) => update(current));
      return result.snapshot.val();
    },
    async dropGuard(uid, cutoff) {
      await admin.database().ref(`guards/${uid}`).transaction((at) => (at !== null && at > cutoff ? undefined : null));
    },
    async clearGuard(uid) {
      await admin.database().ref().update({ [`guards/${uid}`]: null, [`users/${uid}/guardSilentSince`]: null });
    },
  },
  log: (message) => logger.info(message),
});

exports.guardWatch = onSchedule({ schedule: 'every 1 minutes', secrets: [vapidPrivateKey] }, async () => {
  await guardWatch.scan();
});

exports.guardDisarmed = onValueWritten({ ref: '/users/{uid}/armed' }, async (event) => {
  await guardWatch.onArmedChange(event.params.uid, event.data.before.val(), event.data.after.val());
});
