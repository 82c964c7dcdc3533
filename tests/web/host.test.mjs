// The host page against phone clients through a local signalling server. Run it inside a
// loopback-only network namespace (tests/web/run-isolated.sh does).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startPeerServer, openHost, posts, waitForPost, connLog } from './harness.mjs';
import { startStaticServer } from './static-server.mjs';
import { openPhone } from './phone-client.mjs';

let browser;
let peerServer;
let site;
let hostCount = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each test gets its own browser context and host peer id, so the tests can run side by side.
async function setUp(t, { key = 'k'.repeat(32), name = 'Büro-PC' } = {}) {
  const context = await browser.newContext();
  t.after(() => context.close());
  const cfg = { id: `vorlix-test-${process.pid}-${++hostCount}`, key, name };
  const host = await openHost(context, { pageUrl: site.url, peerServer, cfg });
  const phone = async (metadata, options = {}) => {
    const server = { host: '127.0.0.1', port: peerServer.port, path: peerServer.path };
    const p = await openPhone(context, { server, ...options });
    if (metadata !== null) await p.connect(cfg.id, metadata);
    return p;
  };
  return { context, cfg, host, phone };
}

// A JPEG of one colour, made by the browser's own encoder.
function jpeg(page, w, h, color) {
  return page.evaluate(
    ([width, height, fill]) => {
      const c = document.createElement('canvas');
      c.width = width;
      c.height = height;
      const ctx = c.getContext('2d');
      ctx.fillStyle = fill;
      ctx.fillRect(0, 0, width, height);
      return c.toDataURL('image/jpeg', 0.95).split(',')[1];
    },
    [w, h, color],
  );
}

const clientsPosts = async (host) => (await posts(host)).filter((m) => m.t === 'clients');

