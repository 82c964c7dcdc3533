// Something going away in the middle of an action: a phone that leaves while it holds the
// left button down, and the X server ending under the program (a logout) while it is idle,
// while a phone watches, and while a long text is being typed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Children, XProbe, makeTempDir, makeCertificate, startSignalling, makeUser, startProgram,
  startDisplay, decodePairUrl, devtoolsPort, tearDown,
} from './lib/desk.mjs';
import { attachPage } from './lib/cdp.mjs';
import { launchPhoneBrowser, newPhone } from './lib/phone.mjs';
import { descendants, alive } from './lib/procs.mjs';
import { waitFor, sleep } from './lib/wait.mjs';

const program = process.env.VORLIX_PROGRAM;
const probePath = process.env.VORLIX_PROBE;
const BUTTON1 = 1 << 8;

// Far more distinct characters than the keyboard has spare keys: the typing thread changes
// the keymap again and again and stays busy for many seconds.
const LONG_TEXT = Array.from({ length: 3000 }, (_, i) => String.fromCodePoint(0x4e00 + (i % 600))).join('');

// The program started for `user` (on `env`'s display), online with its settings page attached.
async function onlineProgram(children, user, dir, env = {}) {
  const app = startProgram(children, program, user, dir, { env });
  const settingsPage = await attachPage(devtoolsPort, '/index.html', { timeout: 60000 });
  const state = () => settingsPage.evaluate('typeof S === "undefined" ? null : S');
  const online = await waitFor(async () => (await state())?.status === 'online' && (await state()), {
    timeout: 30000,
    what: 'the program online',
  });
  return { app, settingsPage, state, pairing: decodePairUrl(online.pairUrl) };
}

// A phone connected and watching; `conn` is its data connection.
async function connectPhone(browser, pairing) {
  const phone = await newPhone(browser);
  phone.conn = await phone.connect(pairing.i, { key: pairing.k, name: 'Handy' });
  await phone.waitFor('data', { t: 'hello' }, { timeout: 20000 });
  await phone.waitFor('stream', { video: 1 }, { timeout: 20000 });
  return phone;
}

test('a phone that leaves lets go of the button it held down', { timeout: 180000 }, async () => {
  assert.ok(program && probePath, 'VORLIX_PROGRAM and VORLIX_PROBE must be set (run through run.sh)');
  const children = new Children();
  const dir = await makeTempDir();
  let browser, run;
  try {
    await startSignalling(children, await makeCertificate(dir));
    run = await onlineProgram(children, await makeUser(dir), dir);
    const probe = await XProbe.start(children, probePath, '640x480+40+120');
    browser = await launchPhoneBrowser();
    const phone = await connectPhone(browser, run.pairing);
    await waitFor(async () => (await run.state()).clients === 1, { what: 'the phone listed' });

    await phone.send({ t: 'abs', x: 0.1, y: 0.2 });
    await phone.send({ t: 'down' });
    await waitFor(async () => (await probe.buttons()) & BUTTON1, { what: 'the left button down' });
    await phone.closeConn(phone.conn);
    await waitFor(async () => (await run.state()).clients === 0, { what: 'the phone gone from the list' });
    await waitFor(async () => !((await probe.buttons()) & BUTTON1), {
      timeout: 2000,
      what: 'the left button up',
    });
  } catch (error) {
    if (run) console.error(`--- program log (tail) ---\n${run.app.logTail()}`);
    throw error;
  } finally {
    await tearDown({ pages: [run?.settingsPage], children, browser, dir });
  }
});

test('the X server ending ends the program with an exit code', { timeout: 400000 }, async (t) => {
  assert.ok(program, 'VORLIX_PROGRAM must be set (run through run.sh)');
  const base = new Children();
  const baseDir = await makeTempDir();
  const browser = await launchPhoneBrowser();
  try {
    await startSignalling(base, await makeCertificate(baseDir));
    // Each moment is a race between the connections that notice first: the shell's, the
    // capture's and the typing's. The typing thread goes between requests and waits for a
    // change of keys to settle, so the end meets it at another point at each moment.
    // `typing`: how long the text has been typed for.
    const moments = [
      { name: 'idle' },
      { name: 'a phone watching', phone: true },
      { name: 'typing, just begun', phone: true, typing: 0 },
      { name: 'typing for 0.6 s', phone: true, typing: 600 },
      { name: 'typing for 1 s', phone: true, typing: 1000 },
      { name: 'typing for 1.4 s', phone: true, typing: 1400 },
      { name: 'typing for 1.8 s', phone: true, typing: 1800 },
      { name: 'typing for 2.2 s', phone: true, typing: 2200 },
    ];
    for (const moment of moments) {
      await t.test(moment.name, async () => {
        const children = new Children();
        const dir = await makeTempDir();
        let run;
        try {
          const { display, server } = await startDisplay(children);
          run = await onlineProgram(children, await makeUser(dir), dir, { DISPLAY: display });
          if (moment.phone) {
            const phone = await connectPhone(browser, run.pairing);
            if (moment.typing !== undefined) {
              await phone.send({ t: 'text', s: LONG_TEXT });
              await sleep(moment.typing);
            }
          }
          const engine = descendants(run.app.child.pid).slice(1);
          const ended = Date.now();
          server.child.kill('SIGTERM');
          const end = await Promise.race([run.app.exited, sleep(5000).then(() => 'still running')]);
          assert.notEqual(end, 'still running', 'the program ended within 5 s');
          assert.equal(end.signal, null, `the program ended by a signal: ${JSON.stringify(end)}`);
          assert.notEqual(end.code, 0, 'the program says it did not end as asked');
          console.log(`${moment.name}: exit code ${end.code} after ${Date.now() - ended} ms`);
          await waitFor(() => engine.every((pid) => !alive(pid)), {
            timeout: 5000,
            what: 'the web engine processes to end with the program',
          });
        } catch (error) {
          if (run) console.error(`--- program log (tail) ---\n${run.app.logTail()}`);
          throw error;
        } finally {
          await tearDown({ pages: [run?.settingsPage], children, dir });
        }
      });
    }
  } finally {
    await tearDown({ children: base, browser, dir: baseDir });
  }
});
