'use strict';
// Drives the companion app in headless chromium: the owner signs in through the consent
// page, arms, outlives an expired token, sees an alert raised by the Mac arrive live,
// clears it, changes settings and follows the record again after the backend was away;
// the app installs (manifest, icons, a service worker
// controlling the page, opening offline); alerts turned on store a push subscription, an
// alert reaches the fake push service encrypted, the decrypted push shown by the service
// worker says "Motion detected" with the computer's name, and its "Disarm" disarms.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBackend, request, signIn } = require('./helpers');
const { startFakePushService } = require('./fake_push_service');
const { Browser } = require('./cdp');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { getAt } = require('../lib/tree');
const { createBackend } = require('../lib/app');

// Chromium here reaches no push service, so the page's PushManager hands out a
// subscription whose keys the fake push service made (kept in localStorage across loads).
const fakePushManager = (subscription) => `(() => {
  const stored = () => localStorage.getItem('test.subscription') === 'on';
  const make = () => ({
    endpoint: ${JSON.stringify(subscription.endpoint)},
    options: { applicationServerKey: null },
    toJSON() { return { endpoint: this.endpoint, keys: ${JSON.stringify(subscription.keys)} }; },
    async unsubscribe() { localStorage.removeItem('test.subscription'); return true; },
  });
  PushManager.prototype.subscribe = async function (options) {
    if (!options || !options.userVisibleOnly || !options.applicationServerKey) throw new Error('bad subscribe options');
    localStorage.setItem('test.subscription', 'on');
    window.testSubscribedWith = btoa(String.fromCharCode(...new Uint8Array(options.applicationServerKey)));
    return make();
  };
  PushManager.prototype.getSubscription = async function () { return stored() ? make() : null; };
})()`;

