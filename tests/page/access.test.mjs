// The accessibility audit: axe-core, run inside the page under the policy the shell sends, finds
// no violation in any state the page can show. A document with a known fault, served the same
// way, shows that the audit really runs there and would catch one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ui_dir } from './support/paths.mjs';
import { use_page_fixture } from './support/harness.mjs';
import { exit_refused, page_states } from './support/states.mjs';
import { audit, policy_recorder, policy_violations } from './support/axe.mjs';

// The page with a button that has no name: what the audit must not let through.
function faulty_document() {
  const index = fs.readFileSync(path.join(ui_dir, 'index.html'), 'utf8');
  assert.ok(index.includes('</main>'));
  return index.replace('</main>', '<button id="nameless" type="button"></button>\n</main>');
}

const fixture = use_page_fixture({
  extra: () => ({ '/faulty.html': { type: 'text/html; charset=utf-8', body: faulty_document() } }),
});

// Reviewed by a person, not a fault: axe does not rate the contrast of content that is only a
// symbol, so it asks for a look at the dot "●". The dot is decoration: hidden from assistive
// technology, the same grey in every state, the state is said in words beside it.
const reviewed = [{ rule: 'color-contrast', impact: 'serious', targets: ['#indicator'] }];

// Rules that must have run and passed, so an audit that looked at nothing cannot pass.
const must_pass = ['button-name', 'color-contrast', 'document-title', 'html-has-lang', 'landmark-one-main',
  'page-has-heading-one', 'region', 'aria-allowed-role', 'target-size'];

for (const state of [...page_states, exit_refused]) {
  test(`no accessibility violation while ${state.name}`, async (t) => {
    const driver = await fixture.open(t, { init_scripts: [policy_recorder] });
    assert.equal(driver.response.headers()['content-security-policy'], fixture.policy);
    await state.reach(driver);
    assert.equal((await driver.state()).phase, state.phase);
    const result = await audit(driver.page);
    assert.deepEqual(result.violations, []);
    assert.deepEqual(result.incomplete, reviewed);
    assert.deepEqual(must_pass.filter((rule) => !result.passes.includes(rule)), []);
    assert.deepEqual(await policy_violations(driver.page), []);
    assert.deepEqual(driver.page_errors, []);
  });
}

test('the audit, under the same policy, reports a button without a name', async (t) => {
  const driver = await fixture.open(t, { doc: '/faulty.html', init_scripts: [policy_recorder] });
  assert.equal(driver.response.headers()['content-security-policy'], fixture.policy);
  const result = await audit(driver.page);
  assert.deepEqual(result.violations, [{ rule: 'button-name', impact: 'critical', targets: ['#nameless'] }]);
  assert.deepEqual(await policy_violations(driver.page), []);
});
