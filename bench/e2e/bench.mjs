// Figures of the whole road, measured in one run: the program's CPU use with no phone (settings
// window hidden, then shown), glass-to-glass latency per quality with the time each stage of a
// change took, the time from the data connection's "open" to the first decoded video frame,
// CPU use on a still and on a changing screen, and memory after 1 and after N minutes of
// streaming a changing screen. Every CPU figure is logged with its breakdown by process of the
// engine and by thread of the program. Run through scripts/bench-e2e.sh (which sets up the network
// namespace and the display); the last lines are the figures, one a line: `name: value unit`.
//   bench.mjs [--minutes N] [--changes N] [--warm-up SECONDS]
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import {
  Children, XProbe, makeTempDir, makeCertificate, startSignalling, makeUser, startProgram, x,
  screenSize, decodePairUrl, devtoolsPort, tearDown, topLevelWindows,
} from '../../tests/e2e/lib/desk.mjs';
import { attachPage } from '../../tests/e2e/lib/cdp.mjs';
import { cpuOf, descendants } from '../../tests/e2e/lib/procs.mjs';
import { launchPhoneBrowser, newPhone } from '../../tests/e2e/lib/phone.mjs';
import { waitFor, sleep } from '../../tests/e2e/lib/wait.mjs';
import { argv, option, log, figures, figure } from '../lib/report.mjs';

const MINUTES = option('--minutes', 10);
const CHANGES = option('--changes', 60);
const CPU_WINDOW_MS = 15000;
const WARM_UP_MS = option('--warm-up', 30) * 1000;
const ONLY_IDLE = argv.includes('--only-idle');  // stop after the figures with no phone


const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
};

