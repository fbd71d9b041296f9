'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { createLoginUser, googleCodeExchange, ExchangeRefusedError } = require('./login_user');

const VERIFIER = 'v'.repeat(43);

const COMPANION = 'https://quivvel-guard.web.app/';

function fixture({ exchange } = {}) {
  const records = new Map();
  const exchanges = [];
  const handler = createLoginUser({
    verifyIdToken: async (token) => {
      if (token === 'good-token') return { uid: 'uid-1', email: 'owner@example.com' };
      throw new Error('bad token');
    },
    store: {
      async updateUser(uid, update) {
        records.set(uid, update(records.has(uid) ? structuredClone(records.get(uid)) : null));
        return records.get(uid);
      },
    },
    exchangeGoogleAuthCode: async (args) => {
      exchanges.push(args);
      return exchange ? exchange(args) : 'google-id-token';
    },
    companionRedirects: () => [COMPANION],
  });
  const post = (body, headers = { authorization: 'Bearer good-token' }) =>
    handler.handle({ method: 'POST', headers, body: typeof body === 'string' ? body : JSON.stringify(body) });
  return { handler, post, records, exchanges };
}

describe('loginUser device login', () => {
  it('creates the record with the default settings on first login and answers every member', async () => {
    const { post, records } = fixture();
    const reply = await post({ deviceId: ' dev-1 ', deviceName: 'Kitchen laptop' });
    assert.equal(reply.status, 200);
    assert.deepEqual(reply.body, {
      uid: 'uid-1', email: 'owner@example.com', armed: false, autoArmOnLock: false,
      notificationDelaySeconds: 5, sensitivity: 'medium', notificationSound: 'criticalAlarm',
      activeMacDeviceId: 'dev-1', activeMacDeviceName: 'Kitchen laptop',
    });
    assert.deepEqual(records.get('uid-1'), {
      armed: false, alertPending: false, alertPendingSetAt: 0, sensitivity: 'medium', autoArmOnLock: false,
      notificationDelaySeconds: 5, notificationSound: 'criticalAlarm',
      activeMacDeviceId: 'dev-1', activeMacDeviceName: 'Kitchen laptop',
    });
  });

  it('keeps stored settings, fills missing ones and moves the active device on a later login', async () => {
    const { post, records } = fixture();
    records.set('uid-1', { armed: true, sensitivity: 'high', activeMacDeviceId: 'old', activeMacDeviceName: 'Old' });
    const reply = await post({ deviceId: 'new', deviceName: '   ' });
    assert.equal(reply.status, 200);
    assert.equal(reply.body.armed, true);
    assert.equal(reply.body.sensitivity, 'high');
    assert.equal(reply.body.notificationDelaySeconds, 5);
    assert.equal(records.get('uid-1').activeMacDeviceId, 'new');
    assert.equal(records.get('uid-1').activeMacDeviceName, '', 'a blank name is stored empty');
  });

  it('refuses requests without a valid bearer token with 401 and changes nothing', async () => {
    const { post, records } = fixture();
    for (const headers of [{}, { authorization: 'good-token' }, { authorization: 'Bearer ' }, { authorization: 'Bearer forged' }]) {
      const reply = await post({ deviceId: 'dev', deviceName: 'x' }, headers);
      assert.equal(reply.status, 401, JSON.stringify(headers));
      assert.equal(reply.body.error.status, 'UNAUTHENTICATED');
    }
    assert.equal(records.size, 0);
  });

  it('answers 400 for bodies of the wrong shape and 405 for other methods', async () => {
    const { post, handler, records } = fixture();
    const cases = [
      ['not JSON', '{deviceId'],
      ['an array', '[]'],
      ['no device id', { deviceName: 'x' }],
      ['blank device id', { deviceId: '  ', deviceName: 'x' }],
      ['device name not a string', { deviceId: 'dev', deviceName: 7 }],
      ['device id too long', { deviceId: 'd'.repeat(129), deviceName: 'x' }],
      ['unknown operation', { operation: 'dropTables' }],
      ['a line break inside the device id', { deviceId: 'dev\nforged log line', deviceName: 'x' }],
      ['an escape sequence in the device id', { deviceId: 'dev\u001b[31m', deviceName: 'x' }],
      ['a NUL in the device name', { deviceId: 'dev', deviceName: 'Desk\u0000' }],
      ['a carriage return inside the device name', { deviceId: 'dev', deviceName: 'Desk\rOther' }],
      ['a C1 control in the device name', { deviceId: 'dev', deviceName: 'Desk\u0085x' }],
      ['DEL in the device id', { deviceId: 'dev\u007f', deviceName: 'x' }],
    ];
    for (const [name, body] of cases) {
      const reply = await post(body);
      assert.equal(reply.status, 400, name);
      assert.equal(reply.body.error.status, 'INVALID_ARGUMENT', name);
    }
    assert.equal((await handler.handle({ method: 'GET', headers: {}, body: undefined })).status, 405);
    assert.equal(records.size, 0);
  });
});

