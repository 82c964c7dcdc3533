// A minimal DevTools-protocol client for the program's own web views. The engine of the
// desktop shell is too old for Playwright's connectOverCDP (it has no browser-context
// management), so pages are driven through their page targets directly. Needs Node's
// WebSocket (node --experimental-websocket on Node 20).
import { waitFor } from './wait.mjs';

export async function listTargets(port) {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`);
  return response.json();
}

// Waits until the DevTools endpoint answers and lists a page whose URL ends with `suffix`.
export async function attachPage(port, suffix, { timeout = 30000 } = {}) {
  const target = await waitFor(
    async () => {
      const targets = await listTargets(port).catch(() => []);
      return targets.find((t) => t.type === 'page' && t.url.endsWith(suffix));
    },
    { timeout, what: `a DevTools page target ending in ${suffix}` },
  );
  const page = new CdpPage(target.webSocketDebuggerUrl);
  await page.opened;
  return page;
}

export class CdpPage {
  constructor(url) {
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = new Map();  // event name → its one handler
    this.socket = new WebSocket(url);
    this.opened = new Promise((resolve, reject) => {
      this.socket.onopen = () => resolve();
      this.socket.onerror = () => reject(new Error(`DevTools socket ${url} failed`));
    });
    this.socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.method) this.listeners.get(message.method)?.(message.params);
      const entry = message.id && this.waiting.get(message.id);
      if (!entry) return;
      this.waiting.delete(message.id);
      if (message.error) entry.reject(new Error(`${entry.method}: ${message.error.message}`));
      else entry.resolve(message.result);
    };
    this.socket.onclose = () => {
      for (const entry of this.waiting.values()) entry.reject(new Error('DevTools socket closed'));
      this.waiting.clear();
    };
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, method });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  on(method, handler) {
    this.listeners.set(method, handler);
  }

  // Evaluates an expression in the page's main world and returns its value (promises awaited).
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {
      expression,
      returnByValue: true,
      awaitPromise: true,
    });
    if (result.exceptionDetails) {
      const d = result.exceptionDetails;
      throw new Error(`page threw: ${d.exception?.description || d.text}`);
    }
    return result.result.value;
  }

  // A real pointer click at the middle of the element, as the user's mouse would give it;
  // the element is scrolled into view first, as the user would scroll to it.
  async click(selector) {
    const box = await this.evaluate(
      `(() => { const e = document.querySelector(${JSON.stringify(selector)});
                e.scrollIntoView({ block: 'center' });
                const r = e.getBoundingClientRect();
                return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`,
    );
    const common = { x: box.x, y: box.y, button: 'left', clickCount: 1 };
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box.x, y: box.y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...common });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...common });
  }

  async focus(selector) {
    await this.evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`);
  }

  async insertText(text) {
    await this.send('Input.insertText', { text });
  }

  async pressKey(key, code = key, keyCode = 0) {
    const common = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await this.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...common });
    if (key === 'Enter') await this.send('Input.dispatchKeyEvent', { type: 'char', text: '\r' });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
  }

  close() {
    try {
      this.socket.close();
    } catch {}
  }
}
