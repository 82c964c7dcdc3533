// The pages' engine processes dying under the running program: the host page's renderer killed
// while a phone is connected, then the settings page's. The program must notice, show it,
// load the page again and let a phone connect without a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Children, makeTempDir, makeCertificate, startSignalling, makeUser, startProgram,
  decodePairUrl, devtoolsPort, tearDown,
} from './lib/desk.mjs';
import { attachPage } from './lib/cdp.mjs';
import { launchPhoneBrowser, newPhone } from './lib/phone.mjs';
import { rendererOf, waitGone } from './lib/procs.mjs';
import { waitFor } from './lib/wait.mjs';

const program = process.env.VORLIX_PROGRAM;
const LOST_TEXT = 'Verbindung wurde unerwartet beendet und wird neu gestartet.';

// Keeps every state the settings page is given, so a short-lived one is not missed.
const RECORD_UPDATES = `(() => {
  window.__states = [];
  const update = R.update;
  R.update = (s) => { window.__states.push({ status: s.status, error: s.error, clients: s.clients, names: s.names }); return update(s); };
  return true;
})()`;

test('a killed page process is reported and the page comes back', { timeout: 300000 }, async (t) => {
  assert.ok(program, 'VORLIX_PROGRAM must be set (run through run.sh)');
  const children = new Children();
  const dir = await makeTempDir();
  let browser, app, settingsPage, hostPage;
  const pages = () => [settingsPage, hostPage];
  // On a failure the program's log tells what it saw.
  const step = (name, body) =>
    t.test(name, async () => {
      try {
        await body();
      } catch (error) {
        if (app) console.error(`--- program log (tail) ---\n${app.logTail()}`);
        throw error;
      }
    });
  try {
    const user = await makeUser(dir);
    await startSignalling(children, await makeCertificate(dir));
    app = startProgram(children, program, user, dir);
    settingsPage = await attachPage(devtoolsPort, '/index.html', { timeout: 60000 });
    hostPage = await attachPage(devtoolsPort, '/host.html', { timeout: 30000 });
    const state = () => settingsPage.evaluate('typeof S === "undefined" ? null : S');
    const online = await waitFor(async () => (await state())?.status === 'online' && (await state()), {
      timeout: 30000,
      what: 'the program online',
    });
    const pairing = decodePairUrl(online.pairUrl);

    browser = await launchPhoneBrowser();
    const phone = await newPhone(browser);
    const connectPhone = async () => {
      const since = (await phone.events()).length;
      await phone.connect(pairing.i, { key: pairing.k, name: 'Handy' });
      await phone.waitFor('data', { t: 'hello' }, { since, timeout: 20000 });
      await phone.waitFor('stream', { video: 1 }, { since, timeout: 20000 });
      await waitFor(async () => (await state()).clients === 1, { timeout: 10000, what: 'the phone listed' });
      return since;
    };

    await step('the host page killed: loss shown, phones dropped, page online again', async () => {
      await connectPhone();
      const hostRenderer = await rendererOf(app.child.pid, hostPage);
      const settingsRenderer = await rendererOf(app.child.pid, settingsPage);
      assert.notEqual(hostRenderer, settingsRenderer, 'the pages have processes of their own');
      await settingsPage.evaluate(RECORD_UPDATES);

      process.kill(hostRenderer, 'SIGKILL');
      assert.ok(await waitGone(hostRenderer), 'the renderer ended');
      const states = () => settingsPage.evaluate('window.__states');
      await waitFor(async () => (await states()).some((s) => s.status === 'online'), {
        timeout: 30000,
        what: 'the status online again',
      });
      const seen = await states();
      const lost = seen.findIndex((s) => s.status === 'offline' && s.error === LOST_TEXT);
      assert.ok(lost >= 0, `the loss was shown: ${JSON.stringify(seen)}`);
      assert.equal(seen[lost].clients, 0);
      assert.deepEqual(seen[lost].names, []);
      const back = seen.findIndex((s) => s.status === 'online');
      assert.ok(back > lost, 'online only after the loss');
      assert.equal(seen[back].error, '', 'the loss text goes once online');
      assert.equal(app.child.exitCode, null, 'the program runs on');

      // The page was loaded afresh in a new process, started and registered under the same id.
      hostPage.close();
      hostPage = await attachPage(devtoolsPort, '/host.html');
      await waitFor(() => hostPage.evaluate('H.cfg !== null && H.peer !== null && H.peer.open'), {
        what: 'the new host page started and registered',
      });
      assert.equal(await hostPage.evaluate('H.cfg.id'), pairing.i);
      assert.notEqual(await rendererOf(app.child.pid, hostPage), hostRenderer);

      // The phone's old connection went with the page (the phone notices only when its own
      // connection times out); it connects again without a restart of the program.
      assert.equal((await state()).clients, 0);
      await connectPhone();
      assert.deepEqual((await state()).names, ['Handy']);
    });

    await step('the settings page killed: loaded again with the state', async () => {
      const settingsRenderer = await rendererOf(app.child.pid, settingsPage);
      process.kill(settingsRenderer, 'SIGKILL');
      assert.ok(await waitGone(settingsRenderer), 'the renderer ended');
      settingsPage.close();
      settingsPage = await attachPage(devtoolsPort, '/index.html');
      const s = await waitFor(async () => (await state())?.status === 'online' && (await state()), {
        timeout: 30000,
        what: 'the reloaded settings page with the state',
      });
      assert.equal(s.clients, 1, 'the phone stays connected');
      assert.notEqual(await rendererOf(app.child.pid, settingsPage), settingsRenderer);
    });
  } finally {
    await tearDown({ pages: pages(), children, browser, dir });
  }
});
