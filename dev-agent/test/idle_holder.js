// Another user's reconnect-at-once flood, run as `node -e "<this file's text>" PORT COUNT` (the
// text is passed, not the path, so that an account that cannot read this checkout can run it).
// Opens COUNT connections that never send a byte and reopens each one as soon as it is closed.
// It says "holding" once each of the first COUNT has connected or been closed (a connection the
// agent resets at once may be reset before its opener hears that it connected). A line on
// standard input asks how many have been closed so far; end of input ends it.
'use strict';
const net = require('node:net');

const [port, count] = process.argv.slice(1).map(Number);
let connected = 0;
let closed = 0;
let said = false;
const say_holding = () => {
  if (said || connected + closed < count) return;
  said = true;
  process.stdout.write('holding\n');
};
function hold() {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.on('connect', () => {
    connected += 1;
    say_holding();
  });
  socket.on('error', () => {});
  socket.resume(); // read, so that a close or a reset is noticed
  socket.on('close', () => {
    closed += 1;
    say_holding();
    hold();
  });
}
for (let i = 0; i < count; i += 1) hold();
process.stdin.on('data', () => process.stdout.write(`${closed}\n`));
process.stdin.on('end', () => process.exit(0));
