// Serves dist/ the way the program's own scheme does for the pages' needs: the pages with the
// maker's host filled in, and the peer library from node_modules. Loopback only.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../..');
export const distDir = path.join(repoRoot, 'dist');
export const peerLibraryPath = path.join(repoRoot, 'node_modules/peerjs/dist/peerjs.min.js');
export const defaultMakerHost = 'vorlixstudio.de';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.woff': 'application/font-woff',
  '.png': 'image/png',
};

async function load(name, makerHost) {
  if (name === 'peerjs.min.js') return readFile(peerLibraryPath);
  if (!/^[A-Za-z0-9._-]+$/.test(name)) return null;
  const bytes = await readFile(path.join(distDir, name)).catch(() => null);
  if (bytes && name.endsWith('.html')) {
    return Buffer.from(bytes.toString('utf8').replaceAll('@MAKER_HOST@', makerHost));
  }
  return bytes;
}

// Resolves to { url, close } once listening on 127.0.0.1 at a free port.
export function startStaticServer({ makerHost = defaultMakerHost } = {}) {
  const server = http.createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)) || 'index.html';
    const body = await load(name, makerHost);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => {
          server.closeAllConnections();
          return new Promise((done) => server.close(done));
        },
      });
    });
  });
}
