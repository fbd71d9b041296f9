'use strict';
// Serves the companion web app (the top-level companion/ folder) under /companion/, with
// a config.json that points it at this backend and the settings' value sets beside it.
const fs = require('node:fs');
const path = require('node:path');
const { sendJSON } = require('./http_util');

const APP_DIR = path.join(__dirname, '..', '..', 'companion');
const SETTING_VALUES_FILE = path.join(__dirname, '..', '..', 'firebase', 'functions', 'setting_values.json');
const PREFIX = '/companion/';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json; charset=utf-8',
  '.png': 'image/png',
};

// What a page of the app may load: its own files, and the backend on its own origin.
const CONTENT_SECURITY_POLICY = [
  "default-src 'none'", "script-src 'self'", "style-src 'self'", "img-src 'self' data:",
  "connect-src 'self'", "manifest-src 'self'", "worker-src 'self'", "base-uri 'none'",
  "form-action 'none'", "frame-ancestors 'none'",
].join('; ');

// Every file of the app by its URL path, read from the folder once: request paths are
// looked up here, never joined onto a file path.
function listAppFiles(dir = APP_DIR) {
  const files = new Map();
  const walk = (folder, prefix) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      if (entry.name.startsWith('.')) continue;
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full, `${prefix}${entry.name}/`);
      else if (entry.isFile() && Object.hasOwn(TYPES, path.extname(entry.name)) && entry.name !== 'config.json') {
        files.set(`${prefix}${entry.name}`, full);
      }
    }
  };
  walk(dir, '');
  files.set('setting_values.json', SETTING_VALUES_FILE);
  return files;
}

/**
 * config(origin) -> the app's config.json for a page served from origin.
 * Returns handle(req, res, pathname) -> true when it answered.
 */
function createCompanion({ config }) {
  const files = listAppFiles();

  function handle(req, res, pathname) {
    if (pathname === '/' || pathname === '/companion') {
      res.writeHead(302, { Location: PREFIX, 'Content-Length': 0 });
      res.end();
      return true;
    }
    if (!pathname.startsWith(PREFIX)) return false;
    const name = pathname.slice(PREFIX.length) || 'index.html';
    if (name !== 'config.json' && !files.has(name)) return false;
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      sendJSON(res, 405, { error: 'Method not allowed' });
      return true;
    }
    const headers = {
      'Cache-Control': 'no-cache',
      'Content-Security-Policy': CONTENT_SECURITY_POLICY,
      'X-Content-Type-Options': 'nosniff',
      'Referrer-Policy': 'no-referrer',
    };
    if (name === 'config.json') {
      sendJSON(res, 200, config(req), headers);
      return true;
    }
    const body = fs.readFileSync(files.get(name));
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)], 'Content-Length': body.length, ...headers });
    res.end(req.method === 'HEAD' ? undefined : body);
    return true;
  }

  return { handle, files };
}

module.exports = { createCompanion, listAppFiles, CONTENT_SECURITY_POLICY, APP_DIR };
