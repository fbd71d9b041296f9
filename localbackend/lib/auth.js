'use strict';
// Firebase Authentication as Quivvel meets it: accounts keyed by Google identity, ID
// tokens that expire, refresh tokens, and the two REST operations signInWithIdp and the
// secure-token refresh with Firebase's response members and error shapes.
const crypto = require('node:crypto');
const { sign, verify, randomToken, sha256 } = require('./jwt');

const PROJECT_ID = 'quivvel-local';

class AuthError extends Error {
  // message is Firebase's upper-case code, optionally with " : detail".
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function authErrorBody(status, message) {
  const statusNames = { 400: 'INVALID_ARGUMENT', 401: 'UNAUTHENTICATED', 403: 'PERMISSION_DENIED', 404: 'NOT_FOUND' };
  return {
    error: {
      code: status,
      message,
      errors: [{ message, domain: 'global', reason: 'invalid' }],
      status: statusNames[status] || 'INTERNAL',
    },
  };
}

class Auth {
  // store: Store; now(): milliseconds; idTokenTtlSeconds: lifetime of new ID tokens.
  constructor({ store, now, idTokenTtlSeconds }) {
    this.store = store;
    this.now = now;
    this.idTokenTtlSeconds = idTokenTtlSeconds;
    this.listeners = new Set();  // told when tokens are expired early
    // With test hooks on, every token handed out (ID, refresh, Google ID), kept in memory
    // only, so an end-to-end test can check that none leaked into its logs.
    this.issued = null;
  }

  noteIssued(token) {
    if (this.issued) this.issued.push(token);
    return token;
  }

  accountByEmail(email) {
    const accounts = this.store.state.accounts;
    const key = email.toLowerCase();
    return Object.hasOwn(accounts, key) ? accounts[key] : null;
  }

  accountByUid(uid) {
    return Object.values(this.store.state.accounts).find((a) => a.uid === uid) || null;
  }

  accountBySub(sub) {
    return Object.values(this.store.state.accounts).find((a) => a.googleSub === sub) || null;
  }

  // The account for an e-mail address, created with fresh ids on first use.
  ensureAccount(email) {
    const key = email.toLowerCase();
    const existing = this.accountByEmail(key);
    if (existing) return existing;
    return this.store.mutate((state) => {
      const account = {
        email: key,
        // Firebase uids are 28 characters; Google subject ids are 21 digits.
        uid: randomToken(21).replace(/[-_]/g, 'x'),
        googleSub: `1${Array.from(crypto.randomBytes(20), (b) => b % 10).join('')}`,
        createdAt: this.now(),
      };
      state.accounts[key] = account;
      return account;
    });
  }

  issueIdToken(account, ttlSeconds = this.idTokenTtlSeconds) {
    const serial = this.store.mutate((state) => state.nextTokenSerial++);
    const iat = Math.floor(this.now() / 1000);
    return this.noteIssued(sign({
      iss: `https://securetoken.google.com/${PROJECT_ID}`,
      aud: PROJECT_ID,
      auth_time: iat,
      user_id: account.uid,
      sub: account.uid,
      iat,
      // Milliseconds, so lifetimes below a second work for tests.
      exp_ms: this.now() + ttlSeconds * 1000,
      exp: iat + Math.ceil(ttlSeconds),
      email: account.email,
      email_verified: true,
      serial,
      firebase: { identities: { 'google.com': [account.googleSub], email: [account.email] }, sign_in_provider: 'google.com' },
    }, this.store.state.keys.firebase, 'local-firebase'));
  }

  issueRefreshToken(account) {
    const token = `AMf-v${randomToken(48)}`;
    this.store.mutate((state) => {
      state.refreshTokens[sha256(token)] = { uid: account.uid, createdAt: this.now() };
    });
    return this.noteIssued(token);
  }

  // {uid, email, expiresAt} for a valid ID token; throws AuthError otherwise, with
  // "TOKEN_EXPIRED" for a genuine token past its time.
  verifyIdToken(token) {
    const claims = verify(token, this.store.state.keys.firebase);
    if (!claims || typeof claims.user_id !== 'string' || typeof claims.exp_ms !== 'number') {
      throw new AuthError(400, 'INVALID_ID_TOKEN');
    }
    if (!this.accountByUid(claims.user_id)) throw new AuthError(400, 'USER_NOT_FOUND');
    if (claims.exp_ms <= this.now() || claims.serial < this.store.state.tokensValidFrom) {
      throw new AuthError(400, 'TOKEN_EXPIRED');
    }
    return { uid: claims.user_id, email: claims.email, expiresAt: claims.exp_ms };
  }

