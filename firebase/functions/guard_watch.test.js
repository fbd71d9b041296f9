'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { createGuardWatch, SILENT_AFTER_MS } = require('./guard_watch');

const NOW = Date.UTC(2026, 11, 14, 9, 0);
const STALE = NOW - SILENT_AFTER_MS - 1000;

// A store whose transactions are first offered no record, as the database may do.
function fixture(records, index) {
  const pushes = [];
  const dropped = [];
  const store = {
    async staleGuards(cutoff) {
      return Object.entries(index).filter(([, at]) => at <= cutoff).map(([uid, heartbeatAt]) => ({ uid, heartbeatAt }));
    },
    async updateUser(uid, update) {
      const first = update(null);
      if (first === undefined) return records[uid] ?? null;
      const next = update(records[uid] ?? null);
      if (next !== undefined && next !== null) records[uid] = next;
      return records[uid] ?? null;
    },
    async dropGuard(uid) { dropped.push(uid); },
    async clearGuard(uid) { delete index[uid]; },
  };
  const watch = createGuardWatch({ store, now: () => NOW, push: { sendSilent: async (uid, since) => pushes.push([uid, since]) } });
  return { watch, pushes, dropped };
}

describe('guard watch', () => {
  it('marks only armed, stale, unmarked records, with their last heartbeat', async () => {
    const records = {
      stale: { armed: true, heartbeatAt: STALE },
      disarmed: { armed: false, heartbeatAt: STALE },
      marked: { armed: true, heartbeatAt: STALE, guardSilentSince: STALE },
      beatMeanwhile: { armed: true, heartbeatAt: NOW - 1000 },
      noBeatInRecord: { armed: true },
    };
    const index = Object.fromEntries([...Object.keys(records), 'gone'].map((uid) => [uid, STALE]));
    const { watch, pushes, dropped } = fixture(records, index);
    assert.deepEqual(await watch.scan(), ['stale', 'noBeatInRecord']);
    assert.deepEqual(pushes, [['stale', STALE], ['noBeatInRecord', STALE]]);
    assert.equal(records.stale.guardSilentSince, STALE);
    assert.equal(records.disarmed.guardSilentSince, undefined);
    assert.equal(records.beatMeanwhile.guardSilentSince, undefined);
    assert.deepEqual(dropped.sort(), Object.keys(index).sort(), 'every stale entry leaves the index');
  });

  it('ends the watch on a disarm only', async () => {
    const index = { a: STALE };
    const { watch } = fixture({}, index);
    for (const [before, after, ends] of [[true, true, false], [false, true, false], [null, false, false], [true, false, true]]) {
      index.a = STALE;
      assert.equal(await watch.onArmedChange('a', before, after), ends, `${before} -> ${after}`);
      assert.equal('a' in index, !ends);
    }
  });
});
