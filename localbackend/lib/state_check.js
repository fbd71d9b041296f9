'use strict';
// Checks a data file's state before the backend runs on it: every member the code
// reads, with its type, and a database tree in stored form (valid keys, no nulls or
// empty objects, no arrays, at most MAX_DEPTH levels). Iterative, so no file can
// exhaust the stack.
const { MAX_DEPTH, validKey } = require('./tree');

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string' && v !== '';
const isCount = (v) => Number.isSafeInteger(v) && v >= 0;

function treeProblem(root) {
  if (!isObject(root)) return 'db is not an object';
  const pending = [[root, 'db', 0]];
  while (pending.length) {
    const [node, where, depth] = pending.pop();
    for (const [key, child] of Object.entries(node)) {
      const at = `${where}/${key}`;
      if (!validKey(key)) return `${at}: invalid key`;
      if (depth + 1 > MAX_DEPTH) return `${at}: nested more than ${MAX_DEPTH} levels`;
      if (isObject(child)) {
        if (Object.keys(child).length === 0) return `${at}: empty object`;
        pending.push([child, at, depth + 1]);
      } else if (!['string', 'boolean'].includes(typeof child) && !(typeof child === 'number' && Number.isFinite(child))) {
        return `${at}: not a stored value`;
      }
    }
  }
  return null;
}

// A text naming the first fault of state, or null when the backend can run on it.
function stateProblem(state, version) {
  if (!isObject(state)) return 'not a JSON object';
  if (state.version !== version) return `unknown format version ${JSON.stringify(state.version)}`;
  if (!isObject(state.keys) || !isText(state.keys.firebase) || !isText(state.keys.google)) return 'keys are missing';
  if (!isCount(state.nextTokenSerial) || state.nextTokenSerial < 1) return 'nextTokenSerial is not a positive integer';
  if (!isCount(state.tokensValidFrom) || state.tokensValidFrom > state.nextTokenSerial) return 'tokensValidFrom is out of range';
  if (!isObject(state.accounts)) return 'accounts is not an object';
  for (const [email, account] of Object.entries(state.accounts)) {
    if (!isObject(account) || account.email !== email || !isText(account.uid) || !validKey(account.uid) ||
      !isText(account.googleSub) || typeof account.createdAt !== 'number') {
      return `account ${JSON.stringify(email)} is damaged`;
    }
  }
  if (!isObject(state.refreshTokens)) return 'refreshTokens is not an object';
  for (const [hash, entry] of Object.entries(state.refreshTokens)) {
    if (!/^[0-9a-f]{64}$/.test(hash) || !isObject(entry) || !isText(entry.uid) || typeof entry.createdAt !== 'number') {
      return 'a refresh token entry is damaged';
    }
  }
  return treeProblem(state.db);
}

module.exports = { stateProblem };
