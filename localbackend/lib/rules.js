'use strict';
// The security rules of firebase/database.rules.json, as code: a user reads only
// users/<own uid>, writes only the members clients may write, each with its value set.
// activeMacDeviceId and activeMacDeviceName are written by loginUser alone.
const { SENSITIVITIES, DELAYS, SOUNDS } = require('../../firebase/functions/login_user');

const isBoolean = (v) => typeof v === 'boolean';
const isMillis = (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const TAMPER_KINDS = Object.freeze(['lidClosed', 'chargerUnplugged', 'sleepRequested', 'shutdownRequested']);
// {kind, at} and nothing else.
const isTamper = (v) => v !== null && typeof v === 'object' && !Array.isArray(v) &&
  Object.keys(v).every((k) => k === 'kind' || k === 'at') &&
  TAMPER_KINDS.includes(v.kind) && isMillis(v.at);
const oneOf = (values) => (v) => values.includes(v);

const CLIENT_MEMBERS = Object.freeze({
  armed: isBoolean,
  alertPending: isBoolean,
  alertPendingSetAt: isMillis,
  autoArmOnLock: isBoolean,
  sensitivity: oneOf(SENSITIVITIES),
  notificationDelaySeconds: (v) => typeof v === 'number' && DELAYS.includes(v),
  notificationSound: oneOf(SOUNDS),
  lastTamper: isTamper,
});

function canRead(uid, segments) {
  return uid !== null && segments.length >= 2 && segments[0] === 'users' && segments[1] === uid;
}

// writes: [{segments, value}] of one request, all or nothing; newValueAt(segments) gives
// the stored value after the whole request. Validation is skipped for deletions, as the
// real rules skip it.
function canWrite(uid, writes, newValueAt) {
  if (uid === null) return false;
  for (const { segments } of writes) {
    if (segments.length < 3 || segments[0] !== 'users' || segments[1] !== uid) return false;
    const validate = CLIENT_MEMBERS[segments[2]];
    if (!Object.hasOwn(CLIENT_MEMBERS, segments[2])) return false;
    const value = newValueAt(segments.slice(0, 3));
    if (value !== null && !validate(value)) return false;
  }
  return true;
}

module.exports = { CLIENT_MEMBERS, TAMPER_KINDS, canRead, canWrite };