describe('companion app in a real browser', { timeout: 180000 }, () => {
  let pushService;
  let backend;
  let browser;
  before(async () => {
    pushService = await startFakePushService();
    backend = await startBackend({ loopbackPushCA: pushService.ca });
    browser = await Browser.launch();
  });
  after(async () => {
    try {
      await browser?.close();
    } finally {
      await backend?.close();
      await pushService?.close();
    }
  });

  const recordOf = (uid) => getAt(backend.store.state.db, ['users', uid]) || {};
  async function eventually(check, what) {
    const deadline = Date.now() + 30000;
    while (!check()) {
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  }
  // Runs an expression in the app's service worker.
  async function inServiceWorker(expression) {
    const { targetInfos } = await browser.call('Target.getTargets');
    const worker = targetInfos.find((t) => t.type === 'service_worker' && t.url.startsWith(`${backend.base}/companion/`));
    assert.ok(worker, 'a service worker runs for the companion');
    const { sessionId } = await browser.call('Target.attachToTarget', { targetId: worker.targetId, flatten: true });
    const reply = await browser.call('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (reply.exceptionDetails) throw new Error(`service worker: ${reply.exceptionDetails.exception?.description || reply.exceptionDetails.text}`);
    return reply.result.value;
  }
  const sessionToken = "QuivvelSession.load().then((s) => s && s.idToken)";

  it('signs in, follows the record live, installs, gets the alert push and disarms from it', async () => {
    const page = await browser.newPage();
    const phone = pushService.subscribe();
    await page.call('Page.addScriptToEvaluateOnNewDocument', { source: fakePushManager(phone) });
    await browser.call('Browser.grantPermissions', { origin: backend.base, permissions: ['notifications'] });
    let registrationId = null;
    browser.events.on('ServiceWorker.workerRegistrationUpdated', (params) => {
      for (const r of params.registrations) if (r.scopeURL === `${backend.base}/companion/` && !r.isDeleted) registrationId = r.registrationId;
    });
    await page.call('ServiceWorker.enable');

    await page.call('Page.navigate', { url: `${backend.base}/companion` });
    await page.waitFor("document.body.dataset.ready === 'true' && !document.getElementById('signed-out').hidden", { what: 'the signed-out view' });
    await page.evaluate("document.getElementById('sign-in').click()");
    await page.waitFor("location.pathname === '/o/oauth2/v2/auth' && !!document.querySelector('input[name=new_email]')", { what: 'the consent page' });
    await page.evaluate(`(() => {
      document.querySelector('input[name=new_email]').value = 'owner@example.com';
      const form = document.getElementById('consent');
      form.requestSubmit(form.querySelector('button[value=allow]'));
    })()`);
    await page.waitFor("document.getElementById('live-text').textContent === 'Live' && document.getElementById('status-label').textContent === 'Disarmed'",
      { what: 'the signed-in, live view' });
    assert.equal(await page.evaluate('location.href'), `${backend.base}/companion/`, 'back on the app\'s own address, the code gone');
    const uid = backend.auth.accountByEmail('owner@example.com').uid;

    await page.evaluate("document.getElementById('arm').click()");
    await eventually(() => recordOf(uid).armed === true, 'the record armed');
    await page.waitFor("document.getElementById('status-label').textContent === 'Armed'", { what: 'Armed on the page' });

    // Installable: the manifest, its icons, and a service worker controlling the page.
    const manifest = await page.call('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    const data = JSON.parse(manifest.data);
    assert.equal(data.display, 'standalone');
    assert.equal(data.name, 'Quivvel');
    assert.ok(data.theme_color);
    assert.deepEqual(data.icons.map((i) => `${i.sizes} ${i.purpose}`).sort(), ['192x192 any', '512x512 any', '512x512 maskable']);
    for (const icon of data.icons) {
      const size = await page.evaluate(`fetch(${JSON.stringify(new URL(icon.src, manifest.url).href)}).then((r) => r.blob())
        .then(createImageBitmap).then((b) => b.width + 'x' + b.height)`);
      assert.equal(size, icon.sizes, icon.src);
    }
    await page.evaluate('navigator.serviceWorker.ready.then(() => true)');
    await page.call('Page.reload');
    await page.waitFor("document.body.dataset.ready === 'true' && navigator.serviceWorker.controller !== null && document.getElementById('live-text').textContent === 'Live'",
      { what: 'the page under its service worker, signed in from IndexedDB' });
    assert.deepEqual((await page.call('Page.getInstallabilityErrors')).installabilityErrors, []);

    // Alerts on: the subscription is stored under the owner's record.
    await page.evaluate("document.getElementById('push-alerts').click()");
    await eventually(() => Object.values(recordOf(uid).pushSubscriptions || {}).some((s) => s.endpoint === phone.endpoint), 'the stored subscription');
    await page.waitFor("document.getElementById('push-alerts').checked", { what: 'the alerts switch on' });
    const config = (await request(backend, 'GET', '/companion/config.json')).json;
    assert.equal(Buffer.from(await page.evaluate('window.testSubscribedWith'), 'base64').toString('base64url'), config.pushPublicKey);

    // Every token expires: the page refreshes, follows the record again and keeps saving.
    const expiredToken = await page.evaluate(sessionToken);
    await request(backend, 'POST', '/__test/expire-id-tokens');

    // The Mac logs in and raises an alert, as another client.
    const mac = await signIn(backend, 'owner@example.com');
    await request(backend, 'POST', '/loginUser', {
      body: { deviceId: 'mac-studio', deviceName: 'Studio MacBook' }, headers: { Authorization: `Bearer ${mac.idToken}` },
    });
    const raisedAt = Date.now();
    const lidClosedAt = new Date(raisedAt);
    lidClosedAt.setHours(14, 2, 30, 0);
    await request(backend, 'PATCH', `/rtdb/users/${uid}.json?auth=${encodeURIComponent(mac.idToken)}`, {
      body: { alertPending: true, alertPendingSetAt: raisedAt, lastTamper: { kind: 'lidClosed', at: lidClosedAt.getTime() } },
    });
    const [push] = await pushService.waitFor(1, { what: 'the alert push' });
    assert.equal(push.error, undefined);
    assert.ok(push.at - raisedAt < 1000, `pushed ${push.at - raisedAt} ms after the alert`);
    await page.waitFor("!document.getElementById('alert').hidden && document.body.classList.contains('alarm') && document.getElementById('mac-name').textContent === 'Studio MacBook'",
      { what: 'the loud alert and the computer\'s name' });
    assert.match(await page.evaluate('document.title'), /^Motion detected/);
    await page.waitFor("document.getElementById('alert-tamper').textContent === 'Lid closed at 14:02' && !document.getElementById('alert-tamper').hidden",
      { what: 'the tamper event with the alert' });
    assert.notEqual(await page.evaluate(sessionToken), expiredToken, 'the page refreshed its ID token');
    if (process.env.QUIVVEL_COMPANION_SCREENSHOT) await page.screenshot(process.env.QUIVVEL_COMPANION_SCREENSHOT);

    // A guard gone silent, as the backend's scan marks it: shown in the alert colour
    // until the mark goes.
    const silentAt = Date.UTC(2026, 11, 14, 9, 5);
    await request(backend, 'PUT', `/__test/rtdb/users/${uid}/guardSilentSince.json`, { body: silentAt });
    const clockTime = `new Date(${silentAt}).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false })`;
    await page.waitFor(`!document.getElementById('silent').hidden && document.getElementById('silent-text').textContent === 'Guard silent since ' + ${clockTime}`,
      { what: 'the silent guard' });
    const colours = await page.evaluate("['silent', 'alert'].map((id) => getComputedStyle(document.getElementById(id)).backgroundColor)");
    assert.equal(colours[0], colours[1], 'in the alert colour');
    await request(backend, 'DELETE', `/__test/rtdb/users/${uid}/guardSilentSince.json`);
    await page.waitFor("document.getElementById('silent').hidden", { what: 'the silent guard cleared' });

    // The decrypted push, delivered to the service worker, shows the notification.
    assert.notEqual(registrationId, null, 'the service worker registration is known');
    await page.call('ServiceWorker.deliverPushMessage', { origin: backend.base, registrationId, data: push.payload });
    const shown = await page.waitFor(`navigator.serviceWorker.ready.then((r) => r.getNotifications())
      .then((list) => list.length ? list.map((n) => ({ title: n.title, body: n.body, actions: n.actions.map((a) => a.action + ':' + a.title) })) : null)`,
    { what: 'the notification' });
    assert.deepEqual(shown, [{ title: 'Motion detected', body: 'Studio MacBook', actions: ['disarm:Disarm'] }]);

    // Its "Disarm" disarms the record from the service worker, with the page closed.
    await page.call('Page.navigate', { url: 'about:blank' });
    const disarmed = await inServiceWorker(`self.registration.getNotifications()
      .then(([n]) => handleNotificationClick('disarm', n))`);
    assert.equal(disarmed, true);
    await eventually(() => recordOf(uid).armed === false && recordOf(uid).alertPending === false, 'the record disarmed by the notification');
    assert.equal(recordOf(uid).lastTamper, undefined, 'the disarm clears the tamper event');
    assert.equal(recordOf(uid).activeMacDeviceId, 'mac-studio', 'the phone never takes the computer\'s place');

    // The silent guard's push names the computer and the time it went silent.
    await backend.push.sendSilent(uid, silentAt);
    const silentPush = pushService.received.at(-1);
    assert.equal(JSON.parse(silentPush.payload).type, 'silent');
    await page.call('ServiceWorker.deliverPushMessage', { origin: backend.base, registrationId, data: silentPush.payload });
    const silentShown = await inServiceWorker(`new Promise((resolve) => {
      const look = () => self.registration.getNotifications({ tag: 'quivvel-silent' })
        .then((list) => (list.length ? resolve(list[0].title) : setTimeout(look, 50)));
      look();
    })`);
    const expectedTime = new Date(silentAt).toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit', hour12: false, timeZone: process.env.TZ || undefined });
    assert.equal(silentShown, `Quivvel on Studio MacBook went silent at ${expectedTime}`);

    // Settings, and the app opening without a network.
    await page.call('Page.navigate', { url: `${backend.base}/companion/` });
    await page.waitFor("document.getElementById('live-text').textContent === 'Live'", { what: 'live again' });
    await page.evaluate("document.querySelector('#sensitivity button[data-value=high]').click()");
    await eventually(() => recordOf(uid).sensitivity === 'high', 'sensitivity high');
    await page.evaluate("(() => { const s = document.getElementById('delay'); s.value = '30'; s.dispatchEvent(new Event('change')); })()");
    await eventually(() => recordOf(uid).notificationDelaySeconds === 30, 'delay 30');
    await page.call('Network.enable');
    await page.call('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await page.call('Page.reload');
    await page.waitFor("document.body.dataset.ready === 'true' && !document.getElementById('signed-in').hidden && document.getElementById('live-text').textContent !== 'Live'",
      { what: 'the app opened offline, saying it is not live' });
    await page.call('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  });

  it('follows the record again after the backend was away', async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-companion-'));
    let local = await startBackend({ dataDir });
    const port = new URL(local.base).port;
    try {
      const page = await browser.newPage();
      await page.call('Page.navigate', { url: `${local.base}/companion/` });
      await page.waitFor("document.body.dataset.ready === 'true' && !document.getElementById('signed-out').hidden", { what: 'the signed-out view' });
      await page.evaluate("document.getElementById('sign-in').click()");
      await page.waitFor("!!document.querySelector('input[name=new_email]')", { what: 'the consent page' });
      await page.evaluate(`(() => {
        document.querySelector('input[name=new_email]').value = 'away@example.com';
        const form = document.getElementById('consent');
        form.requestSubmit(form.querySelector('button[value=allow]'));
      })()`);
      await page.waitFor("document.getElementById('live-text').textContent === 'Live'", { what: 'live' });
      const uid = local.auth.accountByEmail('away@example.com').uid;

      await local.close();
      await page.waitFor("document.getElementById('live-text').textContent === 'Reconnecting…'", { what: 'the page noticing' });
      // The same backend, from its data folder, on the same port.
      local = createBackend({ dataDir, testHooks: true, log: () => {} });
      await local.listen(Number(port), '127.0.0.1');
      local.base = `http://127.0.0.1:${port}`;
      const owner = (await request(local, 'POST', '/__test/accounts', { body: { email: 'away@example.com' } })).json;
      await request(local, 'PATCH', `/rtdb/users/${uid}.json?auth=${encodeURIComponent(owner.idToken)}`, { body: { armed: true } });
      await page.waitFor("document.getElementById('live-text').textContent === 'Live' && document.getElementById('status-label').textContent === 'Armed'",
        { what: 'live again with the change made meanwhile' });
    } finally {
      await local.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });

  // A refresh refused for the project's sake (a wrong API key, a rate limit) is retried
  // with the refresh token kept: only a refusal of the credential itself signs out.
  it('keeps the session when a refresh fails for a reason other than the credential', async () => {
    const config = (await request(backend, 'GET', '/companion/config.json')).json;
    const page = await browser.newPage();
    await page.call('Page.addScriptToEvaluateOnNewDocument', {
      source: `(() => {
        const realFetch = window.fetch.bind(window);
        window.testRefreshRefusals = 0;
        window.fetch = (input, init) => {
          const url = typeof input === 'string' ? input : input.url;
          if (window.testRefuseRefreshes && url.startsWith(${JSON.stringify(config.secureTokenURL)})) {
            window.testRefreshRefusals++;
            return Promise.resolve(new Response(JSON.stringify({ error: { code: 400, message: 'API_KEY_INVALID : API key not valid' } }),
              { status: 400, headers: { 'Content-Type': 'application/json' } }));
          }
          return realFetch(input, init);
        };
      })();`,
    });
    await page.call('Page.navigate', { url: `${backend.base}/companion/` });
    await page.waitFor("document.body.dataset.ready === 'true' && document.getElementById('live-text').textContent === 'Live'",
      { what: 'the kept session, live' });
    await page.evaluate('window.testRefuseRefreshes = true');
    await request(backend, 'POST', '/__test/expire-id-tokens');
    await page.waitFor('window.testRefreshRefusals >= 2', { what: 'refreshes refused twice' });
    assert.equal(await page.evaluate("document.getElementById('signed-in').hidden"), false, 'still signed in');
    assert.ok(await page.evaluate('QuivvelSession.load().then((s) => s !== null && !!s.refreshToken)'), 'the refresh token kept');

    await page.evaluate('window.testRefuseRefreshes = false');
    await page.waitFor("document.getElementById('live-text').textContent === 'Live'", { what: 'live again once refreshes work', timeoutMs: 60000 });
  });

  it('signs the page out with a message when the refresh token is refused', async () => {
    const page = await browser.newPage();
    await page.call('Page.navigate', { url: `${backend.base}/companion/` });
    await page.waitFor("document.body.dataset.ready === 'true' && !document.getElementById('signed-in').hidden", { what: 'the kept session' });
    await request(backend, 'POST', '/__test/revoke-refresh-tokens', { body: { email: 'owner@example.com' } });
    await request(backend, 'POST', '/__test/expire-id-tokens');
    await page.waitFor("!document.getElementById('signed-out').hidden && document.getElementById('message').textContent === 'Your session ended. Sign in again.'",
      { what: 'the signed-out view with its message' });
    assert.equal(await page.evaluate('QuivvelSession.load()'), null, 'nothing kept');
  });
});
