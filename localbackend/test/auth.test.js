'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBackend, request, signIn, pkce, authorizeQuery, API_KEY, REDIRECT_URI } = require('./helpers');

// The consent page as a browser without JavaScript sees it: GET, then POST the form.
async function consent(backend, query, form) {
  const page = await request(backend, 'GET', `/o/oauth2/v2/auth?${query}`);
  const id = /name="request_id" value="([^"]+)"/.exec(page.text);
  if (!id) return { page };
  const answer = await request(backend, 'POST', '/o/oauth2/v2/auth', { form: { request_id: id[1], ...form } });
  const location = answer.headers.get('location');
  return { page, answer, redirect: location ? new URL(location) : null };
}

const exchange = (backend, code, codeVerifier, redirectURI = REDIRECT_URI) => request(backend, 'POST', '/loginUser', {
  body: { operation: 'exchangeGoogleAuthCode', code, codeVerifier, redirectURI },
});

const signInWithIdp = (backend, googleIdToken, key = API_KEY) => request(backend, 'POST', `/identitytoolkit/v1/accounts:signInWithIdp?key=${key}`, {
  body: { postBody: `id_token=${googleIdToken}&providerId=google.com`, requestUri: REDIRECT_URI, returnIdpCredential: true, returnSecureToken: true },
});

describe('Google consent and code exchange', () => {
  let backend;
  before(async () => {
    backend = await startBackend();
  });
  after(() => backend.close());

  it('signs in end to end: Allow redirects with code and state, the code buys a Google ID token, and that a Firebase session', async () => {
    const { verifier, challenge } = pkce();
    const { page, answer, redirect } = await consent(backend, authorizeQuery({ code_challenge: challenge }),
      { email: 'Owner@Example.com', action: 'allow' });
    assert.equal(page.status, 200);
    assert.equal(answer.status, 302);
    assert.equal(redirect.origin, REDIRECT_URI);
    assert.equal(redirect.searchParams.get('state'), 'state-123');
    const code = redirect.searchParams.get('code');
    assert.ok(code);

    const exchanged = await exchange(backend, code, verifier);
    assert.equal(exchanged.status, 200);
    const session = await signInWithIdp(backend, exchanged.json.idToken);
    assert.equal(session.status, 200);
    assert.equal(session.json.email, 'owner@example.com');
    assert.equal(session.json.expiresIn, '3600');
    for (const member of ['idToken', 'refreshToken', 'localId']) assert.equal(typeof session.json[member], 'string', member);

    const login = await request(backend, 'POST', '/loginUser', {
      body: { deviceId: 'mac-1', deviceName: 'Desk' }, headers: { Authorization: `Bearer ${session.json.idToken}` },
    });
    assert.equal(login.status, 200);
    assert.equal(login.json.uid, session.json.localId);
    assert.equal(login.json.email, 'owner@example.com');

    const replay = await exchange(backend, code, verifier);
    assert.equal(replay.status, 400, 'a code works once');
    assert.match(replay.json.error.message, /invalid_grant/);
  });

  it('the same e-mail signs in to the same account and the page lists it next time', async () => {
    const first = await signIn(backend, 'same@example.com');
    const { verifier, challenge } = pkce();
    const { page, redirect } = await consent(backend, authorizeQuery({ code_challenge: challenge }),
      { new_email: 'same@example.com', action: 'allow' });
    assert.match(page.text, /value="same@example.com"/);
    const google = await exchange(backend, redirect.searchParams.get('code'), verifier);
    assert.equal((await signInWithIdp(backend, google.json.idToken)).json.localId, first.uid);
  });

  it('Deny redirects with error=access_denied and the state', async () => {
    const { redirect } = await consent(backend, authorizeQuery({ code_challenge: pkce().challenge }), { action: 'deny' });
    assert.equal(redirect.searchParams.get('error'), 'access_denied');
    assert.equal(redirect.searchParams.get('state'), 'state-123');
    assert.equal(redirect.searchParams.get('code'), null);
  });

  it('shows an error page, never a redirect, for an unknown client or a redirect URI off loopback', async () => {
    const challenge = pkce().challenge;
    const cases = [
      ['unknown client', { client_id: 'someone-else' }, 401, /invalid_client/],
      ['remote redirect', { redirect_uri: 'http://attacker.example:9004' }, 400, /redirect_uri_mismatch/],
      ['https redirect', { redirect_uri: 'https://localhost:9004' }, 400, /redirect_uri_mismatch/],
      ['no redirect', { redirect_uri: null }, 400, /redirect_uri_mismatch/],
    ];
    for (const [name, overrides, status, text] of cases) {
      const reply = await request(backend, 'GET', `/o/oauth2/v2/auth?${authorizeQuery({ code_challenge: challenge, ...overrides })}`);
      assert.equal(reply.status, status, name);
      assert.equal(reply.headers.get('location'), null, name);
      assert.match(reply.text, text, name);
    }
  });

  it('redirects with invalid_request for a missing state or a challenge that is not S256', async () => {
    const challenge = pkce().challenge;
    const cases = [
      ['no state', { state: null, code_challenge: challenge }, 'invalid_request'],
      ['plain method', { code_challenge: challenge, code_challenge_method: 'plain' }, 'invalid_request'],
      ['short challenge', { code_challenge: 'abc' }, 'invalid_request'],
      ['no challenge', {}, 'invalid_request'],
      ['token flow', { code_challenge: challenge, response_type: 'token' }, 'unsupported_response_type'],
    ];
    for (const [name, overrides, error] of cases) {
      const reply = await request(backend, 'GET', `/o/oauth2/v2/auth?${authorizeQuery(overrides)}`);
      assert.equal(reply.status, 302, name);
      assert.equal(new URL(reply.headers.get('location')).searchParams.get('error'), error, name);
    }
  });

  it('refuses the exchange for a wrong verifier or redirect URI, and burns the code', async () => {
    for (const [name, wrong] of [['verifier', { verifier: pkce().verifier }], ['redirect URI', { redirectURI: 'http://localhost:9005' }]]) {
      const { verifier, challenge } = pkce();
      const { redirect } = await consent(backend, authorizeQuery({ code_challenge: challenge }), { email: 'a@example.com', action: 'allow' });
      const code = redirect.searchParams.get('code');
      const refused = await exchange(backend, code, wrong.verifier || verifier, wrong.redirectURI);
      assert.equal(refused.status, 400, name);
      assert.equal((await exchange(backend, code, verifier)).status, 400, `${name}: the code is spent`);
    }
  });

  it('asks again for a bad e-mail and refuses an unknown consent request', async () => {
    const { answer } = await consent(backend, authorizeQuery({ code_challenge: pkce().challenge }), { new_email: 'not-an-address', action: 'allow' });
    assert.equal(answer.status, 400);
    assert.match(answer.text, /valid e-mail/);
    const stale = await request(backend, 'POST', '/o/oauth2/v2/auth', { form: { request_id: 'nope', email: 'a@example.com', action: 'allow' } });
    assert.equal(stale.status, 400);
  });
});

