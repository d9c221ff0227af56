// The Content-Security-Policy the shell sends with the page, as the build-time packer prints it.
// The page tests serve ui/ with exactly this header, so they see what the shell's web view sees.
import { execFileSync } from 'node:child_process';
import { repo_root } from './paths.mjs';
import path from 'node:path';

export function served_policy() {
  const packer = process.env.QUARN_PACKER;
  if (!packer) {
    throw new Error('QUARN_PACKER is not set: the page tests need the packer to print the served policy');
  }
  const out = execFileSync(packer, [
    'csp',
    '--config', path.join(repo_root, 'config'),
    '--ui', path.join(repo_root, 'ui'),
  ], { encoding: 'utf8' });
  const lines = out.split('\n').filter((line) => line.length > 0);
  if (lines.length !== 1) {
    throw new Error(`the packer printed ${lines.length} lines instead of one policy`);
  }
  return lines[0];
}
