// The real program on a private X display with a tray host: start-up order, the
// two windows, the tray, the single instance and the command grant, observed
// from outside (X window properties, the tray, the files) and through the
// engine's DevTools endpoint on loopback, which an engine switch opens.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, mkdir, writeFile, readFile, chmod, chown, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import net from 'node:net';
import http from 'node:http';

const PROGRAM = process.env.VORLIX_PROGRAM;
const CLOSE_REQUEST = process.env.VORLIX_CLOSE_REQUEST;
const FRAMING_WM = process.env.VORLIX_FRAMING_WM;
const MAKER_HOST = process.env.VORLIX_MAKER_HOST || 'vorlixstudio.de';
const execFileP = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function x(command, ...args) {
  return (await execFileP(command, args.map(String))).stdout;
}

async function waitFor(probe, { timeout = 20000, interval = 100, what = 'a condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

// ---- the program ---------------------------------------------------------

const started = [];
after(() => {
  for (const app of started) app.kill();
});

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// A fresh user: own APPDATA, HOME, runtime and temporary folders, and an
// xdg-open that only records what it was asked to open.
async function freshUser() {
  const dir = await mkdtemp(path.join(tmpdir(), 'vorlix-shell-'));
  await mkdir(`${dir}/bin`);
  await mkdir(`${dir}/home`);
  await mkdir(`${dir}/run`, { mode: 0o700 });
  await writeFile(`${dir}/bin/xdg-open`, `#!/bin/sh\necho "$@" >> "${dir}/opened.txt"\n`);
  await chmod(`${dir}/bin/xdg-open`, 0o755);
  const port = await freePort();
  return {
    dir,
    port,
    settingsFile: `${dir}/appdata/Vorlix Remote/settings.json`,
    env: {
      ...process.env,
      APPDATA: `${dir}/appdata`,
      HOME: `${dir}/home`,
      XDG_CONFIG_HOME: `${dir}/home/.config`,
      TMPDIR: dir,
      XDG_RUNTIME_DIR: `${dir}/run`,
      PATH: `${dir}/bin:${process.env.PATH}`,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
  };
}

function startProgram(user, args = []) {
  const child = spawn(PROGRAM, args, { env: user.env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  child.stdout.on('data', (d) => log.push(String(d)));
  child.stderr.on('data', (d) => log.push(String(d)));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const app = {
    child,
    log,
    exited,
    running: () => child.exitCode === null && child.signalCode === null,
    kill: () => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
    },
  };
  started.push(app);
  return app;
}

// ---- X windows -----------------------------------------------------------

async function windowInfo(id) {
  const out = await x('xwininfo', '-id', id);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  return {
    id,
    viewable: /Map State: IsViewable/.test(out),
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    w: num('Width'),
    h: num('Height'),
  };
}

// Top-level windows with exactly this name (inside their frame under a window
// manager), and whether the program's class is on them (the toolkit's own helper
// windows carry none).
async function windowsNamed(name) {
  const out = await x('xwininfo', '-root', '-tree');
  const found = [...out.matchAll(/^\s+(0x[0-9a-f]+) "(.*)": \((.*?)\)/gm)].filter((m) => m[2] === name);
  const infos = [];
  for (const [, id, , wmClass] of found) {
    const info = await windowInfo(id).catch(() => null);
    if (info) infos.push({ ...info, classed: wmClass !== '' });
  }
  return infos;
}

// The tray icon's window carries the same name and class; until the tray takes
// it in it is a top-level window of its own (22 × 22), marked as bypassing the
// window manager.
async function settingsWindows() {
  const windows = [];
  for (const w of (await windowsNamed('Vorlix Remote')).filter((w) => w.classed)) {
    const type = await x('xprop', '-id', w.id, '_NET_WM_WINDOW_TYPE').catch(() => '');
    if (!type.includes('_KDE_NET_WM_WINDOW_TYPE_OVERRIDE')) windows.push(w);
  }
  return windows;
}

async function trayPanel() {
  const out = await x('xwininfo', '-root', '-tree');
  const m = /(0x[0-9a-f]+) "panel": \("panel" "trayer"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(out);
  if (!m) throw new Error('no tray panel');
  const [w, h, px, py] = m.slice(2).map(Number);
  // Embedded icons; trayer keeps a 1 × 1 window of its own in there.
  const children = await x('xwininfo', '-id', m[1], '-children');
  const icons = [...children.matchAll(/^\s+0x[0-9a-f]+ .*?\s(\d+)x(\d+)[+-]/gm)].filter((c) => Number(c[1]) > 1).length;
  return { id: m[1], icons, spot: { x: px + Math.floor(w / 2), y: py + Math.floor(h / 2) } };
}

async function clickTrayIcon(button) {
  const panel = await waitFor(async () => {
    const p = await trayPanel();
    return p.icons === 1 && p;
  }, { what: 'the program\'s icon in the tray' });
  await x('xdotool', 'mousemove', panel.spot.x, panel.spot.y, 'click', button);
}

// Opens the tray menu and chooses its n-th enabled item with the keyboard.
async function chooseTrayItem(downs) {
  const before = new Set((await windowsNamed('')).map((w) => w.id));
  await clickTrayIcon(3);
  await waitFor(async () => {
    const out = await x('xwininfo', '-root', '-children');
    for (const m of out.matchAll(/^\s+(0x[0-9a-f]+) /gm)) {
      if (before.has(m[1])) continue;
      const info = await windowInfo(m[1]).catch(() => null);
      if (info?.viewable && info.w > 40 && info.h > 40 && info.y < 200) return true;
    }
    return false;
  }, { what: 'the tray menu' });
  await sleep(300);  // the menu takes the keyboard just after it maps
  await x('xdotool', 'key', ...Array(downs).fill('Down'), 'Return');
}

// ---- DevTools ------------------------------------------------------------

class Page {
  constructor(url) {
    this.next = 1;
    this.waiting = new Map();
    this.socket = new WebSocket(url);
    this.opened = new Promise((resolve, reject) => {
      this.socket.onopen = resolve;
      this.socket.onerror = () => reject(new Error(`DevTools socket ${url} failed`));
    });
    this.socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const entry = this.waiting.get(message.id);
      if (!entry) return;
      this.waiting.delete(message.id);
      if (message.error) entry.reject(new Error(message.error.message));
      else entry.resolve(message.result);
    };
  }
  send(method, params = {}) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  }
  // The outcome of a program command called from this page.
  invoke(command, args) {
    return this.evaluate(`window.__shell_invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))`);
  }
  close() {
    this.socket.close();
  }
}

async function targets(port) {
  return (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
}

async function attach(port, urlSuffix) {
  const target = await waitFor(async () => (await targets(port)).find((t) => t.type === 'page' && t.url.endsWith(urlSuffix)), {
    what: `a page ending in ${urlSuffix}`,
  });
  const page = new Page(target.webSocketDebuggerUrl);
  await page.opened;
  await waitFor(() => page.evaluate('document.readyState === "complete"'), { what: `${urlSuffix} loaded` });
  return page;
}

// ---- the tests -----------------------------------------------------------

const user = await freshUser();
let app;
let main;

test('a first start writes the settings file before any window, then shows the settings window', async () => {
  app = startProgram(user);
  // The window can be seen mapped before it has its final size; a first start
  // on a cold machine (engine libraries, font caches) takes longer than later ones.
  let seen;
  main = await waitFor(async () => {
    const fileWasThere = existsSync(user.settingsFile);
    const windows = await settingsWindows();
    if (windows.length) assert.ok(fileWasThere, 'the settings file existed before the first window');
    seen = windows.map(({ w, h, viewable }) => ({ w, h, viewable }));
    return windows.find((w) => w.viewable && w.w === 460 && w.h === 760);
  }, { interval: 20, timeout: 90000, what: 'the settings window at 460 × 760' }).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`);
  });

  const hints = await x('xprop', '-id', main.id, 'WM_NORMAL_HINTS');
  assert.match(hints, /minimum size: 460 by 760/);
  assert.match(hints, /maximum size: 460 by 760/);
  const settings = JSON.parse(await readFile(user.settingsFile, 'utf8'));
  assert.match(settings.id, /^qd-remote-/);
  assert.equal(settings.key.length, 32);
});

test('the host window is shown off-screen, 64 × 64, unfocused and outside the taskbar', async () => {
  let seen;
  const [host] = await waitFor(async () => {
    const found = await windowsNamed('Vorlix Remote Verbindung');
    seen = found;
    // Mapping and placing follow creation asynchronously; under load the
    // window can be seen unmapped or not yet in its place.
    return found.length === 1 && found[0].viewable && found[0].x === -32000 && found[0].w === 64 && found;
  }, { what: 'the host window, mapped and placed' }).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`);
  });
  const { viewable, x: left, y: top, w, h } = host;
  assert.deepEqual({ viewable, left, top, w, h }, { viewable: true, left: -32000, top: -32000, w: 64, h: 64 });
  assert.match(await x('xprop', '-id', host.id, 'WM_HINTS'), /accepts input or input focus: False/);
  assert.match(await x('xprop', '-id', host.id, '_NET_WM_WINDOW_TYPE'), /_NET_WM_WINDOW_TYPE_UTILITY/);
  assert.match(await x('xprop', '-id', host.id, '_MOTIF_WM_HINTS'), /_MOTIF_WM_HINTS/);
  const focus = Number((await x('xdotool', 'getwindowfocus')).trim());
  assert.notEqual(focus, Number(host.id));
});

test('both pages reach the program\'s commands; the settings page shows the first state', async () => {
  const settings = JSON.parse(await readFile(user.settingsFile, 'utf8'));
  const page = await attach(user.port, 'vorlix://localhost/index.html');
  const host = await attach(user.port, 'vorlix://localhost/host.html');
  try {
    assert.equal(await page.evaluate('window.isSecureContext'), true);
    for (const p of [page, host]) {
      const state = await p.invoke('get_state');
      assert.equal(state.ok, true, state.error);
      assert.equal(state.value.name, settings.name);
      assert.equal(state.value.quality, settings.quality);
    }
    const unknown = await page.invoke('get_State');
    assert.equal(unknown.ok, false);
    assert.match(unknown.error, /not found/);
    // The page has rendered its first state: the PC's name stands in its field.
    await waitFor(() => page.evaluate(`document.getElementById('name').value === ${JSON.stringify(settings.name)}`), {
      what: 'the PC name on the settings page',
    });
  } finally {
    page.close();
    host.close();
  }
});

test('the pages\' files come from inside the program with their types; both windows carry its icon', async () => {
  const page = await attach(user.port, 'vorlix://localhost/index.html');
  try {
    // What the engine gets through the program's scheme, as a request of the page sees it
    // (the engine's fetch does not reach custom schemes; XMLHttpRequest does).
    const served = await page.evaluate(`Promise.all(${JSON.stringify([
      'index.html', 'host.html', 'peerjs.min.js', 'benzin-400.woff', 'benzin-800.woff', 'mark.png', 'logo.png',
      '/', 'missing.png', 'Index.html',
    ])}.map((p) => new Promise((resolve, reject) => {
      const r = new XMLHttpRequest();
      r.open('GET', p);
      r.responseType = 'arraybuffer';
      r.onerror = () => reject(new Error('cannot load ' + p));
      r.onload = () => {
        const bytes = new Uint8Array(r.response);
        resolve([p, { type: r.getResponseHeader('content-type'), size: bytes.length, head: String.fromCharCode(...bytes.slice(0, 4)) }]);
      };
      r.send();
    }))).then(Object.fromEntries)`);
    const library = (await readFile(new URL('../../node_modules/peerjs/dist/peerjs.min.js', import.meta.url))).length;
    const settingsPage = served['index.html'];
    assert.equal(settingsPage.type, 'text/html');
    assert.equal(served['host.html'].type, 'text/html');
    assert.deepEqual([served['peerjs.min.js'].type, served['peerjs.min.js'].size], ['text/javascript', library]);
    for (const font of ['benzin-400.woff', 'benzin-800.woff']) {
      assert.deepEqual([served[font].type, served[font].head], ['application/font-woff', 'wOFF'], font);
    }
    for (const image of ['mark.png', 'logo.png']) {
      assert.deepEqual([served[image].type, served[image].head], ['image/png', '\x89PNG'], image);
    }
    // The empty path, an unknown file and a key in the wrong case: the settings page, as HTML.
    for (const other of ['/', 'missing.png', 'Index.html']) assert.deepEqual(served[other], settingsPage, other);
  } finally {
    page.close();
  }

  const [host] = await windowsNamed('Vorlix Remote Verbindung');
  for (const window of [main, host]) {
    assert.match(await x('xprop', '-id', window.id, '_NET_WM_ICON'), /Icon \(32 x 32\)/, window.id);
  }
});

test('closing the settings window only hides it; a left click on the tray icon shows it again', async () => {
  await x(CLOSE_REQUEST, main.id);
  await waitFor(async () => !(await windowInfo(main.id)).viewable, { what: 'the window to hide' });
  await sleep(300);
  assert.ok(app.running(), 'the program still runs');

  await clickTrayIcon(1);
  await waitFor(async () => (await windowInfo(main.id)).viewable, { what: 'the window to show' });
});

test('a second start exits 0 and brings the hidden window forward; no second window or icon', async () => {
  await x(CLOSE_REQUEST, main.id);
  await waitFor(async () => !(await windowInfo(main.id)).viewable, { what: 'the window to hide' });

  const second = startProgram(user, ['--autostart']);
  const result = await Promise.race([second.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
  assert.equal(result.code, 0, second.log.join(''));
  await waitFor(async () => (await windowInfo(main.id)).viewable, { what: 'the window to come forward' });
  assert.equal((await settingsWindows()).length, 1);
  assert.equal((await windowsNamed('Vorlix Remote Verbindung')).length, 1);
  assert.equal((await trayPanel()).icons, 1);
  assert.ok(app.running());
});

test('the tray menu: a disabled status line, then open, the maker\'s site and quit', async () => {
  // The keyboard skips the disabled status line and the separators, so the
  // first, second and third choice reach "open", "site" and "quit".
  await x(CLOSE_REQUEST, main.id);
  await waitFor(async () => !(await windowInfo(main.id)).viewable, { what: 'the window to hide' });
  await chooseTrayItem(1);
  await waitFor(async () => (await windowInfo(main.id)).viewable, { what: '"open" to show the window' });

  await chooseTrayItem(2);
  const opened = await waitFor(async () => existsSync(`${user.dir}/opened.txt`) && readFile(`${user.dir}/opened.txt`, 'utf8'), {
    what: '"site" to open the maker\'s site',
  });
  assert.equal(opened.trim(), `https://${MAKER_HOST}`);

  await chooseTrayItem(3);
  const result = await Promise.race([app.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
  assert.equal(result.code, 0);
  assert.equal((await windowsNamed('Vorlix Remote Verbindung')).length, 0);
  assert.equal((await settingsWindows()).length, 0);
});

// The keyboard's whole map as the X server hands it to applications.
const keymap = () => x('xkbcomp', '-w', '0', '-xkb', process.env.DISPLAY, '-');

test('the keys lent to typed characters go back when the program quits from the tray or on SIGTERM', async () => {
  const before = await keymap();
  for (const how of ['the tray', 'SIGTERM']) {
    const typistUser = await freshUser();
    // The settings window shown: it only hides when asked to close, which must not hold the quit up.
    const typist = startProgram(typistUser);
    try {
      const host = await attach(typistUser.port, 'vorlix://localhost/host.html');
      try {
        // The channel to the program comes up after the page has loaded.
        await waitFor(() => host.evaluate('typeof window.webkit?.messageHandlers?.vorlix?.postMessage === "function"'), {
          what: 'the host page\'s channel',
        });
        await host.evaluate(`window.webkit.messageHandlers.vorlix.postMessage({t: 'input', d: {t: 'text', s: '€ñ→'}})`);
        await waitFor(async () => (await keymap()) !== before, { what: 'keys lent to the typed characters' });
      } finally {
        host.close();
      }
      if (how === 'the tray') await chooseTrayItem(3);
      else process.kill(typist.child.pid, 'SIGTERM');
      const result = await Promise.race([typist.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
      assert.equal(result.code, 0, how);
      assert.equal(await keymap(), before, `the keyboard after a quit from ${how}`);
    } finally {
      // A failure here must not leave a second program for the tests after it.
      if (typist.running()) {
        typist.kill();
        await typist.exited;
      }
    }
  }
});

test('with --autostart the settings page is loaded but its window stays hidden until the icon is clicked', async () => {
  const hidden = await freshUser();
  const app2 = startProgram(hidden, ['--autostart']);
  try {
    await waitFor(async () => (await windowsNamed('Vorlix Remote Verbindung')).length === 1, { what: 'the host window' });
    const page = await attach(hidden.port, 'vorlix://localhost/index.html');
    await page.evaluate('window.__loadedOnce = true');
    assert.deepEqual((await settingsWindows()).filter((w) => w.viewable), []);

    await clickTrayIcon(1);
    await waitFor(async () => (await settingsWindows()).some((w) => w.viewable && w.w === 460), {
      what: 'the window to show',
    });
    assert.equal(await page.evaluate('window.__loadedOnce'), true, 'the page was not loaded again');
    page.close();
  } finally {
    app2.kill();
    await app2.exited;
  }
});

test('pages of another origin cannot call the program\'s commands, in either window', async () => {
  const foreign = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>foreign</title><p>foreign');
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  const { port } = foreign.address();
  const other = await freshUser();
  const app3 = startProgram(other);
  try {
    const host = await attach(other.port, 'vorlix://localhost/host.html');
    for (const url of [`http://127.0.0.1:${port}/`, 'data:text/html,<p>data']) {
      // A loaded machine now and then loses a script's navigation: ask again.
      let asked = 0;
      await waitFor(async () => {
        // A page that is being replaced can answer with nothing: only the foreign page counts.
        const protocol = await host.evaluate('location.protocol');
        if (protocol === 'http:' || protocol === 'data:') return true;
        if (Date.now() - asked > 3000) {
          asked = Date.now();
          host.evaluate(`location.href = ${JSON.stringify(url)}`).catch(() => {});
        }
        return false;
      }, { what: url });
      await waitFor(() => host.evaluate('document.readyState === "complete"'), { what: `${url} loaded` });
      await waitFor(() => host.evaluate('typeof window.__shell_invoke === "function"'), { what: 'the invoke call' });
      const answer = await host.invoke('get_state');
      assert.equal(answer.ok, false, url);
      assert.match(answer.error, /not allowed/);
    }
    host.close();

    const page = await attach(other.port, 'vorlix://localhost/index.html');
    // The settings window's filter keeps it off 127.0.0.1 …
    await page.evaluate(`location.href = "http://127.0.0.1:${port}/"`);
    await sleep(1000);
    assert.equal(await page.evaluate('location.href'), 'vorlix://localhost/index.html');
    // … but lets localhost through, where the commands are still refused.
    await page.evaluate(`location.href = "http://localhost:${port}/"`).catch(() => {});
    await waitFor(async () => (await page.evaluate('document.title').catch(() => '')) === 'foreign', { what: 'localhost' });
    const answer = await page.invoke('get_state');
    assert.equal(answer.ok, false);
    assert.match(answer.error, /not allowed/);
    page.close();
  } finally {
    app3.kill();
    await app3.exited;
    foreign.close();
  }
});

test('a shell that cannot be built ends the process with the start failure text and no window', async () => {
  const broken = await freshUser();
  broken.env = { ...broken.env, DISPLAY: ':65000', QT_QPA_PLATFORM: 'xcb' };
  const app4 = startProgram(broken);
  const result = await Promise.race([app4.exited, sleep(30000).then(() => ({ code: 'still running' }))]);
  assert.equal(result.signal, 'SIGABRT', app4.log.join(''));
  assert.match(app4.log.join(''), /Vorlix Remote konnte nicht gestartet werden: /);
  // Start-up got as far as the settings, which come before the shell.
  assert.ok(existsSync(broken.settingsFile));
});

// ---- start-up in unusual but legal surroundings ---------------------------

const IDENTIFIER = `${MAKER_HOST.split('.').reverse().join('.')}.vorlixremote`;
const DISPLAY_PART = process.env.DISPLAY.replace(/(:[^.]*)\..*$/, '$1').replace(/[^A-Za-z0-9]/g, '_');

async function shownSettingsWindow() {
  return waitFor(async () => (await settingsWindows()).find((w) => w.viewable && w.w === 460 && w.h === 760), {
    timeout: 30000,
    what: 'the settings window on the test display',
  });
}

// Runs a first start with the given arguments, and a second one that must hand over.
async function startsAndHandsOver(someone, args = []) {
  const first = startProgram(someone, args);
  try {
    await shownSettingsWindow();
    await waitFor(async () => (await trayPanel()).icons === 1, { what: 'the icon in the tray' });
    assert.ok(first.running(), first.log.join(''));
    const second = startProgram(someone);
    const result = await Promise.race([second.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
    assert.equal(result.code, 0, second.log.join(''));
    assert.equal((await settingsWindows()).length, 1);
    assert.ok(first.running(), first.log.join(''));
  } finally {
    first.kill();
    await first.exited;
  }
}

test('Qt\'s own options have no effect: the window and the icon are on the user\'s display', async () => {
  const someone = await freshUser();
  await startsAndHandsOver(someone, ['-platform', 'offscreen', '-display', ':65000', '-reverse', '-style', 'fusion']);
});

test('a temporary folder with a long path: the program runs and stays single', async () => {
  const someone = await freshUser();
  const long = path.join(someone.dir, 'a-temporary-folder-with-a-rather-long-name', 'x'.repeat(60));
  await mkdir(long, { recursive: true });
  assert.ok(long.length >= 100);
  const { XDG_RUNTIME_DIR, ...env } = someone.env;
  someone.env = { ...env, TMPDIR: long };
  await startsAndHandsOver(someone);
});

test('another user\'s lock, socket and folder in the temporary folder have no effect', async () => {
  const someone = await freshUser();
  const { XDG_RUNTIME_DIR, ...env } = someone.env;
  someone.env = env;
  const uid = process.getuid();
  // Where a start once put its files, and the folder of the user's own that it uses now.
  const old = `${someone.dir}/${IDENTIFIER}-${uid}-${DISPLAY_PART}`;
  const own = `${someone.dir}/${IDENTIFIER}-${uid}`;
  await mkdir(`${old}.lock`);
  await mkdir(own, { mode: 0o777 });
  await chmod(own, 0o777);
  let knocks = 0;
  const foreign = [`${old}.sock`, `${own}/${IDENTIFIER}-${DISPLAY_PART}.sock`].map((where) => {
    const server = net.createServer((socket) => {
      knocks += 1;
      socket.destroy();
    });
    return new Promise((resolve) => server.listen(where, () => resolve(server)));
  });
  const servers = await Promise.all(foreign);
  if (uid === 0) {
    for (const p of [`${old}.lock`, `${old}.sock`, own]) await chown(p, 65534, 65534);
  }
  try {
    await startsAndHandsOver(someone);
    assert.equal(knocks, 0, 'nothing was handed to a foreign socket');
  } finally {
    for (const server of servers) server.close();
    await rm(own, { recursive: true, force: true });
  }
});

// ---- a small screen --------------------------------------------------------

// An X display of its own size; the helpers above work on whichever display
// DISPLAY names while the test runs.
async function ownDisplay(size) {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-noreset', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const stop = () => {
    try {
      process.kill(-server.pid, 'SIGKILL');
    } catch {}
  };
  started.push({ kill: stop });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.on('exit', () => reject(new Error('Xvfb ended before it named its display')));
  });
  return { display: `:${number}`, stop };
}

function startWindowManager(display, reservedBottom) {
  const wm = spawn(FRAMING_WM, [String(reservedBottom)], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore', detached: true });
  const stop = () => {
    try {
      process.kill(-wm.pid, 'SIGKILL');
    } catch {}
  };
  started.push({ kill: stop });
  return stop;
}

async function setWorkArea(x0, y0, w, h) {
  await x(FRAMING_WM, '--work-area', x0, y0, w, h);
}

// The screen less what panels keep (the window manager's work area), else the whole screen.
async function availableArea() {
  const area = /= (\d+), (\d+), (\d+), (\d+)/.exec(await x('xprop', '-root', '_NET_WORKAREA').catch(() => ''));
  if (area) {
    const [x0, y0, w, h] = area.slice(1).map(Number);
    return { x: x0, y: y0, w, h };
  }
  const root = await x('xwininfo', '-root');
  return { x: 0, y: 0, w: Number(/Width: (\d+)/.exec(root)[1]), h: Number(/Height: (\d+)/.exec(root)[1]) };
}

// The window with its frame: the window manager's frame window where there is one.
async function outerWindow(id) {
  const parent = /Parent window id: (0x[0-9a-f]+)(.*)/.exec(await x('xwininfo', '-tree', '-id', id));
  return parent[2].includes('(the root window)') ? windowInfo(id) : windowInfo(parent[1]);
}

// The settings window fills the available height and stands within the area.
async function fittedSettingsWindow() {
  const [inner] = await settingsWindows();
  if (!inner?.viewable) return false;
  const outer = await outerWindow(inner.id);
  const area = await availableArea();
  const within = outer.x >= area.x && outer.y >= area.y && outer.x + outer.w <= area.x + area.w && outer.y + outer.h <= area.y + area.h;
  return within && outer.h === area.h && inner.w === 460 && { inner, outer, area };
}

async function expectFitted(what) {
  let seen;
  return waitFor(async () => {
    const [inner] = await settingsWindows();
    seen = inner && { inner, outer: await outerWindow(inner.id), area: await availableArea() };
    return fittedSettingsWindow();
  }, { timeout: 60000, what }).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`);
  });
}

// What the page shows at the window's height: the middle scrolls, the top bar
// and the footer stand whole in the view, and nothing covers the footer.
async function expectPageInSight(port, height) {
  const page = await attach(port, 'vorlix://localhost/index.html');
  try {
    await waitFor(() => page.evaluate(`innerHeight === ${height}`), { what: `the page ${height} pixels tall` });
    const layout = await page.evaluate(`(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const header = box('header'), footer = box('footer');
      const main = document.querySelector('main');
      const covering = document.elementFromPoint(innerWidth / 2, (footer.top + footer.bottom) / 2);
      return {
        header: [header.top, header.bottom], footer: [footer.top, footer.bottom],
        footerOnTop: document.querySelector('footer').contains(covering),
        middleScrolls: main.scrollHeight > main.clientHeight,
      };
    })()`);
    assert.deepEqual(layout.header, [0, 52]);
    assert.equal(layout.footer[1], height);
    assert.ok(layout.footer[0] > layout.header[1] && layout.footer[0] < height, JSON.stringify(layout));
    assert.ok(layout.footerOnTop, 'the footer is not covered');
    assert.ok(layout.middleScrolls, 'the middle scrolls');
  } finally {
    page.close();
  }
}

async function screenshot(file) {
  await x('import', '-window', 'root', file);
  return file;
}

const desktops = [
  { name: 'without a window manager' },
  { name: 'under a window manager that frames it, with a 40-pixel taskbar', reservedBottom: 40 },
];
for (const desktop of desktops) {
  test(`on a 1024 × 600 screen ${desktop.name}, the whole settings window stands in the available area, the page's footer in sight`, async (t) => {
    const screen = await ownDisplay('1024x600x24');
    const shared = process.env.DISPLAY;
    process.env.DISPLAY = screen.display;
    const stopWm = desktop.reservedBottom !== undefined ? startWindowManager(screen.display, desktop.reservedBottom) : () => {};
    if (desktop.reservedBottom !== undefined) {
      await waitFor(async () => /= \d+/.test(await x('xprop', '-root', '_NET_WORKAREA').catch(() => '')), { what: 'the window manager' });
    }
    const someone = await freshUser();
    const small = startProgram(someone);
    try {
      const first = await expectFitted('the settings window fitted to the screen');
      const hints = await x('xprop', '-id', first.inner.id, 'WM_NORMAL_HINTS');
      assert.match(hints, new RegExp(`minimum size: 460 by ${first.inner.h}\\b`));
      assert.match(hints, new RegExp(`maximum size: 460 by ${first.inner.h}\\b`));
      await expectPageInSight(someone.port, first.inner.h);
      t.diagnostic(`screenshot: ${await screenshot(`${someone.dir}/screen.png`)}`);
      if (desktop.reservedBottom === undefined) return;

      // The taskbar grows while the window is shown …
      await setWorkArea(0, 0, 1024, 500);
      const shrunk = await expectFitted('the window fitted to the smaller area');
      await expectPageInSight(someone.port, shrunk.inner.h);
      // … and goes while it is hidden: shown again, the window takes the room back.
      await x(CLOSE_REQUEST, shrunk.inner.id);
      await waitFor(async () => !(await settingsWindows()).some((w) => w.viewable), { what: 'the window to hide' });
      await setWorkArea(0, 0, 1024, 600);
      const second = startProgram(someone);
      assert.equal((await second.exited).code, 0, second.log.join(''));
      const regrown = await expectFitted('the window fitted to the whole screen again');
      assert.equal(regrown.outer.x, shrunk.outer.x, 'shown again where it stood');
      await expectPageInSight(someone.port, regrown.inner.h);
      t.diagnostic(`screenshot: ${await screenshot(`${someone.dir}/screen-again.png`)}`);
    } finally {
      small.kill();
      await small.exited;
      stopWm();
      screen.stop();
      process.env.DISPLAY = shared;
    }
  });
}
