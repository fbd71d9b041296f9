'use strict';
// The deployed `loginUser` function: Firebase Admin for the ID token and the database,
// Google's token endpoint for the code exchange. The logic lives in login_user.js.
const { onRequest } = require('firebase-functions/v2/https');
const { defineSecret, defineString } = require('firebase-functions/params');
const logger = require('firebase-functions/logger');
const admin = require('firebase-admin');
const { createLoginUser, googleCodeExchange } = require('./login_user');

admin.initializeApp();

// The OAuth client the desktop app signs in with. The secret is a Secret Manager secret,
// set with `firebase functions:secrets:set GOOGLE_OAUTH_CLIENT_SECRET`.
const googleClientId = defineString('GOOGLE_OAUTH_CLIENT_ID');
const googleClientSecret = defineSecret('GOOGLE_OAUTH_CLIENT_SECRET');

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
    clientId: () => googleClientId.value(),
    clientSecret: () => googleClientSecret.value(),
  }),
  log: (message) => logger.info(message),
});

exports.loginUser = onRequest({ secrets: [googleClientSecret], cors: false }, async (req, res) => {
  const reply = await loginUser.handle({
    method: req.method,
    headers: req.headers,
    // rawBody keeps what the client sent; the JSON body parser may already have run.
    body: req.rawBody ?? req.body,
  });
  res.status(reply.status).json(reply.body);
});
