// Starts the real app under its own Xvfb display with the DevTools port open
// and connects puppeteer-core to its page. Used by the window tests and benches.

import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const run = promisify(execFile);
export const appExe = process.env.ROOKBOOK_EXE ?? join(process.env.ROOKBOOK_SOURCE_DIR ?? '.', 'build/rookbook');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Ends `proc` with SIGTERM and waits for it; one that is still there 10 s
// later is killed, and that is a failure: the program ignored SIGTERM.
// `exited` resolves when the process has ended (created at its spawn, so an
// end that came before this call counts).
export async function endProcess(proc, exited, what = 'the program') {
  if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
  const ended = await Promise.race([exited.then(() => true), sleep(10000).then(() => false)]);
  if (ended) return;
  proc.kill('SIGKILL');
  await exited;
  throw new Error(`${what} was still running 10 s after SIGTERM`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    proc.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => proc.kill('SIGTERM') };
}

async function waitFor(check, what, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      if (e.fatal) throw e;
      // not there yet
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Starts `exe` (the app by default) with the DevTools port open on `display`.
// Returns the page once its DOMContentLoaded has fired; `started` is the
// moment of the spawn in milliseconds since 1970 (the page's clock).
export async function launch({
  display,
  env = {},
  exe = appExe,
  isPage = (url) => url === 'rookbook://app/index.html',
} = {}) {
  const home = mkdtempSync(join(tmpdir(), 'rookbook-home-'));
  // A stand-in for the system's URL handler: the shell opens URLs through xdg-open.
  const bin = join(home, 'bin');
  const openedLog = join(home, 'opened.txt');
  await run('mkdir', ['-p', bin]);
  // It also keeps the environment it was given, so tests can see what the program passes on.
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\nenv > '${openedLog}.tmp' && mv '${openedLog}.tmp' '${openedLog}.env'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);

  const port = await freePort();
  const started = Date.now();
  const proc = spawn(exe, [], {
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_RUNTIME_DIR: home,
      DISPLAY: display,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
      ROOKBOOK_DEVTOOLS_PORT: String(port),
      QTWEBENGINE_REMOTE_DEBUGGING: String(port), // the floor window reads the engine's own variable
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));

  // A program that ends (or never starts) fails the wait at once, with what it said.
  let ended = null;
  proc.once('error', (e) => (ended = e.message));
  exited.then(({ code, signal }) => (ended ??= `exited with ${code ?? signal}`));
  const browser = await waitFor(
    () => {
      if (ended) throw Object.assign(new Error(`${exe} ${ended}: ${output}`), { fatal: true });
      return puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    },
    `DevTools on port ${port}`,
  ).catch((e) => {
    throw new Error(`${e.message} (output so far: ${output})`);
  });
  const page = await waitFor(async () => {
    const pages = await browser.pages();
    return pages.find((p) => isPage(p.url()));
  }, 'the page');
  await waitFor(() => page.evaluate(() => document.readyState !== 'loading'), 'DOMContentLoaded');

  return {
    proc,
    page,
    browser,
    port,
    started,
    home,
    exited,
    output: () => output,
    openedUrls: () => (existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : []),
    openerEnvironment: () => (existsSync(`${openedLog}.env`) ? readFileSync(`${openedLog}.env`, 'utf8') : ''),
    // Closes the window as its close button does (Debian's python3 has python3-xlib).
    closeWindow(title = 'Morvika Tarsenal - Rookbook') {
      return run('/usr/bin/python3', [join(import.meta.dirname, 'close_window.py'), display, title]);
    },
    async windowProperties() {
      const { stdout } = await run('xwininfo', ['-root', '-tree', '-display', display]);
      return stdout;
    },
    async close() {
      try {
        browser.disconnect();
      } catch {
        // already gone
      }
      try {
        await endProcess(proc, exited);
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
}

// A window that went away while xwininfo or xprop walked it: the X server
// answers "Bad Window" or "Bad Drawable", which only says "not there now".
const vanished = (error) => /Bad (Window|Drawable)/.test(String(error?.stderr ?? ''));

// The X11 window of a client by its title, with its size hints; null while
// there is none (or it went away while being looked at).
export async function windowByTitle(display, title) {
  try {
    const { stdout } = await run('xwininfo', ['-root', '-tree', '-display', display]);
    const line = stdout.split('\n').find((l) => l.includes(`"${title}"`));
    if (!line) return null;
    const id = line.trim().split(/\s+/)[0];
    const { stdout: hints } = await run('xprop', ['-display', display, '-id', id, 'WM_NORMAL_HINTS']);
    return { id, line, hints };
  } catch (error) {
    if (vanished(error)) return null;
    throw error;
  }
}

// The app with its stand-in services. `lcu`, `ddragon` and `community` are
// option objects for the stand-ins, or false to leave that service out.
// `server` runs the group's own server (build/rookbook-server) in place of
// the stand-in community server; with `seed`, it holds the group's games
// before the player's newest 20 (see seedFromClient).
export async function startWorld(display, { lcu = {}, ddragon = {}, community = {}, server = null, env = {} } = {}) {
  const { startLcu, startDataDragon, startCommunity, startServer, seedFromClient, appEnv } = await import(
    '../support/standins.mjs'
  );
  const services = {
    lcu: lcu ? await startLcu(lcu) : null,
    ddragon: ddragon ? await startDataDragon(ddragon) : null,
    community: community && !server ? await startCommunity(community) : null,
    server: server ? await startServer(server) : null,
  };
  let app;
  try {
    if (server?.seed) {
      const friend = await services.server.addMember('Brambleguard');
      await seedFromClient((matches) => services.server.upload(matches, friend), appEnv({ lcu: services.lcu, ddragon: services.ddragon }));
    }
    app = await launch({
      display,
      env: {
        ...appEnv(services),
        ...(services.ddragon ? {} : { ROOKBOOK_DDRAGON_URL: 'http://127.0.0.1:9' }),
        ...env,
      },
    });
  } catch (e) {
    // The services started for a window that never came end with it.
    for (const s of [services.lcu, services.ddragon, services.community, services.server]) await s?.close();
    throw e;
  }
  return {
    ...services,
    app,
    page: app.page,
    async close() {
      await app.close();
      for (const s of [services.lcu, services.ddragon, services.community, services.server]) await s?.close();
    },
  };
}

// The app without a League Client of its own: the test starts, closes and
// restarts one through `world.client` (`start(options)`, `close()`), each
// start signing with a new authority that the app reads from one file. With
// `clientFirst`, a client with those options runs before the app starts.
// `close()` ends the client still running, the world and the file.
export async function startWorldWithOwnClient(display, { clientFirst = null } = {}) {
  const { startLcu } = await import('../support/standins.mjs');
  const caDir = mkdtempSync(join(tmpdir(), 'rookbook-ca-'));
  const client = {
    lcu: null,
    async start(options) {
      this.lcu = await startLcu({ ...options, caDir });
      return this.lcu;
    },
    async close() {
      const running = this.lcu;
      this.lcu = null;
      await running?.close();
    },
  };
  let world;
  try {
    if (clientFirst) await client.start(clientFirst);
    world = await startWorld(display, { lcu: false, env: { ROOKBOOK_LCU_CA_FILE: join(caDir, 'ca.pem') } });
  } catch (e) {
    await client.close();
    rmSync(caDir, { recursive: true, force: true });
    throw e;
  }
  const closeWorld = world.close;
  return {
    ...world,
    client,
    async close() {
      await client.close();
      await closeWorld();
      rmSync(caDir, { recursive: true, force: true });
    },
  };
}

// Waits until the load flow has settled on one of its end states.
export async function settled(page, timeout = 20000) {
  await page.waitForFunction(
    () => !document.getElementById('refreshBtn').disabled &&
      (!document.getElementById('mainContent').classList.contains('hidden') ||
       !document.getElementById('statusBanner').classList.contains('hidden')),
    { timeout, polling: 50 },
  );
}

// What tests read of the page: an element's text, a wait for it, the client
// dot's state, and whether an element is shown (neither it nor a parent hidden).
export const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
export const waitText = (page, selector, expected, timeout = 10000) =>
  page.waitForFunction((s, t) => document.querySelector(s)?.textContent === t, { timeout, polling: 50 }, selector, expected);
export const connected = (page) => page.$eval('#connectionDot', (d) => d.classList.contains('connected'));
export const shown = (page, id) => page.$eval(`#${id}`, (e) => !e.classList.contains('hidden') && e.closest('.hidden') === null);

// The accessibility tree as a list of roles and names, read over the DevTools protocol.
export async function axNodes(page) {
  const nodes = [];
  const walk = (n) => {
    if (!n) return;
    nodes.push({ role: n.role, name: n.name });
    for (const c of n.children ?? []) walk(c);
  };
  walk(await page.accessibility.snapshot());
  return nodes;
}

// Saves a screenshot as a test artefact under test-artifacts/.
export async function artefact(page, name) {
  const { mkdirSync } = await import('node:fs');
  const dir = join(process.env.ROOKBOOK_SOURCE_DIR ?? '.', 'test-artifacts');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}
