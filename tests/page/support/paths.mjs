// Where the page tests find the page and put what a person should look at.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo_root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const ui_dir = path.join(repo_root, 'ui');
export const artifacts_dir = process.env.QUARN_ARTIFACTS || path.join(repo_root, 'test-artifacts');
