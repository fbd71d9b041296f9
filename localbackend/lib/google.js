'use strict';
// A Google-style OAuth 2.0 authorization server for desktop clients: the consent page,
// authorization codes bound to PKCE, and the code exchange that loginUser calls. The
// Google ID tokens it issues are what signInWithIdp accepts.
const crypto = require('node:crypto');
const { sign, verify, randomToken } = require('./jwt');
const { ExchangeRefusedError, isLoopbackRedirect } = require('../../firebase/functions/login_user');
const { escapeHTML } = require('./http_util');

const CONSENT_TTL_MS = 10 * 60 * 1000;
const CODE_TTL_MS = 5 * 60 * 1000;
const GOOGLE_ID_TOKEN_TTL_S = 3600;
const CHALLENGE_PATTERN = /^[A-Za-z0-9_-]{43}$/;
// Consent requests and codes waiting for their next step, at most this many of each:
// the oldest go first, so a flood of requests holds a bounded amount of memory.
const MAX_PENDING = 100;
const EMAIL_PATTERN = /^[^\s@<>"]{1,64}@[A-Za-z0-9.-]{1,189}\.[A-Za-z]{2,}$/;

class ConsentError extends Error {
  constructor(status, code, description) {
    super(description);
    this.status = status;
    this.code = code;
  }
}

function remember(map, key, value) {
  map.set(key, value);
  while (map.size > MAX_PENDING) map.delete(map.keys().next().value);
}

class Google {
  // clientId: the one OAuth client accepted; auth: Auth (for the account list).
  constructor({ store, auth, clientId, now }) {
    this.store = store;
    this.auth = auth;
    this.clientId = clientId;
    this.now = now;
    this.requests = new Map();  // consent request id -> authorization request
    this.codes = new Map();     // authorization code -> grant
  }

  prune() {
    const now = this.now();
    for (const [id, r] of this.requests) if (r.expiresAt <= now) this.requests.delete(id);
    for (const [code, g] of this.codes) if (g.expiresAt <= now) this.codes.delete(code);
  }

  // Checks an authorization request. Errors that cannot go back to the client (unknown
  // client, redirect URI not allowed) are ConsentError pages; the others redirect.
  // Returns {request} or {redirect}.
  authorize(query) {
    this.prune();
    const clientId = query.get('client_id');
    if (!clientId || clientId !== this.clientId) {
      throw new ConsentError(401, 'invalid_client', 'The OAuth client was not found.');
    }
    const redirectUri = query.get('redirect_uri');
    if (!redirectUri || !isLoopbackRedirect(redirectUri)) {
      throw new ConsentError(400, 'redirect_uri_mismatch',
        'The redirect URI must be an http loopback address (http://localhost:PORT or http://127.0.0.1:PORT).');
    }
    const state = query.get('state') || '';
    const fail = (code, description) => ({ redirect: this.redirectWith(redirectUri, { error: code, error_description: description, state }) });
    if (query.get('response_type') !== 'code') return fail('unsupported_response_type', 'response_type must be code');
    if (!state) return fail('invalid_request', 'Missing required parameter: state');
    if (query.get('code_challenge_method') !== 'S256') return fail('invalid_request', 'code_challenge_method must be S256');
    const challenge = query.get('code_challenge') || '';
    if (!CHALLENGE_PATTERN.test(challenge)) return fail('invalid_request', 'Invalid code_challenge');
    const request = {
      id: randomToken(24),
      clientId,
      redirectUri,
      state,
      challenge,
      scope: query.get('scope') || 'openid email',
      expiresAt: this.now() + CONSENT_TTL_MS,
    };
    remember(this.requests, request.id, request);
    return { request };
  }

  // The user's answer on the consent page: {redirect} or a ConsentError, or
  // {request, problem} to show the page again.
  decide(form) {
    this.prune();
    const request = this.requests.get(form.get('request_id') || '');
    if (!request) throw new ConsentError(400, 'invalid_request', 'This sign-in request has expired. Start again from the app.');
    if (form.get('action') === 'deny') {
      this.requests.delete(request.id);
      return { redirect: this.redirectWith(request.redirectUri, { error: 'access_denied', state: request.state }) };
    }
    if (form.get('action') !== 'allow') return { request, problem: 'Choose Allow or Deny.' };
    const email = ((form.get('new_email') || '').trim() || (form.get('email') || '').trim()).toLowerCase();
    if (!EMAIL_PATTERN.test(email)) return { request, problem: 'Enter a valid e-mail address.' };
    this.requests.delete(request.id);
    const code = `4/${randomToken(32)}`;
    remember(this.codes, code, {
      clientId: request.clientId,
      redirectUri: request.redirectUri,
      challenge: request.challenge,
      email,
      expiresAt: this.now() + CODE_TTL_MS,
    });
    return { redirect: this.redirectWith(request.redirectUri, { code, state: request.state, scope: request.scope }) };
  }

  redirectWith(redirectUri, params) {
    const url = new URL(redirectUri);
    for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
    return url.toString();
  }

  // The token endpoint's authorization_code grant, as loginUser uses it. A code works
  // once, whether or not the exchange succeeds.
  exchange({ code, codeVerifier, redirectURI }) {
    this.prune();
    const grant = this.codes.get(code);
    this.codes.delete(code);
    if (!grant) throw new ExchangeRefusedError('invalid_grant: unknown, used or expired code');
    if (grant.redirectUri !== redirectURI) throw new ExchangeRefusedError('redirect_uri_mismatch');
    const challenge = crypto.createHash('sha256').update(codeVerifier).digest('base64url');
    if (challenge !== grant.challenge) throw new ExchangeRefusedError('invalid_grant: code verifier does not match the challenge');
    const account = this.auth.ensureAccount(grant.email);
    return this.issueIdToken(account);
  }

  issueIdToken(account) {
    const iat = Math.floor(this.now() / 1000);
    return this.auth.noteIssued(sign({
      iss: 'https://accounts.google.com',
      azp: this.clientId,
      aud: this.clientId,
      sub: account.googleSub,
      email: account.email,
      email_verified: true,
      iat,
      exp: iat + GOOGLE_ID_TOKEN_TTL_S,
    }, this.store.state.keys.google, 'local-google'));
  }

  // {sub, email} of a Google ID token for our client; throws with the reason.
  verifyIdToken(token) {
    const claims = verify(token, this.store.state.keys.google);
    if (!claims) throw new Error('Invalid Google id_token.');
    if (claims.aud !== this.clientId) throw new Error('Google id_token is for another client.');
    if (claims.exp * 1000 <= this.now()) throw new Error('Google id_token has expired.');
    return { sub: claims.sub, email: claims.email };
  }

  consentPage(request, problem = '') {
    const accounts = Object.values(this.store.state.accounts).map((a) => a.email).sort();
    const accountList = accounts.map((email, i) => `
        <label class="account"><input type="radio" name="email" value="${escapeHTML(email)}"${i === 0 ? ' checked' : ''}>
          <span class="avatar">${escapeHTML(email[0].toUpperCase())}</span><span>${escapeHTML(email)}</span></label>`).join('');
    const redirect = new URL(request.redirectUri);
    return `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Sign in - Google Accounts</title>
<style>
  body { margin: 0; padding: 0 16px; font: 15px/1.4 system-ui, sans-serif; background: #f1f3f4; color: #202124; }
  .service { font-size: 14px; color: #5f6368; margin: 0 0 18px; }
  main { max-width: 420px; margin: 40px auto; background: #fff; border-radius: 12px; padding: 32px 28px;
         box-shadow: 0 1px 3px rgba(0,0,0,.15); }
  h1 { font-size: 22px; font-weight: 500; margin: 0 0 4px; }
  p { color: #5f6368; margin: 0 0 20px; }
  .account { display: flex; align-items: center; gap: 12px; padding: 10px 8px; border-bottom: 1px solid #e8eaed; cursor: pointer; }
  .avatar { width: 28px; height: 28px; border-radius: 50%; background: #1a73e8; color: #fff;
            display: grid; place-items: center; font-weight: 600; }
  input[type=email] { width: 100%; box-sizing: border-box; padding: 10px; margin-top: 12px; border: 1px solid #dadce0; border-radius: 6px; font: inherit; }
  .problem { color: #d93025; }
  .buttons { display: flex; justify-content: flex-end; gap: 12px; margin-top: 24px; }
  button { font: inherit; padding: 9px 22px; border-radius: 6px; border: 1px solid #dadce0; background: #fff; color: #1a73e8; cursor: pointer; }
  button[value=allow] { background: #1a73e8; color: #fff; border-color: #1a73e8; }
</style></head>
<body><main>
  <p class="service">Sign in with Google</p>
  <h1>Choose an account</h1>
  <p>to continue to the app on ${escapeHTML(redirect.host)}</p>
  ${problem ? `<p class="problem" role="alert">${escapeHTML(problem)}</p>` : ''}
  <form method="post" action="/o/oauth2/v2/auth" id="consent">
    <input type="hidden" name="request_id" value="${escapeHTML(request.id)}">${accountList}
    <input type="email" name="new_email" placeholder="${accounts.length ? 'Or use another account' : 'E-mail address'}" autocomplete="email">
    <div class="buttons">
      <button type="submit" name="action" value="deny">Deny</button>
      <button type="submit" name="action" value="allow">Allow</button>
    </div>
  </form>
</main></body></html>
`;
  }

  errorPage(err) {
    return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Error ${err.status}: ${escapeHTML(err.code)}</title></head>
<body style="font: 15px system-ui, sans-serif; margin: 40px">
<h1>Error ${err.status}: ${escapeHTML(err.code)}</h1><p>${escapeHTML(err.message)}</p></body></html>
`;
  }
}

module.exports = { Google, ConsentError, MAX_PENDING };
