// rookbook.exe under Wine: --invoke answers on standard output and error
// with its exit status, the same lines as the Linux program (build/rookbook)
// byte for byte against the same stand-ins, and a run without --invoke says
// that the WebView2 runtime is missing. The Windows program finds the client
// through C:\Riot Games\League of Legends\lockfile in the prefix, the Linux
// one by its process; both read the same lockfile.
// ROOKBOOK_WINE_RUN (tests/wine/wine.sh), ROOKBOOK_WINE_STATE,
// ROOKBOOK_WINDOWS_EXE and ROOKBOOK_LINUX_EXE come from CMake.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appEnv, startCommunity, startDataDragon, startLcu } from '../support/standins.mjs';

const { ROOKBOOK_WINE_RUN: wineRun, ROOKBOOK_WINE_STATE: wineState } = process.env;
const { ROOKBOOK_WINDOWS_EXE: windowsExe, ROOKBOOK_LINUX_EXE: linuxExe } = process.env;

// A Linux path as a Windows program under Wine reaches it.
const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');
const clientFolder = () => join(readFileSync(wineState, 'utf8').trim(), 'drive_c/Riot Games/League of Legends');

// Wine's own complaint when one of its processes ends while the Wine server
// still talks to it: Wine's, never the program's (WINEDEBUG does not silence it).
const wineClientError = /^wine client error:\d+: [^\n]*\n/gm;

// Runs a program to its end: its status and its output as it wrote it.
function run(file, args, env) {
  return new Promise((resolve) => {
    execFile(file, args, { env: { ...process.env, ...env }, timeout: 60_000 }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, stdout, stderr: stderr.replace(wineClientError, '') });
    });
  });
}

// Lines without their ends (cmd ends its own with CR LF).
const lines = (text) => text.split('\n').map((l) => l.replace(/\r$/, '')).filter(Boolean);

let lcu, ddragon, community, home;

// Each program keeps its settings and data in a folder of its own: the
// Linux one under `home`, the Windows one in the prefix's AppData.
const linux = (args) => {
  const env = appEnv({ lcu, ddragon, community });
  return run(linuxExe, args, { ...env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data') });
};
const windows = (args) => {
  const env = appEnv({ lcu, ddragon, community });
  if (env.ROOKBOOK_LCU_CA_FILE) env.ROOKBOOK_LCU_CA_FILE = windowsPath(env.ROOKBOOK_LCU_CA_FILE);
  // Wine reads the Linux side's arguments in the locale's encoding.
  return run(wineRun, ['exec', windowsExe, ...args], { ...env, LANG: 'C.UTF-8' });
};

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'rookbook-agree-'));
  // Those that started are kept for after() to stop, even when another could not start.
  const started = await Promise.allSettled([startLcu({ sha1: true, generate: '12:3' }), startDataDragon(), startCommunity()]);
  [lcu, ddragon, community] = started.map((s) => (s.status === 'fulfilled' ? s.value : undefined));
  const failed = started.find((s) => s.status === 'rejected');
  if (failed) throw failed.reason;
  mkdirSync(clientFolder(), { recursive: true });
  copyFileSync(join(lcu.dir, 'lockfile'), join(clientFolder(), 'lockfile'));
});

after(async () => {
  rmSync(join(clientFolder(), '..'), { recursive: true, force: true });
  await Promise.all([lcu, ddragon, community].filter(Boolean).map((s) => s.close()));
  rmSync(home, { recursive: true, force: true });
});

// The usage line names the program by the path it was started with, which differs.
const samePath = (got) => ({ ...got, stderr: got.stderr.replace(/^usage: .* --invoke /m, 'usage: rookbook --invoke ') });

// Both programs, one after the other (the stand-ins see the same requests
// twice): the same status and the same bytes on each stream.
async function agree(args) {
  const l = samePath(await linux(['--invoke', ...args]));
  const w = samePath(await windows(['--invoke', ...args]));
  assert.deepEqual(w, l, `rookbook --invoke ${args.join(' ')}`);
  return l;
}

