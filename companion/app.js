'use strict';
// The companion page: the owner's phone. It signs in with Google (authorization code with
// PKCE, exchanged by loginUser, then signInWithIdp, as the desktop does), follows the user
// record over the database's event stream, writes the members a phone may write, and
// subscribes to an alert push. Every backend address comes from config.json.
(() => {
  const $ = (id) => document.getElementById(id);
  const S = self.QuivvelSession;
  const PENDING_KEY = 'quivvel.pendingSignIn';
  // The companion's own address, where Google sends the owner back.
  const APP_URL = new URL('./', location.href).href;
  const SENSITIVITY_LABELS = { low: 'Low', medium: 'Medium', high: 'High' };
  const SOUND_LABELS = {
    criticalAlarm: 'Critical alarm', digitalBuzzer: 'Digital buzzer', hallAlert: 'Hall alert', bell: 'Bell', silent: 'Silent',
  };
  const RETRY_FIRST_MS = 1000;
  const RETRY_MAX_MS = 30000;
  // keep-alive comes every 30 s; a stream silent for longer is dead.
  const STALL_MS = 75000;
  const SUBSCRIBE_TIMEOUT_MS = 20000;
  const MAX_PUSH_SUBSCRIPTIONS = 5;

  let config = null;
  let values = null;
  let session = null;
  let record = {};
  let events = null;
  let retryDelay = RETRY_FIRST_MS;
  let retryTimer = null;
  let stallTimer = null;
  let refreshTimer = null;
  let refreshBeforeConnect = false;
  let ownSubscriptionId = null;
  let audio = null;
  let alarmTimer = null;

  const b64url = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes)))
    .replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const fromB64url = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
  const random = (n) => b64url(crypto.getRandomValues(new Uint8Array(n)));
  const sha256 = async (text) => b64url(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));

  function say(text) {
    $('message').textContent = text;
    $('message').hidden = !text;
  }

  async function postJSON(url, body) {
    const response = await fetch(url, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    const reply = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error((reply.error && (reply.error.message || reply.error)) || `status ${response.status}`);
    return reply;
  }

  // --- Signing in ---------------------------------------------------------------------

  async function startSignIn() {
    const verifier = random(32);
    const state = random(16);
    sessionStorage.setItem(PENDING_KEY, JSON.stringify({ verifier, state }));
    const query = new URLSearchParams({
      client_id: config.googleClientId,
      code_challenge: await sha256(verifier),
      code_challenge_method: 'S256',
      redirect_uri: APP_URL,
      response_type: 'code',
      scope: 'openid email profile',
      state,
    });
    location.assign(`${config.googleAuthURL}?${query}`);
  }

  // Back from Google with ?code&state or ?error&state.
  async function finishSignIn(params) {
    history.replaceState(null, '', APP_URL);
    const pending = JSON.parse(sessionStorage.getItem(PENDING_KEY) || 'null');
    sessionStorage.removeItem(PENDING_KEY);
    if (!pending || params.get('state') !== pending.state) throw new Error('This sign-in did not start here. Try again.');
    if (params.get('error')) throw new Error(params.get('error') === 'access_denied' ? 'Sign-in was cancelled.' : 'Sign-in failed.');
    const google = await postJSON(config.loginUserURL, {
      operation: 'exchangeGoogleAuthCode', code: params.get('code') || '', codeVerifier: pending.verifier, redirectURI: APP_URL,
    });
    const firebase = await postJSON(`${config.identityToolkitURL}signInWithIdp?key=${encodeURIComponent(config.apiKey)}`, {
      postBody: `id_token=${google.idToken}&providerId=google.com`, requestUri: APP_URL, returnIdpCredential: true, returnSecureToken: true,
    });
    session = {
      idToken: firebase.idToken, refreshToken: firebase.refreshToken, uid: firebase.localId, email: firebase.email,
      expiresAt: S.expiresAt(firebase.expiresIn),
    };
    await S.save(session);
  }

  async function signOut(message = '') {
    const ending = session;
    disconnect();
    clearTimeout(refreshTimer);
    session = null;
    record = {};
    // A signed-out phone gets no more alerts; this may still use the old session.
    if (ending) await unsubscribePush(ending).catch(() => {});
    await S.save(null).catch(() => {});
    render();
    say(message);
  }

  // A refused refresh ends the session; other failures are retried by the caller.
  async function refreshToken() {
    try {
      session = await S.refresh(config, session);
      scheduleRefresh();
      return true;
    } catch (err) {
      if (err instanceof S.SessionEnded) await signOut('Your session ended. Sign in again.');
      return false;
    }
  }

  // The next refresh, a while before the ID token expires; after a failed one (offline,
  // say), another in 30 s.
  function scheduleRefresh(delay) {
    clearTimeout(refreshTimer);
    if (!session) return;
    const due = delay ?? Math.max(10000, session.expiresAt - Date.now() - S.REFRESH_MARGIN_MS);
    refreshTimer = setTimeout(async () => {
      if (!(await refreshToken()) && session) scheduleRefresh(30000);
    }, due);
  }

  // --- Writing ------------------------------------------------------------------------

  async function write(request) {
    try {
      session = await S.writeRecord(config, session, request);
      say('');
      return true;
    } catch (err) {
      if (err instanceof S.SessionEnded) await signOut('Your session ended. Sign in again.');
      else if (session) say('Could not save. Check the connection and try again.');
      return false;
    }
  }

  // --- The record, live ---------------------------------------------------------------

  function setLive(live, text) {
    $('live-dot').classList.toggle('live', live);
    $('live-text').textContent = text;
  }

  // Applies one put or patch at path to the local copy of the record.
  function apply(kind, path, data) {
    const parts = path.split('/').filter(Boolean);
    if (parts.length === 0) {
      if (kind === 'put') record = data && typeof data === 'object' ? data : {};
      else Object.assign(record, data);
    } else {
      let node = record;
      for (const part of parts.slice(0, -1)) {
        if (!node[part] || typeof node[part] !== 'object') node[part] = {};
        node = node[part];
      }
      const last = parts[parts.length - 1];
      if (kind === 'put') node[last] = data;
      else node[last] = { ...(node[last] && typeof node[last] === 'object' ? node[last] : {}), ...data };
    }
    prune(record);
  }

  function prune(node) {
    for (const key of Object.keys(node)) {
      if (node[key] === null) delete node[key];
      else if (typeof node[key] === 'object') prune(node[key]);
    }
  }

  function disconnect() {
    clearTimeout(retryTimer);
    clearTimeout(stallTimer);
    if (events) events.close();
    events = null;
  }

  function watchStall() {
    clearTimeout(stallTimer);
    stallTimer = setTimeout(() => reconnectLater('Reconnecting…'), STALL_MS);
  }

  function reconnectLater(text) {
    disconnect();
    if (!session) return;
    setLive(false, navigator.onLine === false ? 'Offline' : text);
    retryTimer = setTimeout(connect, retryDelay * (0.8 + Math.random() * 0.4));
    retryDelay = Math.min(retryDelay * 2, RETRY_MAX_MS);
  }

  async function connect() {
    disconnect();
    if (!session) return;
    try {
      // A stream refused before its first event may carry a token the server no longer
      // takes (expired early, revoked): get a new one rather than retry the same.
      session = refreshBeforeConnect ? await S.refresh(config, session) : await S.fresh(config, session);
      refreshBeforeConnect = false;
    } catch (err) {
      if (err instanceof S.SessionEnded) return signOut('Your session ended. Sign in again.');
      return reconnectLater('Reconnecting…');
    }
    const source = new EventSource(S.recordURL(config, session));
    events = source;
    let opened = false;
    const handle = (kind) => (e) => {
      if (source !== events) return;
      opened = true;
      retryDelay = RETRY_FIRST_MS;
      setLive(true, 'Live');
      watchStall();
      if (kind === 'keep-alive') return;
      const { path, data } = JSON.parse(e.data);
      apply(kind, path, data);
      render();
    };
    source.addEventListener('put', handle('put'));
    source.addEventListener('patch', handle('patch'));
    source.addEventListener('keep-alive', handle('keep-alive'));
    source.addEventListener('auth_revoked', async () => {
      if (source !== events) return;
      disconnect();
      setLive(false, 'Reconnecting…');
      if (await refreshToken()) {
        connect();
      } else if (session) {
        // Not refused for good (offline, a rate limit): try again later, with a new
        // token first, since the one in hand was revoked.
        refreshBeforeConnect = true;
        reconnectLater('Reconnecting…');
      }
    });
    source.addEventListener('cancel', () => source === events && reconnectLater('Reconnecting…'));
    // The browser's own retry would reuse an expired token; this one refreshes first.
    source.addEventListener('error', () => {
      if (source !== events) return;
      if (!opened) refreshBeforeConnect = true;
      reconnectLater('Reconnecting…');
    });
    watchStall();
  }

  // --- Alarm on the page --------------------------------------------------------------

  function unlockAudio() {
    if (!audio) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      audio = new Context();
    }
    if (audio.state === 'suspended') audio.resume();
    render();
  }

  function beep() {
    if (!audio || audio.state !== 'running') return;
    const start = audio.currentTime;
    for (const [offset, frequency] of [[0, 880], [0.25, 660], [0.5, 880], [0.75, 660]]) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'square';
      osc.frequency.value = frequency;
      gain.gain.setValueAtTime(0.25, start + offset);
      gain.gain.setValueAtTime(0, start + offset + 0.22);
      osc.connect(gain).connect(audio.destination);
      osc.start(start + offset);
      osc.stop(start + offset + 0.24);
    }
  }

  function soundAlarm(on) {
    if (on && alarmTimer === null) {
      beep();
      alarmTimer = setInterval(beep, 1500);
    } else if (!on && alarmTimer !== null) {
      clearInterval(alarmTimer);
      alarmTimer = null;
    }
  }

  // --- Alerts by push -----------------------------------------------------------------

  const pushSupported = () => 'serviceWorker' in navigator && 'PushManager' in window && 'Notification' in window;
  const isIOS = () => /iPad|iPhone|iPod/.test(navigator.userAgent) || (navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1);
  const isStandalone = () => navigator.standalone === true || window.matchMedia('(display-mode: standalone)').matches;
  const subscriptionId = (endpoint) => sha256(endpoint).then((hash) => hash.slice(0, 32));

  function withTimeout(promise, ms, what) {
    return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} took too long`)), ms))]);
  }

  const sameKey = (subscription, key) => {
    const current = subscription.options && subscription.options.applicationServerKey;
    return !current || b64url(current) === b64url(key);
  };

  async function subscribePush() {
    if (!pushSupported()) {
      say(isIOS() && !isStandalone() ? 'Add Quivvel to the Home Screen first (see below).' : 'This browser cannot show alerts.');
      return false;
    }
    if ((await Notification.requestPermission()) !== 'granted') {
      say('Notifications are blocked for this page. Allow them in the browser\'s settings, then turn alerts on.');
      return false;
    }
    const registration = await navigator.serviceWorker.ready;
    const key = fromB64url(config.pushPublicKey);
    let subscription = await registration.pushManager.getSubscription();
    if (subscription && !sameKey(subscription, key)) {
      await subscription.unsubscribe();
      subscription = null;
    }
    subscription ||= await withTimeout(registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: key }),
      SUBSCRIBE_TIMEOUT_MS, 'Subscribing');
    const json = subscription.toJSON();
    const id = await subscriptionId(json.endpoint);
    // Room under the cap: the phone's own entry replaces itself, else the oldest goes.
    const others = Object.entries(record.pushSubscriptions || {}).filter(([other]) => other !== id)
      .sort((a, b) => (a[1].createdAt || 0) - (b[1].createdAt || 0));
    for (const [old] of others.slice(0, Math.max(0, others.length - (MAX_PUSH_SUBSCRIPTIONS - 1)))) {
      if (!(await write({ method: 'DELETE', member: `/pushSubscriptions/${old}` }))) return false;
    }
    const saved = await write({
      method: 'PUT',
      member: `/pushSubscriptions/${id}`,
      body: { endpoint: json.endpoint, keys: { p256dh: json.keys.p256dh, auth: json.keys.auth }, createdAt: Date.now() },
    });
    if (saved) ownSubscriptionId = id;
    return saved;
  }

  async function unsubscribePush(who = session) {
    if (!pushSupported()) return;
    const registration = await navigator.serviceWorker.ready;
    const subscription = await registration.pushManager.getSubscription();
    if (!subscription) return;
    const id = await subscriptionId(subscription.endpoint);
    if (who) await S.writeRecord(config, who, { method: 'DELETE', member: `/pushSubscriptions/${id}` }).catch(() => {});
    await subscription.unsubscribe();
    ownSubscriptionId = null;
  }

  async function findOwnSubscription() {
    if (!pushSupported()) return;
    const registration = await navigator.serviceWorker.getRegistration();
    const subscription = registration && await registration.pushManager.getSubscription();
    ownSubscriptionId = subscription ? await subscriptionId(subscription.endpoint) : null;
  }

  // --- Rendering ----------------------------------------------------------------------

  function buildSettings() {
    const group = $('sensitivity');
    for (const value of values.sensitivities) {
      const button = document.createElement('button');
      button.dataset.value = value;
      button.setAttribute('role', 'radio');
      button.textContent = SENSITIVITY_LABELS[value] || value;
      button.addEventListener('click', () => write({ body: { sensitivity: value } }));
      group.append(button);
    }
    for (const seconds of values.delays) $('delay').append(new Option(`${seconds} sec`, String(seconds)));
    for (const sound of values.sounds) $('sound').append(new Option(SOUND_LABELS[sound] || sound, sound));
  }

  // What the laptop saw besides motion, as "Lid closed at 14:02"; empty when nothing.
  const TAMPER_TEXTS = Object.freeze({
    lidClosed: 'Lid closed', chargerUnplugged: 'Charger unplugged', sleepRequested: 'Sleep requested', shutdownRequested: 'Shutdown requested',
  });
  function tamperText(tamper) {
    if (!tamper || typeof tamper !== 'object' || !Object.hasOwn(TAMPER_TEXTS, tamper.kind)) return '';
    if (typeof tamper.at !== 'number' || !(tamper.at > 0)) return TAMPER_TEXTS[tamper.kind];
    const time = clockTime(new Date(tamper.at));
    return `${TAMPER_TEXTS[tamper.kind]} at ${time}`;
  }
  const clockTime = (date) => date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false });

  function render() {
    const signedIn = Boolean(session);
    $('signed-in').hidden = !signedIn;
    $('signed-out').hidden = signedIn;
    $('sign-out').hidden = !signedIn;
    const alert = signedIn && record.alertPending === true;
    document.body.classList.toggle('alarm', alert);
    document.title = alert ? 'Motion detected · Quivvel' : 'Quivvel';
    soundAlarm(alert);
    if (!signedIn) return;
    $('account').textContent = session.email;
    const armed = record.armed === true;
    $('status-label').textContent = armed ? 'Armed' : 'Disarmed';
    $('ring').classList.toggle('armed', armed);
    $('glyph').textContent = armed ? '●' : '○';
    $('mac-name').textContent = record.activeMacDeviceName || record.activeMacDeviceId || 'No computer signed in yet';
    $('arm').textContent = armed ? 'Disarm' : 'Arm';
    $('arm').className = `primary big ${armed ? 'disarm' : 'arm'}`;
    $('alert').hidden = !alert;
    $('sound-hint').hidden = !alert || (audio !== null && audio.state === 'running');
    // The backend marks an armed guard whose heartbeat stopped; its next heartbeat or a
    // disarm clears the mark.
    const silentSince = armed && typeof record.guardSilentSince === 'number' && record.guardSilentSince > 0
      ? new Date(record.guardSilentSince) : null;
    $('silent').hidden = silentSince === null;
    $('silent-text').textContent = silentSince ? `Guard silent since ${clockTime(silentSince)}` : '';
    const setAt = typeof record.alertPendingSetAt === 'number' && record.alertPendingSetAt > 0 ? new Date(record.alertPendingSetAt) : null;
    $('alert-time').textContent = setAt ? `at ${clockTime(setAt)}` : '';
    const tamper = tamperText(record.lastTamper);
    $('alert-tamper').textContent = tamper;
    $('alert-tamper').hidden = !alert || !tamper;
    const sensitivity = values.sensitivities.includes(record.sensitivity) ? record.sensitivity : values.defaultSensitivity;
    for (const button of $('sensitivity').querySelectorAll('button')) {
      button.setAttribute('aria-checked', String(button.dataset.value === sensitivity));
    }
    $('delay').value = String(values.delays.includes(record.notificationDelaySeconds) ? record.notificationDelaySeconds : values.defaultDelay);
    $('sound').value = values.sounds.includes(record.notificationSound) ? record.notificationSound : values.defaultSound;
    $('auto-arm').checked = record.autoArmOnLock === true;
    $('push-alerts').checked = ownSubscriptionId !== null && Boolean(record.pushSubscriptions && record.pushSubscriptions[ownSubscriptionId]);
    $('ios-hint').hidden = !(isIOS() && !isStandalone());
  }

  async function busy(control, action) {
    control.disabled = true;
    try {
      await action();
    } finally {
      control.disabled = false;
      render();
    }
  }

  function wire() {
    $('sign-in').addEventListener('click', () => startSignIn().catch((err) => say(err.message)));
    $('sign-out').addEventListener('click', () => signOut());
    $('arm').addEventListener('click', (e) => busy(e.currentTarget, () => write({
      body: record.armed === true ? S.DISARM : { armed: true },
    })));
    // The tamper event belonged to the alert it clears.
    $('clear-alert').addEventListener('click', (e) => busy(e.currentTarget, () => write({
      body: { alertPending: false, alertPendingSetAt: 0, lastTamper: null },
    })));
    $('delay').addEventListener('change', (e) => write({ body: { notificationDelaySeconds: Number(e.target.value) } }));
    $('sound').addEventListener('change', (e) => write({ body: { notificationSound: e.target.value } }));
    $('auto-arm').addEventListener('change', (e) => write({ body: { autoArmOnLock: e.target.checked } }));
    $('push-alerts').addEventListener('change', (e) => busy(e.currentTarget, async () => {
      try {
        if (e.target.checked) await subscribePush();
        else await unsubscribePush();
      } catch (err) {
        say(`Alerts could not be changed: ${err.message}`);
      }
    }));
    // Browsers play sound only after a gesture: the first tap unlocks the alarm.
    for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, unlockAudio, { passive: true });
    window.addEventListener('online', () => session && !events && connect());
    window.addEventListener('offline', () => setLive(false, 'Offline'));
  }

  async function fetchJSON(file) {
    const response = await fetch(file, { cache: 'no-cache' });
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    return response.json();
  }

  async function start() {
    wire();
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
    [config, values] = await Promise.all([fetchJSON('config.json'), fetchJSON('setting_values.json')]);
    buildSettings();
    session = await S.load().catch(() => null);
    const params = new URLSearchParams(location.search);
    if (params.has('code') || params.has('error')) {
      try {
        await finishSignIn(params);
      } catch (err) {
        say(err.message);
      }
    }
    await findOwnSubscription().catch(() => {});
    render();
    if (session) {
      scheduleRefresh();
      connect();
    }
    document.body.dataset.ready = 'true';
  }

  start().catch((err) => say(`Could not start: ${err.message}`));
})();
