// The Windows program under wine, built with the test web view, started as a
// user would: observed through the X windows that wine makes, the tray host,
// the settings file, and the test view's journal (what the shell told each
// view, what it answered, the state of the window each view lives in, and the
// tray menu while it is open). Page messages reach the views through a file,
// the tray's clicks through tray_driver. run-program.sh gives each test a
// desktop of its own.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, readFile, appendFile, writeFile, rm, stat, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const PROGRAM = process.env.VORLIX_PROGRAM;
const WINE = process.env.VORLIX_WINE;
const PREFIX = process.env.WINEPREFIX;
const MAKER_HOST = process.env.VORLIX_MAKER_HOST || 'vorlixstudio.de';
const ORIGIN = 'https://vorlix.localhost';
const execFileP = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The promise's value, or 'still running' after `ms`; the timer does not
// outlive the answer (a pending one would keep the test file running).
async function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve('still running'), ms)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

async function waitFor(probe, { timeout = 30000, interval = 100, what = 'a condition' } = {}) {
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

const windowsPath = (unixPath) => 'Z:' + unixPath.replace(/\//g, '\\');

async function appData() {
  const users = `${PREFIX}/drive_c/users`;
  for (const user of await readdir(users)) {
    if (user === 'Public') continue;
    return `${users}/${user}/AppData/Roaming`;
  }
  throw new Error('no wine user');
}

// ---- the program ---------------------------------------------------------

const running = new Set();
async function stopAll() {
  for (const app of running) {
    app.child.kill('SIGKILL');
    await app.exited;
  }
}
after(stopAll);
// A test that failed half-way must not leave its program as the first
// instance for the next one.
afterEach(stopAll);

async function start(args = [], { fresh = true } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'vorlix-win-'));
  const journal = `${dir}/journal.jsonl`;
  const inbox = `${dir}/inbox.jsonl`;
  await writeFile(inbox, '');
  const settingsFile = `${await appData()}/Vorlix Remote/settings.json`;
  if (fresh) await rm(path.dirname(settingsFile), { recursive: true, force: true });
  const child = spawn(WINE, [PROGRAM, ...args], {
    env: {
      ...process.env,
      VORLIX_FAKE_WEBVIEW_JOURNAL: windowsPath(journal),
      VORLIX_FAKE_WEBVIEW_INBOX: windowsPath(inbox),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const app = { child, journal, inbox, settingsFile, stderr: () => stderr };
  // Wine's helper processes inherit the error stream and keep it open: let go
  // of it once the program has ended.
  app.exited = new Promise((resolve) => child.on('exit', (code) => {
    setTimeout(() => child.stderr.destroy(), 200);
    resolve(code);
  }));
  running.add(app);
  app.exited.then(() => running.delete(app));
  await waitFor(async () => (await records(app)).some((r) => r.event === 'served' && r.page === 'host.html'),
    { what: 'both pages to load' });
  return app;
}

async function records(app) {
  let text = '';
  try {
    text = await readFile(app.journal, 'utf8');
  } catch {
    return [];
  }
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// The records of the view that shows `page` (the journal names each view by
// number; its first navigation names the page).
function ofPage(list, page) {
  const views = new Set(list.filter((r) => r.event === 'navigate' && r.page === page).map((r) => r.view));
  return list.filter((r) => views.has(r.view));
}

async function tell(app, entry) {
  await appendFile(app.inbox, JSON.stringify(entry) + '\n');
}

async function deliver(app, page, message, source) {
  const entry = { page, message };
  if (source !== undefined) entry.source = source;
  await appendFile(app.inbox, JSON.stringify(entry) + '\n');
}

// The answer the page in `page` got to the call with this id.
async function answer(app, page, id) {
  return waitFor(async () => {
    for (const r of ofPage(await records(app), page)) {
      if (r.event !== 'post') continue;
      const reply = JSON.parse(r.json);
      if (reply.id === id) return reply;
    }
    return null;
  }, { what: `the answer to call ${id} in ${page}` });
}

async function call(app, page, id, cmd, args, source) {
  await deliver(app, page, JSON.stringify({ id, cmd, args }), source);
  return answer(app, page, id);
}

async function lastWindowState(app, page) {
  const states = ofPage(await records(app), page).filter((r) => r.event === 'window');
  return states.at(-1);
}

// ---- the X side ------------------------------------------------------------

async function x(command, ...args) {
  return (await execFileP(command, args.map(String))).stdout;
}

// Top-level X windows of the program: id, name, size and position.
async function programWindows() {
  const tree = await x('xwininfo', '-root', '-tree');
  const exe = path.basename(PROGRAM).toLowerCase();
  const found = [];
  const re = /^\s*(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" [^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/;
  for (const line of tree.split('\n')) {
    const m = re.exec(line);
    if (m && m[3].toLowerCase() === exe) {
      found.push({ id: m[1], name: m[2], width: +m[4], height: +m[5], x: +m[6], y: +m[7] });
    }
  }
  return found;
}

async function viewable(id) {
  return (await x('xwininfo', '-id', id)).includes('Map State: IsViewable');
}

async function settingsWindow() {
  return waitFor(async () => (await programWindows()).find(
    (w) => w.name === 'Vorlix Remote' && w.width === 460 && w.height === 760),
  { what: 'the settings window' });
}

// The program's icon, docked into the tray host (wine's tray lives in
// explorer.exe) as an XEmbed icon inside trayer's panel.
async function trayIcon() {
  return waitFor(async () => {
    const tree = await x('xwininfo', '-root', '-tree');
    const lines = tree.split('\n');
    const panel = lines.findIndex((l) => /"panel": \("panel" "trayer"\)/.test(l));
    if (panel < 0) return null;
    for (const line of lines.slice(panel + 1)) {
      if (/"trayer": \(/.test(line)) break;
      if (/\("explorer\.exe"/.test(line)) return line;
    }
    return null;
  }, { what: 'the tray icon in the tray host' });
}

// The tray's clicks and the open menu's keys, delivered by tray_driver as the
// notification area and the keyboard deliver them: wine's tray does not
// always route an X click to a docked icon. The shell's side of the contract:
// its window class, the icon's callback message (WM_APP + 2) and the id of
// its one icon.
const SHELL_CLASS = 'VorlixRemoteShell';
const TRAY_MESSAGE = 0x8000 + 2;
const TRAY_ICON_ID = 1;

async function trayDriver(...args) {
  const child = spawn(WINE, [process.env.VORLIX_TRAY_DRIVER, ...args.map(String)],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const code = await new Promise((resolve) => child.on('exit', resolve));
  child.stderr.destroy();
  if (code !== 0) throw new Error(`tray_driver ${args.join(' ')}: ${stderr.trim() || `exit ${code}`}`);
}

const clickTray = (...events) => trayDriver('icon', SHELL_CLASS, TRAY_MESSAGE, TRAY_ICON_ID, ...events);
const pressInMenu = (...keys) => trayDriver('menu', SHELL_CLASS, ...keys);

// A right click; gives the menu as the view's journal saw it open.
async function openMenu(app) {
  const menus = async () => (await records(app)).filter((r) => r.event === 'menu');
  const before = (await menus()).length;
  await clickTray('rbuttondown', 'rbuttonup');
  return waitFor(async () => (await menus())[before], { what: 'the tray menu' });
}

async function runSecond(args) {
  const child = spawn(WINE, [PROGRAM, ...args], { stdio: 'ignore' });
  const code = await within(new Promise((resolve) => child.on('exit', resolve)), 30000);
  if (code === 'still running') child.kill('SIGKILL');
  return code;
}

// ---- tests -------------------------------------------------------------------

test('a first start writes the settings, then shows the settings window, the host window and the tray icon', async () => {
  const app = await start();
  const journal = await records(app);

  // Settings before any window: the file is older than the first view.
  const settings = await stat(app.settingsFile);
  const firstView = journal.find((r) => r.event === 'created');
  assert.ok(settings.mtimeMs <= firstView.ms + 1, 'settings.json is written before any window');
  const stored = JSON.parse(await readFile(app.settingsFile, 'utf8'));
  assert.equal(typeof stored.id, 'string');

  // The settings window: titled, 460 × 760 inside, shown, not resizable.
  const main = await settingsWindow();
  assert.ok(await viewable(main.id), 'the settings window is shown at once');
  const hints = await x('xprop', '-id', main.id, 'WM_NORMAL_HINTS');
  assert.match(hints, /minimum size: 460 by 760/);
  assert.match(hints, /maximum size: 460 by 760/);
  const mainView = ofPage(journal, 'index.html');
  const created = mainView.find((r) => r.event === 'created');
  assert.equal(created.background, '#181818');
  assert.equal(created.take_focus, true);
  assert.match(created.browser_args, /^--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection /);
  assert.deepEqual(mainView.filter((r) => r.event === 'served').map((r) => [r.url, r.status, r.content_type]),
    [[`${ORIGIN}/index.html`, 200, 'text/html']]);
  const mainState = await waitFor(() => lastWindowState(app, 'index.html'), { what: 'the settings window state' });
  assert.deepEqual([mainState.visible, mainState.caption, mainState.resizable, mainState.maximizable],
    [true, true, false, false]);

  // The host window: off-screen, 64 × 64, frameless, out of the taskbar,
  // never activated, shown; the bridge script runs before its page.
  const hostView = ofPage(journal, 'host.html');
  const scripts = hostView.filter((r) => r.event === 'init_script').map((r) => r.script);
  assert.equal(scripts.length, 2);
  assert.match(scripts[0], /__shell_invoke/);
  assert.equal(scripts[1], "\n(function(){\n  var send = function(m){ try{ window.__shell_invoke('host_msg', {msg: m}); }catch(e){} };\n" +
    '  window.webkit = { messageHandlers: { vorlix: { postMessage: send } } };\n})();\n');
  assert.equal(hostView.find((r) => r.event === 'created').take_focus, false);
  assert.deepEqual(hostView.filter((r) => r.event === 'served').map((r) => [r.url, r.status]),
    [[`${ORIGIN}/host.html`, 200]]);
  const hostState = await waitFor(() => lastWindowState(app, 'host.html'), { what: 'the host window state' });
  assert.deepEqual(hostState.rect, [-32000, -32000, -31936, -31936]);
  assert.deepEqual([hostState.visible, hostState.caption, hostState.toolwindow, hostState.noactivate, hostState.foreground],
    [true, false, true, true, false]);
  const host = (await programWindows()).find((w) => w.name === 'Vorlix Remote Verbindung');
  assert.deepEqual([host.width, host.height, host.x, host.y], [64, 64, -32000, -32000]);

  // The program's icon on both windows (and the tray's, which X cannot show).
  const icon = async (id) => (await x('xprop', '-id', id, '_NET_WM_ICON')).replace(/^[^=]*=/, '');
  assert.match(await icon(main.id), /Icon \(32 x 32\)/);
  assert.equal(await icon(host.id), await icon(main.id));

  await trayIcon();
  await stopAll();
});

test('the settings window: its navigation filter, and closing only hides it', async () => {
  const app = await start();
  const main = await settingsWindow();
  const cases = [
    ['about:blank', true], ['data:text/html,hi', true], ['http://localhost:8080/x', true],
    [`${ORIGIN}/index.html`, true], ['https://example.com/', false],
    ['http://localhost.example.com/', false], ['http://127.0.0.1/', false],
  ];
  for (const [url] of cases) await tell(app, { page: 'index.html', navigate: url });
  // The host window has no filter.
  await tell(app, { page: 'host.html', navigate: 'https://example.com/' });
  const decided = await waitFor(async () => {
    const list = await records(app);
    return list.filter((r) => r.event === 'page_navigation').length === cases.length + 1 && list;
  }, { what: 'the navigation decisions' });
  const decisions = (page) => ofPage(decided, page).filter((r) => r.event === 'page_navigation');
  assert.deepEqual(decisions('index.html').map((r) => [r.url, r.allowed]), cases);
  assert.equal(decisions('host.html')[0].allowed, true);

  await tell(app, { page: 'index.html', close: true });
  await waitFor(async () => !(await viewable(main.id)), { what: 'the closed window to hide' });
  assert.equal((await lastWindowState(app, 'index.html')).visible, false);
  assert.equal((await call(app, 'index.html', 1, 'get_state', {})).ok, true, 'the page lives on');
  // Shown again (here by a second start; the tray's click has its own test).
  assert.equal(await runSecond([]), 0);
  await waitFor(() => viewable(main.id), { what: 'the window to show again' });
  const journal = await records(app);
  assert.ok(!ofPage(journal, 'index.html').some((r) => r.event === 'destroyed'));
  assert.equal(ofPage(journal, 'index.html').filter((r) => r.event === 'served' && r.url === `${ORIGIN}/index.html`).length,
    2, 'no reload: the one load, and the one navigation of the filter cases back to the page');
  await stopAll();
});

test('page calls: the own pages reach the commands and get their answers; foreign sources and bad messages do not', async () => {
  const app = await start();

  const state = await call(app, 'index.html', 1, 'get_state', {});
  assert.equal(state.ok, true);
  assert.equal(typeof state.value.name, 'string');

  const foreign = await call(app, 'index.html', 2, 'get_state', {}, 'https://example.com/index.html');
  assert.equal(foreign.ok, false);
  assert.match(foreign.error, /not allowed/);
  const foreignHost = await call(app, 'host.html', 3, 'host_msg', { msg: { t: 'ready' } }, 'http://vorlix.localhost/host.html');
  assert.equal(foreignHost.ok, false);

  // Not the expected JSON, from either window: dropped or an error answer.
  for (const page of ['index.html', 'host.html']) {
    for (const bad of ['', 'not json', '[1,2,3]', '{"id":"x","cmd":"get_state"}', '{"id":-4}',
      `{"id":1,"cmd":"${'x'.repeat(300000)}"}`, '{"id":18446744073709551616,"cmd":"get_state"}']) {
      await deliver(app, page, bad);
    }
  }
  const noCommand = await call(app, 'index.html', 5, undefined, undefined);
  assert.equal(noCommand.ok, false);
  const unknown = await call(app, 'index.html', 6, 'no_such_command', {});
  assert.deepEqual(unknown, { id: 6, ok: false, error: 'command no_such_command not found' });
  assert.equal((await call(app, 'index.html', 7, 'get_state', {})).ok, true, 'the program still answers');

  // Scripts for the host page are dropped until it says "ready".
  const hostEvals = async () => ofPage(await records(app), 'host.html').filter((r) => r.event === 'eval');
  assert.deepEqual(await hostEvals(), []);
  assert.equal((await call(app, 'host.html', 8, 'host_msg', { msg: { t: 'ready' } })).ok, true);
  const started = await waitFor(async () => (await hostEvals()).find((r) => r.script.startsWith('H.start(')),
    { what: 'H.start in the host page' });

  // A phone joins: the capture thread pushes frames into the host page.
  assert.equal((await call(app, 'host.html', 9, 'host_msg', { msg: { t: 'clients', n: 1, names: ['Phone'] } })).ok, true);
  const frame = await waitFor(async () => (await hostEvals()).find((r) => r.script.startsWith("H.frame('")),
    { what: 'a frame in the host page' });
  const uiThread = ofPage(await records(app), 'host.html').find((r) => r.event === 'served').thread;
  assert.equal(started.thread, uiThread, 'scripts are evaluated on the UI thread');
  assert.equal(frame.thread, uiThread, 'a frame from the capture thread is evaluated on the UI thread');
  assert.ok(frame.length > 1000, 'a whole frame');
  // The phone leaves: the capture stops.
  assert.equal((await call(app, 'host.html', 10, 'host_msg', { msg: { t: 'clients', n: 0, names: [] } })).ok, true);

  await stopAll();
});

test('the tray: a right click opens the menu in order with the status line greyed, a left double click shows the window, quitting ends with code 0', async () => {
  const app = await start(['--autostart']);
  const main = await settingsWindow();
  assert.equal(await viewable(main.id), false, 'hidden under --autostart');
  assert.equal((await lastWindowState(app, 'index.html'))?.visible ?? false, false);

  const menu = await openMenu(app);
  assert.deepEqual(menu.items.map((i) => [i.separator ? '-' : i.text, i.grayed]), [
    [menu.items[0].text, true],
    ['-', true],
    ['Vorlix Remote öffnen', false],
    [MAKER_HOST, false],
    ['-', true],
    ['Vorlix Remote beenden', false],
  ]);
  assert.ok(menu.items[0].text.length > 0);
  // The click's handlers ran before the menu opened; the view's answer, from
  // within the menu's loop, comes with the window's state after them.
  assert.equal((await call(app, 'index.html', 1, 'get_state', {})).ok, true);
  assert.equal((await lastWindowState(app, 'index.html'))?.visible ?? false, false,
    'the right click does not show the window');
  await pressInMenu('escape');
  assert.equal(await viewable(main.id), false);

  // A double click: a click, then the double click's own events.
  await clickTray('lbuttondown', 'lbuttonup', 'lbuttondblclk', 'lbuttonup');
  await waitFor(() => viewable(main.id), { what: 'the settings window to show' });
  await waitFor(async () => (await lastWindowState(app, 'index.html'))?.visible, { what: 'the shown window state' });
  // Every posted click is handled before the view's next timer: no menu.
  assert.equal((await call(app, 'index.html', 2, 'get_state', {})).ok, true);
  await assert.rejects(pressInMenu(), /no popup menu is open/, 'a left click opens no menu');

  const again = await openMenu(app);
  assert.equal(again.items.at(-1).text, 'Vorlix Remote beenden');
  await pressInMenu('end', 'return');
  const code = await within(app.exited, 30000);
  assert.equal(code, 0, `quit ends the program with code 0; stderr: ${app.stderr()}`);
  // Quitting destroys the host window (and its view) before the program ends.
  assert.ok(ofPage(await records(app), 'host.html').some((r) => r.event === 'destroyed'));
});

test('a second start hands over and exits 0 without a window, and brings the first one forward, whatever its arguments', async () => {
  const app = await start(['--autostart']);
  const main = await settingsWindow();
  assert.equal(await viewable(main.id), false);
  const windowsBefore = (await programWindows()).length;

  assert.equal(await runSecond(['--autostart']), 0);
  await waitFor(() => viewable(main.id), { what: 'the first instance to show its window' });
  const state = await waitFor(async () => {
    const s = await lastWindowState(app, 'index.html');
    return s?.visible && s;
  }, { what: 'the visible window state' });
  assert.equal(state.minimized, false);

  // Arguments of every shape: the first instance is unharmed.
  const many = Array.from({ length: 3000 }, (_, i) => `arg-${i}`);
  assert.equal(await runSecond(many), 0);
  assert.equal(await runSecond(['x'.repeat(30000)]), 0);
  assert.equal(await runSecond(['\u{1F600}\uFFFD\u00FC', '"quoted" \\back\\', '']), 0);
  // Bytes that are not UTF-8 reach wine's UTF-16 conversion as they are.
  const raw = spawn('sh', ['-c', `exec "$0" "$1" "$(printf '\\377\\376\\355\\240\\200')"`, WINE, PROGRAM], { stdio: 'ignore' });
  assert.equal(await new Promise((resolve) => raw.on('exit', resolve)), 0);

  assert.equal((await programWindows()).length, windowsBefore, 'no second start left a window');
  assert.equal((await call(app, 'index.html', 1, 'get_state', {})).ok, true);
  await stopAll();
});

// The test view's records of one kind, for the view that shows `page`.
async function eventsOf(app, page, ...kinds) {
  return ofPage(await records(app), page).filter((r) => kinds.includes(r.event));
}

test('the settings view rests while its window is hidden or minimised and gets the focus when shown; the host view never rests', async () => {
  const app = await start(['--autostart']);
  const main = await settingsWindow();
  const settings = ofPage(await records(app), 'index.html');
  const firstVisible = settings.findIndex((r) => r.event === 'visible');
  assert.equal(settings[firstVisible]?.visible, false, 'built in a hidden window, the view rests');
  assert.ok(firstVisible < settings.findIndex((r) => r.event === 'navigate'), 'before its page loads');

  // The last visibility the view was told, and whether the focus followed.
  const told = async (visible) => waitFor(async () => {
    const list = await eventsOf(app, 'index.html', 'visible', 'parent_moved', 'focus');
    const last = list.findLastIndex((r) => r.event === 'visible');
    if (list[last]?.visible !== visible) return null;
    return list.slice(last);
  }, { what: `the settings view to be told visible ${visible}` });

  assert.equal(await runSecond([]), 0);  // shows, unminimises and focuses the window
  await waitFor(() => viewable(main.id), { what: 'the settings window to show' });
  const shown = await told(true);
  assert.equal(shown[1]?.event, 'parent_moved', 'a shown view learns where it stands at once');
  await waitFor(async () => (await told(true)).some((r) => r.event === 'focus'),
    { what: 'the focus in the settings page' });

  await tell(app, { page: 'index.html', minimize: true });
  await told(false);
  assert.equal(await runSecond([]), 0);
  await told(true);
  await tell(app, { page: 'index.html', close: true });
  await told(false);
  assert.deepEqual((await eventsOf(app, 'index.html', 'visible')).map((r) => r.visible),
    [false, true, false, true, false]);

  assert.deepEqual(await eventsOf(app, 'host.html', 'visible', 'focus'), [],
    'the host page runs unseen and never takes the focus');
  await stopAll();
});

test('a lost browser process builds both views anew; the host page comes back online and the settings window stays hidden', async () => {
  const app = await start(['--autostart']);
  assert.equal((await call(app, 'host.html', 1, 'host_msg', { msg: { t: 'ready' } })).ok, true);
  assert.equal((await call(app, 'host.html', 2, 'host_msg', { msg: { t: 'status', s: 'online' } })).ok, true);
  assert.equal((await call(app, 'index.html', 3, 'get_state', {})).value.status, 'online');

  await tell(app, { page: 'host.html', fail: 'browser' });
  const list = await waitFor(async () => {
    const all = await records(app);
    return all.filter((r) => r.event === 'served').length >= 4 && all;
  }, { what: 'both pages to load again' });
  const created = list.filter((r) => r.event === 'created');
  assert.equal(created.length, 4);
  const [oldMain, oldHost] = created.slice(0, 2).map((r) => r.view);
  assert.ok(list.some((r) => r.event === 'destroyed' && r.view === oldMain));
  assert.ok(list.some((r) => r.event === 'destroyed' && r.view === oldHost));
  assert.deepEqual(created.slice(2).map((r) => r.new_engine), [true, false],
    'the first view of the rebuild starts a new engine, the second shares it');

  const host = ofPage(list, 'host.html').filter((r) => r.view > oldHost && r.view > oldMain);
  assert.deepEqual(host.filter((r) => ['init_script', 'navigate'].includes(r.event)).map((r) => r.event),
    ['init_script', 'init_script', 'navigate'], 'the bridge script again, before the page');
  const main = ofPage(list, 'index.html').filter((r) => r.view > oldHost && r.view > oldMain);
  assert.equal(main.find((r) => r.event === 'visible')?.visible, false, 'the hidden window stays hidden');
  assert.equal((await lastWindowState(app, 'index.html'))?.visible ?? false, false);

  // Offline and said so until the new page is online; then as before.
  const lost = await call(app, 'index.html', 4, 'get_state', {});
  assert.equal(lost.value.status, 'offline');
  assert.equal(lost.value.error, 'Verbindung wurde unerwartet beendet und wird neu gestartet.');
  assert.equal((await call(app, 'host.html', 5, 'host_msg', { msg: { t: 'ready' } })).ok, true);
  await waitFor(async () => ofPage(await records(app), 'host.html')
    .some((r) => r.event === 'eval' && r.view === host[0].view && r.script.startsWith('H.start(')),
  { what: 'H.start in the new host page' });
  assert.equal((await call(app, 'host.html', 6, 'host_msg', { msg: { t: 'status', s: 'online' } })).ok, true);
  const back = await call(app, 'index.html', 7, 'get_state', {});
  assert.deepEqual([back.value.status, back.value.error], ['online', '']);
  await stopAll();
});

test('a browser process lost a fourth time within a minute is not started again: the log says why, the tray reads offline', async () => {
  const app = await start();
  const served = async () => (await records(app)).filter((r) => r.event === 'served').length;
  for (let lost = 1; lost <= 3; ++lost) {
    await tell(app, { page: 'host.html', fail: 'browser' });
    await waitFor(async () => (await served()) >= 2 + 2 * lost, { what: `both pages to load again (${lost})` });
  }
  // Online again, so that the last push is seen.
  assert.equal((await call(app, 'host.html', 1, 'host_msg', { msg: { t: 'ready' } })).ok, true);
  assert.equal((await call(app, 'host.html', 2, 'host_msg', { msg: { t: 'status', s: 'online' } })).ok, true);

  await tell(app, { page: 'host.html', fail: 'browser' });
  await waitFor(() => app.stderr().includes('not built again'), { what: 'the log line' });
  assert.match(app.stderr(), /web view: the pages are not built again: .*4 times within a minute/);
  const menu = await openMenu(app);
  assert.equal(menu.items[0].text, 'Offline');
  await pressInMenu('escape');
  await sleep(500);
  assert.equal((await records(app)).filter((r) => r.event === 'created').length, 8, 'no further view');
  await stopAll();
});

// Runs `body` with wine's scale at 150 % (LogPixels 144) for every program it starts meanwhile.
async function atScale150(body) {
  const desktopKey = 'HKCU\\Control Panel\\Desktop';
  await execFileP(WINE, ['reg', 'add', desktopKey, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', '144', '/f']);
  try {
    await body();
  } finally {
    await execFileP(WINE, ['reg', 'delete', desktopKey, '/v', 'LogPixels', '/f']);
  }
}

test('at 150 % the settings window has 690 × 1140 pixels inside, the host window stays off-screen and a move of 10 moves the pointer 15 pixels', async () => {
  await atScale150(async () => {
    const app = await start();
    const main = await waitFor(async () => (await programWindows()).find((w) => w.name === 'Vorlix Remote'),
      { what: 'the settings window' });
    assert.deepEqual([main.width, main.height], [690, 1140]);
    const hints = await x('xprop', '-id', main.id, 'WM_NORMAL_HINTS');
    assert.match(hints, /minimum size: 690 by 1140/);
    const bounds = (await eventsOf(app, 'index.html', 'bounds')).at(-1);
    assert.deepEqual(bounds.rect, [0, 0, 690, 1140], 'the view fills the client area in pixels');
    const host = await waitFor(() => lastWindowState(app, 'host.html'), { what: 'the host window state' });
    assert.deepEqual(host.rect, [-32768, -32768, -32672, -32672], '-48000 does not fit WM_MOVE');

    // The pointer, placed by an "abs" message, then moved by 10.
    const pointer = async () => {
      const out = await x('xdotool', 'getmouselocation', '--shell');
      return [+/X=(-?\d+)/.exec(out)[1], +/Y=(-?\d+)/.exec(out)[1]];
    };
    const input = (id, d) => call(app, 'host.html', id, 'host_msg', { msg: { t: 'input', d } });
    const before = await pointer();
    await input(1, { t: 'abs', x: 0.25, y: 0.25, click: false });
    const [x0, y0] = await waitFor(async () => {
      const at = await pointer();
      return at[0] !== before[0] && at;
    }, { what: 'the pointer to move' });
    await input(2, { t: 'move', dx: 10, dy: 0 });
    const moved = await waitFor(async () => {
      const at = await pointer();
      return at[0] !== x0 && at;
    }, { what: 'the pointer to move again' });
    assert.deepEqual(moved, [x0 + 15, y0]);
    await stopAll();
  });
});

test('on a 1920 × 1080 screen at 150 % the whole settings window stands on the screen, shorter, and its view fills its client area', async () => {
  await atScale150(async () => {
    const app = await start();
    const main = await waitFor(async () => (await programWindows()).find((w) => w.name === 'Vorlix Remote'),
      { what: 'the settings window' });
    const state = await waitFor(() => lastWindowState(app, 'index.html'), { what: 'the settings window state' });
    const [left, top, right, bottom] = state.rect;
    assert.ok(left >= 0 && top >= 0 && right <= 1920 && bottom <= 1080,
      `the whole window, title bar included, on the screen: ${state.rect}`);
    assert.equal(main.width, 690, 'as wide as ever');
    assert.ok(main.height < 1140 && bottom - top - main.height < 100,
      `shorter by what its frame takes: ${main.height} inside of ${bottom - top}`);
    const bounds = (await eventsOf(app, 'index.html', 'bounds')).at(-1);
    assert.deepEqual(bounds.rect, [0, 0, main.width, main.height], 'the view fills the client area');
    await stopAll();
  });
});