// --- the program's processes (the main one and the engine's helpers under it) ---
const ticksPerSecond = 100;  // USER_HZ on Linux
const cpuTicks = (pids) => pids.reduce((sum, pid) => sum + cpuOf(pid), 0);
function memoryKiB(pid, field) {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/${field === 'Pss' ? 'smaps_rollup' : 'status'}`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

// What a process of the tree is: the program, or the engine's helper by its --type.
function processKind(pid, root) {
  if (pid === root) return 'program';
  try {
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const type = args.find((a) => a.startsWith('--type='))?.slice(7) ?? 'other';
    const sub = args.find((a) => a.startsWith('--utility-sub-type='))?.slice(19).split('.').pop();
    return sub ? `${type}:${sub}` : type;
  } catch {
    return 'gone';
  }
}
function threadTicks(pid) {
  const out = new Map();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const comm = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        out.set(`${comm}/${tid}`, cpuOf(`${pid}/task/${tid}`));
      } catch {}
    }
  } catch {}
  return out;
}

// CPU use in % of one core over a window, of the main process and of the whole tree, with the
// share of every process of the tree and of the busiest threads of the program and renderers.
async function cpuUse(pid, ms, label) {
  const tree = descendants(pid);
  const perProcess0 = new Map(tree.map((p) => [p, cpuTicks([p])]));
  const threads0 = new Map(tree.map((p) => [p, threadTicks(p)]));
  const main0 = cpuTicks([pid]), tree0 = cpuTicks(tree), t0 = process.hrtime.bigint();
  await sleep(ms);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const pct = (ticks) => ((ticks / ticksPerSecond / seconds) * 100).toFixed(1);
  const parts = [];
  for (const p of tree) {
    const kind = processKind(p, pid);
    const used = cpuTicks([p]) - perProcess0.get(p);
    const before = threads0.get(p);
    const busy = [...threadTicks(p)]
      .map(([name, ticks]) => [name.split('/')[0], ticks - (before.get(name) ?? 0)])
      .filter(([, ticks]) => ticks > 0)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 5)
      .map(([name, ticks]) => `${name} ${pct(ticks)}`);
    parts.push(`${kind}(${p}) ${pct(used)}%${busy.length ? ` [${busy.join(', ')}]` : ''}`);
  }
  if (label) log(`cpu ${label}: ${parts.join('; ')}`);
  return { main: pct(cpuTicks([pid]) - main0), tree: pct(cpuTicks(tree) - tree0) };
}

// --- the phone side: watches every decoded video frame for a colour at one spot ---
function installWatcher() {
  const video = window.phone.video;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const w = (window.__watch = { frames: 0, first: null, target: null, hit: null, fx: 0.5, fy: 0.5 });
  // The frame's own times, from performance.now() to the clock of Date.now().
  const epoch = (t) => (t === undefined ? null : performance.timeOrigin + t);
  const onFrame = (now, meta) => {
    const at = Date.now();
    w.frames++;
    if (w.first === null) w.first = at;
    if (w.target && video.videoWidth) {
      const sx = Math.floor(w.fx * video.videoWidth), sy = Math.floor(w.fy * video.videoHeight);
      ctx.drawImage(video, sx, sy, 1, 1, 0, 0, 1, 1);
      const px = ctx.getImageData(0, 0, 1, 1).data;
      if (w.target.every((v, i) => Math.abs(v - px[i]) <= 60)) {
        w.hit = at;
        w.hitFrame = { received: epoch(meta.receiveTime), decoded: epoch(meta.receiveTime + meta.processingDuration * 1000),
          shown: epoch(meta.expectedDisplayTime) };
        w.target = null;
      }
    }
    video.requestVideoFrameCallback(onFrame);
  };
  video.requestVideoFrameCallback(onFrame);
}

// --- the host page: when each pushed frame arrived, was decoded and drawn, and its colour ---
// Hooks only what the host page's protocol fixes (H.frame, the canvas's drawImage), not how
// the page decodes.
function hostStamps(fx, fy) {
  let decoding = null;  // arrival time of the frame being decoded
  let queued = null, queuedAt = 0;  // the frame waiting, and since when
  const frame = H.frame;
  const drawImage = H.ctx.drawImage;
  // Taken off again before CPU is measured.
  const restore = () => {
    H.frame = frame;
    delete H.ctx.drawImage;
  };
  const s = (window.__stamps = { frames: [], captured: [], restore });
  // When the engine takes each canvas picture into the video track: a second reader of
  // the same track sees it at the moment the encoder's reader does.
  if (typeof MediaStreamTrackProcessor === 'function' && H.stream) {
    const track = H.stream.getVideoTracks()[0].clone();
    const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
    const pump = () => reader.read().then(({ value, done }) => {
      if (done) return;
      s.captured.push(Date.now());
      if (s.captured.length > 100) s.captured.shift();
      value.close();
      pump();
    });
    pump();
    const restoreFrames = restore;
    s.restore = () => {
      restoreFrames();
      track.stop();
    };
  }
  H.frame = function (b) {
    const now = Date.now();
    if (H.busy) {
      queued = b;
      queuedAt = now;
      return frame.call(this, b);
    }
    // The page hands a waiting frame to H.frame again once the decoder is free.
    const at = b === queued ? queuedAt : now;
    queued = null;
    const result = frame.call(this, b);
    decoding = at;
    return result;
  };
  H.ctx.drawImage = function (...args) {
    const loaded = Date.now();
    const result = drawImage.apply(this, args);
    const drawn = Date.now();
    const x = Math.floor(fx * H.canvas.width), y = Math.floor(fy * H.canvas.height);
    const colour = [...H.ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];
    s.frames.push({ arrived: decoding, loaded, drawn, colour });
    if (s.frames.length > 50) s.frames.shift();
    return result;
  };
}

// The host's video sender as the engine reports it.
const SENDER_STATS = `(async () => {
  const client = [...H.clients.values()].find((c) => c.call && c.call.peerConnection);
  if (!client) return null;
  let out = null;
  (await client.call.peerConnection.getStats()).forEach((r) => {
    if (r.type === 'outbound-rtp' && r.kind === 'video') out = r;
  });
  return out && { frames: out.framesEncoded, encode: out.totalEncodeTime, sendDelay: out.totalPacketSendDelay,
    packets: out.packetsSent, bytes: out.bytesSent, target: out.targetBitrate, limit: out.qualityLimitationReason,
    huge: out.hugeFramesSent };
})()`;

// The phone's video receiver as its engine reports it.
const RECEIVER_STATS = async () => {
  let out = null;
  for (const pc of window.__pcObjects || []) {
    (await pc.getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp' && r.kind === 'video') out = r;
    });
  }
  return out && { decoded: out.framesDecoded, decode: out.totalDecodeTime, jitter: out.jitterBufferDelay,
    emitted: out.jitterBufferEmittedCount, dropped: out.framesDropped, nacks: out.nackCount, plis: out.pliCount,
    freezes: out.freezeCount, frozen: out.totalFreezesDuration, lost: out.packetsLost };
};

async function traceHost(page, file, ms) {
  const events = [];
  page.on('Tracing.dataCollected', (p) => events.push(...p.value));
  const complete = new Promise((done) => page.on('Tracing.tracingComplete', done));
  await page.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: {
      includedCategories: process.env.VORLIX_BENCH_TRACE_CATEGORIES?.split(',') ?? ['toplevel', 'blink', 'cc',
        'media', 'webrtc', 'v8', 'viz', 'gpu', 'devtools.timeline', 'disabled-by-default-devtools.timeline',
        'disabled-by-default-webrtc', 'benchmark', 'renderer', 'mojom'],
    },
  });
  await sleep(ms);
  await page.send('Tracing.end');
  await complete;
  writeFileSync(file, JSON.stringify({ traceEvents: events }));
  log(`trace of ${ms} ms: ${events.length} events in ${file}`);
}

const COLOURS = [
  ['ff0000', [255, 0, 0]],
  ['00ff00', [0, 255, 0]],
  ['0000ff', [0, 0, 255]],
  ['ffffff', [255, 255, 255]],
];

async function main() {
  const program = process.env.VORLIX_PROGRAM;
  const children = new Children();
  const dir = await makeTempDir();
  let browser, settingsPage, hostPage;
  try {
    const screen = await screenSize();
    const user = await makeUser(dir);
    await startSignalling(children, await makeCertificate(dir));
    await x('xdotool', 'mousemove', screen.w - 5, screen.h - 5);
    // Started as at log-in: the settings window stays hidden until asked for.
    const app = startProgram(children, program, user, dir, { args: ['--autostart'] });
    const startedAt = Date.now();
    settingsPage = await attachPage(devtoolsPort, '/index.html', { timeout: 60000 });
    hostPage = await attachPage(devtoolsPort, '/host.html', { timeout: 30000 });
    const state = () => settingsPage.evaluate('typeof S === "undefined" ? null : S');
    const online = await waitFor(async () => (await state())?.status === 'online' && (await state()), {
      timeout: 30000,
      what: 'the program online',
    });
    const pairing = decodePairUrl(online.pairUrl);
    const geo = { x: 200, y: 200, w: 640, h: 480 };
    const probe = await XProbe.start(children, process.env.VORLIX_PROBE, `${geo.w}x${geo.h}+${geo.x}+${geo.y}`);
    const spot = { fx: (geo.x + geo.w / 2) / screen.w, fy: (geo.y + geo.h / 2) / screen.h };
    log(`program pid ${app.child.pid}, screen ${screen.w}x${screen.h}`);
    await hostPage.evaluate(`(${hostStamps})(${spot.fx}, ${spot.fy})`);
    log(`host page: WebGL ${await hostPage.evaluate("!!document.createElement('canvas').getContext('webgl')")}, ` +
      `visibility ${await hostPage.evaluate('document.visibilityState')}, animation frames in 1 s ` +
      `${await hostPage.evaluate('new Promise((done) => { let n = 0; const t0 = performance.now(); ' +
        'const tick = () => { n++; if (performance.now() - t0 < 1000) requestAnimationFrame(tick); else done(n); }; ' +
        'requestAnimationFrame(tick); setTimeout(() => done(n), 1500); })')}`);
    // VORLIX_BENCH_CONTENT_HINT: another content hint for the host's video track ("" for
    // none), to compare the engine's adaptation with the program's ("detail").
    if (process.env.VORLIX_BENCH_CONTENT_HINT !== undefined) {
      await hostPage.evaluate(`H.stream.getVideoTracks()[0].contentHint = ${JSON.stringify(process.env.VORLIX_BENCH_CONTENT_HINT)}`);
      log(`host video track content hint: ${process.env.VORLIX_BENCH_CONTENT_HINT}`);
    }

    // No phone: the settings window hidden, 30 s after the start; then shown (a second start
    // brings it forward); then hidden again for the rest of the run.
    await sleep(Math.max(0, startedAt + 30000 - Date.now()));
    const idleHidden = await cpuUse(app.child.pid, CPU_WINDOW_MS, 'no phone, window hidden');
    const settingsWindow = async () =>
      (await topLevelWindows()).find((w) => w.name === 'Vorlix Remote' && w.w === 460 && w.h === 760);
    const second = startProgram(children, program, user, dir, { logName: 'second.log' });
    await Promise.race([second.exited, sleep(20000)]);
    await waitFor(async () => (await settingsWindow())?.viewable, { timeout: 10000, what: 'the settings window shown' });
    await sleep(3000);
    const idleShown = await cpuUse(app.child.pid, CPU_WINDOW_MS, 'no phone, window shown');
    probe.closeWindow((await settingsWindow()).id);
    await waitFor(async () => !(await settingsWindow())?.viewable, { timeout: 10000, what: 'the settings window hidden' });
    if (ONLY_IDLE) {
      figure('cpu_idle_hidden_main', idleHidden.main, '% of one core');
      figure('cpu_idle_hidden_with_engine', idleHidden.tree, '% of one core');
      figure('cpu_idle_shown_main', idleShown.main, '% of one core');
      figure('cpu_idle_shown_with_engine', idleShown.tree, '% of one core');
      console.log(`\n${figures.join('\n')}`);
      return;
    }

    browser = await launchPhoneBrowser();
    // A screen that keeps changing: a new colour every 50 ms until stopped.
    const startChanging = () => {
      let on = true;
      const loop = (async () => {
        for (let i = 0; on; i++) {
          await probe.fill(COLOURS[i % COLOURS.length][0]);
          await sleep(50);
        }
      })();
      return async () => {
        on = false;
        await loop;
      };
    };
    // Connects a fresh phone and times, from the data connection's "open", the media call, its
    // stream, the first decoded video frame and (on a still red screen) the first frame that
    // shows the screen.
    const connectPhone = async (still) => {
      const p = await newPhone(browser);
      await p.page.evaluate(installWatcher);
      await p.page.evaluate(() => {
        // When each peer connection (data, then media) is connected.
        const Original = window.RTCPeerConnection;
        const made = (window.__pcs = []);
        window.RTCPeerConnection = function (...args) {
          const pc = new Original(...args);
          const entry = { connected: null };
          made.push(entry);
          (window.__pcObjects = window.__pcObjects || []).push(pc);
          pc.addEventListener('connectionstatechange', () => {
            if (pc.connectionState === 'connected' && entry.connected === null) entry.connected = Date.now();
          });
          return pc;
        };
        window.RTCPeerConnection.prototype = Original.prototype;
        Object.setPrototypeOf(window.RTCPeerConnection, Original);
      });
      await p.page.evaluate(([fx, fy, t]) => Object.assign(window.__watch, { fx, fy, target: t }), [
        spot.fx, spot.fy, still ? [255, 0, 0] : null,
      ]);
      await p.connect(pairing.i, { key: pairing.k, name: 'Bench' });
      // As a phone app does: once the call's stream is there, ask for the newest frame, and
      // again every 250 ms until one shows (a frame drawn before the media path is up is lost,
      // and a still screen is only redrawn about once a second).
      await p.waitFor('stream', {}, { timeout: 20000 });
      const asking = (async () => {
        for (let i = 0; i < 40 && !(await p.page.evaluate(() => window.__watch.first)); i++) {
          await p.send({ t: 'frame?' });
          await sleep(250);
        }
      })();
      const first = await waitFor(() => p.page.evaluate(() => window.__watch.first), {
        timeout: 20000,
        what: 'the first decoded video frame',
      });
      const screenAt = still
        ? await waitFor(() => p.page.evaluate(() => window.__watch.hit), { timeout: 20000, what: 'the screen' })
        : null;
      await asking;
      const events = await p.events();
      const at = (type) => events.find((e) => e.type === type)?.at;
      const opened = at('open');
      const pcs = await p.page.evaluate(() => window.__pcs);
      const drawn = (await hostPage.evaluate('window.__stamps.frames'))
        .filter((f) => f.drawn >= opened && f.drawn <= first)
        .map((f) => f.drawn - opened);
      log(`phone (${still ? 'still' : 'changing'} screen): from "open", call ${at('call') - opened} ms, ` +
        `stream ${at('stream') - opened} ms, peer connections connected at ` +
        `${pcs.map((e) => (e.connected === null ? '-' : e.connected - opened)).join(', ')} ms, ` +
        `first frame ${first - opened} ms; frames drawn in the host page meanwhile at ${drawn.join(', ')} ms`);
      return {
        phone: p,
        first: first - opened,
        screen: screenAt && screenAt - opened,
        call: at('call') - opened,
        stream: at('stream') - opened,
      };
    };

    await probe.fill('ff0000');
    const onStill = await connectPhone(true);
    await onStill.phone.close();
    await waitFor(async () => (await state()).clients === 0, { timeout: 10000, what: 'the phone gone' });
    const stopChanging = startChanging();
    const onChanging = await connectPhone(false);
    await stopChanging();
    const phone = onChanging.phone;
    // VORLIX_BENCH_PHONE_JITTER_TARGET=MS: the phone's video receiver is asked to hold frames
    // for about MS (the receiver's own choice when unset), to see how much of the last stage
    // is the phone's own buffering.
    if (process.env.VORLIX_BENCH_PHONE_JITTER_TARGET !== undefined) {
      const target = Number(process.env.VORLIX_BENCH_PHONE_JITTER_TARGET);
      const set = await phone.page.evaluate((ms) => (window.__pcObjects || []).flatMap((pc) => pc.getReceivers())
        .filter((r) => r.track?.kind === 'video')
        .map((r) => {
          r.jitterBufferTarget = ms;
          return r.jitterBufferTarget;
        }), target);
      log(`phone's video receivers asked for a jitter buffer of ${target} ms: ${JSON.stringify(set)}`);
    }
    log('connected');

    const quality = async (q) => {
      await phone.send({ t: 'quality', v: q });
      const target = { low: 1100, mid: 1600, high: 2200 }[q];
      const w = Math.min(target, screen.w);
      const h = Math.round((screen.h * w) / screen.w);
      await waitFor(async () => {
        const s = await hostPage.evaluate('[H.size[0], H.size[1]]');
        return s[0] === w && s[1] === h;
      }, { timeout: 10000, what: `frames of ${w}x${h}` });
      return { w, h };
    };

    // The engine's encoder starts at a low bitrate and a fraction of the frame size, and
    // climbs while the picture moves: warm it up first, as a phone in use would have it.
    const stopWarmUp = startChanging();
    await sleep(WARM_UP_MS);
    await stopWarmUp();
    const [warmW, warmH] = await phone.videoSize();
    log(`warmed up: video ${warmW}x${warmH}`);

    // Glass to glass: repaint, then time until a decoded frame on the phone shows the colour.
    // The host page stamps each frame it gets, so that a change's time splits into its
    // stages: X change → frame in the page (grab, encode, push), → decoded, → drawn, → shown
    // by the phone (the engine's capture, video encode and send; the phone's decode).
    const stages = { push: [], decode: [], draw: [], video: [], capture: [], send: [], received: [], shown: [] };
    const latencies = {};
    const sizes = {};
    let colour = 0;
    for (const q of ['low', 'mid', 'high']) {
      const frame = await quality(q);
      await sleep(1500);  // let the encoder settle on the new size before timing
      const sender0 = await hostPage.evaluate(SENDER_STATS).catch(() => null);
      const receiver0 = await phone.page.evaluate(RECEIVER_STATS).catch(() => null);
      const samples = [];
      const decodedSamples = [];  // to the phone's decode of the frame that showed the change
      let missed = 0;
      for (let i = 0; i < CHANGES; i++) {
        colour = (colour + 1) % COLOURS.length;
        const [hex, rgb] = COLOURS[colour];
        await phone.page.evaluate((t) => Object.assign(window.__watch, { target: t, hit: null, hitFrame: null }), rgb);
        const painted = await probe.fill(hex);
        const hit = await waitFor(() => phone.page.evaluate(() => window.__watch.hit), {
          timeout: 3000,
          what: 'the change in the video',
        }).catch(() => null);
        if (hit === null) missed++;
        else {
          samples.push(hit - painted);
          const frame = await phone.page.evaluate(() => window.__watch.hitFrame);
          if (frame?.decoded) decodedSamples.push(frame.decoded - painted);
        }
        if (hit !== null && q === 'mid') {
          const frames = await hostPage.evaluate('window.__stamps.frames');
          const f = frames.find((e) => e.arrived !== null && e.arrived >= painted &&
            e.colour.every((v, k) => Math.abs(v - rgb[k]) <= 60));
          if (f) {
            const captured = (await hostPage.evaluate('window.__stamps.captured')).find((t) => t >= f.drawn);
            stages.push.push(f.arrived - painted);
            stages.decode.push(f.loaded - f.arrived);
            stages.draw.push(f.drawn - f.loaded);
            stages.video.push(hit - f.drawn);
            if (captured !== undefined) {
              stages.capture.push(captured - f.drawn);
              stages.send.push(hit - captured);
              const frame = await phone.page.evaluate(() => window.__watch.hitFrame);
              if (frame?.received) {
                stages.received.push(frame.received - captured);
                stages.shown.push(hit - frame.received);
              }
            }
            log(`mid change ${hit - painted} ms: push ${f.arrived - painted}, decode ${f.loaded - f.arrived}, ` +
              `draw ${f.drawn - f.loaded}, video ${hit - f.drawn}` +
              (captured === undefined ? '' : ` (capture ${captured - f.drawn}, send and show ${hit - captured}`) +
              (captured === undefined ? '' : await phone.page.evaluate(() => window.__watch.hitFrame).then((fr) => fr?.received
                ? `: encoded and received ${(fr.received - captured).toFixed(0)}, decoded ${(fr.decoded - fr.received).toFixed(0)}, ` +
                  `shown ${(hit - fr.decoded).toFixed(0)})` : ')')));
          } else {
            log(`mid change ${hit - painted} ms: no frame of it found in the host page; last frames ` +
              JSON.stringify(frames.slice(-4).map((e) => [e.arrived && e.arrived - painted, e.drawn - painted, e.colour])));
          }
        }
        await sleep(150 + Math.random() * 150);
      }
      latencies[q] = { samples, missed, decodedSamples };
      const sender1 = await hostPage.evaluate(SENDER_STATS).catch(() => null);
      const receiver1 = await phone.page.evaluate(RECEIVER_STATS).catch(() => null);
      if (receiver0 && receiver1) {
        const d = (k) => receiver1[k] - receiver0[k];
        log(`${q} phone's video receiver: ${d('decoded')} frames decoded, ` +
          `decode ${((1000 * d('decode')) / d('decoded')).toFixed(1)} ms and jitter buffer ` +
          `${((1000 * d('jitter')) / d('emitted')).toFixed(1)} ms a frame, dropped ${d('dropped')}, ` +
          `packets lost ${d('lost')}, NACKs ${d('nacks')}, PLIs ${d('plis')}, freezes ${d('freezes')} ` +
          `(${(1000 * d('frozen')).toFixed(0)} ms)`);
      }
      if (sender0 && sender1) {
        const frames = sender1.frames - sender0.frames;
        log(`${q} video sender: ${frames} frames, encode ${((1000 * (sender1.encode - sender0.encode)) / frames).toFixed(1)} ms ` +
          `and ${((sender1.bytes - sender0.bytes) / frames / 1024).toFixed(1)} KiB a frame, packet send delay ` +
          `${((1000 * (sender1.sendDelay - sender0.sendDelay)) / (sender1.packets - sender0.packets)).toFixed(1)} ms, ` +
          `target ${(sender1.target / 1e6).toFixed(2)} Mbit/s, limited by ${sender1.limit}, huge frames ${sender1.huge - sender0.huge}`);
      }
      const [vw, vh] = await phone.videoSize();
      sizes[q] = { frame, video: { w: vw, h: vh } };
      log(`${q}: ${samples.length} changes seen, ${missed} missed; frames ${frame.w}x${frame.h}, video ${vw}x${vh}`);
      log(`${q} latencies (ms, sorted): ${[...samples].sort((a, b) => a - b).map((v) => v.toFixed(0)).join(' ')}`);
    }

    await hostPage.evaluate('window.__stamps.restore()');
    await quality('mid');
    await probe.pattern();
    await sleep(2000);
    const still = await cpuUse(app.child.pid, CPU_WINDOW_MS, 'one phone, still screen');
    log('still screen measured');

    const stopStreaming = startChanging();
    const streamStart = Date.now();
    await sleep(5000);
    const frames0 = await phone.page.evaluate(() => window.__watch.frames);
    const busy = await cpuUse(app.child.pid, CPU_WINDOW_MS, 'one phone, changing screen');
    const fps = ((await phone.page.evaluate(() => window.__watch.frames)) - frames0) / (CPU_WINDOW_MS / 1000);
    log('changing screen measured');
    // VORLIX_BENCH_TRACE=FILE: the engine's trace of 5 s of changing screen, for
    // scripts/trace-summary.py.
    if (process.env.VORLIX_BENCH_TRACE) await traceHost(hostPage, process.env.VORLIX_BENCH_TRACE, 5000);
    if (process.env.VORLIX_BENCH_PROFILE) {
      await hostPage.send('Profiler.enable');
      await hostPage.send('Profiler.setSamplingInterval', { interval: 200 });
      await hostPage.send('Profiler.start');
      await sleep(5000);
      const { profile } = await hostPage.send('Profiler.stop');
      writeFileSync(process.env.VORLIX_BENCH_PROFILE, JSON.stringify(profile));
      log(`script profile of 5 s in ${process.env.VORLIX_BENCH_PROFILE}`);
    }

    const rssAt = async (minutes) => {
      await sleep(Math.max(0, streamStart + minutes * 60000 - Date.now()));
      if (app.child.exitCode !== null) throw new Error('the program ended while streaming');
      const clients = (await state()).clients;
      if (clients !== 1) throw new Error(`phone dropped while streaming (clients ${clients})`);
      const tree = descendants(app.child.pid);
      const heap = await hostPage.evaluate('[performance.memory.usedJSHeapSize, performance.memory.totalJSHeapSize]')
        .catch(() => null);
      if (heap) log(`host page's script heap after ${minutes} min: ${(heap[0] / 2 ** 20).toFixed(0)} MiB used of ${(heap[1] / 2 ** 20).toFixed(0)} MiB`);
      log(`pss after ${minutes} min: ${tree.map((p) => {
        try {
          return `${processKind(p, app.child.pid)}(${p}) ${(memoryKiB(p, 'Pss') / 1024).toFixed(0)}`;
        } catch {
          return '';
        }
      }).join('; ')} MiB`);
      return {
        main: memoryKiB(app.child.pid, 'VmRSS'),
        tree: tree.reduce((s, pid) => s + (() => { try { return memoryKiB(pid, 'Pss'); } catch { return 0; } })(), 0),
      };
    };
    const rss1 = await rssAt(1);
    log(`rss after 1 min: ${rss1.main} KiB`);
    const rssN = await rssAt(MINUTES);
    log(`rss after ${MINUTES} min: ${rssN.main} KiB`);
    const [endW, endH] = await phone.videoSize();
    await stopStreaming();

    console.log('');
    figure('cpu_idle_hidden_main', idleHidden.main, '% of one core');
    figure('cpu_idle_hidden_with_engine', idleHidden.tree, '% of one core');
    figure('cpu_idle_shown_main', idleShown.main, '% of one core');
    figure('cpu_idle_shown_with_engine', idleShown.tree, '% of one core');
    for (const [stage, values] of Object.entries(stages)) {
      if (!values.length) continue;
      figure(`latency_mid_stage_${stage}_p50`, percentile(values, 50).toFixed(0), 'ms');
      figure(`latency_mid_stage_${stage}_p95`, percentile(values, 95).toFixed(0), 'ms');
    }
    for (const q of ['low', 'mid', 'high']) {
      const { samples, missed, decodedSamples } = latencies[q];
      figure(`latency_${q}_p50`, percentile(samples, 50).toFixed(0), 'ms');
      figure(`latency_${q}_p95`, percentile(samples, 95).toFixed(0), 'ms');
      if (decodedSamples.length) {
        figure(`latency_${q}_to_phone_decode_p50`, percentile(decodedSamples, 50).toFixed(0), 'ms');
        figure(`latency_${q}_to_phone_decode_p95`, percentile(decodedSamples, 95).toFixed(0), 'ms');
      }
      figure(`latency_${q}_missed`, missed, `of ${samples.length + missed} changes`);
      figure(`frame_size_${q}`, `${sizes[q].frame.w}x${sizes[q].frame.h}`, 'px');
      figure(`phone_video_size_${q}`, `${sizes[q].video.w}x${sizes[q].video.h}`, 'px');
    }
    figure('open_to_first_frame_still_screen', onStill.first, 'ms');
    figure('open_to_first_screen_frame_still_screen', onStill.screen, 'ms');
    figure('open_to_first_frame_changing_screen', onChanging.first, 'ms');
    figure('open_to_media_stream', onStill.stream, 'ms');
    figure(`phone_video_size_mid_after_${WARM_UP_MS / 1000}_s`, `${warmW}x${warmH}`, 'px');
    figure('cpu_still_main', still.main, '% of one core');
    figure('cpu_still_with_engine', still.tree, '% of one core');
    figure('cpu_changing_main', busy.main, '% of one core');
    figure('cpu_changing_with_engine', busy.tree, '% of one core');
    figure('phone_video_fps_changing', fps.toFixed(1), 'frames/s');
    figure(`phone_video_size_mid_after_${MINUTES}_min`, `${endW}x${endH}`, 'px');
    figure('rss_main_after_1_min', (rss1.main / 1024).toFixed(1), 'MiB');
    figure(`rss_main_after_${MINUTES}_min`, (rssN.main / 1024).toFixed(1), 'MiB');
    figure(`rss_main_growth_1_to_${MINUTES}_min`, ((rssN.main - rss1.main) / 1024).toFixed(1), 'MiB');
    figure('pss_with_engine_after_1_min', (rss1.tree / 1024).toFixed(1), 'MiB');
    figure(`pss_with_engine_after_${MINUTES}_min`, (rssN.tree / 1024).toFixed(1), 'MiB');
    console.log(figures.join('\n'));
  } finally {
    await tearDown({ pages: [settingsPage, hostPage], children, browser, dir });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
