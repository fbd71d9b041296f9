'use strict';
// The scheduled guard scan of the deployed functions (firebase/functions/guard_watch.js)
// on this backend: every minute on its clock, and on every write a disarm ends the watch.
const { createGuardWatch, SCAN_PERIOD_MS } = require('../../firebase/functions/guard_watch');
const { getAt } = require('./tree');

const isTime = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

/** store, rtdb, push: this backend's; clock: {now, setTimeout, clearTimeout}. */
function createLocalGuardWatch({ store, rtdb, push, clock, log }) {
  const admin = { uid: null };
  const db = () => store.state.db;
  const writeAdmin = (segments, value) => rtdb.write(admin, true, segments, 'put', [{ segments, value }], value);

  const watch = createGuardWatch({
    now: () => clock.now(),
    push,
    log,
    store: {
      // The index is small and ordered by value here as the database's .indexOn orders it.
      async staleGuards(cutoff, limit) {
        const guards = getAt(db(), ['guards']) || {};
        return Object.entries(guards)
          .filter(([, at]) => isTime(at) && at <= cutoff)
          .sort((a, b) => a[1] - b[1])
          .slice(0, limit)
          .map(([uid, heartbeatAt]) => ({ uid, heartbeatAt }));
      },
      async updateUser(uid, update) {
        const segments = ['users', uid];
        const before = getAt(db(), segments);
        const after = update(before === null ? null : structuredClone(before));
        if (after === undefined || after === null) return before;
        const changes = Object.fromEntries(Object.keys(after).filter((k) => JSON.stringify(after[k]) !== JSON.stringify(before?.[k]))
          .map((k) => [k, after[k]]));
        if (Object.keys(changes).length > 0) {
          rtdb.write(admin, true, segments, 'patch',
            Object.entries(changes).map(([k, v]) => ({ segments: [...segments, k], value: v })), changes);
        }
        return getAt(db(), segments);
      },
      async dropGuard(uid, cutoff) {
        const at = getAt(db(), ['guards', uid]);
        if (at !== null && (!isTime(at) || at <= cutoff)) writeAdmin(['guards', uid], null);
      },
      async clearGuard(uid) {
        if (getAt(db(), ['guards', uid]) !== null) writeAdmin(['guards', uid], null);
        if (getAt(db(), ['users', uid, 'guardSilentSince']) !== null) writeAdmin(['users', uid, 'guardSilentSince'], null);
      },
    },
  });

  const inFlight = new Set();
  const track = (promise) => {
    const tracked = promise.catch((err) => log(`guard watch failed: ${err && err.message}`));
    inFlight.add(tracked);
    tracked.finally(() => inFlight.delete(tracked));
    return tracked;
  };

  let timer = null;
  let running = false;
  const schedule = () => {
    timer = clock.setTimeout(() => {
      track(watch.scan());
      if (running) schedule();
    }, SCAN_PERIOD_MS);
  };

  // After every database write: each record whose armed turned from true to anything else.
  function onWrite(before, after) {
    const users = getAt(before, ['users']);
    if (!users || typeof users !== 'object') return;
    for (const uid of Object.keys(users)) {
      const was = getAt(before, ['users', uid, 'armed']);
      const now = getAt(after, ['users', uid, 'armed']);
      if (was === true && now !== true) track(watch.onArmedChange(uid, was, now));
    }
  }

  return {
    onWrite,
    scan: () => track(watch.scan()),
    start() {
      if (running) return;
      running = true;
      schedule();
    },
    stop() {
      running = false;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    },
    idle: () => Promise.all([...inFlight]),
  };
}

module.exports = { createLocalGuardWatch };