describe('host page', { concurrency: true }, () => {
  before(async () => {
    [browser, peerServer, site] = await Promise.all([
      launchBrowser(),
      startPeerServer(),
      startStaticServer(),
    ]);
  });
  after(async () => {
    await browser?.close();
    await peerServer?.close();
    await site?.close();
  });

  it('says ready, connects its peer with only debug 1 and goes online', async (t) => {
    const { cfg, host } = await setUp(t);
    const all = await posts(host);
    assert.deepEqual(all.slice(0, 3), [
      { t: 'ready' },
      { t: 'status', s: 'connecting' },
      { t: 'status', s: 'online' },
    ]);
    const made = await host.evaluate(() => window.__peers.map((p) => ({ id: p.id, options: p.options })));
    assert.deepEqual(made, [{ id: cfg.id, options: { debug: 1 } }]);
    // Before any frame the phones see the page's own background, at up to 30 frames a second,
    // sent as a screen's picture.
    const canvas = await host.evaluate(() => ({
      size: [H.canvas.width, H.canvas.height],
      corner: Array.from(H.ctx.getImageData(1279, 799, 1, 1).data),
      rate: H.stream.getVideoTracks()[0].getSettings().frameRate,
      hint: H.stream.getVideoTracks()[0].contentHint,
    }));
    assert.deepEqual(canvas, { size: [1280, 800], corner: [0x18, 0x18, 0x18, 255], rate: 30, hint: 'detail' });
  });

  it('admits a phone with the key: greeting, report, call and served data', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const p = await phone({ key: cfg.key, name: 'Annas iPhone' });

    const hello = await p.waitFor('data', { t: 'hello' });
    assert.deepEqual(hello.data, { t: 'hello', name: cfg.name, w: 0, h: 0, v: '1.0.0' });
    await waitForPost(host, { t: 'clients', n: 1, names: ['Annas iPhone'] });
    const stream = await p.waitFor('stream');
    assert.equal(stream.data.video, 1);

    await p.send({ t: 'ping', at: 12.5 });
    assert.deepEqual((await p.waitFor('data', { t: 'pong' })).data, { t: 'pong', at: 12.5 });
    const since = (await posts(host)).length;
    await p.send({ t: 'frame?' });
    await waitForPost(host, { t: 'needFrame' }, { since });

    // Anything that is not an object is dropped; every other object passes on as it came.
    const inputs = [
      { t: 'abs', x: 0.25, y: 0.75 },
      { t: 'key', k: 36, m: ['cmd', 'shift'] },
      { t: 'quality', v: 'high' },
      { t: 'whatever', nested: { a: [1, 2] } },
      [1, 2, 3],
    ];
    for (const d of ['text', 42, null, true, ...inputs]) await p.send(d);
    await p.send({ t: 'frame?' }); // a marker: everything before it has been handled
    const marker = await waitForPost(host, { t: 'needFrame' }, { since: since + 1 });
    const passed = (await posts(host)).slice(since + 1, marker.index);
    assert.deepEqual(passed, inputs.map((d) => ({ t: 'input', d })));
  });

  it('answers a ping without at with a pong whose at is undefined', async (t) => {
    const { cfg, phone } = await setUp(t);
    // The binary encoding turns the undefined member into null, json drops it: either way no at.
    for (const serialization of ['binary', 'json']) {
      const p = await phone({ key: cfg.key }, { serialization });
      await p.send({ t: 'ping' });
      const pong = await p.waitFor('data', { t: 'pong' });
      assert.equal(pong.data.at ?? undefined, undefined, serialization);
    }
  });

  it('denies a wrong, missing or numeric key and closes 300 ms later without a report', async (t) => {
    const { cfg, host, phone } = await setUp(t, { key: '4711' });
    const cases = [
      { what: 'wrong key', metadata: { key: '4712', name: 'X' } },
      { what: 'no metadata', metadata: undefined },
      { what: 'numeric key', metadata: { key: 4711 } },
      { what: 'key with a trailing blank', metadata: { key: '4711 ' } },
    ];
    await Promise.all(
      cases.map(async ({ what, metadata }) => {
        const p = await phone(null);
        await p.connect(cfg.id, metadata);
        const denied = await p.waitFor('data', { t: 'denied' });
        await p.waitFor('close');
        // Timed on the host: the phone's own clock also counts the transport's delays.
        const [sent, closed] = await connLog(host, p.id);
        assert.deepEqual([sent.op, sent.t, closed.op], ['send', 'denied', 'close'], what);
        const gap = closed.at - sent.at;
        assert.ok(gap >= 290 && gap < 3000, `${what}: closed ${gap} ms after denied`);
        assert.equal((await p.events()).filter((e) => e.type === 'data').length, 1, what);
        assert.equal((await p.events()).some((e) => e.type === 'call'), false, what);
      }),
    );
    assert.deepEqual(await clientsPosts(host), []);
  });

  it('greets a probe, closes it after 1500 ms and never lists, calls or serves it', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const p = await phone({ key: cfg.key, name: 'Probe', probe: true });
    const hello = await p.waitFor('data', { t: 'hello' });
    assert.deepEqual(hello.data, { t: 'hello', name: cfg.name, w: 0, h: 0, v: '1.0.0' });
    await p.send({ t: 'ping', at: 1 });
    await p.send({ t: 'frame?' });
    await p.waitFor('close', undefined, { timeout: 5000 });
    const [sent, closed] = await connLog(host, p.id);
    assert.deepEqual([sent.op, sent.t, closed.op], ['send', 'hello', 'close']);
    assert.ok(closed.at - sent.at >= 1490, `closed ${closed.at - sent.at} ms after hello`);
    const events = await p.events();
    assert.equal(events.filter((e) => e.type === 'data').length, 1);
    assert.equal(events.some((e) => e.type === 'call'), false);
    const seen = (await posts(host)).map((m) => m.t);
    assert.deepEqual(seen.filter((k) => k !== 'status'), ['ready']);
  });

  it('lists a phone without a name as iPhone and reports each join and leave', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const a = await phone({ key: cfg.key, name: '' });
    await waitForPost(host, { t: 'clients', n: 1 });
    const b = await phone({ key: cfg.key });
    await waitForPost(host, { t: 'clients', n: 2 });
    const c = await phone({ key: cfg.key, name: 'Cleo' });
    await waitForPost(host, { t: 'clients', n: 3 });
    await a.close();
    await waitForPost(host, { t: 'clients', n: 2, names: ['iPhone', 'Cleo'] });
    assert.deepEqual(await clientsPosts(host), [
      { t: 'clients', n: 1, names: ['iPhone'] },
      { t: 'clients', n: 2, names: ['iPhone', 'iPhone'] },
      { t: 'clients', n: 3, names: ['iPhone', 'iPhone', 'Cleo'] },
      { t: 'clients', n: 2, names: ['iPhone', 'Cleo'] },
    ]);
    await Promise.all([b.close(), c.close()]);
  });

  it('replaces a second connection from the same phone in place', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const x = await phone({ key: cfg.key, name: 'X' });
    await waitForPost(host, { t: 'clients', n: 1 });
    await phone({ key: cfg.key, name: 'Y' });
    await waitForPost(host, { t: 'clients', n: 2 });

    const second = await x.connect(cfg.id, { key: cfg.key, name: 'X neu' });
    await waitForPost(host, { t: 'clients', n: 2, names: ['X neu', 'Y'] });
    // The replaced connection stays open, and its end changes nothing.
    await x.send({ t: 'ping', at: 7 }, 0);
    await x.waitFor('data', { t: 'pong', at: 7 });
    await x.closeConn(0);
    await sleep(500);
    assert.equal((await clientsPosts(host)).length, 3);
    const before = (await posts(host)).length;
    await x.closeConn(second);
    const last = await waitForPost(host, { t: 'clients', n: 1 }, { since: before });
    assert.deepEqual(last.m.names, ['Y']);
  });

  it('greets every client again without v on a rename', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const phones = await Promise.all([phone({ key: cfg.key, name: 'A' }), phone({ key: cfg.key, name: 'B' })]);
    await waitForPost(host, { t: 'clients', n: 2 });
    const frame = await jpeg(host, 64, 48, '#336699');
    await host.evaluate(`H.frame('${frame}')`);
    await host.waitForFunction(() => H.size[0] === 64);
    await host.evaluate('H.rename("Schnitt-PC \\"2\\"")');
    for (const p of phones) {
      const again = await p.waitFor('data', { t: 'hello', name: 'Schnitt-PC "2"' });
      assert.deepEqual(again.data, { t: 'hello', name: 'Schnitt-PC "2"', w: 64, h: 48 });
    }
    // A later phone is greeted with the new name.
    const late = await phone({ key: cfg.key });
    const hello = await late.waitFor('data', { t: 'hello' });
    assert.deepEqual(hello.data, { t: 'hello', name: 'Schnitt-PC "2"', w: 64, h: 48, v: '1.0.0' });
  });

  it('kicks every client on a pairing reset and then admits only the new key', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const phones = [];
    for (const name of ['A', 'B', 'C']) {
      phones.push(await phone({ key: cfg.key, name }));
      await waitForPost(host, { t: 'clients', n: phones.length });
      await phones.at(-1).waitFor('stream');
    }
    // A phone whose "denied" cannot be sent is sent away all the same.
    await host.evaluate((id) => {
      H.clients.get(id).conn.send = () => { throw new Error('channel gone'); };
    }, phones[1].id);
    const since = (await posts(host)).length;
    await host.evaluate('H.kickAll(); H.cfg.key = "neu";');
    const after = (await posts(host)).slice(since);
    assert.deepEqual(after.map((m) => m.n), [2, 1, 0, 0]);
    assert.deepEqual(after.map((m) => m.names), [['B', 'C'], ['C'], [], []]);
    for (const p of phones) {
      await p.waitFor('close');
      await p.waitFor('call-close');
    }
    const denied = await Promise.all(phones.map(async (p) => (await p.events()).some((e) => e.data?.t === 'denied')));
    assert.deepEqual(denied, [true, false, true]);
    const old = await phone({ key: cfg.key });
    await old.waitFor('data', { t: 'denied' });
    const fresh = await phone({ key: 'neu' });
    await fresh.waitFor('data', { t: 'hello' });
  });

  it('shows a pushed frame in the phone video and resizes only for a new size', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const p = await phone({ key: cfg.key });
    await p.waitFor('stream');
    const red = await jpeg(host, 320, 200, 'rgb(200, 40, 90)');
    await host.evaluate(`H.frame('${red}')`);
    await host.waitForFunction(() => H.size[0] === 320 && !H.busy);
    assert.deepEqual(await host.evaluate(() => [H.canvas.width, H.canvas.height]), [320, 200]);

    await p.page.waitForFunction(() => window.phone.video.videoWidth === 320, null, { timeout: 10000 });
    await p.page.waitForFunction(
      () => {
        const [r, g, b] = window.phone.pixel(160, 100);
        return Math.abs(r - 200) < 24 && Math.abs(g - 40) < 24 && Math.abs(b - 90) < 24;
      },
      null,
      { timeout: 10000, polling: 100 },
    );
    assert.deepEqual(await p.videoSize(), [320, 200]);

    const green = await jpeg(host, 640, 360, 'rgb(30, 180, 60)');
    await host.evaluate(`H.frame('${green}')`);
    await host.waitForFunction(() => H.size[0] === 640 && !H.busy);
    assert.deepEqual(await host.evaluate(() => [H.canvas.width, H.canvas.height]), [640, 360]);
    await p.page.waitForFunction(
      () => {
        const v = window.phone.video;
        if (v.videoWidth !== 640) return false;
        const [r, g, b] = window.phone.pixel(320, 180);
        return Math.abs(r - 30) < 24 && Math.abs(g - 180) < 24 && Math.abs(b - 60) < 24;
      },
      null,
      { timeout: 10000, polling: 100 },
    );
    const later = await phone({ key: cfg.key });
    assert.deepEqual((await later.waitFor('data', { t: 'hello' })).data.w, 640);
  });

  it('decodes one frame at a time and only the newest of those that waited', async (t) => {
    const { host } = await setUp(t);
    const [a, b, c, d] = await Promise.all(
      ['#100000', '#200000', '#300000', '#400000'].map((color) => jpeg(host, 40, 30, color)),
    );
    // Record which frames reach the decoder, and every resize of the canvas (which clears it).
    await host.evaluate(() => {
      const decode = H.decode;
      window.__decoded = [];
      H.decode = (b) => { window.__decoded.push(b); return decode(b); };
      window.__resized = 0;
      for (const side of ['width', 'height']) {
        const real = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, side);
        Object.defineProperty(H.canvas, side, {
          get() { return real.get.call(this); },
          set(v) { window.__resized++; real.set.call(this, v); },
        });
      }
    });
    const decoded = () => host.evaluate(() => window.__decoded);
    const idle = () => host.waitForFunction(() => !H.busy && H.pending === null);

    await host.evaluate(([w, x, y, z]) => { H.frame(w); H.frame(x); H.frame(y); H.frame(z); }, [a, b, c, d]);
    await idle();
    assert.deepEqual(await decoded(), [a, d]);
    const pixel = () => host.evaluate(() => Array.from(H.ctx.getImageData(20, 15, 1, 1).data.slice(0, 3)));
    assert.ok(Math.abs((await pixel())[0] - 0x40) < 8);

    // A frame that fails to decode hands over to the waiting one and keeps the last picture.
    await host.evaluate(([z]) => { H.frame('bm90IGEganBlZw=='); H.frame(z); }, [b]);
    await idle();
    assert.deepEqual((await decoded()).slice(2), ['bm90IGEganBlZw==', b]);
    assert.ok(Math.abs((await pixel())[0] - 0x20) < 8);
    await host.evaluate(() => H.frame('bm90IGEganBlZw=='));
    await idle();
    assert.ok(Math.abs((await pixel())[0] - 0x20) < 8);

    // The same frame twice in a row (the once-a-second repeat) is decoded both times.
    await host.evaluate(([z]) => { H.frame(z); }, [c]);
    await idle();
    await host.evaluate(([z]) => { H.frame(z); }, [c]);
    await idle();
    assert.deepEqual((await decoded()).slice(5), [c, c]);
    assert.deepEqual(await host.evaluate(() => H.size), [40, 30]);
    // Only the first frame changed the size: width and height were set once each.
    assert.equal(await host.evaluate(() => window.__resized), 2);
  });

  it('ignores the events of a peer it has replaced, but not the end of its phones', async (t) => {
    const { cfg, host, phone } = await setUp(t);
    const p = await phone({ key: cfg.key, name: 'A' });
    await waitForPost(host, { t: 'clients', n: 1 });
    const seen = await host.evaluate(() => {
      const old = H.peer;
      const before = window.__posts.length;
      // Destroying the old peer raises its "disconnected" right inside H.connect.
      H.connect();
      const during = window.__posts.slice(before).map((p) => p.m);
      const retry = H.retry;
      const after = window.__posts.length;
      old.emit('open', 'x');
      old.emit('disconnected', 'x');
      old.emit('error', { type: 'network' });
      old.emit('error', { type: 'unavailable-id' });
      return {
        during,
        late: window.__posts.slice(after).map((p) => p.m),
        retryKept: H.retry === retry,
        replaced: H.peer !== old,
      };
    });
    // Replacing the peer ends its connections, and the native side must hear that the phone left.
    assert.deepEqual(seen, {
      during: [
        { t: 'clients', n: 0, names: [] },
        { t: 'status', s: 'connecting' },
      ],
      late: [],
      retryKept: true,
      replaced: true,
    });
    await p.waitFor('close');
  });

  it('goes offline when the signalling server drops and back online when it returns', async (t) => {
    const own = await startPeerServer();
    const context = await browser.newContext();
    t.after(() => context.close());
    const cfg = { id: `vorlix-drop-${process.pid}`, key: 'k', name: 'PC' };
    const host = await openHost(context, { pageUrl: site.url, peerServer: own, cfg });
    await host.evaluate(() => {
      const p = H.peer;
      const real = p.reconnect.bind(p);
      window.__reconnects = [];
      p.reconnect = () => {
        window.__reconnects.push(Date.now());
        return real();
      };
    });
    const since = (await posts(host)).length;
    await own.close();
    const fresh = await waitForPost(host, { t: 'status', s: 'connecting' }, { since, timeout: 8000 });
    const dropped = (await posts(host)).slice(since);
    assert.deepEqual(dropped.slice(0, 3), [
      { t: 'log', s: 'network' },
      { t: 'status', s: 'offline' },
      { t: 'status', s: 'offline' },
    ]);
    // The old peer tries to reconnect after 2500 ms; a new peer follows 4000 ms after the loss.
    const lost = (await host.evaluate((i) => window.__posts[i], since)).at;
    const reconnects = await host.evaluate(() => window.__reconnects);
    assert.ok(reconnects.length >= 1 && reconnects[0] - lost >= 2450, `reconnect ${reconnects[0] - lost} ms after the loss`);
    assert.ok(fresh.at - lost >= 3950, `new peer ${fresh.at - lost} ms after the loss`);
    // The same port again, so the page's next attempt finds it.
    const back = await startPeerServer(own.port);
    t.after(() => back.close());
    await waitForPost(host, { t: 'status', s: 'online' }, { since, timeout: 20000 });
  });

  it('retries when its id is taken', async (t) => {
    const { context, cfg, host } = await setUp(t);
    const twin = await openHost(context, { pageUrl: site.url, peerServer, cfg, start: false });
    await twin.evaluate(`H.start(${JSON.stringify(cfg)})`);
    await waitForPost(twin, { t: 'log', s: 'unavailable-id' });
    await waitForPost(twin, { t: 'status', s: 'offline' });
    // The id comes free, so only the two timers of this one error make new peers.
    await host.close();
    // The taken id destroys the peer, so the 2500 ms retry finds reconnect failing and starts anew.
    const first = await waitForPost(twin, { t: 'log', s: 'unavailable-id' });
    const again = await waitForPost(twin, { t: 'status', s: 'connecting' }, { since: first.index, timeout: 5000 });
    assert.ok(again.at - first.at >= 2400, `new peer ${again.at - first.at} ms after the error`);
    // The 8000 ms timer of the same error then replaces that peer with one more.
    const online = await waitForPost(twin, { t: 'status', s: 'online' }, { since: again.index });
    const third = await waitForPost(twin, { t: 'status', s: 'connecting' }, { since: online.index, timeout: 10000 });
    assert.ok(third.at - first.at >= 7950, `third peer ${third.at - first.at} ms after the error`);
  });
});
