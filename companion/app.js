'use strict';
// The companion page: plays the owner's phone. It signs in through the same Google
// consent, code exchange and Firebase calls as the desktop app, follows the user record
// on the event stream and writes the members a phone may write.
(() => {
  const $ = (id) => document.getElementById(id);
  const SESSION_KEY = 'quivvel.session';
  const PENDING_KEY = 'quivvel.pendingSignIn';
  const REDIRECT_URI = `${location.origin}/companion`;

  let config = null;
  let session = null;   // {idToken, refreshToken, uid, email}
  let record = {};
  let events = null;
  let reconnectDelay = 1000;

  const b64url = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes)))
    .replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const random = (n) => b64url(crypto.getRandomValues(new Uint8Array(n)));

  function say(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
  }

  function saveSession(value) {
    session = value;
    if (value) sessionStorage.setItem(SESSION_KEY, JSON.stringify(value));
    else sessionStorage.removeItem(SESSION_KEY);
  }

  async function postJSON(url, body) {
    const response = await fetch(url, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    const reply = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error((reply.error && (reply.error.message || reply.error)) || `status ${response.status}`);
    return reply;
  }

  async function startSignIn() {
    const verifier = random(32);
    const challenge = b64url(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)));
    const state = random(16);
    sessionStorage.setItem(PENDING_KEY, JSON.stringify({ verifier, state }));
    const query = new URLSearchParams({
      client_id: config.clientId,
      code_challenge: challenge,
      code_challenge_method: 'S256',
      redirect_uri: REDIRECT_URI,
      response_type: 'code',
      scope: 'openid email profile',
      state,
    });
    location.assign(`/o/oauth2/v2/auth?${query}`);
  }

  // Back from the consent page with ?code&state or ?error&state.
  async function finishSignIn(params) {
    history.replaceState(null, '', '/companion');
    const pending = JSON.parse(sessionStorage.getItem(PENDING_KEY) || 'null');
    sessionStorage.removeItem(PENDING_KEY);
    if (!pending || params.get('state') !== pending.state) throw new Error('This sign-in did not start here. Try again.');
    if (params.get('error')) throw new Error(params.get('error') === 'access_denied' ? 'Sign-in was cancelled.' : 'Sign-in failed.');
    const google = await postJSON('/loginUser', {
      operation: 'exchangeGoogleAuthCode', code: params.get('code') || '', codeVerifier: pending.verifier, redirectURI: REDIRECT_URI,
    });
    const firebase = await postJSON(`/identitytoolkit/v1/accounts:signInWithIdp?key=${encodeURIComponent(config.apiKey)}`, {
      postBody: `id_token=${google.idToken}&providerId=google.com`, requestUri: REDIRECT_URI, returnIdpCredential: true, returnSecureToken: true,
    });
    saveSession({ idToken: firebase.idToken, refreshToken: firebase.refreshToken, uid: firebase.localId, email: firebase.email });
  }

  // A new ID token; a refused refresh ends the session.
  async function refreshToken() {
    const response = await fetch(`/securetoken/v1/token?key=${encodeURIComponent(config.apiKey)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: session.refreshToken }),
    });
    if (response.status >= 400 && response.status < 500) {
      signOut('Your session ended. Sign in again.');
      return false;
    }
    if (!response.ok) return false;
    const reply = await response.json();
    saveSession({ ...session, idToken: reply.id_token, refreshToken: reply.refresh_token || session.refreshToken });
    return true;
  }

  const recordURL = (member = '') => `/rtdb/users/${encodeURIComponent(session.uid)}${member}.json?auth=${encodeURIComponent(session.idToken)}`;

  async function write(patch) {
    for (let attempt = 0; attempt < 2; attempt++) {
      const response = await fetch(recordURL(), {
        method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(patch),
      });
      if (response.ok) {
        say('');
        return true;
      }
      if (response.status !== 401 || attempt > 0 || !(await refreshToken())) break;
    }
    if (session) say('Could not save. Check the connection and try again.');
    return false;
  }

  function setLive(live, text) {
    $('live-dot').classList.toggle('live', live);
    $('live-text').textContent = text;
  }

  function connect() {
    if (events) events.close();
    const source = new EventSource(recordURL());
    events = source;
    const apply = (kind) => (e) => {
      const { path, data } = JSON.parse(e.data);
      if (path === '/') {
        if (kind === 'put') record = data && typeof data === 'object' ? data : {};
        else Object.assign(record, data);
      } else {
        const member = path.slice(1).split('/')[0];
        if (kind === 'put' && !path.slice(1).includes('/')) record[member] = data;
      }
      for (const key of Object.keys(record)) if (record[key] === null) delete record[key];
      render();
    };
    source.addEventListener('put', apply('put'));
    source.addEventListener('patch', apply('patch'));
    source.addEventListener('open', () => {
      reconnectDelay = 1000;
      setLive(true, 'Live');
    });
    const renew = async () => {
      source.close();
      setLive(false, 'Reconnecting…');
      if (session && (await refreshToken())) connect();
    };
    source.addEventListener('auth_revoked', renew);
    source.addEventListener('cancel', renew);
    source.addEventListener('error', () => {
      if (source !== events) return;
      setLive(false, 'Reconnecting…');
      // A refused stream (an expired token, say) is not retried by the browser itself.
      if (source.readyState === EventSource.CLOSED) {
        setTimeout(renew, reconnectDelay);
        reconnectDelay = Math.min(reconnectDelay * 2, 30000);
      }
    });
  }

  function render() {
    const signedIn = Boolean(session);
    $('signed-in').hidden = !signedIn;
    $('signed-out').hidden = signedIn;
    $('sign-out').hidden = !signedIn;
    if (!signedIn) return;
    $('account').textContent = session.email;
    const armed = record.armed === true;
    $('status-label').textContent = armed ? 'Armed' : 'Disarmed';
    $('ring').classList.toggle('armed', armed);
    $('glyph').textContent = armed ? '●' : '○';
    $('mac-name').textContent = record.activeMacDeviceName || record.activeMacDeviceId || 'No Mac signed in yet';
    $('arm').textContent = armed ? 'Disarm' : 'Arm';
    $('arm').className = `primary big ${armed ? 'disarm' : 'arm'}`;
    const alert = record.alertPending === true;
    $('alert').hidden = !alert;
    const setAt = typeof record.alertPendingSetAt === 'number' && record.alertPendingSetAt > 0
      ? new Date(record.alertPendingSetAt) : null;
    $('alert-time').textContent = setAt ? `at ${setAt.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })}` : '';
    const sensitivity = ['low', 'high'].includes(record.sensitivity) ? record.sensitivity : 'medium';
    for (const button of $('sensitivity').querySelectorAll('button')) {
      button.setAttribute('aria-checked', String(button.dataset.value === sensitivity));
    }
    const delay = [0, 5, 10, 20, 30, 60].includes(record.notificationDelaySeconds) ? record.notificationDelaySeconds : 5;
    $('delay').value = String(delay);
    const sounds = ['criticalAlarm', 'digitalBuzzer', 'hallAlert', 'bell', 'silent'];
    $('sound').value = sounds.includes(record.notificationSound) ? record.notificationSound : 'criticalAlarm';
    $('auto-arm').checked = record.autoArmOnLock === true;
  }

  function signOut(message = '') {
    if (events) events.close();
    events = null;
    record = {};
    saveSession(null);
    render();
    say(message);
  }

  async function busy(button, action) {
    button.disabled = true;
    try {
      await action();
    } finally {
      button.disabled = false;
    }
  }

  function wire() {
    $('sign-in').addEventListener('click', () => startSignIn().catch((err) => say(err.message)));
    $('sign-out').addEventListener('click', () => signOut());
    $('arm').addEventListener('click', (e) => busy(e.currentTarget, () => (record.armed === true
      ? write({ armed: false, alertPending: false, alertPendingSetAt: 0 })
      : write({ armed: true }))));
    $('clear-alert').addEventListener('click', (e) => busy(e.currentTarget, () => write({ alertPending: false, alertPendingSetAt: 0 })));
    for (const button of $('sensitivity').querySelectorAll('button')) {
      button.addEventListener('click', () => write({ sensitivity: button.dataset.value }));
    }
    $('delay').addEventListener('change', (e) => write({ notificationDelaySeconds: Number(e.target.value) }));
    $('sound').addEventListener('change', (e) => write({ notificationSound: e.target.value }));
    $('auto-arm').addEventListener('change', (e) => write({ autoArmOnLock: e.target.checked }));
  }

  async function start() {
    wire();
    config = await (await fetch('/companion/config.json')).json();
    const params = new URLSearchParams(location.search);
    session = JSON.parse(sessionStorage.getItem(SESSION_KEY) || 'null');
    if (params.has('code') || params.has('error')) {
      try {
        await finishSignIn(params);
      } catch (err) {
        say(err.message);
      }
    }
    render();
    if (session) connect();
    document.body.dataset.ready = 'true';
  }

  start().catch((err) => say(`Could not start: ${err.message}`));
})();
