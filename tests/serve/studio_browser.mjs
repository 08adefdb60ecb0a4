// Shared by the browser test and the benchmark: `modehost serve` started on
// a free port, and Debian's chromium driven headless by playwright-core
// (nothing downloaded).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export function chromiumMissing() {
  return existsSync(CHROMIUM) ? null : `chromium not found at ${CHROMIUM} (scripts/install-deps installs it)`;
}

// `extra`: more command-line switches for chromium.
export async function launchBrowser(extra = []) {
  const require = createRequire(path.resolve(process.env.WEB_DIR, 'package.json'));
  const { chromium } = require('playwright-core');
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  args.push(...extra);
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args, timeout: 30000 });
}

// Starts modehost serve with `args` and resolves with {url, child} once it
// prints its address.
export function startServe(args, listen = '127.0.0.1:0') {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.MODEHOST, ['serve', ...args, '--listen', listen], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '', err = '';
    const timer = setTimeout(() => reject(new Error(`modehost serve did not start: ${err}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n');
      if (line.length > 1) {
        clearTimeout(timer);
        resolve({ url: line[0], child, stderr: () => err });
      }
    });
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => reject(new Error(`modehost serve exited (${code}): ${err}`)));
  });
}

export function stopServe(server) {
  if (!server || server.child.exitCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => server.child.on('exit', resolve));
  server.child.kill('SIGTERM');
  return exited;
}
