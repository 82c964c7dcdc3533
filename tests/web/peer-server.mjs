// A local PeerJS signalling server on 127.0.0.1: `node peer-server.mjs [port]` prints its port.
// It runs as its own process so a test can drop it like a lost connection, and its timers never
// keep a test process alive.
import { PeerServer } from 'peer';

const port = Number(process.argv[2] || 0);
PeerServer({ host: '127.0.0.1', port, path: '/' }, (server) => {
  process.stdout.write(`${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
