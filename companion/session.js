'use strict';
// The signed-in session of the companion, shared by the page and the service worker:
// kept in IndexedDB, so it outlives restarts of the phone's browser and the worker can
// disarm from a notification without the page. Holds the refresh token, the current ID
// token with its expiry, the uid and the e-mail address.
(() => {
  const DB_NAME = 'quivvel';
  const STORE = 'session';
  const KEY = 'current';
  // Refresh this long before the ID token expires.
  const REFRESH_MARGIN_MS = 5 * 60 * 1000;

  function openDB() {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open(DB_NAME, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  async function run(mode, action) {
    const db = await openDB();
    try {
      return await new Promise((resolve, reject) => {
        const transaction = db.transaction(STORE, mode);
        const request = action(transaction.objectStore(STORE));
        transaction.oncomplete = () => resolve(request.result);
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error);
      });
    } finally {
      db.close();
    }
  }

  const load = async () => (await run('readonly', (store) => store.get(KEY))) || null;
  const save = (session) => run('readwrite', (store) => (session ? store.put(session, KEY) : store.delete(KEY)));

  // The refresh token was refused: the owner must sign in again.
  class SessionEnded extends Error {}

  // The secure-token service's answers that mean this refresh token will never work again.
  const CREDENTIAL_REFUSALS = new Set([
    'INVALID_REFRESH_TOKEN', 'TOKEN_EXPIRED', 'USER_DISABLED', 'USER_NOT_FOUND', 'MISSING_REFRESH_TOKEN',
  ]);

  // The code of a Firebase error answer ({"error":{"message":"CODE : detail"}}), or ''.
  async function errorReason(response) {
    try {
      const body = await response.json();
      const message = body && body.error && typeof body.error.message === 'string' ? body.error.message : '';
      return message.split(' : ')[0].trim();
    } catch {
      return '';
    }
  }

  const expiresAt = (expiresIn) => Date.now() + (Number(expiresIn) > 0 ? Number(expiresIn) : 3600) * 1000;

  // A new ID token from the secure-token service, stored before it is returned.
  async function refresh(config, session) {
    const response = await fetch(`${config.secureTokenURL}?key=${encodeURIComponent(config.apiKey)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: session.refreshToken }),
    });
    if (!response.ok) {
      // Only a refusal of the credential itself ends the session; a wrong API key or a
      // rate limit is the project's trouble, retried later with the token kept.
      const reason = await errorReason(response);
      if (CREDENTIAL_REFUSALS.has(reason)) throw new SessionEnded(`token refresh refused (${reason})`);
      throw new Error(`token refresh failed (${response.status}${reason ? ` ${reason}` : ''})`);
    }
    const reply = await response.json();
    const next = {
      ...session,
      idToken: reply.id_token,
      refreshToken: reply.refresh_token || session.refreshToken,
      expiresAt: expiresAt(reply.expires_in),
    };
    await save(next);
    return next;
  }

  // The session with an ID token that is good for a while yet.
  const fresh = (config, session) => (session.expiresAt - Date.now() > REFRESH_MARGIN_MS ? session : refresh(config, session));

  const recordURL = (config, session, member = '') =>
    `${config.databaseURL}/users/${encodeURIComponent(session.uid)}${member}.json?auth=${encodeURIComponent(session.idToken)}`;

  // Writes members of the record (PATCH) or one path (PUT/DELETE); a 401 gets one
  // refresh and one more try. Resolves to the session used last.
  async function writeRecord(config, session, { method = 'PATCH', member = '', body }) {
    let current = await fresh(config, session);
    for (let attempt = 0; ; attempt++) {
      const response = await fetch(recordURL(config, current, member), {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (response.ok) return current;
      if (response.status !== 401 || attempt > 0) throw new Error(`saving failed (${response.status})`);
      current = await refresh(config, current);
    }
  }

  // What disarming writes: the guard stops and any alert is cleared.
  const DISARM = Object.freeze({ armed: false, alertPending: false, alertPendingSetAt: 0 });

  self.QuivvelSession = { load, save, refresh, fresh, recordURL, writeRecord, expiresAt, SessionEnded, DISARM, REFRESH_MARGIN_MS };
})();
