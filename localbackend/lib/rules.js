'use strict';
// The security rules of firebase/database.rules.json, as code: a user reads only
// users/<own uid>, writes only the members clients may write, each with its value set.
// activeMacDeviceId and activeMacDeviceName are written by loginUser alone. Heartbeats
// (users/<uid>/heartbeatAt and the index guards/<uid>) are the server's time of the write
// and nothing else; guardSilentSince is set by the backend and only removed by the owner.
const { SENSITIVITIES, DELAYS, SOUNDS } = require('../../firebase/functions/login_user');

// How far ahead of the server's clock alertPendingSetAt may be: room for a laptop clock
// that runs a little fast, while an alert can still not be pinned "fresh" for long.
const ALERT_SET_AT_MAX_LEAD_MS = 5 * 60 * 1000;

const isBoolean = (v) => typeof v === 'boolean';
const isMillis = (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const oneOf = (values) => (v) => values.includes(v);
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const onlyMembers = (v, allowed) => Object.keys(v).every((k) => allowed.includes(k));

// The last tamper event the laptop saw while armed: {kind, at} and nothing else.
const TAMPER_KINDS = Object.freeze(['lidClosed', 'chargerUnplugged', 'sleepRequested', 'shutdownRequested']);
const isTamper = (v) => isObject(v) && onlyMembers(v, ['kind', 'at']) && TAMPER_KINDS.includes(v.kind) && isMillis(v.at);

// The owner's browsers that get a Web Push on an alert: a few, https endpoints only.
const MAX_PUSH_SUBSCRIPTIONS = 5;
const isPushSubscription = (s) => isObject(s) && onlyMembers(s, ['endpoint', 'keys', 'createdAt']) &&
  typeof s.endpoint === 'string' && s.endpoint.startsWith('https://') && s.endpoint.length <= 1024 &&
  isObject(s.keys) && onlyMembers(s.keys, ['p256dh', 'auth']) &&
  typeof s.keys.p256dh === 'string' && /^[A-Za-z0-9_=-]{80,100}$/.test(s.keys.p256dh) &&
  typeof s.keys.auth === 'string' && /^[A-Za-z0-9_=-]{16,32}$/.test(s.keys.auth) &&
  (s.createdAt === undefined || (typeof s.createdAt === 'number' && s.createdAt >= 0));
const isPushSubscriptions = (v) => isObject(v) && Object.keys(v).length <= MAX_PUSH_SUBSCRIPTIONS &&
  Object.entries(v).every(([id, s]) => /^[A-Za-z0-9_-]{1,64}$/.test(id) && isPushSubscription(s));

// Each member's check of its new value; record is the whole record after the request,
// now the server's time in milliseconds.
const CLIENT_MEMBERS = Object.freeze({
  armed: isBoolean,
  // An alert can only be raised on an armed record, so a disarm that lands first makes
  // a late alert write fail instead of leaving a disarmed record with an alert pending.
  alertPending: (v, record) => v === false || (v === true && record.armed === true),
  alertPendingSetAt: (v, record, now) => typeof v === 'number' && Number.isInteger(v) && v >= 0 &&
    v <= now + ALERT_SET_AT_MAX_LEAD_MS,
  autoArmOnLock: isBoolean,
  sensitivity: oneOf(SENSITIVITIES),
  notificationDelaySeconds: (v) => typeof v === 'number' && DELAYS.includes(v),
  notificationSound: oneOf(SOUNDS),
  pushSubscriptions: isPushSubscriptions,
  // Like an alert, only while armed: a tamper write that a disarm overtook fails.
  lastTamper: (v, record) => isTamper(v) && record.armed === true,
  heartbeatAt: (v, record, now) => v === now,
  guardSilentSince: () => false,  // removal only
});

// The members a client may remove: the desktop reads a missing alertPendingSetAt as
// "time unknown", which is what it is, the phone drops its own push subscriptions, and a
// disarm drops the tamper event of the alarm it ends.
// Any other missing member reads as false, 0 or a default on the event stream, while a
// whole-record read keeps the last value.
// The heartbeat removes the backend's guardSilentSince mark.
const DELETABLE_MEMBERS = Object.freeze(['alertPendingSetAt', 'pushSubscriptions', 'lastTamper', 'guardSilentSince']);

function canRead(uid, segments) {
  return uid !== null && segments.length >= 2 && segments[0] === 'users' && segments[1] === uid;
}

// writes: [{segments, value}] of one request, all or nothing; newValueAt(segments) gives
// the stored value after the whole request; now: the server's time in milliseconds.
// Validation is skipped for deletions, as the real rules skip it.
function canWrite(uid, writes, newValueAt, now) {
  if (uid === null) return false;
  for (const { segments } of writes) {
    // The owner's entry in the heartbeat index: the server's time, or removed.
    if (segments[0] === 'guards' && segments.length === 2 && segments[1] === uid) {
      const value = newValueAt(segments);
      if (value !== null && value !== now) return false;
      continue;
    }
    if (segments.length < 3 || segments[0] !== 'users' || segments[1] !== uid) return false;
    const member = segments[2];
    if (!Object.hasOwn(CLIENT_MEMBERS, member)) return false;
    const value = newValueAt(segments.slice(0, 3));
    if (value === null) {
      if (!DELETABLE_MEMBERS.includes(member)) return false;
      continue;
    }
    const record = newValueAt(segments.slice(0, 2)) ?? {};
    if (!CLIENT_MEMBERS[member](value, record, now)) return false;
  }
  return true;
}

module.exports = { CLIENT_MEMBERS, DELETABLE_MEMBERS, ALERT_SET_AT_MAX_LEAD_MS, MAX_PUSH_SUBSCRIPTIONS, TAMPER_KINDS, canRead, canWrite };
