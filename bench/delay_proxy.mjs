// A TCP proxy on loopback that holds every chunk DELAY_MS milliseconds in each direction, so a
// round trip through it costs 2 x DELAY_MS more: a slow network link without touching the
// machine's network settings. Prints "listening PORT" once it accepts connections.
// Usage: node delay_proxy.mjs TARGET_PORT DELAY_MS
import net from 'node:net';

const [targetPort, delayMs] = process.argv.slice(2).map(Number);

function relay(from, to) {
  from.on('data', (chunk) => setTimeout(() => to.write(chunk), delayMs));
  from.on('end', () => setTimeout(() => to.end(), delayMs));
  from.on('error', () => to.destroy());
}

const server = net.createServer((client) => {
  client.setNoDelay(true);
  const upstream = net.connect({ host: '127.0.0.1', port: targetPort }, () => upstream.setNoDelay(true));
  relay(client, upstream);
  relay(upstream, client);
});
server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
