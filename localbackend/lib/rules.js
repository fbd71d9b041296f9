'use strict';
// The security rules of firebase/database.rules.json, as code: a user reads only
// users/<own uid>, writes only the members clients may write, each with its value set.
// activeMacDeviceId and activeMacDeviceName are written by loginUser alone. Heartbeats
// (users/<uid>/heartbeatAt and the index guards/<uid>) are the server's time of the write
// and nothing else; guardSilentSince is set by the backend and only cleared by the owner.
const { SENSITIVITIES, DELAYS, SOUNDS } = require('../../firebase/functions/login_user');

const isBoolean = (v) => typeof v === 'boolean';
const oneOf = (values) => (v) => values.includes(v);
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const onlyMembers = (v, allowed) => Object.keys(v).every((k) => allowed.includes(k));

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

// Each validator gets the value and the server time of the request.
const isServerTime = (v, now) => v === now;

const CLIENT_MEMBERS = Object.freeze({
  armed: isBoolean,
  alertPending: isBoolean,
  alertPendingSetAt: (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0,
  autoArmOnLock: isBoolean,
  sensitivity: oneOf(SENSITIVITIES),
  notificationDelaySeconds: (v) => typeof v === 'number' && DELAYS.includes(v),
  notificationSound: oneOf(SOUNDS),
  pushSubscriptions: isPushSubscriptions,
  heartbeatAt: isServerTime,
  guardSilentSince: () => false,  // deletion only
});

function canRead(uid, segments) {
  return uid !== null && segments.length >= 2 && segments[0] === 'users' && segments[1] === uid;
}

// writes: [{segments, value}] of one request, all or nothing; newValueAt(segments) gives
// the stored value after the whole request. Validation is skipped for deletions, as the
// real rules skip it.
function canWrite(uid, writes, newValueAt, now) {
  if (uid === null) return false;
  for (const { segments } of writes) {
    if (segments[0] === 'guards' && segments.length === 2 && segments[1] === uid) {
      const value = newValueAt(segments);
      if (value !== null && !isServerTime(value, now)) return false;
      continue;
    }
    if (segments.length < 3 || segments[0] !== 'users' || segments[1] !== uid) return false;
    const validate = CLIENT_MEMBERS[segments[2]];
    if (!Object.hasOwn(CLIENT_MEMBERS, segments[2])) return false;
    const value = newValueAt(segments.slice(0, 3));
    if (value !== null && !validate(value, now)) return false;
  }
  return true;
}

module.exports = { CLIENT_MEMBERS, MAX_PUSH_SUBSCRIPTIONS, canRead, canWrite };