describe('Firebase Authentication', () => {
  let backend;
  before(async () => {
    backend = await startBackend();
  });
  after(() => backend.close());

  const refresh = (form, key = API_KEY) => request(backend, 'POST', `/securetoken/v1/token?key=${key}`, { form });

  it('refreshes with snake_case members and a new, working ID token', async () => {
    const owner = await signIn(backend, 'owner@example.com');
    const reply = await refresh({ grant_type: 'refresh_token', refresh_token: owner.refreshToken });
    assert.equal(reply.status, 200);
    assert.equal(reply.json.user_id, owner.uid);
    assert.equal(reply.json.refresh_token, owner.refreshToken);
    assert.equal(reply.json.expires_in, '3600');
    assert.equal(reply.json.token_type, 'Bearer');
    assert.notEqual(reply.json.id_token, owner.idToken);
    await request(backend, 'POST', '/__test/expire-id-tokens');
    const fresh = await refresh({ grant_type: 'refresh_token', refresh_token: owner.refreshToken });
    const read = await request(backend, 'GET', `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(fresh.json.id_token)}`);
    assert.equal(read.status, 200, 'a refreshed token outlives the expired ones');
  });

  it('answers failures in Firebase\'s error shape', async () => {
    const owner = await signIn(backend, 'revoked@example.com');
    await request(backend, 'POST', '/__test/revoke-refresh-tokens', { body: { uid: owner.uid } });
    const cases = [
      ['unknown refresh token', refresh({ grant_type: 'refresh_token', refresh_token: 'AMf-nope' }), 'INVALID_REFRESH_TOKEN'],
      ['revoked refresh token', refresh({ grant_type: 'refresh_token', refresh_token: owner.refreshToken }), 'INVALID_REFRESH_TOKEN'],
      ['no refresh token', refresh({ grant_type: 'refresh_token' }), 'MISSING_REFRESH_TOKEN'],
      ['wrong grant', refresh({ grant_type: 'password', refresh_token: 'x' }), 'INVALID_GRANT_TYPE'],
      ['wrong API key', refresh({ grant_type: 'refresh_token', refresh_token: 'x' }, 'AIzaWrong'), 'API key not valid. Please pass a valid API key.'],
      ['forged Google token', signInWithIdp(backend, 'eyJ.forged.token'), /^INVALID_IDP_RESPONSE : /],
      ['signInWithIdp with a wrong key', signInWithIdp(backend, 'x', 'AIzaWrong'), /API key not valid/],
    ];
    for (const [name, pending, message] of cases) {
      const reply = await pending;
      assert.equal(reply.status, 400, name);
      assert.equal(reply.json.error.code, 400, name);
      if (message instanceof RegExp) assert.match(reply.json.error.message, message, name);
      else assert.equal(reply.json.error.message, message, name);
      assert.ok(Array.isArray(reply.json.error.errors), name);
    }
  });

  it('accepts only the Google ID tokens it issued for its own client', async () => {
    const other = await startBackend({ clientId: 'another-client.apps.googleusercontent.com' });
    try {
      const foreign = (await request(other, 'POST', '/__test/google-id-token', { body: { email: 'x@example.com' } })).json.idToken;
      assert.equal((await signInWithIdp(backend, foreign)).status, 400);
      const own = (await request(backend, 'POST', '/__test/google-id-token', { body: { email: 'x@example.com' } })).json.idToken;
      assert.equal((await signInWithIdp(backend, own)).status, 200);
    } finally {
      await other.close();
    }
  });
});