describe('loginUser code exchange', () => {
  const exchangeBody = (overrides = {}) => ({
    operation: 'exchangeGoogleAuthCode', code: ' 4/abc ', codeVerifier: VERIFIER,
    redirectURI: 'http://localhost:9004', ...overrides,
  });

  it('answers the Google ID token without needing a bearer token', async () => {
    const { post, exchanges } = fixture();
    const reply = await post(exchangeBody(), {});
    assert.deepEqual(reply, { status: 200, body: { idToken: 'google-id-token' } });
    assert.deepEqual(exchanges, [{ code: '4/abc', codeVerifier: VERIFIER, redirectURI: 'http://localhost:9004', client: 'desktop' }]);
  });

  it('takes the web client for exactly a configured companion address', async () => {
    const { post, exchanges } = fixture();
    assert.equal((await post(exchangeBody({ redirectURI: COMPANION }), {})).status, 200);
    assert.deepEqual(exchanges.map((e) => [e.redirectURI, e.client]), [[COMPANION, 'web']]);
    for (const near of ['https://quivvel-guard.web.app', 'https://quivvel-guard.web.app/x', 'https://quivvel-guard.web.app/?a=1',
      'http://quivvel-guard.web.app/', 'https://evil.example/']) {
      assert.equal((await post(exchangeBody({ redirectURI: near }), {})).status, 400, near);
    }
    assert.equal(exchanges.length, 1);
  });

  it('refuses bad requests before asking Google', async () => {
    const { post, exchanges } = fixture();
    const cases = [
      ['empty code', { code: '' }],
      ['short verifier', { codeVerifier: 'abc' }],
      ['verifier with a space', { codeVerifier: `${'v'.repeat(42)} x` }],
      ['https redirect', { redirectURI: 'https://localhost:9004' }],
      ['remote redirect', { redirectURI: 'http://evil.example:9004' }],
      ['redirect with credentials', { redirectURI: 'http://user@localhost:9004' }],
    ];
    for (const [name, overrides] of cases) {
      assert.equal((await post(exchangeBody(overrides), {})).status, 400, name);
    }
    assert.equal(exchanges.length, 0);
  });

  it('answers 400 when Google refuses the code and 502 when Google fails', async () => {
    const refused = fixture({ exchange: () => { throw new ExchangeRefusedError('invalid_grant'); } });
    const reply = await refused.post(exchangeBody(), {});
    assert.equal(reply.status, 400);
    assert.match(reply.body.error.message, /invalid_grant/);
    const broken = fixture({ exchange: () => { throw new Error('connect ECONNREFUSED'); } });
    assert.equal((await broken.post(exchangeBody(), {})).status, 502);
  });
});

describe('googleCodeExchange', () => {
  const fakeFetch = (status, body, calls) => async (url, init) => {
    calls.push({ url, init });
    return { status, ok: status >= 200 && status < 300, text: async () => (typeof body === 'string' ? body : JSON.stringify(body)) };
  };
  const make = (fetchImpl) => googleCodeExchange({
    clients: {
      desktop: { clientId: () => 'client', clientSecret: () => 'secret' },
      web: { clientId: () => 'web-client', clientSecret: () => 'web-secret' },
    },
    fetchImpl,
  });
  const args = { code: 'c', codeVerifier: VERIFIER, redirectURI: 'http://localhost:9004' };

  it('posts the PKCE grant with the client secret and returns id_token', async () => {
    const calls = [];
    assert.equal(await make(fakeFetch(200, { id_token: 'gid' }, calls))(args), 'gid');
    assert.equal(calls[0].url, 'https://oauth2.googleapis.com/token');
    assert.deepEqual(Object.fromEntries(new URLSearchParams(calls[0].init.body)), {
      code: 'c', client_id: 'client', client_secret: 'secret', redirect_uri: 'http://localhost:9004',
      grant_type: 'authorization_code', code_verifier: VERIFIER,
    });
    await make(fakeFetch(200, { id_token: 'gid' }, calls))({ ...args, redirectURI: COMPANION, client: 'web' });
    const web = Object.fromEntries(new URLSearchParams(calls[1].init.body));
    assert.deepEqual([web.client_id, web.client_secret, web.redirect_uri], ['web-client', 'web-secret', COMPANION]);
  });

  it('tells a refusal from a failure', async () => {
    await assert.rejects(make(fakeFetch(400, { error: 'invalid_grant' }, []))(args), ExchangeRefusedError);
    for (const [status, body] of [[500, 'oops'], [200, {}], [200, 'not json']]) {
      await assert.rejects(make(fakeFetch(status, body, []))(args),
        (err) => !(err instanceof ExchangeRefusedError), `${status} ${JSON.stringify(body)}`);
    }
  });
});
