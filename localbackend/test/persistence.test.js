'use strict';
const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request } = require('./helpers');

const SERVER = path.join(__dirname, '..', 'server.js');

const running = new Set();
after(() => {
  for (const child of running) child.kill('SIGKILL');
});

// Starts server.js as its own process; resolves once it prints where it listens.
function startProcess(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    running.add(child);
    child.on('exit', () => running.delete(child));
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => {
      out += d;
      const match = /listening on (http:\/\/\S+)/.exec(out);
      if (match) resolve({ child, base: match[1] });
    });
    child.stderr.on('data', (d) => {
      err += d;
    });
    child.on('exit', (code) => reject(Object.assign(new Error(`exited ${code}: ${err}`), { code, stderr: err })));
  });
}

function kill(child) {
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.kill('SIGKILL');
  });
}

describe('persistence', () => {
  it('keeps records, accounts and tokens across a kill and a restart, in one private file', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-lb-'));
    try {
      let server = await startProcess(['--data-dir', dir, '--test-hooks']);
      const owner = (await request(server, 'POST', '/__test/accounts', { body: { email: 'owner@example.com' } })).json;
      const record = `/rtdb/users/${owner.uid}.json?auth=${encodeURIComponent(owner.idToken)}`;
      await request(server, 'POST', '/loginUser', { body: { deviceId: 'mac-1', deviceName: 'Desk' }, headers: { Authorization: `Bearer ${owner.idToken}` } });
      for (let i = 0; i < 18; i++) {
        await request(server, 'PATCH', record, { body: { armed: i % 2 === 0, notificationDelaySeconds: [0, 5, 10, 20, 30, 60][i % 6] } });
      }
      await kill(server.child);

      server = await startProcess(['--data-dir', dir]);
      const reply = await request(server, 'GET', record);
      assert.equal(reply.status, 200, 'the ID token is still good');
      assert.equal(reply.json.armed, false);
      assert.equal(reply.json.notificationDelaySeconds, 60);
      assert.equal(reply.json.activeMacDeviceId, 'mac-1');
      const refreshed = await request(server, 'POST', `/securetoken/v1/token?key=AIzaSyQuivvelPlaceholderApiKey000000000`,
        { form: { grant_type: 'refresh_token', refresh_token: owner.refreshToken } });
      assert.equal(refreshed.json.user_id, owner.uid);
      await kill(server.child);

      assert.deepEqual(fs.readdirSync(dir), ['localbackend.json'], 'no temporary file left behind');
      assert.equal(fs.statSync(path.join(dir, 'localbackend.json')).mode & 0o777, 0o600);
      assert.ok(!fs.readFileSync(path.join(dir, 'localbackend.json'), 'utf8').includes(owner.refreshToken),
        'refresh tokens are stored only as hashes');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('refuses to start on a damaged file instead of replacing it, naming the fault', async () => {
    const good = {
      version: 1, keys: { firebase: 'f', google: 'g' }, nextTokenSerial: 3, tokensValidFrom: 0,
      accounts: { 'a@example.com': { email: 'a@example.com', uid: 'uid1', googleSub: '1', createdAt: 0 } },
      refreshTokens: { ['0'.repeat(64)]: { uid: 'uid1', createdAt: 0 } },
      db: { users: { uid1: { armed: true } } },
    };
    const deep = (levels) => `${'{"k":'.repeat(levels)}true${'}'.repeat(levels)}`;
    const cases = [
      ['cut short', '{"version":1,"db":', /damaged: /],
      ['not an object', '[]', /damaged: not a JSON object/],
      ['another version', JSON.stringify({ ...good, version: 2 }), /unknown format version 2/],
      ['no keys', JSON.stringify({ ...good, keys: undefined }), /keys are missing/],
      ['a token serial as text', JSON.stringify({ ...good, nextTokenSerial: '3' }), /nextTokenSerial/],
      ['an account without uid', JSON.stringify({ ...good, accounts: { 'a@example.com': { email: 'a@example.com' } } }), /account "a@example.com"/],
      ['a refresh token entry that is null', JSON.stringify({ ...good, refreshTokens: { ['0'.repeat(64)]: null } }), /refresh token/],
      ['a database that is an array', JSON.stringify({ ...good, db: [] }), /db is not an object/],
      ['a null in the database', JSON.stringify({ ...good, db: { users: null } }), /db\/users: not a stored value/],
      ['a bad key in the database', JSON.stringify({ ...good, db: { 'a.b': 1 } }), /invalid key/],
      ['a database 100000 levels deep', `{"version":1,"keys":{"firebase":"f","google":"g"},"nextTokenSerial":1,"tokensValidFrom":0,"accounts":{},"refreshTokens":{},"db":${deep(100000)}}`, /nested more than 32 levels/],
    ];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-lb-'));
    try {
      const file = path.join(dir, 'localbackend.json');
      fs.writeFileSync(file, JSON.stringify(good));
      const server = await startProcess(['--data-dir', dir]);
      await kill(server.child);
      for (const [name, text, message] of cases) {
        fs.writeFileSync(file, text);
        await assert.rejects(startProcess(['--data-dir', dir]), (err) => err.code === 1 && message.test(err.stderr) &&
          !/\n\s+at /.test(err.stderr), name);
        assert.equal(fs.readFileSync(file, 'utf8'), text, `${name}: the file is kept`);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('removes temporary files of writers that are gone, and only those', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-lb-'));
    try {
      const stale = '.localbackend.json.999999999.tmp';  // above any pid_max
      const live = `.localbackend.json.${process.pid}.tmp`;  // this test runner's
      for (const name of [stale, live, 'notes.tmp']) fs.writeFileSync(path.join(dir, name), 'partial');
      const server = await startProcess(['--data-dir', dir]);
      await kill(server.child);
      assert.deepEqual(fs.readdirSync(dir).sort(), [live, 'localbackend.json', 'notes.tmp'].sort());
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('names its usage for missing or conflicting storage arguments', async () => {
    for (const args of [[], ['--memory', '--data-dir', '/tmp/x'], ['--port', 'many', '--memory'], ['--bogus'], ['--memory', '--host', '0.0.0.0']]) {
      await assert.rejects(startProcess(args), (err) => err.code === 2 && /usage:/.test(err.stderr), args.join(' '));
    }
  });
});
