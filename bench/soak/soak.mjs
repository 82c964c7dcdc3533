// Soak figures, measured in one run: memory of the host page's renderer and of the program
// while phones watch a busy, changing screen for N minutes and after they left, and the input
// lag under a flood of pointer messages from a phone. Run through scripts/bench-soak.sh (which
// sets up the network namespace and the display); the last lines are the figures, one a line:
// `name: value unit`.
//   soak.mjs [--minutes N] [--phones N] [--flood-rate PER_SECOND] [--flood-seconds N]
import path from 'node:path';
import {
  Children, XProbe, makeTempDir, makeCertificate, startSignalling, makeUser, startProgram, x,
  pointer, screenSize, decodePairUrl, devtoolsPort, tearDown,
} from '../../tests/e2e/lib/desk.mjs';
import { attachPage } from '../../tests/e2e/lib/cdp.mjs';
import { launchPhoneBrowser, newPhone } from '../../tests/e2e/lib/phone.mjs';
import { rendererOf, memory, treePss, cpuOf } from '../../tests/e2e/lib/procs.mjs';
import { waitFor, sleep } from '../../tests/e2e/lib/wait.mjs';
import { option, log, figures, figure } from '../lib/report.mjs';

const MINUTES = option('--minutes', 1);
const PHONES = option('--phones', 1);
const FLOOD_RATE = option('--flood-rate', 3000);
const FLOOD_SECONDS = option('--flood-seconds', 10);
const SAMPLE_MS = 5000;

const mib = (kib) => (kib / 1024).toFixed(1);

const COLOURS = ['ff0000', '00ff00', '0000ff', 'ffffff', 'ff00ff', '00ffff'];

// A busy desktop: a detailed picture on the root window, which JPEG cannot squeeze much.
async function busyBackground(dir, screen) {
  const file = path.join(dir, 'background.png');
  await x('convert', '-size', `${screen.w}x${screen.h}`, '-seed', '7', 'plasma:fractal', '-blur', '0x1', file);
  // display sets the root's picture and then ends with 1 on a bare X server.
  await x('display', '-window', 'root', file).catch(() => {});
}

// Phone side of the flood: `rate` messages a second for `seconds`, sent in 10 ms batches
// of "abs" (to a spot that walks across the screen) and "move" (there and back again), the
// last one an "abs" to a known point; resolves with the send time of the last message.
function floodInPage([rate, seconds, last]) {
  return new Promise((resolve) => {
    const total = rate * seconds;
    const started = performance.now();
    let sent = 0;
    const tick = () => {
      const due = Math.min(total, Math.round(((performance.now() - started) / 1000) * rate));
      while (sent < due) {
        sent++;
        if (sent === total) {
          window.phone.send({ t: 'abs', x: last[0], y: last[1], click: false });
          resolve({ at: Date.now(), sent });
          return;
        }
        const i = sent % 200;
        if (sent % 2) window.phone.send({ t: 'abs', x: 0.2 + i / 400, y: 0.2 + i / 400, click: false });
        else window.phone.send({ t: 'move', dx: i % 4 < 2 ? 3 : -3, dy: 0 });
      }
      setTimeout(tick, 10);
    };
    tick();
  });
}

