'use strict';
// The Realtime Database's data model on a plain JSON tree: paths of keys, no nulls or
// empty objects stored, arrays kept as objects keyed by index.

class InvalidInput extends Error {}

const BAD_KEY = /[.#$\[\]\/\x00-\x1f\x7f]/;
const MAX_KEY_BYTES = 768;
// Levels of keys from the root to the deepest value, as the real database allows.
const MAX_DEPTH = 32;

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

// Whether value nests more than limit levels of keys. Iterative, so no nesting can
// exhaust the stack before the answer.
function deeperThan(value, limit) {
  const pending = [[value, 0]];
  while (pending.length) {
    const [node, depth] = pending.pop();
    if (node === null || typeof node !== 'object') continue;
    const children = Object.values(node);
    if (children.length === 0) continue;
    if (depth + 1 > limit) return true;
    for (const child of children) pending.push([child, depth + 1]);
  }
  return false;
}

// Replaces each server value placeholder ({".sv": "timestamp"}) with the server's time.
// Callers bound the nesting first (deeperThan).
function resolveServerValues(value, now) {
  if (value === null || typeof value !== 'object') return value;
  const keys = Object.keys(value);
  if (!Array.isArray(value) && keys.length === 1 && keys[0] === '.sv') {
    if (value['.sv'] === 'timestamp') return now;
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
  // Removing what is not there changes nothing, even below a leaf.
  if (value === null && getAt(root, segments) === null) return root;
  const [head, ...rest] = segments;
  const node = root !== null && typeof root === 'object' ? { ...root } : {};
  const child = setAt(Object.hasOwn(node, head) ? node[head] : null, rest, value);
  if (child === null) delete node[head];
  else node[head] = child;
  return Object.keys(node).length ? node : null;
}

module.exports = { InvalidInput, MAX_DEPTH, parsePath, normalize, deeperThan, resolveServerValues, getAt, setAt, validKey };
