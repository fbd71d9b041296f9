'use strict';
// Drives the companion page in headless chromium: the owner signs in through the consent
// page, arms, outlives an expired token, sees an alert raised by the Mac arrive live, clears
// it and changes settings.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startBackend, request, signIn } = require('./helpers');
const { Browser } = require('./cdp');
const { getAt } = require('../lib/tree');

describe('companion page in a real browser', { timeout: 120000 }, () => {
  let backend;
  let browser;
  before(async () => {
    backend = await startBackend();
    browser = await Browser.launch();
  });
  after(async () => {
    try {
      await browser?.close();
    } finally {
      await backend?.close();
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

  it('signs in, arms, follows the Mac live and saves changes', async () => {
    const page = await browser.newPage();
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
    assert.equal(await page.evaluate('location.search'), '', 'the code left the address bar');
    const uid = backend.auth.accountByEmail('owner@example.com').uid;

    await page.evaluate("document.getElementById('arm').click()");
    await eventually(() => recordOf(uid).armed === true, 'the record armed');
    await page.waitFor("document.getElementById('status-label').textContent === 'Armed'", { what: 'Armed on the page' });

    // Every token expires: the page must refresh, follow the record again and keep saving.
    const sessionToken = "JSON.parse(sessionStorage.getItem('quivvel.session')).idToken";
    const expiredToken = await page.evaluate(sessionToken);
    await request(backend, 'POST', '/__test/expire-id-tokens');

    // The Mac logs in and raises an alert, as another client.
    const mac = await signIn(backend, 'owner@example.com');
    await request(backend, 'POST', '/loginUser', {
      body: { deviceId: 'mac-studio', deviceName: 'Studio MacBook' }, headers: { Authorization: `Bearer ${mac.idToken}` },
    });
    await request(backend, 'PATCH', `/rtdb/users/${uid}.json?auth=${encodeURIComponent(mac.idToken)}`, {
      body: { alertPending: true, alertPendingSetAt: Date.now() },
    });
    await page.waitFor("!document.getElementById('alert').hidden && document.getElementById('mac-name').textContent === 'Studio MacBook'",
      { what: 'the alert and the Mac name' });
    assert.notEqual(await page.evaluate(sessionToken), expiredToken, 'the page refreshed its ID token');
    if (process.env.QUIVVEL_COMPANION_SCREENSHOT) await page.screenshot(process.env.QUIVVEL_COMPANION_SCREENSHOT);

    await page.evaluate("document.getElementById('clear-alert').click()");
    await eventually(() => recordOf(uid).alertPending === false && recordOf(uid).armed === true, 'the alert cleared, still armed');
    await page.evaluate("document.querySelector('#sensitivity button[data-value=high]').click()");
    await eventually(() => recordOf(uid).sensitivity === 'high', 'sensitivity high');
    await page.evaluate("(() => { const s = document.getElementById('delay'); s.value = '30'; s.dispatchEvent(new Event('change')); })()");
    await eventually(() => recordOf(uid).notificationDelaySeconds === 30, 'delay 30');
    await page.evaluate("document.getElementById('arm').click()");
    await eventually(() => recordOf(uid).armed === false, 'disarmed');
    await page.waitFor("document.getElementById('status-label').textContent === 'Disarmed' && document.getElementById('alert').hidden",
      { what: 'Disarmed on the page' });
    assert.equal(recordOf(uid).activeMacDeviceId, 'mac-studio', 'the phone never takes the Mac\'s place');
  });
});
