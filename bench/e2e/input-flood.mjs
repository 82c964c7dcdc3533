// The whole program under a flood of pointer messages, without the phone's network part: the
// host page itself posts "abs" inputs through its native channel at a fixed rate, as it would
// for a phone that sends them, and the pointer is watched for the last one. Run through
// scripts/bench-input-e2e.sh; the last lines are the figures, `name: value unit`.
// With --capture the page first reports a connected phone, so the screen is captured and its
// frames pushed to the page throughout, as while a phone watches.
//   input-flood.mjs [--rate N] [--seconds S] [--capture]
import {
  Children, makeTempDir, makeUser, startProgram, pointer, screenSize, devtoolsPort, tearDown,
} from '../../tests/e2e/lib/desk.mjs';
import { attachPage } from '../../tests/e2e/lib/cdp.mjs';
import { waitFor, sleep } from '../../tests/e2e/lib/wait.mjs';
import { argv, option, figures } from '../lib/report.mjs';

const RATE = option('--rate', 3000);
const SECONDS = option('--seconds', 10);

const children = new Children();
const dir = await makeTempDir();
let hostPage;
try {
  const screen = await screenSize();
  const user = await makeUser(dir);
  const app = startProgram(children, process.env.VORLIX_PROGRAM, user, dir);
  hostPage = await attachPage(devtoolsPort, '/host.html', { timeout: 60000 });
  await waitFor(async () => hostPage.evaluate('typeof window.webkit === "object"'), {
    timeout: 30000,
    what: 'the host page bridge',
  });
  if (argv.includes('--capture')) {
    await hostPage.evaluate(
      `window.webkit.messageHandlers.vorlix.postMessage({t: 'clients', n: 1, names: ['bench']})`,
    );
  }
  await sleep(2000);

  // In the page: RATE messages a second for SECONDS, paced by the wall clock; the last one goes
  // to (0.25, 0.75). Resolves with the epoch time (ms) at which the last one was posted.
  const flood = `new Promise((resolve) => {
    const send = (d) => window.webkit.messageHandlers.vorlix.postMessage({t: 'input', d});
    const total = ${Math.round(RATE * SECONDS)}, rate = ${RATE};
    const start = performance.now();
    let sent = 0;
    const tick = () => {
      const due = Math.min(total, Math.floor((performance.now() - start) * rate / 1000) + 1);
      for (; sent < due; ++sent) {
        if (sent + 1 === total) {
          send({t: 'abs', x: 0.25, y: 0.75});
          resolve(Date.now());
          return;
        }
        send({t: 'abs', x: (sent % 97) / 97, y: (sent % 89) / 89});
      }
      setTimeout(tick, 1);
    };
    tick();
  })`;
  const target = { x: Math.round(screen.w * 0.25), y: Math.round(screen.h * 0.75) };
  const lastSent = await hostPage.evaluate(flood);
  await waitFor(
    async () => {
      const p = await pointer();
      return p.x === target.x && p.y === target.y;
    },
    { timeout: 120000, interval: 5, what: 'the pointer at the last message' },
  );
  const lag = (Date.now() - lastSent) / 1000;
  figures.push(`flood offered: ${RATE} messages/s for ${SECONDS} s${argv.includes('--capture') ? ' (screen captured)' : ''}`);
  figures.push(`flood lag after last message: ${lag.toFixed(3)} s`);
  figures.push(`flood sustained rate: ${Math.round((RATE * SECONDS) / (SECONDS + lag))} messages/s`);
  if (app.child.exitCode !== null) throw new Error('the program ended during the flood');
} finally {
  await tearDown({ pages: [hostPage], children, dir });
}
for (const line of figures) console.log(line);
