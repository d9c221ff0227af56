// The page under the policy the shell sends: its own script and style sheet are admitted; an
// inline script, an inline style, an image from another origin and any connection of the page's
// own are blocked; an image given as a data: URL loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { ui_dir } from './support/paths.mjs';
import { texts, use_page_fixture } from './support/harness.mjs';

// A 1 x 1 opaque PNG.
const dot_png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

// Another origin on loopback (a different port), standing in for the agent or any remote host.
const other = { requests: [], origin: '', server: undefined };

async function start_other_origin() {
  other.server = http.createServer((req, res) => {
    other.requests.push(req.url);
    res.writeHead(200, { 'Content-Type': req.url.endsWith('.png') ? 'image/png' : 'text/plain',
      'Access-Control-Allow-Origin': '*' });
    res.end(req.url.endsWith('.png') ? dot_png : 'reached');
  });
  await new Promise((resolve) => other.server.listen(0, '127.0.0.1', resolve));
  other.origin = `http://127.0.0.1:${other.server.address().port}`;
}

// The page document with things added that the policy must stop (and one it must admit).
function probe_document() {
  const index = fs.readFileSync(path.join(ui_dir, 'index.html'), 'utf8');
  const added = [
    '<script>window.inline_script_ran = true;</script>',
    '<style>#phase { color: rgb(1, 2, 3); }</style>',
    '<p id="styled" style="color: rgb(4, 5, 6)">styled</p>',
    `<img id="remote" alt="" src="${other.origin}/dot.png">`,
    `<img id="inline-data" alt="" src="data:image/png;base64,${dot_png.toString('base64')}">`,
  ].join('\n');
  assert.ok(index.includes('</main>'));
  return index.replace('</main>', `${added}\n</main>`);
}

const fixture = use_page_fixture({
  extra: async () => {
    await start_other_origin();
    return { '/probe.html': { type: 'text/html; charset=utf-8', body: probe_document() } };
  },
});
test.after(() => new Promise((resolve) => other.server?.close(resolve)));

// Records what the policy reports, from before the document is parsed.
function record_violations() {
  window.policy_violations = [];
  window.addEventListener('securitypolicyviolation', (e) => {
    window.policy_violations.push(e.effectiveDirective);
  });
}

test('the page is served with the policy the packer prints', async (t) => {
  const { response } = await fixture.open(t);
  assert.equal(response.headers()['content-security-policy'], fixture.policy);
});

test('the page\'s own script and style sheet run under the policy', async (t) => {
  const driver = await fixture.open(t, { init_scripts: [record_violations] });
  await driver.resolve(0, { nodeId: 'n', phase: 'paused', enabled: false, enrolled: true });
  assert.equal((await driver.state()).phase, texts.off);
  const background = await driver.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, 'rgb(244, 245, 247)');
  assert.deepEqual(await driver.page.evaluate(() => window.policy_violations), []);
});

test('inline script and style, remote images and connections are blocked; data: images load', async (t) => {
  const driver = await fixture.open(t, { doc: '/probe.html', init_scripts: [record_violations] });
  const { page } = driver;
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  const seen = await page.evaluate(async () => {
    const image = (id) => document.getElementById(id).naturalWidth;
    let connection;
    try {
      await fetch(`${document.getElementById('remote').src.replace('/dot.png', '/ping')}`);
      connection = 'reached';
    } catch (e) {
      connection = e.name;
    }
    return {
      inline_script_ran: window.inline_script_ran === true,
      phase_colour: getComputedStyle(document.getElementById('phase')).color,
      styled_colour: getComputedStyle(document.getElementById('styled')).color,
      remote_width: image('remote'),
      data_width: image('inline-data'),
      connection,
    };
  });
  // Reports are queued as tasks of their own: wait for the last one, then take them all.
  await page.waitForFunction(() => window.policy_violations.includes('connect-src'))
    .catch(() => {});
  seen.violations = await page.evaluate(() => [...new Set(window.policy_violations)].sort());
  assert.deepEqual(seen, {
    inline_script_ran: false,
    phase_colour: 'rgb(23, 35, 52)',
    styled_colour: 'rgb(23, 35, 52)',
    remote_width: 0,
    data_width: 1,
    connection: 'TypeError',
    violations: ['connect-src', 'img-src', 'script-src-elem', 'style-src-attr', 'style-src-elem'],
  });
  assert.deepEqual(other.requests, [], 'nothing from the page may reach another origin');
  // The page's own script still ran beside the blocked one.
  assert.deepEqual((await driver.calls()).map((c) => c.name), ['get_status']);
});
