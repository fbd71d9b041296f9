'use strict';
// Just enough of the DevTools protocol to drive Debian's headless chromium from a test:
// a WebSocket client on node:http and a request/event layer on top of it.
const http = require('node:http');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage', '--hide-scrollbars', '--remote-debugging-port=0',
  '--remote-debugging-address=127.0.0.1',
];

function findChromium() {
  for (const candidate of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('chromium not found: install the Debian package chromium (scripts/install-deps.sh)');
}

function frame(opcode, payload) {
  const mask = crypto.randomBytes(4);
  let header;
  if (payload.length < 126) {
    header = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
  } else if (payload.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x80 | opcode;
    header[1] = 0x80 | 126;
    header.writeUInt16BE(payload.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x80 | opcode;
    header[1] = 0x80 | 127;
    header.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  const masked = Buffer.from(payload);
  for (let i = 0; i < masked.length; i++) masked[i] ^= mask[i % 4];
  return Buffer.concat([header, mask, masked]);
}

// A WebSocket to a ws:// URL: emits 'message' with each text message, 'close' at the end.
function openWebSocket(url) {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const req = http.request({
      host: target.hostname, port: target.port, path: target.pathname + target.search,
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'),
      },
    });
    req.on('error', reject);
    req.on('response', (res) => reject(new Error(`websocket refused: ${res.statusCode}`)));
    req.on('upgrade', (res, socket, head) => {
      const ws = new EventEmitter();
      let buffer = head;
      let fragments = [];
      socket.on('data', (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        for (;;) {
          if (buffer.length < 2) break;
          const fin = buffer[0] & 0x80;
          const opcode = buffer[0] & 0x0f;
          let length = buffer[1] & 0x7f;
          let offset = 2;
          if (length === 126) {
            if (buffer.length < 4) break;
            length = buffer.readUInt16BE(2);
            offset = 4;
          } else if (length === 127) {
            if (buffer.length < 10) break;
            length = Number(buffer.readBigUInt64BE(2));
            offset = 10;
          }
          if (buffer.length < offset + length) break;
          const payload = buffer.subarray(offset, offset + length);
          buffer = buffer.subarray(offset + length);
          if (opcode === 0x9) socket.write(frame(0xA, payload));
          else if (opcode === 0x8) socket.end();
          else if (opcode === 0x1 || opcode === 0x0) {
            fragments.push(payload);
            if (fin) {
              ws.emit('message', Buffer.concat(fragments).toString('utf8'));
              fragments = [];
            }
          }
        }
      });
      socket.on('close', () => ws.emit('close'));
      socket.on('error', () => {});
      ws.send = (text) => socket.write(frame(0x1, Buffer.from(text, 'utf8')));
      ws.close = () => socket.destroy();
      resolve(ws);
    });
    req.end();
  });
}

class Browser {
  static async launch({ width = 390, height = 844 } = {}) {
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-chromium-'));
    const child = spawn(findChromium(), [...CHROMIUM_FLAGS, `--user-data-dir=${userDataDir}`,
      `--window-size=${width},${height}`, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
    const wsURL = await new Promise((resolve, reject) => {
      let err = '';
      const timer = setTimeout(() => reject(new Error(`chromium did not start: ${err}`)), 60000);
      child.stderr.on('data', (d) => {
        err += d;
        const match = /DevTools listening on (ws:\/\/\S+)/.exec(err);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`chromium exited ${code}: ${err}`));
      });
    });
    child.stderr.resume();
    const browser = new Browser(child, userDataDir, await openWebSocket(wsURL));
    return browser;
  }

  constructor(child, userDataDir, ws) {
    this.child = child;
    this.userDataDir = userDataDir;
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    this.events = new EventEmitter();
    ws.on('message', (text) => {
      const message = JSON.parse(text);
      if (message.id && this.pending.has(message.id)) {
        const { resolve, reject } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} ${message.error.data || ''}`));
        else resolve(message.result);
      } else if (message.method) {
        this.events.emit(message.method, message.params, message.sessionId);
      }
    });
  }

  call(method, params = {}, sessionId) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  // A new tab with a mobile-sized viewport.
  async newPage({ width = 390, height = 844, scale = 2 } = {}) {
    const { targetId } = await this.call('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.call('Target.attachToTarget', { targetId, flatten: true });
    const page = {
      call: (method, params) => this.call(method, params, sessionId),
      async evaluate(expression) {
        const reply = await page.call('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
        if (reply.exceptionDetails) throw new Error(`page: ${reply.exceptionDetails.exception?.description || reply.exceptionDetails.text}`);
        return reply.result.value;
      },
      // Polls a page expression until it is truthy.
      async waitFor(expression, { timeoutMs = 30000, what = expression } = {}) {
        const deadline = Date.now() + timeoutMs;
        for (;;) {
          const value = await page.evaluate(expression).catch(() => false);
          if (value) return value;
          if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
          await new Promise((r) => setTimeout(r, 50));
        }
      },
      async screenshot(file) {
        const { data } = await page.call('Page.captureScreenshot', { format: 'png' });
        fs.writeFileSync(file, Buffer.from(data, 'base64'));
      },
    };
    await page.call('Page.enable');
    await page.call('Runtime.enable');
    await page.call('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile: true });
    return page;
  }

  async close() {
    this.ws.close();
    await new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) return resolve();
      const force = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      this.child.once('exit', () => {
        clearTimeout(force);
        resolve();
      });
      this.child.kill('SIGTERM');
    });
    // Chromium's helpers may still be writing their profile for a moment after it exits.
    try {
      fs.rmSync(this.userDataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      // a leftover temporary folder is not worth failing a test for
    }
  }
}

module.exports = { Browser };
