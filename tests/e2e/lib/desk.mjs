// The desk the road runs on: child processes that are always cleaned up, a throwaway TLS
// certificate, the local signalling server on port 443, the program with a fresh user folder,
// the X probe window, and the X tools that stand in for the user's hands and eyes.
// Everything here expects to run inside a loopback-only network namespace on a private Xvfb
// with a tray host (tests/e2e/run.sh sets that up).
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, readFile, rm, chmod } from 'node:fs/promises';
import { createWriteStream, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { waitFor, sleep } from './wait.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));

export const signallingHost = '0.peerjs.com';
export const devtoolsPort = 9222;

// Engine switches that point the program's web views at the local signalling server; the
// program itself is not changed in any way.
export const engineFlags = [
  `--host-resolver-rules="MAP ${signallingHost} 127.0.0.1"`,
  '--ignore-certificate-errors',
  '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
].join(' ');

// Child processes, each in its own process group so that its helpers go with it.
export class Children {
  constructor() {
    this.list = [];
  }

  spawn(command, args, options = {}) {
    const child = spawn(command, args, { detached: true, ...options });
    const exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => resolve({ code, signal }));
      child.on('error', (error) => resolve({ code: null, signal: null, error }));
    });
    const entry = { child, exited, name: path.basename(command) };
    this.list.push(entry);
    return entry;
  }

  async stopAll() {
    for (const { child } of this.list.reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, 'SIGTERM');
        } catch {}
      }
    }
    const deadline = sleep(3000).then(() => 'late');
    for (const entry of this.list) {
      if ((await Promise.race([entry.exited, deadline])) === 'late') {
        try {
          process.kill(-entry.child.pid, 'SIGKILL');
        } catch {}
      }
    }
    this.list = [];
  }
}

// Ends a run, whatever state it reached: pages detached, every started process stopped, the
// phone's browser closed, the run's folder removed.
export async function tearDown({ pages = [], children, browser, dir }) {
  for (const page of pages) page?.close();
  await children.stopAll();
  await browser?.close().catch(() => {});
  await rm(dir, { recursive: true, force: true });
}

export async function makeTempDir() {
  return mkdtemp(path.join(os.tmpdir(), 'vorlix-e2e-'));
}

// A self-signed certificate for the signalling host, made now and thrown away with the dir.
export async function makeCertificate(dir) {
  const key = path.join(dir, 'tls.key');
  const cert = path.join(dir, 'tls.crt');
  await run('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
    '-subj', `/CN=${signallingHost}`,
    '-addext', `subjectAltName=DNS:${signallingHost}`,
    '-keyout', key, '-out', cert,
  ]);
  return { key, cert };
}

