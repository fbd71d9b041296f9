'use strict';
// The Realtime Database's data model on a plain JSON tree: paths of keys, no nulls or
// empty objects stored, arrays kept as objects keyed by index.

class InvalidInput extends Error {}

const BAD_KEY = /[.#$\[\]\/\x00-\x1f\x7f]/;
const MAX_KEY_BYTES = 768;

function validKey(key) {
  return key.length > 0 && !BAD_KEY.test(key) && Buffer.byteLength(key) <= MAX_KEY_BYTES;
}

// "/users/abc/armed" -> ["users", "abc", "armed"]; throws InvalidInput for bad keys.
function parsePath(text) {
  const segments = text.split('/').filter((s) => s !== '');
  for (const s of segments) {
    if (!validKey(s)) throw new InvalidInput('Invalid path: Invalid token in path');
  }
  return segments;
}

// Stored form of a JSON value: null and empty containers vanish; throws for bad keys.
function normalize(value) {
  if (value === null || typeof value !== 'object') return value;
  const out = {};
  const entries = Array.isArray(value) ? value.map((v, i) => [String(i), v]) : Object.entries(value);
  for (const [key, child] of entries) {
    if (!validKey(key)) throw new InvalidInput("Invalid data; couldn't parse key beginning at 1:1. Key is not valid.");
    const stored = normalize(child);
    if (stored !== null && stored !== undefined) out[key] = stored;
  }
  return Object.keys(out).length ? out : null;
}

// Replaces each server value placeholder ({".sv": "timestamp"}) with the server's time, as
// the database does before it applies the rules and stores the value.
function resolveServerValues(value, now) {
  if (value === null || typeof value !== 'object') return value;
  const keys = Object.keys(value);
  if (!Array.isArray(value) && keys.length === 1 && keys[0] === '.sv') {
    if (value['.sv'] === 'timestamp') return now();
    throw new InvalidInput('Invalid data; unknown server value.');
  }
  if (Array.isArray(value)) return value.map((v) => resolveServerValues(v, now));
  return Object.fromEntries(keys.map((k) => [k, resolveServerValues(value[k], now)]));
}

function getAt(root, segments) {
  let node = root;
  for (const s of segments) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, s)) return null;
    node = node[s];
  }
  return node === undefined ? null : node;
}

// Returns the new root with value (already normalised) at segments.
function setAt(root, segments, value) {
  if (segments.length === 0) return value;
  const [head, ...rest] = segments;
  const node = root !== null && typeof root === 'object' ? { ...root } : {};
  const child = setAt(Object.hasOwn(node, head) ? node[head] : null, rest, value);
  if (child === null) delete node[head];
  else node[head] = child;
  return Object.keys(node).length ? node : null;
}

module.exports = { InvalidInput, parsePath, normalize, resolveServerValues, getAt, setAt, validKey };
