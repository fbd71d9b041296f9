'use strict';
// Notices guards that went silent. An armed Quivvel writes its heartbeat (server time)
// to its record and to the index `guards/<uid>` every minute; a scan every minute looks
// only at index entries older than SILENT_AFTER_MS, marks each still-armed record with
// `guardSilentSince` (the last heartbeat) once, pushes the owner, and drops the entry,
// so a scan costs in proportion to the guards that have just gone silent, never to all
// users. The next heartbeat writes the entry again and clears the mark; a disarm
// removes both. Shared by the deployed scheduled function and the local backend.

const SILENT_AFTER_MS = 3 * 60 * 1000;
const SCAN_PERIOD_MS = 60 * 1000;
// Entries one scan takes on; the rest wait for the next minute.
const SCAN_BATCH = 500;

const isTime = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

/**
 *  store.staleGuards(cutoff, limit) -> Promise<[{uid, heartbeatAt}]>: index entries whose
 *    value is at most cutoff, oldest first (a range query on the indexed value).
 *  store.updateUser(uid, update) -> Promise<record after>: runs update(record) as a
 *    transaction; update returns the new record, or undefined to leave it (null for a
 *    missing record it leaves missing).
 *  store.dropGuard(uid, cutoff) -> Promise: removes guards/<uid> if its value is still at
 *    most cutoff (a heartbeat that came in meanwhile stays).
 *  store.clearGuard(uid) -> Promise: removes guards/<uid> and users/<uid>/guardSilentSince.
 *  push.sendSilent(uid, since) -> Promise: the owner's push.
 *  now() -> milliseconds of server time.
 */
function createGuardWatch({ store, push, now, log = () => {} }) {
  // Marks one record if it is armed, its heartbeat stale and not yet marked; resolves to
  // the time it went silent, or null.
  async function markOne(uid, indexedAt, cutoff) {
    let since = null;
    await store.updateUser(uid, (record) => {
      since = null;
      // A transaction may first be offered no record before the stored one: proposing
      // "none" again lets the database retry with the real record.
      if (record === null || record === undefined) return null;
      if (record.armed !== true || isTime(record.guardSilentSince)) return undefined;
      const last = isTime(record.heartbeatAt) ? record.heartbeatAt : indexedAt;
      if (!isTime(last) || last > cutoff) return undefined;
      since = last;
      return { ...record, guardSilentSince: last };
    });
    return since;
  }

  // One pass; resolves to the uids marked silent by it.
  async function scan() {
    const cutoff = now() - SILENT_AFTER_MS;
    const stale = await store.staleGuards(cutoff, SCAN_BATCH);
    const marked = [];
    for (const { uid, heartbeatAt } of stale) {
      try {
        const since = await markOne(uid, heartbeatAt, cutoff);
        await store.dropGuard(uid, cutoff);
        if (since === null) continue;
        marked.push(uid);
        log(`guard of ${uid} silent since ${new Date(since).toISOString()}`);
        await push.sendSilent(uid, since).catch((err) => log(`silent push for ${uid} failed: ${err && err.message}`));
      } catch (err) {
        log(`guard scan of ${uid} failed: ${err && err.message}`);
      }
    }
    return marked;
  }

  // Called with armed before and after a write: a disarm ends the watch of that guard.
  async function onArmedChange(uid, before, after) {
    if (after === true || before !== true) return false;
    await store.clearGuard(uid);
    return true;
  }

  return { scan, onArmedChange };
}

module.exports = { createGuardWatch, SILENT_AFTER_MS, SCAN_PERIOD_MS, SCAN_BATCH };
