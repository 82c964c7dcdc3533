// The settings page against a stub of the shell's invoke call.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser } from './harness.mjs';
import { startStaticServer, defaultMakerHost } from './static-server.mjs';

const realState = JSON.parse(readFileSync(new URL('./fixtures/state.json', import.meta.url), 'utf8'));

// A plain state to vary per test; its QR is a stand-in, only the real one is scanned.
const base = {
  autostart: false,
  awake: true,
  clients: 0,
  error: '',
  name: 'Büro-PC',
  names: [],
  pairUrl: 'https://vorlixstudio.de/vorlix-remote/#add=eyJpIjoiYSJ9',
  qr: '<svg id="qr-a" xmlns="http://www.w3.org/2000/svg" width="190" height="190"></svg>',
  quality: 'mid',
  status: 'online',
};

let browser;
let site;

// Runs before the page: records every command; get_state answers, fails, hangs, or the bridge
// is missing altogether.
function stubInvoke({ state, mode }) {
  window.__calls = [];
  if (mode === 'missing') return;
  window.__shell_invoke = (command, args) => {
    window.__calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    if (command !== 'get_state') return Promise.resolve(null);
    if (mode === 'fail') return Promise.reject(new Error('nicht erlaubt'));
    if (mode === 'hang') return new Promise(() => {});
    return Promise.resolve(state);
  };
}

async function openSettings(t, { state = base, mode = 'answer', clock = false, scale = 1, init, height = 760 } = {}) {
  const context = await browser.newContext({
    viewport: { width: 460, height },
    deviceScaleFactor: scale,
  });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (clock) await page.clock.install({ time: 0 });
  await page.addInitScript(stubInvoke, { state, mode });
  if (init) await page.addInitScript(init);
  await page.goto(site.url + 'index.html');
  if (mode === 'answer') await page.waitForFunction(() => S !== null);
  // From here on time moves only when a test runs the clock.
  if (clock) await page.clock.pauseAt(60000);
  return { page, errors, context };
}

const calls = (page) => page.evaluate(() => window.__calls.filter((c) => c.command !== 'get_state'));
const update = (page, state) => page.evaluate(`window.R&&R.update(${JSON.stringify(state)})`);

// Runs in the page: the brightest pixel of a PNG (base64), as the mean of its channels.
async function brightest(base64) {
  const image = new Image();
  image.src = `data:image/png;base64,${base64}`;
  await image.decode();
  const c = document.createElement('canvas');
  c.width = image.width;
  c.height = image.height;
  const ctx = c.getContext('2d');
  ctx.drawImage(image, 0, 0);
  const px = ctx.getImageData(0, 0, c.width, c.height).data;
  let best = 0;
  for (let i = 0; i < px.length; i += 4) best = Math.max(best, (px[i] + px[i + 1] + px[i + 2]) / 3);
  return Math.round(best);
}

// What the page shows, read back the way a person would see it.
function view(page) {
  return page.evaluate(() => {
    for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
    const q = (id) => document.getElementById(id);
    const selected = [...document.querySelectorAll('#qual button.on')].map((b) => b.dataset.q);
    const err = q('err');
    return {
      dot: getComputedStyle(q('dot')).backgroundColor,
      status: q('st').textContent,
      awake: q('awake').getAttribute('aria-checked'),
      awakeColor: getComputedStyle(q('awake')).backgroundColor,
      launch: q('launch').getAttribute('aria-checked'),
      quality: selected.join(','),
      error: getComputedStyle(err).display === 'none' ? null : err.textContent,
      errorHeight: err.getBoundingClientRect().height,
      name: q('name').value,
      qr: q('qr').innerHTML,
    };
  });
}

const AMBER = 'rgb(251, 191, 36)';
const RED = 'rgb(252, 165, 165)';
const GREEN = 'rgb(134, 239, 172)';
const PURPLE = 'rgb(180, 156, 224)';
const OFF = 'rgba(255, 255, 255, 0.16)';

