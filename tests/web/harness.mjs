// Shared set-up of the page tests: Debian's Chromium, a local PeerJS server and the host page
// with its native bridge replaced by a recorder.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const peerServerScript = fileURLToPath(new URL('./peer-server.mjs', import.meta.url));

export const chromiumPath = process.env.VORLIX_CHROMIUM || '/usr/bin/chromium';

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    args: [
      '--no-sandbox',
      '--allow-loopback-in-peer-connection',
      '--use-fake-ui-for-media-stream',
      // Host candidates must be plain loopback addresses: nothing resolves mDNS names here.
      '--disable-features=WebRtcHideLocalIpsWithMdns',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

// Resolves to { port, path, close } once a signalling server listens on 127.0.0.1 (at `port`,
// or a free one); close() ends its process.
export function startPeerServer(port = 0) {
  const child = spawn(process.execPath, [peerServerScript, String(port)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`peer server ended with ${code}`)));
    child.stdout.once('data', (line) => {
      resolve({
        port: Number(String(line).trim()),
        path: '/',
        close: () => {
          child.kill('SIGTERM');
          return exited;
        },
      });
    });
  });
}

// Runs before the host page's scripts: records every post with a time stamp, and points the
// page's `new Peer(id, options)` at the local server while keeping the options the page gave.
function hostInit(server) {
  window.__posts = [];
  window.webkit = {
    messageHandlers: {
      vorlix: {
        postMessage: (m) => window.__posts.push({ at: Date.now(), m: JSON.parse(JSON.stringify(m)) }),
      },
    },
  };
  window.__peers = [];
  window.__connLog = [];
  let wrapped;
  Object.defineProperty(window, 'Peer', {
    configurable: true,
    get: () => wrapped,
    set(Real) {
      wrapped = class extends Real {
        constructor(id, options) {
          window.__peers.push({ id, options: JSON.parse(JSON.stringify(options)) });
          super(id, { ...options, ...server });
          window.__peers[window.__peers.length - 1].peer = this;
          // Sends and closes of every incoming connection, timed where they happen.
          this.on('connection', (conn) => {
            for (const op of ['send', 'close']) {
              const real = conn[op].bind(conn);
              conn[op] = (...args) => {
                window.__connLog.push({ peer: conn.peer, op, t: args[0] && args[0].t, at: Date.now() });
                return real(...args);
              };
            }
          });
        }
      };
    },
  });
}

// Opens the host page and starts it as the native side does after "ready".
export async function openHost(context, { pageUrl, peerServer, cfg, start = true }) {
  const page = await context.newPage();
  const server = { host: '127.0.0.1', port: peerServer.port, path: peerServer.path, secure: false };
  await page.addInitScript(hostInit, server);
  await page.goto(pageUrl + 'host.html');
  if (start) {
    await page.evaluate(`H.start(${JSON.stringify(cfg)})`);
    await waitForPost(page, { t: 'status', s: 'online' });
  }
  return page;
}

// The host's sends and closes on the connections from one phone.
export const connLog = (page, phoneId) =>
  page.evaluate((id) => window.__connLog.filter((e) => e.peer === id), phoneId);

export const posts = (page) => page.evaluate(() => window.__posts.map((p) => p.m));

// Waits for the first post (from index `since` on) that contains every member of `match`.
export async function waitForPost(page, match, { since = 0, timeout = 10000 } = {}) {
  const handle = await page.waitForFunction(
    ([m, s]) => {
      const same = (d, x) =>
        x === null || typeof x !== 'object'
          ? Object.is(d, x)
          : d !== null && typeof d === 'object' && Object.keys(x).every((k) => same(d[k], x[k]));
      const i = window.__posts.findIndex((p, n) => n >= s && same(p.m, m));
      return i < 0 ? null : { index: i, ...window.__posts[i] };
    },
    [match, since],
    { timeout, polling: 20 },
  );
  return handle.jsonValue();
}