  // Every ID token issued so far expires now (a test's "time passes").
  expireIdTokens() {
    this.store.mutate((state) => {
      state.tokensValidFrom = state.nextTokenSerial;
    });
    for (const listener of this.listeners) listener();
  }

  revokeRefreshTokens(uid) {
    this.store.mutate((state) => {
      for (const [hash, entry] of Object.entries(state.refreshTokens)) {
        if (entry.uid === uid) delete state.refreshTokens[hash];
      }
    });
  }

  // Both tokens for an account, in signInWithIdp's member names.
  signInAccount(account, ttlSeconds) {
    return {
      idToken: this.issueIdToken(account, ttlSeconds),
      refreshToken: this.issueRefreshToken(account),
      expiresIn: String(Math.ceil(ttlSeconds ?? this.idTokenTtlSeconds)),
      localId: account.uid,
      email: account.email,
    };
  }

  // accounts:signInWithIdp. verifyGoogleIdToken(token) -> {sub, email} or throws.
  signInWithIdp(body, verifyGoogleIdToken) {
    if (!body || typeof body !== 'object') throw new AuthError(400, 'INVALID_REQUEST');
    if (typeof body.requestUri !== 'string' || body.requestUri === '') throw new AuthError(400, 'MISSING_REQUEST_URI');
    if (typeof body.postBody !== 'string' || body.postBody === '') throw new AuthError(400, 'MISSING_OR_INVALID_NONCE');
    const params = new URLSearchParams(body.postBody);
    const provider = params.get('providerId');
    if (provider !== 'google.com') throw new AuthError(400, `INVALID_PROVIDER_ID : Provider Id is not supported.`);
    const idToken = params.get('id_token');
    if (!idToken) throw new AuthError(400, 'INVALID_IDP_RESPONSE : No id_token in the post body.');
    let google;
    try {
      google = verifyGoogleIdToken(idToken);
    } catch (err) {
      throw new AuthError(400, `INVALID_IDP_RESPONSE : ${err.message}`);
    }
    let account = this.accountBySub(google.sub);
    const isNewUser = !account;
    if (!account) account = this.ensureAccount(google.email);
    const tokens = this.signInAccount(account);
    const reply = {
      kind: 'identitytoolkit#VerifyAssertionResponse',
      federatedId: `https://accounts.google.com/${account.googleSub}`,
      providerId: 'google.com',
      localId: account.uid,
      email: account.email,
      emailVerified: true,
      idToken: tokens.idToken,
      refreshToken: tokens.refreshToken,
      expiresIn: tokens.expiresIn,
      rawUserInfo: JSON.stringify({ sub: account.googleSub, email: account.email, email_verified: true }),
      isNewUser,
    };
    if (body.returnIdpCredential === true) reply.oauthIdToken = idToken;
    return reply;
  }

  // The secure-token refresh: form or JSON members grant_type and refresh_token.
  refresh(params) {
    const grantType = params.grant_type;
    if (!grantType) throw new AuthError(400, 'MISSING_GRANT_TYPE');
    if (grantType !== 'refresh_token') throw new AuthError(400, 'INVALID_GRANT_TYPE');
    const refreshToken = params.refresh_token;
    if (!refreshToken) throw new AuthError(400, 'MISSING_REFRESH_TOKEN');
    const entry = this.store.state.refreshTokens[sha256(String(refreshToken))];
    if (!entry) throw new AuthError(400, 'INVALID_REFRESH_TOKEN');
    const account = this.accountByUid(entry.uid);
    if (!account) throw new AuthError(400, 'USER_NOT_FOUND');
    const idToken = this.issueIdToken(account);
    return {
      access_token: idToken,
      expires_in: String(Math.ceil(this.idTokenTtlSeconds)),
      token_type: 'Bearer',
      refresh_token: refreshToken,
      id_token: idToken,
      user_id: account.uid,
      project_id: PROJECT_ID,
    };
  }
}

module.exports = { Auth, AuthError, authErrorBody };
