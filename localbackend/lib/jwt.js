'use strict';
// Compact JWTs signed with HMAC-SHA256. The local backend is the only party that signs
// and verifies them, so a shared key is enough; clients treat them as opaque strings.
const crypto = require('node:crypto');

const b64url = (buf) => Buffer.from(buf).toString('base64url');

function sign(payload, key, kid) {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT', kid }));
  const body = b64url(JSON.stringify(payload));
  const signature = crypto.createHmac('sha256', key).update(`${header}.${body}`).digest();
  return `${header}.${body}.${b64url(signature)}`;
}

// The payload of a token signed with key, or null for anything else.
function verify(token, key) {
  if (typeof token !== 'string' || token.length > 8192) return null;
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const expected = crypto.createHmac('sha256', key).update(`${parts[0]}.${parts[1]}`).digest();
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return null;
  try {
    const payload = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    return payload && typeof payload === 'object' ? payload : null;
  } catch {
    return null;
  }
}

const randomToken = (bytes = 32) => crypto.randomBytes(bytes).toString('base64url');
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

module.exports = { sign, verify, randomToken, sha256 };