async function main() {
  const program = process.env.VORLIX_PROGRAM;
  const children = new Children();
  const dir = await makeTempDir();
  let browser, settingsPage, hostPage;
  try {
    const screen = await screenSize();
    const user = await makeUser(dir);
    await busyBackground(dir, screen);
    await startSignalling(children, await makeCertificate(dir));
    const app = startProgram(children, program, user, dir);
    settingsPage = await attachPage(devtoolsPort, '/index.html', { timeout: 60000 });
    hostPage = await attachPage(devtoolsPort, '/host.html', { timeout: 30000 });
    const state = () => settingsPage.evaluate('typeof S === "undefined" ? null : S');
    const online = await waitFor(async () => (await state())?.status === 'online' && (await state()), {
      timeout: 30000,
      what: 'the program online',
    });
    const pairing = decodePairUrl(online.pairUrl);
    const probe = await XProbe.start(children, process.env.VORLIX_PROBE, '640x480+200+200');
    const renderer = await rendererOf(app.child.pid, hostPage);
    await hostPage.evaluate('delete window.__rendererProbes; 0');  // not part of the figures
    const main = app.child.pid;
    log(`program ${main}, host renderer ${renderer}, screen ${screen.w}x${screen.h}`);
    const jsHeap = () =>
      hostPage.send('Runtime.getHeapUsage').then((h) => h.totalSize / 1024, () => 0);
    const sample = async () => ({
      renderer: memory(renderer), main: memory(main), tree: treePss(main), js: await jsHeap(),
    });

    await sleep(3000);
    const start = await sample();
    log(`start: renderer ${mib(start.renderer.rss)} MiB rss, main ${mib(start.main.rss)} MiB rss`);

    browser = await launchPhoneBrowser();
    const phones = [];
    for (let i = 0; i < PHONES; i++) {
      const phone = await newPhone(browser);
      await phone.connect(pairing.i, { key: pairing.k, name: `Soak ${i + 1}` });
      await phone.waitFor('stream', {}, { timeout: 20000 });
      phones.push(phone);
    }
    await waitFor(async () => (await state()).clients === PHONES, { timeout: 10000, what: 'the phones listed' });
    log(`${PHONES} phone(s) watching`);

    // A changing screen: a new colour in the probe every 50 ms, the pointer moving 20 times a
    // second; frames as big as the busy background makes them.
    let changing = true;
    const painter = (async () => {
      for (let i = 0; changing; i++) {
        await probe.fill(COLOURS[i % COLOURS.length]);
        await sleep(50);
      }
    })();
    const mover = (async () => {
      for (let i = 0; changing; i++) {
        await x('xdotool', 'mousemove', 900 + (i % 40) * 10, 700 + (i % 20) * 5).catch(() => {});
        await sleep(50);
      }
    })();
    const framesDrawn = () => hostPage.evaluate('H.size[0]');
    await waitFor(framesDrawn, { timeout: 20000, what: 'frames drawn in the host page' });

    const cpu0 = { renderer: cpuOf(renderer), main: cpuOf(main), at: Date.now() };
    let peak = start.renderer.rss;
    let oneMinute = null;  // for the growth after the first minute
    const begun = Date.now();
    const end = begun + MINUTES * 60000;
    while (Date.now() < end) {
      await sleep(Math.min(SAMPLE_MS, end - Date.now()));
      const s = await sample();
      peak = Math.max(peak, s.renderer.rss);
      if (!oneMinute && Date.now() - begun >= 60000) oneMinute = s;
      log(`renderer ${mib(s.renderer.rss)} MiB rss / ${mib(s.renderer.pss)} MiB pss (js heap ${mib(s.js)} MiB), main ${mib(s.main.rss)} MiB`);
      if (app.child.exitCode !== null) throw new Error('the program ended while streaming');
    }
    const watched = await sample();
    const busy = (pid, ticks0) => ((cpuOf(pid) - ticks0) / ((Date.now() - cpu0.at) / 1000)).toFixed(1);
    const cpu = { renderer: busy(renderer, cpu0.renderer), main: busy(main, cpu0.main) };
    changing = false;
    await Promise.all([painter, mover]);

    for (const phone of phones) await phone.close();
    await waitFor(async () => (await state()).clients === 0, { timeout: 10000, what: 'the phones gone' });
    await sleep(3000);
    const left = await sample();
    log(`3 s after the phones left: renderer ${mib(left.renderer.rss)} MiB rss (js heap ${mib(left.js)} MiB)`);


    // The flood: one phone, pointer messages at the given rate; the lag is the time from the
    // last message sent until the pointer stands where that message put it.
    const flooder = await newPhone(browser);
    await flooder.connect(pairing.i, { key: pairing.k, name: 'Flood' });
    await waitFor(async () => (await state()).clients === 1, { timeout: 10000, what: 'the flooding phone listed' });
    const last = [0.61, 0.43];
    const target = { x: Math.round(last[0] * screen.w), y: Math.round(last[1] * screen.h) };
    await x('xdotool', 'mousemove', 5, 5);
    const floodStart = Date.now();
    const sent = await flooder.page.evaluate(floodInPage, [FLOOD_RATE, FLOOD_SECONDS, last]);
    let caughtUp = null;
    const deadline = Date.now() + 120000;
    while (Date.now() < deadline) {
      const p = await pointer();
      if (Math.abs(p.x - target.x) <= 1 && Math.abs(p.y - target.y) <= 1) {
        caughtUp = Date.now();
        break;
      }
      await sleep(10);
    }
    const flooded = await sample();
    await flooder.close();

    console.log('');
    figure('renderer_rss_start', mib(start.renderer.rss), 'MiB');
    figure('renderer_pss_start', mib(start.renderer.pss), 'MiB');
    if (MINUTES > 1 && oneMinute) {
      figure(`renderer_rss_after_1_min_${PHONES}_phone`, mib(oneMinute.renderer.rss), 'MiB');
    }
    figure(`renderer_rss_after_${MINUTES}_min_${PHONES}_phone`, mib(watched.renderer.rss), 'MiB');
    figure(`renderer_pss_after_${MINUTES}_min_${PHONES}_phone`, mib(watched.renderer.pss), 'MiB');
    figure('renderer_rss_peak_watched', mib(peak), 'MiB');
    figure('renderer_rss_3_s_after_phones_left', mib(left.renderer.rss), 'MiB');
    figure(`renderer_js_heap_after_${MINUTES}_min`, mib(watched.js), 'MiB');
    figure('renderer_cpu_watched', cpu.renderer, '% of one core');
    figure('main_cpu_watched', cpu.main, '% of one core');
    figure('main_rss_start', mib(start.main.rss), 'MiB');
    figure(`main_rss_after_${MINUTES}_min`, mib(watched.main.rss), 'MiB');
    figure('main_rss_after_flood', mib(flooded.main.rss), 'MiB');
    figure('program_pss_with_engine_start', mib(start.tree), 'MiB');
    figure(`program_pss_with_engine_after_${MINUTES}_min`, mib(watched.tree), 'MiB');
    figure('flood_messages_sent', sent.sent, `in ${((sent.at - floodStart) / 1000).toFixed(1)} s`);
    if (caughtUp === null) {
      figure('flood_lag_after_last_message', '>120000', 'ms');
    } else {
      figure('flood_lag_after_last_message', caughtUp - sent.at, 'ms');
      figure('flood_sustained_rate', Math.round(sent.sent / ((caughtUp - floodStart) / 1000)), 'messages/s');
    }
    console.log(figures.join('\n'));
  } finally {
    await tearDown({ pages: [settingsPage, hostPage], children, browser, dir });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
