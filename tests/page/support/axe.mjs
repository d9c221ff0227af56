// The accessibility audit: axe-core (pinned in package-lock.json) run inside the page under test.
//
// The page's policy admits no inline script and no eval, and the document must stay as the shell
// serves it, so axe is not added as a script element. Its source is evaluated through the
// browser's debugging protocol instead (playwright's page.evaluate, which is Runtime.evaluate):
// that code is not a page script source, so the policy neither blocks nor needs to admit it,
// while everything the page itself does stays under the policy. axe's own work needs no eval;
// the audit records the policy's violation reports so a test can show that none were made.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axe_source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The rule sets an audit applies: WCAG 2.0, 2.1 and 2.2 at levels A and AA, and axe's best practices.
export const audit_tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

// An init script (runs before the document): keeps every policy violation the page reports.
export function policy_recorder() {
  window.__policy_violations = [];
  window.addEventListener('securitypolicyviolation', (e) => {
    window.__policy_violations.push(`${e.effectiveDirective} ${e.blockedURI}`);
  });
}

export const policy_violations = (page) => page.evaluate(() => window.__policy_violations);

// Runs axe over the whole document. Returns the violations as short rows (rule, impact, targets),
// and the ids of the rules that passed, so a test can see the audit really looked.
export async function audit(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.evaluate(axe_source);
  }
  const result = await page.evaluate((tags) => window.axe.run(document, {
    runOnly: { type: 'tag', values: tags },
    resultTypes: ['violations', 'incomplete'],
  }), audit_tags);
  const rows = (list) => list.map((rule) => ({
    rule: rule.id,
    impact: rule.impact,
    targets: rule.nodes.map((node) => node.target.join(' ')),
  }));
  return {
    violations: rows(result.violations),
    incomplete: rows(result.incomplete),
    passes: result.passes.map((rule) => rule.id),
  };
}
