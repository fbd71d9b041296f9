#!/usr/bin/env node
'use strict';
// Puts the companion app into firebase/hosting/ for `firebase deploy`: its files from the
// top-level companion/ folder, the settings' value sets, and the config.json that the
// CMake build wrote from its settings (<build>/companion/config.json). Run by the
// predeploy hook of firebase.json, or by hand to look at what would be deployed.
//
// Usage: node firebase/stage_hosting.js [BUILD_DIR]   (default: $QUIVVEL_BUILD_DIR, else build/release)
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const OUT = path.join(__dirname, 'hosting');
const CONFIG_MEMBERS = ['apiKey', 'googleClientId', 'googleAuthURL', 'loginUserURL', 'identityToolkitURL',
  'secureTokenURL', 'databaseURL', 'pushPublicKey'];
// The database origins the Content-Security-Policy of firebase.json lets the app reach.
const DATABASE_HOST = /^[a-z0-9-]+\.(firebaseio\.com|[a-z0-9-]+\.firebasedatabase\.app)$/;

function fail(message) {
  process.stderr.write(`stage_hosting: ${message}\n`);
  process.exit(1);
}

function checkConfig(config, file) {
  for (const name of CONFIG_MEMBERS) {
    if (typeof config[name] !== 'string' || config[name].trim() === '') fail(`${file}: ${name} is not set (see firebase/README.md)`);
  }
  for (const name of CONFIG_MEMBERS.filter((n) => n.endsWith('URL'))) {
    let url;
    try {
      url = new URL(config[name]);
    } catch {
      fail(`${file}: ${name} is not a URL`);
    }
    if (url.protocol !== 'https:') fail(`${file}: ${name} must be https, not ${config[name]}`);
  }
  if (!DATABASE_HOST.test(new URL(config.databaseURL).hostname)) {
    fail(`${file}: databaseURL ${config.databaseURL} is not a Firebase Realtime Database address`);
  }
  if (!/^[A-Za-z0-9_-]{86,88}$/.test(config.pushPublicKey)) fail(`${file}: pushPublicKey is not a VAPID public key`);
  if (/placeholder/i.test(config.apiKey) || /placeholder/i.test(config.googleClientId)) {
    fail(`${file}: the API key or client id is still the placeholder`);
  }
}

function copyTree(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    if (entry.name.startsWith('.') || entry.name === 'config.json') continue;
    const source = path.join(from, entry.name);
    if (entry.isDirectory()) copyTree(source, path.join(to, entry.name));
    else if (entry.isFile()) fs.copyFileSync(source, path.join(to, entry.name));
  }
}

function main() {
  const buildDir = path.resolve(ROOT, process.argv[2] || process.env.QUIVVEL_BUILD_DIR || 'build/release');
  const configFile = path.join(buildDir, 'companion', 'config.json');
  let config;
  try {
    config = JSON.parse(fs.readFileSync(configFile, 'utf8'));
  } catch (err) {
    fail(`cannot read ${configFile} (configure that build first): ${err.message}`);
  }
  checkConfig(config, configFile);
  fs.rmSync(OUT, { recursive: true, force: true });
  copyTree(path.join(ROOT, 'companion'), OUT);
  fs.copyFileSync(path.join(__dirname, 'functions', 'setting_values.json'), path.join(OUT, 'setting_values.json'));
  fs.writeFileSync(path.join(OUT, 'config.json'), `${JSON.stringify(config, null, 2)}\n`);
  process.stdout.write(`companion staged in ${OUT} with ${configFile}\n`);
}

if (require.main === module) main();
module.exports = { checkConfig, DATABASE_HOST };
