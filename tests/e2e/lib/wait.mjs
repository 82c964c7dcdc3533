// Waiting for conditions with a time limit, never for a fixed time.

// Polls `check` (sync or async) until it gives a truthy value, which is returned. A check
// that throws counts as not yet. On time-out the error names what was awaited and the last
// value or error seen, so a failure tells what the road looked like.
export async function waitFor(check, { timeout = 10000, interval = 50, what = 'a condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() >= end) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeout} ms waiting for ${what} (last seen: ${seen})`);
    }
    await sleep(interval);
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Checks that `check` stays truthy for the whole of `ms`; returns the last value.
export async function holdsFor(ms, check, { interval = 100, what = 'a condition' } = {}) {
  const end = Date.now() + ms;
  let value;
  do {
    value = await check();
    if (!value) throw new Error(`${what} stopped holding`);
    await sleep(interval);
  } while (Date.now() < end);
  return value;
}
