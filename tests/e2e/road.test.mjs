// The road of one phone connection, end to end: the real program on a private X display with
// a tray host, the local signalling server where the library expects its public one, and the
// phone client in headless Chromium. Each step builds on the one before it; after a failed
// step the rest are skipped, and the program's log tail is printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Children, XProbe, makeTempDir, makeCertificate, startSignalling, makeUser, startProgram,
  readSettings, x, pointer, screenSize, readTrayMenu, chooseLastTrayItem,
  decodePairUrl, devtoolsPort, tearDown, topLevelWindows,
} from './lib/desk.mjs';
import { attachPage } from './lib/cdp.mjs';
import { launchPhoneBrowser, newPhone, videoColour, near } from './lib/phone.mjs';
import { waitFor, holdsFor, sleep } from './lib/wait.mjs';

const program = process.env.VORLIX_PROGRAM;
const probePath = process.env.VORLIX_PROBE;

const RED = [255, 0, 0];
const GREEN = [0, 255, 0];
const BLUE = [0, 0, 255];
const YELLOW = [255, 255, 0];
const PHONE_NAME = 'Testphone Ü';
const SETTINGS_TITLE = 'Vorlix Remote';

// The probe's blocks: fractions of its own size of each block's middle.
const BLOCKS = [
  { colour: RED, fx: 0.25, fy: 0.25 },
  { colour: GREEN, fx: 0.75, fy: 0.25 },
  { colour: BLUE, fx: 0.25, fy: 0.75 },
  { colour: YELLOW, fx: 0.75, fy: 0.75 },
];

