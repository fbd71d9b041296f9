'use strict';
// What firebase/firebase.json deploys of the companion: its security headers, the files
// the service worker keeps, and the staging of the app with a build's config.json.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { listAppFiles } = require('../lib/companion');

const ROOT = path.join(__dirname, '..', '..');
const firebase = JSON.parse(fs.readFileSync(path.join(ROOT, 'firebase', 'firebase.json'), 'utf8'));

const headerFor = (urlPath, name) => {
  let value;
  for (const rule of firebase.hosting.headers) {
    const pattern = rule.source === '**' ? /.*/ : new RegExp(`^${rule.source.replace(/^\/@\((.*)\)$/, (_, alt) => `/(${alt.replace(/\./g, '\\.')})`)}$`);
    for (const header of rule.headers) if (header.key === name && pattern.test(urlPath)) value = header.value;
  }
  return value;
};

describe('companion on Firebase Hosting', () => {
  it('serves every file with a strict policy and HSTS, the worker and config uncached', () => {
    const csp = headerFor('/app.js', 'Content-Security-Policy');
    const directives = Object.fromEntries(csp.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
    assert.deepEqual(directives['script-src'], ["'self'"]);
    assert.deepEqual(directives['default-src'], ["'none'"]);
    assert.ok(!csp.includes('unsafe'), csp);
    assert.ok(directives['connect-src'].every((o) => o === "'self'" || /^https:\/\/[\w*.-]+$/.test(o)), 'connect-src: https origins only');
    assert.match(headerFor('/index.html', 'Strict-Transport-Security'), /max-age=\d{7,}/);
    for (const file of ['/', '/sw.js', '/config.json']) assert.equal(headerFor(file, 'Cache-Control'), 'no-cache', file);
    assert.deepEqual(firebase.hosting.rewrites, [{ source: '/loginUser', function: { functionId: 'loginUser', region: 'us-central1' } }]);
  });

  it('lists in the service worker exactly the app\'s files', () => {
    const sw = fs.readFileSync(path.join(ROOT, 'companion', 'sw.js'), 'utf8');
    const listed = JSON.parse(/const APP_FILES = (\[[^\]]*\]);/.exec(sw)[1].replace(/'/g, '"').replace(/,\s*\]/, ']'));
    // The worker's own script is the browser's to keep.
    const files = [...listAppFiles().keys(), 'config.json', './'].filter((f) => f !== 'sw.js');
    assert.deepEqual([...listed].sort(), files.sort());
  });

  it('stages the app with the build\'s config.json, and refuses a config unfit for a deployed project', () => {
    const build = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-stage-'));
    const good = {
      apiKey: 'AIzaSyA0000000000000000000000000000000', googleClientId: '123-web.apps.googleusercontent.com',
      googleAuthURL: 'https://accounts.google.com/o/oauth2/v2/auth', loginUserURL: 'https://quivvel-guard.web.app/loginUser',
      identityToolkitURL: 'https://identitytoolkit.googleapis.com/v1/accounts:', secureTokenURL: 'https://securetoken.googleapis.com/v1/token',
      databaseURL: 'https://quivvel-guard-default-rtdb.firebaseio.com', pushPublicKey: `B${'x'.repeat(86)}`,
    };
    const stage = (config) => {
      fs.mkdirSync(path.join(build, 'companion'), { recursive: true });
      fs.writeFileSync(path.join(build, 'companion', 'config.json'), JSON.stringify(config));
      return execFileSync(process.execPath, [path.join(ROOT, 'firebase', 'stage_hosting.js'), build], { stdio: 'pipe' });
    };
    try {
      const bad = [
        ['http database', { databaseURL: 'http://quivvel-guard-default-rtdb.firebaseio.com' }],
        ['foreign database', { databaseURL: 'https://evil.example' }],
        ['no push key', { pushPublicKey: '' }],
        ['placeholder client', { googleClientId: '000000000000-quivvelplaceholderclientid000000.apps.googleusercontent.com' }],
      ];
      for (const [name, change] of bad) assert.throws(() => stage({ ...good, ...change }), /stage_hosting/, name);
      stage(good);
      const out = path.join(ROOT, 'firebase', 'hosting');
      assert.deepEqual(JSON.parse(fs.readFileSync(path.join(out, 'config.json'), 'utf8')), good);
      for (const file of listAppFiles().keys()) assert.ok(fs.existsSync(path.join(out, file)), file);
    } finally {
      fs.rmSync(build, { recursive: true, force: true });
      fs.rmSync(path.join(ROOT, 'firebase', 'hosting'), { recursive: true, force: true });
    }
  });
});
