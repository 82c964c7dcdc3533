// A stand-in for the phone app: one Chromium page that speaks the host page's data-connection
// protocol through PeerJS (from node_modules) and shows the host's media call in a <video>.
//
//   import { openPhone } from './phone-client.mjs';
//   const phone = await openPhone(browserContext, { server: { host, port, path } });
//   await phone.connect(hostPeerId, { key, name, probe });  // resolves once the data channel is open
//   await phone.waitFor('data', { t: 'hello' });              // -> the event
//   await phone.send({ t: 'ping', at: 1 });                   // on the newest connection
//   await phone.waitFor('stream');                            // the host's call was answered
//   await phone.pixel(10, 10);                                // [r, g, b, a] of the decoded video
//   await phone.events();                                     // everything received so far
//   await phone.close();
//
// openPhone(context, { server, id, serialization }):
//   server         PeerJS server options merged into the phone's Peer ({host, port, path, secure}).
//   id             the phone's own peer id (default: a random one given by the server).
//   serialization  of its data connections (default: the library's "binary").
// Every event is { seq, at, type, conn, data }: seq counts from 0, at is Date.now() in ms, conn
// the index of the data connection (connect() returns it; media call events carry -1). Types:
//   open, data (data: the message), close, error (data: the error type or text) on a connection;
//   call (the host placed a media call; it is answered at once), stream (data: {video: the
//   number of video tracks}), call-close; peer-error (data: type) on the phone's peer.
// waitFor(type, match, { since, timeout }) waits for the first event of that type at or after
// seq `since` whose data contains every member of `match` (compared deeply), and returns it.
// send(message, conn) sends on connection `conn` (default the newest); closeConn(conn) closes it.
// videoSize() -> [videoWidth, videoHeight]; pixel(x, y) reads the current video frame.
// The Playwright page is `phone.page`; its video element is `#video`.

import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const peerLibrary = require.resolve('peerjs/dist/peerjs.min.js');

function browserSide() {
  const video = document.createElement('video');
  video.id = 'video';
  video.muted = true;
  video.autoplay = true;
  video.playsInline = true;
  document.body.appendChild(video);

  const events = [];
  const conns = [];
  let peer = null;

  const log = (type, conn, data) => {
    events.push({ seq: events.length, at: Date.now(), type, conn, data });
  };

  const matches = (data, match) => {
    if (match === undefined) return true;
    if (match === null || typeof match !== 'object') return Object.is(data, match);
    if (data === null || typeof data !== 'object') return false;
    return Object.keys(match).every((k) => matches(data[k], match[k]));
  };

  window.phone = {
    events,
    matches,
    video,

    start(options) {
      peer = options.id ? new Peer(options.id, options.peer) : new Peer(options.peer);
      peer.on('error', (err) => log('peer-error', -1, (err && err.type) || String(err)));
      peer.on('call', (call) => {
        log('call', -1, { peer: call.peer });
        call.on('stream', (stream) => {
          video.srcObject = stream;
          video.play().catch(() => {});
          log('stream', -1, { video: stream.getVideoTracks().length });
        });
        call.on('close', () => log('call-close', -1, null));
        call.answer();
      });
      return new Promise((resolve, reject) => {
        peer.on('open', (id) => resolve(id));
        peer.on('error', (err) => reject(new Error(String(err && err.type))));
      });
    },

    connect(hostId, metadata, serialization) {
      const index = conns.length;
      const options = { metadata, reliable: true };
      if (serialization) options.serialization = serialization;
      const conn = peer.connect(hostId, options);
      conns.push(conn);
      conn.on('data', (d) => log('data', index, d));
      conn.on('close', () => log('close', index, null));
      conn.on('error', (err) => log('error', index, (err && err.type) || String(err)));
      return new Promise((resolve) => {
        conn.on('open', () => {
          log('open', index, null);
          resolve(index);
        });
      });
    },

    send(message, index) {
      conns[index === undefined || index < 0 ? conns.length - 1 : index].send(message);
    },

    closeConn(index) {
      conns[index].close();
    },

    pixel(x, y) {
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(video, 0, 0);
      return Array.from(ctx.getImageData(x, y, 1, 1).data);
    },

    close() {
      if (peer) peer.destroy();
    },
  };
}

export async function openPhone(context, { server, id, serialization } = {}) {
  const page = await context.newPage();
  await page.addScriptTag({ path: peerLibrary });
  await page.addScriptTag({ content: `(${browserSide})();` });
  const peer = { debug: 1, secure: false, config: { iceServers: [] }, ...server };
  const ownId = await page.evaluate(([i, p]) => window.phone.start({ id: i, peer: p }), [id, peer]);

  return {
    page,
    id: ownId,
    connect: (hostId, metadata = {}) =>
      page.evaluate(([h, m, s]) => window.phone.connect(h, m, s), [hostId, metadata, serialization]),
    send: (message, conn) => page.evaluate(([m, c]) => window.phone.send(m, c), [message, conn]),
    closeConn: (conn) => page.evaluate((c) => window.phone.closeConn(c), conn),
    events: () => page.evaluate(() => window.phone.events),
    async waitFor(type, match, { since = 0, timeout = 20000 } = {}) {
      const handle = await page.waitForFunction(
        ([t, m, s]) =>
          window.phone.events.find((e) => e.seq >= s && e.type === t && window.phone.matches(e.data, m)),
        [type, match, since],
        { timeout, polling: 20 },
      );
      return handle.jsonValue();
    },
    videoSize: () => page.evaluate(() => [window.phone.video.videoWidth, window.phone.video.videoHeight]),
    pixel: (x, y) => page.evaluate(([px, py]) => window.phone.pixel(px, py), [x, y]),
    async close() {
      await page.evaluate(() => window.phone.close()).catch(() => {});
      await page.close();
    },
  };
}