describe('settings page', { concurrency: true }, () => {
  before(async () => {
    [browser, site] = await Promise.all([launchBrowser(), startStaticServer()]);
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });

  for (const mode of ['hang', 'fail', 'missing']) {
    it(`shows its defaults while no state has come (get_state: ${mode})`, async (t) => {
      const { page, errors } = await openSettings(t, { mode });
      await page.waitForTimeout(100);
      assert.deepEqual(await view(page), {
        dot: AMBER,
        status: 'Verbindet …',
        awake: 'false',
        awakeColor: OFF,
        launch: 'false',
        quality: '',
        error: null,
        errorHeight: 0,
        name: '',
        qr: '',
      });
      assert.equal(await page.getAttribute('#name', 'placeholder'), 'z. B. Schnitt-PC 1');
      assert.equal(await page.textContent('#copy .label'), 'Link kopieren');
      if (mode !== 'missing') {
        const asked = await page.evaluate(() => window.__calls);
        assert.deepEqual(asked, [{ command: 'get_state', args: {} }]);
      }

      // Without a state only the quality buttons, the reset button and the logo act.
      await page.click('#copy');
      await page.click('#awake');
      await page.click('#launch');
      await page.fill('#name', 'Neu');
      await page.press('#name', 'Enter');
      await page.waitForTimeout(800);
      await page.click('#qual [data-q="low"]');
      await page.click('#reset');
      await page.click('#logo');
      if (mode !== 'missing') {
        assert.deepEqual(await calls(page), [
          { command: 'set_quality', args: { q: 'low' } },
          { command: 'reset_pairing', args: {} },
          { command: 'open_site', args: {} },
        ]);
      }
      assert.equal(await page.textContent('#copy .label'), 'Link kopieren');
      assert.equal(await page.getAttribute('#awake', 'aria-checked'), 'false');
      assert.deepEqual(errors, []);
    });
  }

  it('renders each state it is given', async (t) => {
    const { page } = await openSettings(t);
    const rows = [
      [{ status: 'starting', clients: 2, names: ['A', 'B'] }, { dot: AMBER, status: 'Verbindet …' }],
      [{ status: 'offline', clients: 1, names: ['A'] }, { dot: RED, status: 'Offline – versucht es weiter' }],
      [{ status: 'online' }, { dot: GREEN, status: 'Bereit · wartet auf iPhone' }],
      [{ status: 'gleich' }, { dot: AMBER, status: 'Bereit · wartet auf iPhone' }],
      [{ clients: 1, names: ['Annas iPhone'] }, { status: 'Gesteuert von Annas iPhone' }],
      [{ clients: 1, names: [''] }, { status: 'Gesteuert von iPhone' }],
      [{ clients: 1, names: [] }, { status: 'Gesteuert von iPhone' }],
      [{ clients: 3, names: ['Anna', 'Ben', 'Cleo'] }, { status: 'Gesteuert von Anna +2' }],
      [{ awake: true, autostart: false }, { awake: 'true', awakeColor: PURPLE, launch: 'false' }],
      [{ awake: false, autostart: true }, { awake: 'false', awakeColor: OFF, launch: 'true' }],
      [{ quality: 'low' }, { quality: 'low' }],
      [{ quality: 'high' }, { quality: 'high' }],
      [{ quality: 'MID' }, { quality: '' }],
      [{ error: 'Autostart: Zugriff verweigert (os error 5)' }, { error: 'Autostart: Zugriff verweigert (os error 5)' }],
      [{ error: '' }, { error: null, errorHeight: 0 }],
    ];
    for (const [change, expected] of rows) {
      await update(page, { ...base, ...change });
      const seen = await view(page);
      for (const [k, v] of Object.entries(expected)) {
        assert.deepEqual(seen[k], v, `${JSON.stringify(change)}: ${k}`);
      }
    }
    await update(page, { ...base, error: 'Fehler' });
    assert.equal((await view(page)).dot, GREEN);
    assert.ok((await view(page)).errorHeight > 0);
  });

  it('replaces the QR image only when the pairing link changes', async (t) => {
    const { page } = await openSettings(t);
    await page.evaluate(() => { document.querySelector('#qr svg').dataset.seen = 'yes'; });
    await update(page, { ...base, qr: '<svg id="qr-b"></svg>', clients: 1 });
    assert.equal(await page.evaluate(() => document.querySelector('#qr svg').dataset.seen), 'yes');
    await update(page, { ...base, pairUrl: base.pairUrl + 'x', qr: '<svg id="qr-c"></svg>' });
    assert.equal(await page.evaluate(() => document.querySelector('#qr svg').id), 'qr-c');
    await update(page, { ...base, pairUrl: base.pairUrl + 'y', qr: '' });
    assert.equal(await page.evaluate(() => document.getElementById('qr').children.length), 0);
  });

  it('shows markup in names, errors and the PC name as plain text', async (t) => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const { page } = await openSettings(t, {
      state: { ...base, clients: 1, names: [evil], error: `<b>${evil}</b>`, name: evil },
    });
    await page.waitForTimeout(100);
    const seen = await view(page);
    assert.equal(seen.status, `Gesteuert von ${evil}`);
    assert.equal(seen.error, `<b>${evil}</b>`);
    assert.equal(seen.name, evil);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#st *, #err *').length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  it('keeps a focused name field as typed and fills it with the first state after', async (t) => {
    const { page } = await openSettings(t);
    await page.focus('#name');
    await update(page, { ...base, name: 'Anderer Name' });
    assert.equal((await view(page)).name, 'Büro-PC');
    await page.fill('#name', '   ');
    await page.evaluate(() => document.getElementById('name').blur());
    assert.equal((await view(page)).name, '   ');
    await update(page, { ...base, name: 'Anderer Name' });
    assert.equal((await view(page)).name, 'Anderer Name');
  });

  it('saves the name 700 ms after the last input, on focus loss, and once on Enter', async (t) => {
    const { page } = await openSettings(t, { clock: true });
    const names = async () => (await calls(page)).filter((c) => c.command === 'set_name').map((c) => c.args.name);

    // Each input restarts the wait.
    await page.focus('#name');
    await page.fill('#name', 'Schnitt');
    await page.clock.runFor(500);
    await page.type('#name', '-PC');
    await page.clock.runFor(699);
    assert.deepEqual(await names(), []);
    await page.clock.runFor(1);
    assert.deepEqual(await names(), ['Schnitt-PC']);

    // Typing and Enter within the wait: one save, and the timer is gone.
    await page.fill('#name', '  Studio 2 ');
    await page.press('#name', 'Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), '');
    await page.clock.runFor(2000);
    assert.deepEqual(await names(), ['Schnitt-PC', 'Studio 2']);

    // Blank, or equal to the stored name once trimmed: nothing, and the field keeps its text.
    for (const text of ['', '   ', ' Büro-PC  ']) {
      await page.focus('#name');
      await page.fill('#name', text);
      await page.clock.runFor(800);
      await page.evaluate(() => document.getElementById('name').blur());
      assert.equal((await view(page)).name, text);
    }
    assert.deepEqual(await names(), ['Schnitt-PC', 'Studio 2']);

    // A stored name with blanks around it differs from its trimmed form.
    await update(page, { ...base, name: ' Büro-PC ' });
    await page.focus('#name');
    await page.evaluate(() => document.getElementById('name').blur());
    assert.deepEqual((await names()).at(-1), 'Büro-PC');
  });

  it('sends each option once per click and changes nothing by itself', async (t) => {
    const { page } = await openSettings(t, { state: { ...base, awake: true, autostart: false, quality: 'mid' } });
    await page.click('#awake');
    await page.click('#launch');
    await page.click('#qual [data-q="mid"]');
    await page.click('#qual [data-q="high"]');
    await page.click('#reset');
    await page.click('#logo');
    assert.deepEqual(await calls(page), [
      { command: 'set_awake', args: { on: false } },
      { command: 'set_launch', args: { on: true } },
      { command: 'set_quality', args: { q: 'mid' } },
      { command: 'set_quality', args: { q: 'high' } },
      { command: 'reset_pairing', args: {} },
      { command: 'open_site', args: {} },
    ]);
    const seen = await view(page);
    assert.deepEqual([seen.awake, seen.launch, seen.quality], ['true', 'false', 'mid']);
  });

  // Breaks the clipboard interface, then records what the document's copy command copies.
  const viaCopyCommand = (breakClipboard) => `${breakClipboard}
    const exec = document.execCommand.bind(document);
    document.execCommand = (name) => {
      const area = document.activeElement;
      window.__copied = { name, text: area && area.value, tag: area && area.tagName };
      return exec(name);
    };`;
  const clipboards = [
    { how: 'the clipboard interface', init: undefined },
    {
      how: 'the copy command when the clipboard interface fails',
      init: viaCopyCommand(`navigator.clipboard.writeText = () => Promise.reject(new Error('verweigert'));`),
    },
    {
      how: 'the copy command when there is no clipboard interface',
      init: viaCopyCommand(`Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });`),
    },
  ];
  for (const { how, init } of clipboards) {
    it(`copies the pairing link through ${how}`, async (t) => {
      const { page, context } = await openSettings(t, { init });
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.url });
      await page.click('#copy');
      assert.equal(await page.textContent('#copy .label'), 'Kopiert ✓');
      if (init) {
        await page.waitForFunction(() => window.__copied);
        const copied = await page.evaluate(() => window.__copied);
        assert.deepEqual(copied, { name: 'copy', text: base.pairUrl, tag: 'TEXTAREA' });
        assert.equal(await page.evaluate(() => document.querySelectorAll('textarea').length), 0);
      } else {
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), base.pairUrl);
      }
    });
  }

  it('keeps "Kopiert ✓" until 1600 ms after the last click', async (t) => {
    const { page } = await openSettings(t, { clock: true });
    const label = () => page.textContent('#copy .label');
    await page.click('#copy');
    await page.clock.runFor(1000);
    await page.click('#copy');
    await page.clock.runFor(1599);
    assert.equal(await label(), 'Kopiert ✓');
    await page.clock.runFor(1);
    assert.equal(await label(), 'Link kopieren');
  });

  it('turns the logo once per 1100 ms, always the same way', async (t) => {
    const { page } = await openSettings(t, { clock: true });
    const angle = () => page.evaluate(() => document.getElementById('coin').style.transform);
    const enter = async () => {
      await page.mouse.move(5, 300);
      await page.hover('#logo');
    };
    assert.equal(await angle(), '');
    await enter();
    assert.equal(await angle(), 'rotateY(360deg)');
    await page.clock.runFor(1000);
    await enter();
    assert.equal(await angle(), 'rotateY(360deg)');
    await page.clock.runFor(100);
    await enter();
    assert.equal(await angle(), 'rotateY(720deg)');
    const logo = await page.evaluate(() => ({
      title: document.getElementById('logo').title,
      alt: document.querySelector('.face.front').alt,
      footer: document.querySelector('footer').textContent,
      transition: getComputedStyle(document.getElementById('coin')).transition,
      perspective: getComputedStyle(document.getElementById('logo')).perspective,
    }));
    assert.equal(logo.title, `${defaultMakerHost} öffnen`);
    assert.equal(logo.alt, 'Vorlix Studio');
    assert.match(logo.footer, new RegExp(`Vorlix Studio.*${defaultMakerHost.replace('.', '\\.')}`));
    assert.equal(logo.transition, 'transform 1.1s cubic-bezier(0.45, 0, 0.2, 1)');
    assert.equal(logo.perspective, '300px');
  });

  it('suppresses the context menu outside the name field and the browser keys', async (t) => {
    const { page } = await openSettings(t);
    const prevented = await page.evaluate(() => {
      const menu = (el) => !el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      const key = (init) => !document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
      const out = { menu: { body: menu(document.body), qr: menu(document.getElementById('qr')), name: menu(document.getElementById('name')) } };
      for (const k of ['+', '-', '=', '0', 'r', 'R', 'p', 'a', 'c', 'v']) {
        out[`ctrl ${k}`] = key({ key: k, ctrlKey: true });
        out[`meta ${k}`] = key({ key: k, metaKey: true });
      }
      out.r = key({ key: 'r' });
      out.F5 = key({ key: 'F5' });
      out['shift F5'] = key({ key: 'F5', shiftKey: true });
      return out;
    });
    assert.deepEqual(prevented.menu, { body: true, qr: true, name: false });
    for (const k of ['+', '-', '=', '0', 'r', 'R', 'p']) {
      assert.equal(prevented[`ctrl ${k}`], true, k);
      assert.equal(prevented[`meta ${k}`], true, k);
    }
    for (const k of ['a', 'c', 'v']) assert.equal(prevented[`ctrl ${k}`], false, k);
    assert.equal(prevented.r, false);
    assert.equal(prevented.F5, true);
    assert.equal(prevented['shift F5'], true);
  });

  it('draws the seven stars by their formula at the device pixel ratio', async (t) => {
    // Frames are run by hand with chosen time stamps, on the page's own thread: without a
    // canvas to hand to a worker the page draws them itself, with the same drawing.
    const init = () => {
      delete HTMLCanvasElement.prototype.transferControlToOffscreen;
      window.requestAnimationFrame = (cb) => {
        window.__frame = cb;
        return 1;
      };
    };
    const { page } = await openSettings(t, { scale: 2, init });
    const seed0 = 0.4;
    const brightest = ((Math.PI / 2 - 4 * seed0 + 2 * Math.PI) / 2.2) * 1000; // a = 1 for star 0
    const darkest = ((3 * Math.PI / 2 - 4 * seed0) / 2.2) * 1000; // a = 0 for star 0
    const probe = (t) =>
      page.evaluate((time) => {
        window.__frame(time);
        const c = document.getElementById('stars');
        const at = (i) => {
          const seed = 1.73 * i + 0.4;
          const x = Math.floor(((Math.sin(3.1 * seed) + 1) / 2) * c.width);
          const y = Math.floor(((Math.cos(2.3 * seed) + 1) / 2) * c.height);
          const px = (dx, dy) => Array.from(c.getContext('2d').getImageData(
            Math.min(c.width - 1, Math.max(0, x + dx)), Math.min(c.height - 1, Math.max(0, y + dy)), 1, 1).data);
          return [px(0, 0), px(-1, -1), px(0, -1), px(-1, 0)].sort((a, b) => b[3] - a[3])[0];
        };
        return { size: [c.width, c.height, c.clientWidth, c.clientHeight], star0: at(0), star1: at(1) };
      }, t);
    const bright = await probe(brightest);
    const [w, h, cw, ch] = bright.size;
    assert.deepEqual([w, h], [Math.round(cw * 2), Math.round(ch * 2)]);
    const button = await page.evaluate(() => document.getElementById('copy').getBoundingClientRect());
    assert.deepEqual([cw, ch], [Math.round(button.width) + 16, Math.round(button.height) + 16]);
    assert.deepEqual(bright.star0, [255, 255, 255, 255]);
    const a1 = (Math.sin((2.2 * brightest) / 1000 + 4 * (1.73 + 0.4)) + 1) / 2;
    assert.deepEqual(bright.star1.slice(0, 3), [0xdd, 0xd6, 0xfe]);
    assert.ok(Math.abs(bright.star1[3] - a1 * 255) <= 2, `star 1 alpha ${bright.star1[3]} for a ${a1}`);
    assert.equal((await probe(darkest)).star0[3], 0);
  });

  it('twinkles the stars from a worker on the shown canvas, which follows the button', async (t) => {
    // The sizes the page hands to the worker.
    const init = () => {
      window.__sizes = [];
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        window.__sizes.push(message.size);
        return post.call(this, message, ...rest);
      };
    };
    const { page, errors } = await openSettings(t, { init });
    const handedOver = await page.evaluate(() => {
      try {
        document.getElementById('stars').getContext('2d');
        return false;
      } catch (e) {
        return e.name === 'InvalidStateError';
      }
    });
    assert.equal(handedOver, true, 'the page keeps drawing on the canvas itself');
    // A longer label widens the button and its canvas; star 0 moves with the right edge.
    await page.evaluate(() => {
      document.querySelector('#copy .label').textContent = 'Link kopieren und aufs iPhone schicken';
    });
    const shown = () => page.evaluate(() => {
      const c = document.getElementById('stars');
      return { W: c.clientWidth, H: c.clientHeight, ratio: 1 };
    });
    await page.waitForFunction(() => window.__sizes.length >= 2, null, { timeout: 10000 });
    const sizes = await page.evaluate(() => window.__sizes);
    assert.deepEqual(sizes.at(-1), await shown());
    assert.ok(sizes.at(-1).W > sizes[0].W + 40, `sizes ${JSON.stringify(sizes)}`);
    const spot = await page.evaluate(() => {
      const c = document.getElementById('stars');
      const r = c.getBoundingClientRect();
      const seed = 0.4;
      return {
        x: Math.floor(r.x + ((Math.sin(3.1 * seed) + 1) / 2) * c.clientWidth) - 1,
        y: Math.floor(r.y + ((Math.cos(2.3 * seed) + 1) / 2) * c.clientHeight) - 1,
      };
    });
    // Over one period of its brightness (2π / 2.2 s) the star comes and goes.
    const levels = [];
    for (const end = Date.now() + 3200; Date.now() < end; ) {
      const png = await page.screenshot({ clip: { ...spot, width: 3, height: 3 } });
      levels.push(await page.evaluate(brightest, png.toString('base64')));
      await sleep(60);
    }
    assert.ok(Math.max(...levels) - Math.min(...levels) >= 80, `star 0 levels ${levels.join(' ')}`);
    assert.deepEqual(errors, []);
  });

  // The Windows settings window is made shorter where 760 and its frame do not fit the work area.
  for (const [screen, height] of [['1920 × 1080 at 150 %', 649], ['1366 × 768 at 100 %', 697]]) {
    it(`keeps its top bar and footer in view and scrolls its middle to the end when shorter (${screen})`, async (t) => {
      const { page } = await openSettings(t, { state: { ...base, error: 'Verbindung konnte nicht starten: x' }, height });
      const layout = () => page.evaluate(() => {
        const edges = (s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return [Math.round(r.top), Math.round(r.bottom)];
        };
        const main = document.querySelector('main');
        return { header: edges('header'), footer: edges('footer'), main: edges('main'),
          scrolls: main.scrollHeight > main.clientHeight, page: document.documentElement.scrollHeight };
      });
      const before = await layout();
      assert.deepEqual([before.header[0], before.footer[1], before.page], [0, height, height], JSON.stringify(before));
      assert.ok(before.scrolls && before.main[0] >= before.header[1] && before.main[1] <= before.footer[0],
        JSON.stringify(before));
      // The last option comes into view above the footer.
      await page.evaluate(() => { const m = document.querySelector('main'); m.scrollTop = m.scrollHeight; });
      const last = await page.evaluate(() => {
        const options = document.querySelectorAll('main .opt');
        return Math.round(options[options.length - 1].getBoundingClientRect().bottom);
      });
      assert.ok(last <= before.footer[0], `the last option ends at ${last}, the footer starts at ${before.footer[0]}`);
      assert.deepEqual((await layout()).footer, before.footer);
    });
  }

  it('looks right at 460 × 760 with a real state, and its QR code scans', async (t) => {
    const { page, context } = await openSettings(t, { state: realState });
    const requests = [];
    context.on('request', (r) => requests.push(new URL(r.url()).pathname));
    await page.reload();
    await page.waitForFunction(() => S !== null && document.fonts.status === 'loaded');
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(requests.sort(), ['/benzin-400.woff', '/benzin-800.woff', '/index.html', '/logo.png', '/mark.png']);
    const faces = await page.evaluate(() =>
      [...document.fonts].map((f) => [f.family.replaceAll('"', ''), f.weight, f.status].join(' ')).sort(),
    );
    assert.deepEqual(faces, ['Benzin 400 loaded', 'Benzin 800 loaded']);

    const box = (sel) => page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 100) / 100);
    }, sel);
    assert.equal((await box('header'))[3], 52);
    assert.equal((await box('#logo'))[0], 30);
    assert.deepEqual((await box('#qr')).slice(2), [214, 214]);
    assert.deepEqual((await box('#qr svg')).slice(2), [190, 190]);
    assert.equal((await box('.face.front'))[3], 15);
    assert.equal(await page.evaluate(() => document.documentElement.scrollHeight), 760);

    const dir = process.env.VORLIX_SCREENSHOT_DIR || path.join(os.tmpdir(), 'vorlix-web');
    mkdirSync(dir, { recursive: true });
    const shot = path.join(dir, 'settings-460x760.png');
    await page.screenshot({ path: shot });
    const scanned = execFileSync('zbarimg', ['--quiet', '--raw', shot], { encoding: 'utf8' }).trim();
    assert.equal(scanned, realState.pairUrl);
  });
});
