// How long the program's web engine takes to turn one canvas picture into a frame of the
// canvas's capture stream (the host page's video), for a few canvas set-ups and sizes. The
// host page's own canvas is left alone: each set-up gets a canvas of its own in that page.
// Run through scripts/bench-capture.sh. VORLIX_VARIANTS: a JSON list of
// [context options, CSS display, drawing ("bitmap", "fill" or "put")].
import {
  Children, makeTempDir, makeCertificate, startSignalling, makeUser, startProgram, devtoolsPort, tearDown,
} from '../../tests/e2e/lib/desk.mjs';
import { attachPage } from '../../tests/e2e/lib/cdp.mjs';
import { sleep } from '../../tests/e2e/lib/wait.mjs';

const DEFAULT_VARIANTS = [
  [{}, 'none', 'bitmap'],
  [{}, 'none', 'fill'],
  [{}, '', 'bitmap'],
  [{ alpha: false }, 'none', 'bitmap'],
  [{ willReadFrequently: true }, 'none', 'bitmap'],
  [{ desynchronized: true }, 'none', 'bitmap'],
];
const SIZES = [[1100, 619], [1600, 900], [1920, 1080], [320, 180]];
const PICTURES = 20;

// Runs in the host page: draws PICTURES pictures 150 ms apart and times each until the
// stream's reader gets a frame.
const measure = (options, w, h, display, drawing, pictures) => new Promise((done) => {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  canvas.style.display = display;
  document.body.appendChild(canvas);
  const ctx = canvas.getContext('2d', options);
  const stream = canvas.captureStream(30);
  const reader = new MediaStreamTrackProcessor({ track: stream.getVideoTracks()[0] }).readable.getReader();
  const source = new OffscreenCanvas(w, h);
  const sourceCtx = source.getContext('2d');
  const delays = [];
  let drawnAt = 0;
  const pump = () => reader.read().then(({ value, done: ended }) => {
    if (ended) return;
    if (drawnAt) delays.push(performance.now() - drawnAt);
    drawnAt = 0;
    value.close();
    pump();
  });
  pump();
  let n = 0;
  const step = async () => {
    sourceCtx.fillStyle = `rgb(${(n * 37) % 255},${(n * 91) % 255},${(n * 13) % 255})`;
    sourceCtx.fillRect(0, 0, w, h);
    const bitmap = drawing === 'bitmap' ? await createImageBitmap(source) : null;
    const pixels = drawing === 'put' ? sourceCtx.getImageData(0, 0, w, h) : null;
    drawnAt = performance.now();
    if (bitmap) {
      ctx.drawImage(bitmap, 0, 0);
      bitmap.close();
    } else if (pixels) {
      ctx.putImageData(pixels, 0, 0);
    } else {
      ctx.fillStyle = sourceCtx.fillStyle;
      ctx.fillRect(0, 0, w, h);
    }
    if (++n < pictures) {
      setTimeout(step, 150);
      return;
    }
    setTimeout(() => {
      stream.getTracks().forEach((t) => t.stop());
      canvas.remove();
      delays.sort((a, b) => a - b);
      done(delays);
    }, 300);
  };
  step();
});

async function main() {
  const children = new Children();
  const dir = await makeTempDir();
  let hostPage;
  try {
    const user = await makeUser(dir);
    await startSignalling(children, await makeCertificate(dir));
    startProgram(children, process.env.VORLIX_PROGRAM, user, dir, { args: ['--autostart'] });
    hostPage = await attachPage(devtoolsPort, '/host.html', { timeout: 60000 });
    await sleep(3000);  // let the page settle after its start
    const variants = process.env.VORLIX_VARIANTS ? JSON.parse(process.env.VORLIX_VARIANTS) : DEFAULT_VARIANTS;
    for (const [options, display, drawing] of variants) {
      for (const [w, h] of SIZES) {
        const delays = await hostPage.evaluate(
          `(${measure})(${JSON.stringify(options)}, ${w}, ${h}, ${JSON.stringify(display)}, ${JSON.stringify(drawing)}, ${PICTURES})`,
        );
        const median = delays[Math.floor(delays.length / 2)];
        const ns = (median * 1e6) / (w * h);
        console.log(`${JSON.stringify(options)} display "${display}" ${drawing} ${w}x${h}: picture to stream frame ` +
          `median ${median.toFixed(1)} ms (${ns.toFixed(1)} ns a pixel), min ${delays[0].toFixed(1)}, ` +
          `max ${delays[delays.length - 1].toFixed(1)}, ${delays.length} of ${PICTURES} frames`);
      }
    }
  } finally {
    hostPage?.close();
    await tearDown({ children, dir });
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
