'use strict';
// Evaluates firebase/database.rules.json for a write the way the Realtime Database does,
// for the part of the rule language that file uses: `.write` grants cascade from the root
// down to the written path, `.validate` runs on the written value and its children and is
// skipped for deletions, `$name` matches any key, and a multi-path update is judged on the
// data after all of its members. The expressions are JavaScript-compatible, so they run as
// functions over snapshot objects.
const fs = require('node:fs');
const path = require('node:path');
const { getAt, setAt, normalize } = require('../lib/tree');

const RULES_FILE = path.join(__dirname, '..', '..', 'firebase', 'database.rules.json');

class Snapshot {
  constructor(root, segments) {
    this.root = root;
    this.segments = segments;
  }

  val() { return getAt(this.root, this.segments); }
  exists() { return this.val() !== null; }
  isBoolean() { return typeof this.val() === 'boolean'; }
  isNumber() { return typeof this.val() === 'number'; }
  isString() { return typeof this.val() === 'string'; }
  child(relative) { return new Snapshot(this.root, [...this.segments, ...String(relative).split('/').filter(Boolean)]); }
  parent() { return new Snapshot(this.root, this.segments.slice(0, -1)); }
  hasChild(relative) { return this.child(relative).exists(); }
}

const compiled = new Map();
function evaluate(expression, context) {
  const names = Object.keys(context);
  const key = `${names.join(',')}|${expression}`;
  if (!compiled.has(key)) compiled.set(key, new Function(...names, `'use strict'; return (${expression});`));
  return compiled.get(key)(...names.map((n) => context[n])) === true;
}

// The rule nodes along segments with the wildcard values bound so far; stops where the
// rules end.
function ruleChain(rules, segments) {
  const chain = [{ node: rules, depth: 0, vars: {} }];
  let node = rules;
  let vars = {};
  for (let i = 0; i < segments.length; i++) {
    const literal = Object.hasOwn(node, segments[i]) ? node[segments[i]] : null;
    const wildcard = Object.keys(node).find((k) => k.startsWith('$'));
    if (literal) {
      node = literal;
    } else if (wildcard) {
      vars = { ...vars, [wildcard]: segments[i] };
      node = node[wildcard];
    } else {
      break;
    }
    chain.push({ node, depth: i + 1, vars });
  }
  return chain;
}

/**
 * Whether the Realtime Database with these rules accepts one request.
 * uid: the caller's uid or null; before: the database root before the request;
 * writes: [{segments, value}] of the request (one for PUT/DELETE, one per member of a
 * PATCH); now: the server's time in milliseconds.
 */
function firebaseAllows({ rules = loadRules(), uid, before, writes, now }) {
  let after = before;
  for (const { segments, value } of writes) after = setAt(after, segments, normalize(value));
  const auth = uid === null ? null : { uid, provider: 'google', token: {} };
  for (const { segments } of writes) {
    const chain = ruleChain(rules, segments);
    const granted = chain.some(({ node, depth, vars }) => typeof node['.write'] === 'string' && evaluate(node['.write'], {
      auth, now, root: new Snapshot(before, []), data: new Snapshot(before, segments.slice(0, depth)),
      newData: new Snapshot(after, segments.slice(0, depth)), ...vars,
    }));
    if (!granted) return false;
    const written = chain[chain.length - 1];
    if (written.depth !== segments.length) continue;  // no rules below: nothing to validate
    if (!validates(written.node, segments, written.vars, { auth, now, before, after })) return false;
  }
  return true;
}

function validates(node, segments, vars, { auth, now, before, after }) {
  const value = getAt(after, segments);
  if (value === null) return true;
  if (typeof node['.validate'] === 'string' && !evaluate(node['.validate'], {
    auth, now, root: new Snapshot(before, []), data: new Snapshot(before, segments),
    newData: new Snapshot(after, segments), ...vars,
  })) return false;
  if (typeof value !== 'object') return true;
  for (const key of Object.keys(value)) {
    const [, child] = ruleChain(node, [key]);
    if (child && !validates(child.node, [...segments, key], { ...vars, ...child.vars }, { auth, now, before, after })) return false;
  }
  return true;
}

const loadRules = () => JSON.parse(fs.readFileSync(RULES_FILE, 'utf8')).rules;

module.exports = { firebaseAllows, loadRules, RULES_FILE };
