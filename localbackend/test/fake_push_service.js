'use strict';
// A browser push service on loopback for tests: https with a certificate authority made
// for the run, subscriptions whose keys it makes itself, and for every push it receives
// the VAPID token checked (ES256 signature with the key sent, audience, expiry, subject)
// and the RFC 8291 payload decrypted with the subscription's private key.
const https = require('node:https');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

// A self-signed certificate for 127.0.0.1, made with openssl in a temporary folder.
function makeCertificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quivvel-push-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], { stdio: 'ignore' });
  const pair = { key: fs.readFileSync(key, 'utf8'), cert: fs.readFileSync(cert, 'utf8'), file: cert, dir };
  return pair;
}

const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

// RFC 8291 / RFC 8188 aes128gcm, one record.
function decrypt(body, { privateKey, publicKey, auth }) {
  const salt = body.subarray(0, 16);
  const idLength = body[20];
  const serverPublic = body.subarray(21, 21 + idLength);
  const ciphertext = body.subarray(21 + idLength);
  const ecdh = crypto.createECDH('prime256v1');
  ecdh.setPrivateKey(privateKey);
  const secret = ecdh.computeSecret(serverPublic);
  const prkKey = hmac(auth, secret);
  const ikm = hmac(prkKey, Buffer.concat([Buffer.from('WebPush: info\0'), publicKey, serverPublic, Buffer.from([1])]));
  const prk = hmac(salt, ikm);
  const cek = hmac(prk, Buffer.from('Content-Encoding: aes128gcm\0\x01')).subarray(0, 16);
  const nonce = hmac(prk, Buffer.from('Content-Encoding: nonce\0\x01')).subarray(0, 12);
  const decipher = crypto.createDecipheriv('aes-128-gcm', cek, nonce);
  decipher.setAuthTag(ciphertext.subarray(ciphertext.length - 16));
  const padded = Buffer.concat([decipher.update(ciphertext.subarray(0, ciphertext.length - 16)), decipher.final()]);
  let end = padded.length - 1;
  while (end >= 0 && padded[end] === 0) end--;
  if (padded[end] !== 2) throw new Error('no last-record delimiter');
  return padded.subarray(0, end).toString('utf8');
}

// The claims of a VAPID "vapid t=…, k=…" header once its signature checks out with k.
function checkVapid(header, audience, now = Date.now()) {
  const match = /^vapid t=([\w.-]+),\s*k=([\w-]+)$/.exec(header || '');
  if (!match) throw new Error(`not a VAPID authorization: ${header}`);
  const [, token, key] = match;
  const [head, payload, signature] = token.split('.');
  const point = Buffer.from(key, 'base64url');
  const publicKey = crypto.createPublicKey({
    key: { kty: 'EC', crv: 'P-256', x: point.subarray(1, 33).toString('base64url'), y: point.subarray(33, 65).toString('base64url') },
    format: 'jwk',
  });
  const ok = crypto.verify('sha256', Buffer.from(`${head}.${payload}`), { key: publicKey, dsaEncoding: 'ieee-p1363' },
    Buffer.from(signature, 'base64url'));
  if (!ok) throw new Error('VAPID signature does not verify');
  if (JSON.parse(Buffer.from(head, 'base64url')).alg !== 'ES256') throw new Error('VAPID alg is not ES256');
  const claims = JSON.parse(Buffer.from(payload, 'base64url'));
  if (claims.aud !== audience) throw new Error(`VAPID audience ${claims.aud}, not ${audience}`);
  if (!(claims.exp * 1000 > now && claims.exp * 1000 <= now + 24 * 3600 * 1000)) throw new Error('VAPID expiry out of range');
  if (!/^(mailto:|https:)/.test(claims.sub || '')) throw new Error('VAPID subject is not mailto: or https:');
  return { claims, key };
}

async function startFakePushService() {
  const certificate = makeCertificate();
  const subscriptions = new Map();  // id -> {keys, answer}
  const received = [];
  const waiters = [];
  let origin = null;

  const server = https.createServer({ key: certificate.key, cert: certificate.cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const id = (/^\/push\/([\w-]+)$/.exec(req.url) || [])[1];
      const subscription = id && subscriptions.get(id);
      const entry = { id, at: Date.now(), headers: req.headers, method: req.method };
      try {
        if (!subscription || req.method !== 'POST') throw Object.assign(new Error('no such subscription'), { status: 404 });
        if (req.headers['content-encoding'] !== 'aes128gcm') throw new Error('payload is not aes128gcm');
        entry.vapid = checkVapid(req.headers.authorization, origin);
        entry.payload = decrypt(Buffer.concat(chunks), subscription.keys);
      } catch (err) {
        entry.error = err.message;
      }
      received.push(entry);
      for (const wake of waiters.splice(0)) wake();
      const status = entry.error ? (subscription ? 400 : 404) : subscription.answer;
      res.writeHead(status, { 'Content-Length': 0 });
      res.end();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `https://127.0.0.1:${server.address().port}`;

  return {
    origin,
    caFile: certificate.file,
    ca: certificate.cert,
    received,
    // A subscription as a browser would store it, plus its private key for decrypting.
    subscribe({ answer = 201 } = {}) {
      const ecdh = crypto.createECDH('prime256v1');
      ecdh.generateKeys();
      const auth = crypto.randomBytes(16);
      const id = crypto.randomBytes(12).toString('base64url');
      subscriptions.set(id, { answer, keys: { privateKey: ecdh.getPrivateKey(), publicKey: ecdh.getPublicKey(), auth } });
      return {
        id,
        endpoint: `${origin}/push/${id}`,
        keys: { p256dh: ecdh.getPublicKey().toString('base64url'), auth: auth.toString('base64url') },
      };
    },
    answer(id, status) {
      subscriptions.get(id).answer = status;
    },
    // Resolves once count pushes have arrived in all.
    waitFor(count, { timeoutMs = 10000, what = `${count} pushes` } = {}) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; got ${received.length}`)), timeoutMs);
        const check = () => {
          if (received.length >= count) {
            clearTimeout(timer);
            resolve(received);
          } else {
            waiters.push(check);
          }
        };
        check();
      });
    },
    close() {
      fs.rmSync(certificate.dir, { recursive: true, force: true });
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections?.();
      });
    },
  };
}

module.exports = { startFakePushService, decrypt, checkVapid };
