// Debian's chromium, driven headless through playwright-core. No browser is ever downloaded:
// the executable is the system one, and each launch gets a fresh profile folder that is removed
// when the browser closes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';
const { chromium } = await import('playwright-core').catch((error) => {
  throw new Error(`playwright-core is missing: run "npm ci" at the top of the checkout (${error.message})`);
});

export const chromium_path = '/usr/bin/chromium';

const chromium_args = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-quic',
  '--no-first-run',
  '--disable-component-update',
  '--disable-sync',
];

// The window's inner size.
export const viewport = { width: 440, height: 450 };

export async function launch_browser() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-page-'));
  const profile = path.join(home, 'profile');
  // Keep the browser's own files (caches, crash reports) inside the throwaway folder.
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_DATA_HOME: path.join(home, 'data'),
  };
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromium_path,
    headless: true,
    args: chromium_args,
    env,
    viewport,
    deviceScaleFactor: 1,
  });
  context.setDefaultTimeout(30_000);
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}
