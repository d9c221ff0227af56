// A small loopback server that answers like the shell's asset server: the three page files under
// their keys, each with its type, nosniff and the served policy; anything else is not found.
// Tests may add documents of their own (served under the same policy) and read the request log.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { ui_dir } from './paths.mjs';

const page_files = new Map([
  ['/index.html', 'text/html; charset=utf-8'],
  ['/style.css', 'text/css; charset=utf-8'],
  ['/app.js', 'text/javascript; charset=utf-8'],
]);

// Starts listening on 127.0.0.1 at a free port. `extra` maps a path to { type, body }.
export async function start_page_server({ policy, extra = {} }) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url_path = new URL(req.url, 'http://127.0.0.1').pathname;
    requests.push(url_path);
    const headers = { 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' };
    if (policy !== undefined) headers['Content-Security-Policy'] = policy;
    let type;
    let body;
    if (Object.hasOwn(extra, url_path)) {
      ({ type, body } = extra[url_path]);
    } else if (page_files.has(url_path)) {
      type = page_files.get(url_path);
      body = fs.readFileSync(path.join(ui_dir, url_path.slice(1)));
    } else {
      res.writeHead(404, { ...headers, 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { ...headers, 'Content-Type': type });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
