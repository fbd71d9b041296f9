'use strict';
// Timers for any delay. Node runs a timer of more than 2^31-1 ms at once, so a far
// deadline (a long-lived token, a huge interval setting) would fire immediately.

const MAX_TIMER_MS = 2 ** 31 - 1;

// ms held to what a timer can wait; NaN and negatives wait nothing.
function clampDelay(ms) {
  if (!(ms > 0)) return 0;
  return Math.min(ms, MAX_TIMER_MS);
}

// Runs fn once clock.now() reaches atMs, waiting in steps a timer can take. clock:
// {now(), setTimeout(fn, ms), clearTimeout(handle)}. Returns cancel().
function runAt(clock, atMs, fn) {
  let handle = null;
  const arm = () => {
    const remaining = atMs - clock.now();
    if (remaining > MAX_TIMER_MS) handle = clock.setTimeout(arm, MAX_TIMER_MS);
    else handle = clock.setTimeout(fn, clampDelay(remaining));
  };
  arm();
  return () => clock.clearTimeout(handle);
}

module.exports = { MAX_TIMER_MS, clampDelay, runAt };