// The signalling server (signalling-server.mjs) in a child process; resolves once it listens.
export async function startSignalling(children, tls) {
  const entry = children.spawn(process.execPath, [path.join(here, 'signalling-server.mjs'), tls.key, tls.cert], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  entry.child.stdout.setEncoding('utf8');
  entry.child.stdout.on('data', (chunk) => (out += chunk));
  await waitFor(() => out.includes('listening') || entry.child.exitCode !== null, {
    timeout: 15000,
    what: 'the signalling server to listen',
  });
  if (entry.child.exitCode !== null) throw new Error(`signalling server ended with ${entry.child.exitCode}`);
  return entry;
}

// A fresh user: its own APPDATA, home, config, runtime and temp folders, so that the single-
// instance guard and the autostart entry are private to this run.
export async function makeUser(dir) {
  const user = {
    appdata: path.join(dir, 'appdata'),
    home: path.join(dir, 'home'),
    config: path.join(dir, 'config'),
    runtime: path.join(dir, 'runtime'),
    tmp: path.join(dir, 'tmp'),
  };
  for (const folder of Object.values(user)) await mkdir(folder, { recursive: true });
  await chmod(user.runtime, 0o700);
  user.settingsFile = path.join(user.appdata, 'Vorlix Remote', 'settings.json');
  return user;
}

export function programEnv(user) {
  const env = { ...process.env };
  delete env.COMPUTERNAME;
  return {
    ...env,
    APPDATA: user.appdata,
    HOME: user.home,
    XDG_CONFIG_HOME: user.config,
    XDG_RUNTIME_DIR: user.runtime,
    TMPDIR: user.tmp,
    // VORLIX_ENGINE_FLAGS: further switches to try in a run (benchmarks).
    QTWEBENGINE_CHROMIUM_FLAGS: [engineFlags, process.env.VORLIX_ENGINE_FLAGS].filter(Boolean).join(' '),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${devtoolsPort}`,
  };
}

// Starts the program; its output goes to a log file in `dir` for the post-mortem. `env` adds to
// or replaces its environment (a display of its own).
export function startProgram(children, program, user, dir, { args = [], logName = 'program.log', env = {} } = {}) {
  const logPath = path.join(dir, logName);
  const log = createWriteStream(logPath);
  const entry = children.spawn(program, args, {
    env: { ...programEnv(user), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  entry.child.stdout.pipe(log, { end: false });
  entry.child.stderr.pipe(log, { end: false });
  entry.logPath = logPath;
  entry.logTail = (lines = 40) => {
    try {
      return readFileSync(logPath, 'utf8').split('\n').slice(-lines).join('\n');
    } catch {
      return '';
    }
  };
  return entry;
}

// An X display of the test's own, which the test may end (a logout): Xvfb with a tray host.
// Resolves with its name (":N") and the server's child entry.
export async function startDisplay(children, { size = '1920x1080x24' } = {}) {
  const server = children.spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-noreset', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let number = '';
  server.child.stdio[3].setEncoding('utf8');
  server.child.stdio[3].on('data', (chunk) => (number += chunk));
  await waitFor(() => number.includes('\n') || server.child.exitCode !== null, {
    timeout: 10000,
    what: 'Xvfb to name its display',
  });
  if (server.child.exitCode !== null) throw new Error(`Xvfb ended with ${server.child.exitCode}`);
  const display = `:${number.trim()}`;
  const env = { ...process.env, DISPLAY: display };
  children.spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
    env,
    stdio: 'ignore',
  });
  await waitFor(async () => /trayer/i.test((await run('xwininfo', ['-root', '-tree'], { env })).stdout), {
    timeout: 10000,
    what: 'the tray host',
  });
  return { display, server };
}

export async function readSettings(user) {
  return JSON.parse(await readFile(user.settingsFile, 'utf8'));
}

// The X probe (x_probe.cpp): a window with a known picture that logs the input it gets.
export class XProbe {
  static async start(children, probePath, geometry) {
    const probe = new XProbe(children.spawn(probePath, ['--geometry', geometry], { stdio: ['pipe', 'pipe', 'inherit'] }));
    probe.ready = await probe.next((e) => e.ev === 'ready', { timeout: 10000, what: 'the probe window' });
    probe.win = probe.ready.win;
    return probe;
  }

  constructor(entry) {
    this.entry = entry;
    this.events = [];
    let buffer = '';
    entry.child.stdout.setEncoding('utf8');
    entry.child.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (let nl; (nl = buffer.indexOf('\n')) >= 0; ) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        if (line) this.events.push({ seq: this.events.length, ...JSON.parse(line) });
      }
    });
  }

  get mark() {
    return this.events.length;
  }

  since(mark, predicate = () => true) {
    return this.events.slice(mark).filter(predicate);
  }

  next(predicate, { since = 0, timeout = 10000, what = 'a probe event' } = {}) {
    return waitFor(() => this.events.slice(since).find(predicate), { timeout, interval: 10, what });
  }

  command(line) {
    this.entry.child.stdin.write(line + '\n');
  }

  // Repaints and resolves with the epoch time (ms) at which the X server had drawn it.
  async fill(rgb) {
    const mark = this.mark;
    this.command(`fill ${rgb}`);
    return (await this.next((e) => e.ev === 'painted', { since: mark, what: 'a repaint' })).at;
  }

  async pattern() {
    const mark = this.mark;
    this.command('pattern');
    return (await this.next((e) => e.ev === 'painted', { since: mark, what: 'a repaint' })).at;
  }

  focus() {
    this.command('focus');
  }

  // The core pointer's button state bits (Button1Mask is 256).
  async buttons() {
    const mark = this.mark;
    this.command('buttons');
    return (await this.next((e) => e.ev === 'buttons', { since: mark, what: 'the button state' })).mask;
  }

  closeWindow(win) {
    this.command(`close ${win}`);
  }
}

export async function x(command, ...args) {
  const { stdout } = await run(command, args.map(String), { maxBuffer: 64 << 20 });
  return stdout;
}

export async function pointer() {
  const out = await x('xdotool', 'getmouselocation');
  const m = /x:(-?\d+) y:(-?\d+)/.exec(out);
  return { x: Number(m[1]), y: Number(m[2]) };
}

export async function screenSize() {
  const [w, h] = (await x('xdotool', 'getdisplaygeometry')).trim().split(/\s+/).map(Number);
  return { w, h };
}

// Top-level windows with their map state and geometry (root coordinates).
export async function topLevelWindows() {
  const out = await x('xwininfo', '-root', '-children');
  const ids = [...out.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  const windows = [];
  for (const id of ids) {
    const info = await windowInfo(id).catch(() => null);
    if (info) windows.push(info);
  }
  return windows;
}

export async function windowInfo(id) {
  const out = await x('xwininfo', '-id', id);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  const name = /xwininfo: Window id: \S+ (?:"(.*)"|\(has no name\))/.exec(out);
  return {
    id,
    name: name && name[1] !== undefined ? name[1] : '',
    viewable: /Map State: IsViewable/.test(out),
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    w: num('Width'),
    h: num('Height'),
  };
}

// The program's icon in the tray host: the middle of trayer's panel, which holds only it.
export async function trayIconSpot() {
  const out = await x('xwininfo', '-root', '-tree');
  const m = /"panel": \("panel" "trayer"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(out);
  if (!m) throw new Error('no tray panel');
  const [w, h, px, py] = m.slice(1).map(Number);
  if (w < 8) throw new Error('the tray panel holds no icon yet');
  return { x: px + Math.floor(w / 2), y: py + Math.floor(h / 2) };
}

// Right-clicks the tray icon and returns the menu window that opened.
export async function openTrayMenu() {
  const before = new Set((await topLevelWindows()).filter((w) => w.viewable).map((w) => w.id));
  const spot = await trayIconSpot();
  await x('xdotool', 'mousemove', spot.x, spot.y, 'click', 3);
  return waitFor(
    async () =>
      (await topLevelWindows()).find((w) => w.viewable && !before.has(w.id) && w.w > 40 && w.h > 20),
    { timeout: 5000, what: 'the tray menu' },
  );
}

// Reads the menu's text off the screen. The first line is the disabled status item, drawn
// light grey, so the picture is thresholded hard before recognition.
export async function readTrayMenu() {
  const menu = await openTrayMenu();
  try {
    const shot = await new Promise((resolve, reject) => {
      const chunks = [];
      const p = spawn('sh', ['-c',
        `import -window root png:- | convert png:- -crop ${menu.w}x${menu.h}+${menu.x}+${menu.y} +repage ` +
        `-colorspace Gray -resize 400% -threshold 92% png:- | tesseract - - --psm 6 2>/dev/null`]);
      p.stdout.on('data', (c) => chunks.push(c));
      p.on('exit', (code) => (code === 0 ? resolve(Buffer.concat(chunks).toString('utf8')) : reject(new Error(`ocr exit ${code}`))));
    });
    return shot.split('\n').map((l) => l.trim()).filter(Boolean);
  } finally {
    await x('xdotool', 'key', 'Escape');
    await waitFor(async () => !(await windowInfo(menu.id).catch(() => ({ viewable: false }))).viewable, {
      timeout: 3000,
      what: 'the tray menu to close',
    });
  }
}

// Chooses the menu's last item ("quit") with the keyboard: Up from no selection wraps to it.
export async function chooseLastTrayItem() {
  await openTrayMenu();
  await x('xdotool', 'key', 'Up', 'Return');
}

// The pairing payload of a pairing link, decoded as a phone does: URL-safe base64 of JSON.
export function decodePairUrl(pairUrl) {
  const marker = '#add=';
  const at = pairUrl.indexOf(marker);
  if (at < 0) throw new Error(`no payload in ${pairUrl}`);
  return JSON.parse(Buffer.from(pairUrl.slice(at + marker.length), 'base64url').toString('utf8'));
}

