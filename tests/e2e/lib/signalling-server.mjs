// The PeerJS signalling server where the library expects its public one: TLS on port 443 of
// the loopback address. Run as its own process (its timers would keep a test alive):
//   node signalling-server.mjs KEY_FILE CERT_FILE
// Prints "listening" once it accepts connections.
import { readFileSync } from 'node:fs';
import { PeerServer } from 'peer';

const [keyFile, certFile] = process.argv.slice(2);
PeerServer(
  {
    host: '127.0.0.1',
    port: 443,
    path: '/',
    ssl: { key: readFileSync(keyFile, 'utf8'), cert: readFileSync(certFile, 'utf8') },
  },
  () => console.log('listening'),
);
