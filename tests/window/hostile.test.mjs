// The real window against hostile and broken input: a server reply nested
// 100,000 deep, absurd values in a record, the token kept from every child
// process, and no DevTools port from inherited engine switches.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, startWorld, settled, artefact, sleep, appExe, freePort, windowByTitle, endProcess, text } from './harness.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const deep = '['.repeat(100000) + ']'.repeat(100000);

// Every process below `pid`, with its environment as the kernel keeps it.
function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const walk = (p) => {
    for (const [child, parent] of parents) {
      if (parent !== p) continue;
      let environ = '';
      try {
        environ = readFileSync(`/proc/${child}/environ`, 'utf8');
      } catch {
        continue;
      }
      found.push({ pid: child, environ });
      walk(child);
    }
  };
  walk(pid);
  return found;
}

const refused = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', () => resolve(true));
  });

test('a statistics reply nested 100,000 deep leaves the window up with its empty leaderboard', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, community: { faults: { '/api/stats': { body: deep } } } });
  try {
    await settled(w.page);
    assert.equal(await w.page.$eval('#mainContent', (e) => e.classList.contains('hidden')), false);
    const unreadable = `The answer from ${new URL(w.community.origin).host} could not be read: check the server's address in Settings, or ask your group's admin.`;
    assert.equal(await text(w.page, '#topPlayers'), `Leaderboard${unreadable}`);
    const answer = await w.page.evaluate(() => window.rookbook.invoke('fetch_server_stats').catch((e) => `rejected: ${e}`));
    assert.equal(answer, `rejected: Parse error: the document nests deeper than 128 levels\n${unreadable}`);
    // A page argument nested as deep is refused as well, and the program answers on.
    const sync = await w.page.evaluate(
      (d) => window.rookbook.invoke('sync_data', { payload: JSON.parse(d.slice(0, 4000) + d.slice(-4000)) }).catch((e) => `rejected: ${e}`),
      deep,
    );
    assert.equal(sync, 'rejected: Arguments for command "sync_data" are not valid JSON: the document nests deeper than 128 levels');
    assert.equal(await w.page.evaluate(() => window.rookbook.invoke('check_connection')), true);
    assert.equal(w.app.proc.exitCode, null);
    await artefact(w.page, 'hostile-nested-stats');
  } finally {
    await w.close();
  }
});

test('a record with absurd values still opens its detail view', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
  try {
    await settled(w.page);
    const shown = await w.page.evaluate(async () => {
      const { openMatchModal } = await import('/detail.js');
      const { fmt, timeAgo } = await import('/format.js');
      const m = { game_id: 1, timestamp: 1e300, duration_minutes: 1e300, damage: Infinity, participants: [] };
      openMatchModal(m);
      return {
        open: !document.getElementById('matchModal').classList.contains('hidden'),
        date: document.querySelector('.modal-date').textContent,
        ago: timeAgo(-9e15),
        fmt: [fmt(Infinity), fmt(NaN), fmt(null), fmt(1e300)],
      };
    });
    assert.deepEqual(shown, { open: true, date: '', ago: '', fmt: ['-', '-', '-', '1e+297k'] });
  } finally {
    await w.close();
  }
});

test('no child process of the window, nor the URL opener, has the server token', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
  try {
    await settled(w.page);
    await w.page.click('.site-btn');
    for (let i = 0; i < 100 && w.app.openerEnvironment() === ''; i++) await sleep(50);
    const opener = w.app.openerEnvironment();
    assert.notEqual(opener, '', 'the URL opener ran');
    assert.equal(opener.includes(w.community.token), false, 'the URL opener got the token');

    const children = descendants(w.app.proc.pid);
    assert.ok(children.length >= 1, 'the web engine runs processes of its own');
    for (const c of children) {
      assert.equal(c.environ.includes(w.community.token), false, `process ${c.pid} has the token`);
      assert.equal(c.environ.includes('ROOKBOOK_SERVER_TOKEN'), false, `process ${c.pid} has the setting`);
    }
  } finally {
    await w.close();
  }
});

test('inherited remote-debugging switches open no DevTools port', async () => {
  const home = mkdtempSync(join(tmpdir(), 'rookbook-home-'));
  const [flagPort, envPort] = [await freePort(), await freePort()];
  const proc = spawn(appExe, [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_RUNTIME_DIR: home,
      DISPLAY: xvfb.display,
      ROOKBOOK_DDRAGON_URL: 'http://127.0.0.1:9',
      QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --remote-debugging-port=${flagPort} --remote-debugging-address 0.0.0.0`,
      QTWEBENGINE_REMOTE_DEBUGGING: String(envPort),
      ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  try {
    let window = null;
    for (let i = 0; i < 200 && !window && proc.exitCode === null && proc.signalCode === null; i++) {
      window = await windowByTitle(xvfb.display, 'Morvika Tarsenal - Rookbook');
      if (!window) await sleep(50);
    }
    assert.ok(window, `the window opened (exit code ${proc.exitCode}, signal ${proc.signalCode}; output: ${output})`);
    await sleep(1500); // the engine has long opened its port by now, if it were going to
    assert.equal(await refused(flagPort), true, 'the port of the inherited switch is closed');
    assert.equal(await refused(envPort), true, 'the port of the inherited variable is closed');
  } finally {
    try {
      await endProcess(proc, exited);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  }
});

test('closing the window ends the program within 3 s, whatever its tasks wait for', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12' }, community: { faults: { '/api/stats': { delay_ms: 60000 } } } });
  try {
    await w.page.waitForFunction(() => document.readyState === 'complete');
    // A server that never answers, and a stream that never speaks.
    assert.equal(await w.lcu.control('/_test/silent', 'true'), 200);
    w.page.evaluate(() => window.rookbook.invoke('fetch_server_stats')).catch(() => {});
    await sleep(500);
    const closed = Date.now();
    await w.app.closeWindow();
    const ended = await Promise.race([w.app.exited, sleep(5000).then(() => null)]);
    const took = Date.now() - closed;
    assert.ok(ended, 'the program was still running 5 s after its window closed');
    assert.ok(took < 3000, `ended ${took} ms after its window closed`);
    console.log(`ended ${took} ms after its window closed (${JSON.stringify(ended)})`);
  } finally {
    await w.close();
  }
});