test('both programs agree on every command against the same stand-ins', async (t) => {
  const history = await agree(['get_match_history', '{"count":5}']);
  assert.equal(history.status, 0, history.stderr);
  const gameId = Number(/"game_id":(\d+)/.exec(history.stdout)?.[1]);
  assert.ok(gameId > 0, 'the history lists a game');
  const rows = [
    ['check_connection', ['check_connection']],
    ['get_profile', ['get_profile']],
    ['get_match_history, the default count', ['get_match_history']],
    ['get_match_history, a count of the wrong type', ['get_match_history', '{"count":"five"}']],
    ['debug_game_data of a listed game', ['debug_game_data', JSON.stringify({ gameId })]],
    ['debug_game_data without its gameId', ['debug_game_data']],
    ['fetch_server_stats', ['fetch_server_stats']],
    ['get_sync_memory before any upload', ['get_sync_memory']],
    ['get_champion_names', ['get_champion_names']],
    ['sync_data without a payload', ['sync_data', '{}']],
    ['sync_data of no matches', ['sync_data', '{"payload":{"matches":[]}}']],
    ['arguments that are not JSON', ['get_profile', '{']],
    ['an unknown command', ['no_such_command']],
    // Windows hands main its arguments in the ANSI code page; the program reads them in UTF-8.
    ['an unknown command whose name needs UTF-8', ['zoé_日本']],
    ['a name without arguments', []],
  ];
  for (const [name, args] of rows) await t.test(name, () => agree(args));
});

test('with no client, both say so and fail', async () => {
  await lcu.close();
  lcu = undefined;
  rmSync(join(clientFolder(), 'lockfile'));
  const got = await agree(['get_profile']);
  assert.equal(got.status, 1);
  assert.equal(got.stderr, 'League Client not found. Make sure the client is open.\n');
  assert.equal(got.stdout, '');
});

// cmd waits for a graphical program only in a batch file, which is where
// scripts use it. (Wine hands cmd's console down to the program; Windows
// does not, and there the program attaches to it: see README's checklist.)
test('from a batch file in cmd, the line and the exit status arrive', async () => {
  const batch = join(home, 'invoke.bat');
  const exe = windowsPath(windowsExe);
  writeFileSync(batch, [
    '@echo off', `"${exe}" --invoke get_profile`, 'echo status %ERRORLEVEL%',
    `"${exe}" --invoke no_such_command`, 'echo status %ERRORLEVEL%', '',
  ].join('\r\n'));
  const got = await run(wineRun, ['exec', 'cmd', '/c', windowsPath(batch)], {});
  assert.deepEqual(lines(got.stdout).concat(lines(got.stderr)).sort(), [
    'League Client not found. Make sure the client is open.', 'Unknown command "no_such_command"', 'status 1', 'status 1',
  ].sort());
});

test('without --invoke, rookbook.exe opens its window module, which says the WebView2 runtime is missing', async () => {
  // Wine has no WebView2 runtime and no display: the program says so and
  // ends, rather than wait on a message box nobody can see.
  const started = Date.now();
  const got = await windows([]);
  assert.equal(got.status, 1);
  assert.equal(got.stdout, '');
  assert.equal(got.stderr,
    'Morvika Tarsenal could not be run: the Microsoft Edge WebView2 Runtime is missing. Install it from ' +
    'https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again.\n');
  assert.ok(Date.now() - started < 30_000, 'it ended at once');
});

test('--help and --version answer as on Linux, and open no window', async () => {
  for (const option of ['--help', '--version']) {
    const [w, l] = await Promise.all([windows([option]), linux([option])]);
    assert.equal(w.status, 0, option);
    assert.equal(w.stderr, '', option);
    assert.equal(w.stdout, l.stdout, option);
  }
});