test('the road of one phone connection', { timeout: 420000 }, async (t) => {
  assert.ok(program && probePath, 'VORLIX_PROGRAM and VORLIX_PROBE must be set (run through run.sh)');
  const children = new Children();
  const dir = await makeTempDir();
  let browser, app, settingsPage, hostPage, probe, phone;
  let broken = false;

  const step = (name, body) =>
    t.test(name, async (st) => {
      if (broken) return st.skip('an earlier step failed');
      try {
        await body(st);
      } catch (error) {
        broken = true;
        if (app) console.error(`--- program log (tail) ---\n${app.logTail()}`);
        throw error;
      }
    });

  const state = () => settingsPage.evaluate('typeof S === "undefined" ? null : S');
  // The settings window; the shell keeps a second, never-shown top-level of the same name.
  const settingsWindows = async () =>
    (await topLevelWindows()).filter((w) => w.name === SETTINGS_TITLE && w.w === 460 && w.h === 760);
  const statusLine = () => settingsPage.evaluate('document.getElementById("st").textContent');

  try {
    const screen = await screenSize();
    const user = await makeUser(dir);
    const frac = (px, py) => ({ fx: px / screen.w, fy: py / screen.h });
    // Where the probe's blocks stand on the screen, as fractions of the screen.
    const blockSpots = (geo) =>
      BLOCKS.map((b) => ({ colour: b.colour, ...frac(geo.x + b.fx * geo.w, geo.y + b.fy * geo.h) }));
    const videoShows = async (spots) => {
      for (const s of spots) if (!near(await videoColour(phone, s.fx, s.fy), s.colour)) return false;
      return true;
    };
    let probeGeo = { x: 40, y: 120, w: 640, h: 480 };
    let pairing;

    await step('the program starts with a fresh user and goes online', async () => {
      await startSignalling(children, await makeCertificate(dir));
      // The pointer is drawn into the frames: keep it away from the blocks.
      await x('xdotool', 'mousemove', screen.w - 5, screen.h - 5);
      app = startProgram(children, program, user, dir);
      settingsPage = await attachPage(devtoolsPort, '/index.html', { timeout: 60000 });
      hostPage = await attachPage(devtoolsPort, '/host.html', { timeout: 30000 });
      const online = await waitFor(async () => (await state())?.status === 'online' && (await state()), {
        timeout: 30000,
        what: 'the settings page to show the status online',
      });
      const settings = await readSettings(user);
      assert.equal(settings.quality, 'mid');
      pairing = decodePairUrl(online.pairUrl);
      assert.deepEqual(pairing, { i: settings.id, k: settings.key, n: settings.name });
      assert.equal(online.name, settings.name);
      probe = await XProbe.start(children, probePath, `${probeGeo.w}x${probeGeo.h}+${probeGeo.x}+${probeGeo.y}`);
    });

    await step('a phone with the pairing link is greeted, listed and shown in the tray', async () => {
      browser = await launchPhoneBrowser();
      phone = await newPhone(browser);
      await phone.connect(pairing.i, { key: pairing.k, name: PHONE_NAME });
      const hello = await phone.waitFor('data', { t: 'hello' }, { timeout: 15000 });
      assert.equal(hello.data.name, pairing.n);
      assert.equal(hello.data.v, '1.0.0');
      await waitFor(async () => (await statusLine()) === `Gesteuert von ${PHONE_NAME}`, {
        timeout: 10000,
        what: 'the settings page to name the phone',
      });
      const s = await state();
      assert.equal(s.clients, 1);
      assert.deepEqual(s.names, [PHONE_NAME]);
      const menu = await waitFor(async () => {
        const lines = await readTrayMenu();
        return lines[0] === 'iPhone verbunden' && lines;
      }, { timeout: 15000, interval: 500, what: 'the tray status "iPhone verbunden"' });
      assert.ok(menu.some((l) => l.includes('beenden')), `tray menu read as ${JSON.stringify(menu)}`);
    });

    await step('the phone sees the screen live and follows a moved window', async () => {
      await phone.waitFor('stream', { video: 1 }, { timeout: 15000 });
      await waitFor(() => videoShows(blockSpots(probeGeo)), {
        timeout: 20000,
        what: 'the four colour blocks in the phone video',
      });
      const old = blockSpots(probeGeo);
      probeGeo = { ...probeGeo, x: 1240, y: 560 };
      await x('xdotool', 'windowmove', probe.win, probeGeo.x, probeGeo.y);
      await waitFor(() => videoShows(blockSpots(probeGeo)), {
        timeout: 10000,
        what: 'the blocks at their new place in the video',
      });
      // A frame copied while the window moved can hold it at both places (the
      // screen is copied in strips); the next frame must clear the old one.
      await waitFor(async () => !near(await videoColour(phone, old[0].fx, old[0].fy), RED), {
        timeout: 5000,
        what: 'the old place to show red no more',
      });
    });

    await step('the phone moves, clicks, scrolls and types on the PC', async () => {
      probe.focus();
      await probe.next((e) => e.ev === 'focus' && e.in, { timeout: 5000, what: 'the probe to have the focus' });

      // "abs" puts the pointer at a fraction of the primary screen, and the click lands there.
      let mark = probe.mark;
      await phone.send({ t: 'abs', x: 0.75, y: 0.75, click: true });
      const target = { x: 0.75 * screen.w, y: 0.75 * screen.h };
      await waitFor(async () => {
        const p = await pointer();
        return p.x === target.x && p.y === target.y;
      }, { timeout: 5000, what: `the pointer at ${target.x},${target.y}` });
      const press = await probe.next((e) => e.ev === 'button' && e.type === 'press', { since: mark });
      assert.deepEqual([press.button, press.x, press.y], [1, target.x, target.y]);
      await probe.next((e) => e.ev === 'button' && e.type === 'release' && e.button === 1, { since: mark });

      // "move" is relative; 96 dpi gives one pixel a point.
      mark = probe.mark;
      await phone.send({ t: 'move', dx: 10, dy: -5 });
      await probe.next((e) => e.ev === 'motion' && e.x === target.x + 10 && e.y === target.y - 5, {
        since: mark,
        what: 'the relative move at the probe',
      });

      // Wheel: a forward turn is button 4; a positive dx turns the horizontal wheel left (6).
      const wheels = [
        { dx: 0, dy: 60, button: 4 },
        { dx: 0, dy: -60, button: 5 },
        { dx: 60, dy: 0, button: 6 },
        { dx: -60, dy: 0, button: 7 },
      ];
      for (const w of wheels) {
        mark = probe.mark;
        await phone.send({ t: 'scroll', dx: w.dx, dy: w.dy });
        const got = await probe.next((e) => e.ev === 'button' && e.type === 'press', {
          since: mark,
          what: `a wheel press for dx ${w.dx} dy ${w.dy}`,
        });
        assert.equal(got.button, w.button, `scroll dx ${w.dx} dy ${w.dy}`);
      }

      // Keys with modifiers held around them.
      const SHIFT = 1, CONTROL = 4, MOD1 = 8;
      const keys = [
        { msg: { code: 0, mods: ['shift', 'ctrl'] }, keysym: 'A', held: SHIFT | CONTROL },
        { msg: { code: 36, mods: [] }, keysym: 'Return', held: 0 },
        { msg: { code: 123, mods: ['alt'] }, keysym: 'Left', held: MOD1 },
      ];
      for (const k of keys) {
        mark = probe.mark;
        await phone.send({ t: 'key', ...k.msg });
        const got = await probe.next((e) => e.ev === 'key' && e.type === 'press' && e.keysym === k.keysym, {
          since: mark,
          what: `the key ${k.keysym}`,
        });
        assert.equal(got.state & (SHIFT | CONTROL | MOD1), k.held, `modifiers held for ${k.keysym}`);
        // Every modifier is let go again afterwards.
        await probe.next((e) => e.ev === 'key' && e.type === 'release' && e.keysym === k.keysym, { since: mark });
      }

      // Text is typed by character, whatever the keyboard layout has.
      const text = 'Grüße, 5 € 😀';
      mark = probe.mark;
      await phone.send({ t: 'text', s: text });
      const typed = await waitFor(() => {
        const s = probe.since(mark, (e) => e.ev === 'key' && e.type === 'press').map((e) => e.text).join('');
        return s.length >= text.length && s;
      }, { timeout: 10000, what: 'the typed text at the probe' });
      assert.equal(typed, text);

      // The volume keys must not take the program down: it still answers afterwards.
      await phone.send({ t: 'vol', v: 'up' });
      await phone.send({ t: 'vol', v: 'mute' });
      const since = (await phone.events()).length;
      await phone.send({ t: 'ping', at: 4711 });
      await phone.waitFor('data', { t: 'pong', at: 4711 }, { since, timeout: 5000 });
      assert.equal(app.child.exitCode, null, 'the program is still running');
    });

    await step('a quality chosen on the phone is saved and resizes the frames', async () => {
      await phone.send({ t: 'quality', v: 'low' });
      await waitFor(async () => (await readSettings(user)).quality === 'low', {
        timeout: 5000,
        what: 'quality "low" in the settings file',
      });
      const low = { w: 1100, h: Math.round((screen.h * 1100) / screen.w) };
      await waitFor(
        async () => {
          const size = await hostPage.evaluate('[H.size[0], H.size[1]]');
          return size[0] === low.w && size[1] === low.h;
        },
        { timeout: 10000, what: `frames of ${low.w} x ${low.h} in the host page` },
      );
      // The capture at the old quality may still push the frame it had in hand, which the
      // new one replaces at its next frame: the size must have settled before it is sent.
      await waitFor(
        () => holdsFor(500, async () => {
          const size = await hostPage.evaluate('[H.size[0], H.size[1]]');
          return size[0] === low.w && size[1] === low.h;
        }).then(() => true, () => false),
        { timeout: 10000, what: `frames of ${low.w} x ${low.h} for half a second` },
      );
      assert.equal((await state()).quality, 'low');

      // A rename from the settings page greets the phone again, with the new frame size.
      const since = (await phone.events()).length;
      await settingsPage.evaluate('document.getElementById("name").value = ""');
      await settingsPage.focus('#name');
      await settingsPage.insertText('E2E Büro');
      await settingsPage.pressKey('Enter', 'Enter', 13);
      const hello = await phone.waitFor('data', { t: 'hello', name: 'E2E Büro' }, { since, timeout: 10000 });
      assert.equal(hello.data.v, undefined);
      assert.deepEqual([hello.data.w, hello.data.h], [low.w, low.h]);
      await waitFor(async () => (await readSettings(user)).name === 'E2E Büro', {
        timeout: 5000,
        what: 'the new name in the settings file',
      });
    });

    await step('resetting the pairing sends the phone away and only the new key admits', async () => {
      const since = (await phone.events()).length;
      const before = await state();
      await settingsPage.click('#reset');
      await phone.waitFor('data', { t: 'denied' }, { since, timeout: 10000 });
      await phone.waitFor('call-close', undefined, { since, timeout: 10000 });
      await phone.waitFor('close', undefined, { since, timeout: 10000 });

      const after = await waitFor(async () => {
        const s = await state();
        return s.pairUrl !== before.pairUrl && s.clients === 0 && s;
      }, { timeout: 10000, what: 'a new pairing link and no phone' });
      const renewed = decodePairUrl(after.pairUrl);
      assert.equal(renewed.i, pairing.i, 'the peer id stays');
      assert.notEqual(renewed.k, pairing.k, 'the key is new');
      assert.equal((await readSettings(user)).key, renewed.k);

      let mark = (await phone.events()).length;
      const oldConn = await phone.connect(pairing.i, { key: pairing.k, name: PHONE_NAME });
      const denied = await phone.waitFor('data', { t: 'denied' }, { since: mark, timeout: 10000 });
      assert.equal(denied.conn, oldConn);
      await phone.waitFor('close', undefined, { since: mark, timeout: 5000 });

      mark = (await phone.events()).length;
      await phone.connect(renewed.i, { key: renewed.k, name: PHONE_NAME });
      const hello = await phone.waitFor('data', { t: 'hello' }, { since: mark, timeout: 10000 });
      assert.equal(hello.data.name, 'E2E Büro');
      await phone.waitFor('stream', { video: 1 }, { since: mark, timeout: 10000 });
      pairing = renewed;
    });

    await step('the last phone leaving stops the capture', async () => {
      // A screen that keeps changing, seen through the host page's canvas.
      const spot = { x: probeGeo.x + probeGeo.w / 2, y: probeGeo.y + probeGeo.h / 2 };
      const canvasColour = () =>
        hostPage.evaluate(
          `(() => { const c = H.canvas; const x = Math.floor(${spot.x / screen.w} * c.width),
                    y = Math.floor(${spot.y / screen.h} * c.height);
                    return Array.from(H.ctx.getImageData(x, y, 1, 1).data.slice(0, 3)); })()`,
        );
      let flashing = true;
      const flash = (async () => {
        for (let i = 0; flashing; i++) {
          await probe.fill(i % 2 ? 'ff0000' : '00ff00');
          await sleep(120);
        }
      })();
      try {
        const seen = new Set();
        await waitFor(async () => {
          seen.add(JSON.stringify(await canvasColour()));
          return seen.size >= 3;
        }, { timeout: 10000, what: 'the canvas to follow the changing screen' });

        const conns = (await phone.events()).filter((e) => e.type === 'open').length;
        await phone.closeConn(conns - 1);
        await waitFor(async () => (await state()).clients === 0, { timeout: 10000, what: 'no phone listed' });
        assert.equal(await statusLine(), 'Bereit · wartet auf iPhone');

        // The frame in hand may still arrive (and one the page was decoding); after that the
        // canvas stands still, where a running capture would change it every few frames.
        let changes = -1, last = null;
        const end = Date.now() + 3000;
        while (Date.now() < end) {
          const now = JSON.stringify(await canvasColour());
          if (now !== last) changes++;
          last = now;
          await sleep(50);
        }
        assert.ok(changes <= 2, `the canvas changed ${changes} times with no phone connected`);
      } finally {
        flashing = false;
        await flash;
        await probe.pattern();
      }
    });

    await step('a second start brings the hidden settings window forward', async () => {
      const [main] = await settingsWindows();
      assert.ok(main?.viewable, 'the settings window is shown');
      probe.closeWindow(main.id);
      await waitFor(async () => !(await settingsWindows())[0].viewable, {
        timeout: 5000,
        what: 'the settings window to hide on close',
      });
      assert.equal(app.child.exitCode, null, 'closing the window does not end the program');

      const second = startProgram(children, program, user, dir, { logName: 'second.log' });
      const result = await Promise.race([second.exited, sleep(20000).then(() => ({ code: 'late' }))]);
      assert.equal(result.code, 0, `the second start ends with 0 (log: ${second.logTail(10)})`);
      await waitFor(async () => (await settingsWindows())[0].viewable, {
        timeout: 10000,
        what: 'the settings window shown again',
      });
      assert.equal((await settingsWindows()).length, 1, 'one settings window');
    });

    await step('"quit" in the tray menu ends the program with 0', async () => {
      await chooseLastTrayItem();
      const result = await Promise.race([app.exited, sleep(15000).then(() => ({ code: 'late' }))]);
      assert.equal(result.code, 0);
    });
  } finally {
    await tearDown({ pages: [settingsPage, hostPage], children, browser, dir });
  }
});
