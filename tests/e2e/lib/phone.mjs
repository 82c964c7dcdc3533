// The phone: the web tests' phone client in Debian's headless Chromium, pointed at the
// signalling host the way the real app reaches it (the library's default host, port 443,
// TLS), with that host mapped to loopback and the throwaway certificate accepted.
import { chromium } from 'playwright-core';
import { openPhone } from '../../web/phone-client.mjs';
import { signallingHost } from './desk.mjs';

export function launchPhoneBrowser() {
  return chromium.launch({
    executablePath: process.env.VORLIX_CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      `--host-resolver-rules=MAP ${signallingHost} 127.0.0.1`,
      '--ignore-certificate-errors',
      '--allow-loopback-in-peer-connection',
      '--disable-features=WebRtcHideLocalIpsWithMdns',
      '--use-fake-ui-for-media-stream',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

export async function newPhone(browser) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const phone = await openPhone(context, {
    server: { host: signallingHost, port: 443, path: '/', secure: true },
  });
  phone.context = context;
  return phone;
}

// Colour of the decoded video at a point given as fractions of the picture.
export async function videoColour(phone, fx, fy) {
  const [w, h] = await phone.videoSize();
  if (!w || !h) return null;
  const [r, g, b] = await phone.pixel(Math.min(w - 1, Math.floor(fx * w)), Math.min(h - 1, Math.floor(fy * h)));
  return [r, g, b];
}

// Video compression shifts colours a little; the blocks are saturated, so a wide margin
// still tells them apart.
export function near(actual, expected, margin = 60) {
  return !!actual && actual.every((v, i) => Math.abs(v - expected[i]) <= margin);
}
