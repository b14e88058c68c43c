import { request as httpsRequest } from 'node:https';
// Starts the stand-in services from Node: tests, benchmarks and the demo driver.

import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const sourceDir = resolve(import.meta.dirname, '../..');
export const buildDir = process.env.ROOKBOOK_BUILD_DIR ?? join(sourceDir, 'build');

// A stand-in ends with the process that started it; naming the starter lets
// it tell, too, that the starter died before it could ask to be told.
const starterEnv = () => ({ ...process.env, ROOKBOOK_STANDIN_PARENT: String(process.pid) });

function waitForReady(proc, what) {
  return new Promise((resolvePort, reject) => {
    const lines = createInterface({ input: proc.stdout });
    lines.on('line', (line) => {
      const m = /^ready (\d+)/.exec(line);
      if (m) resolvePort(Number(m[1]));
    });
    proc.once('exit', (code) => reject(new Error(`${what} exited with ${code}`)));
  });
}

// The stand-in League Client, run from its own temporary folder so that the
// app's process scan finds its lockfile there.
// The program finds the client by scanning for processes named like it: a
// test of that scan is only sound while the stand-in is the only one.
function refuseOtherClients() {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    let exe;
    try {
      exe = readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    // A zombie no longer runs (here PID 1 may never reap it).
    const zombie = (() => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
      } catch {
        return true;
      }
    })();
    if (!zombie && basename(exe).toLowerCase().includes('leagueclient')) {
      throw new Error(`another process named like the League Client is running (pid ${pid}, ${exe}); ` +
        'these tests need the stand-in to be the only one: end that process');
    }
  }
}

// `streamMode` makes its event streams misbehave from the upgrade on (see
// tools/lcu_sim/stream_mode.h); with `logRequests`, `requests()` lists the targets
// it was asked for. `sha1` signs its authority and leaf with SHA-1, as the
// real client's are; `expiredCert` gives it a leaf past its dates.
// `authorizations()` lists every Authorization header it received. With
// `signedOut` no player has signed in yet: the summoner and the match lists
// answer 404 until `control('/_test/sign-in')`. With
// `alone: false` others may run beside it (tests that never scan for it).
export async function startLcu({
  scenario = join(sourceDir, 'tools/scenarios/demo'), generate, faults, caDir, streamMode, logRequests,
  sha1, expiredCert, keepAliveSeconds, signedOut, alone = true,
} = {}) {
  if (alone) refuseOtherClients();
  const dir = mkdtempSync(join(tmpdir(), 'rookbook-lcu-'));
  const exe = join(dir, 'LeagueClientSim');
  copyFileSync(join(buildDir, 'tools/LeagueClientSim'), exe);
  let scenarioDir = scenario;
  if (faults) {
    // A private copy of the scenario with its own faults.
    scenarioDir = join(dir, 'scenario');
    mkdirSync(scenarioDir);
    for (const f of ['current-summoner.json', 'current-ranked-stats.json']) {
      try {
        copyFileSync(join(scenario, f), join(scenarioDir, f));
      } catch {
        // not every scenario has every document
      }
    }
    writeFileSync(join(scenarioDir, 'faults.json'), JSON.stringify(faults));
  }
  const caFile = join(dir, 'ca.pem');
  const requestLog = join(dir, 'requests.log');
  const authLog = join(dir, 'authorizations.log');
  const args = ['--scenario', scenarioDir, '--ca-out', caFile, '--auth-log', authLog];
  if (sha1) args.push('--sha1');
  if (expiredCert) args.push('--expired-cert');
  if (keepAliveSeconds) args.push('--keep-alive-seconds', String(keepAliveSeconds));
  if (logRequests) args.push('--request-log', requestLog);
  if (generate) args.push('--generate', generate);
  if (streamMode) args.push('--stream-mode', streamMode);
  if (signedOut) args.push('--signed-out');
  // A lasting authority, so that an app started earlier can trust a restarted client.
  if (caDir) args.push('--ca-dir', caDir);
  const proc = spawn(exe, args, { stdio: ['ignore', 'pipe', 'inherit'], env: starterEnv() });
  const port = await waitForReady(proc, 'LeagueClientSim');
  const lockfile = readFileSync(join(dir, 'lockfile'), 'utf8');
  const exited = new Promise((r) => proc.once('exit', r));
  return {
    dir,
    port,
    caFile,
    scenarioDir,
    requestLog,
    authLog,
    password: lockfile.split(':')[3],
    authorizations() {
      try {
        return readFileSync(authLog, 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    requests() {
      try {
        return readFileSync(requestLog, 'utf8').split('\n').filter(Boolean).map((l) => l.slice(l.indexOf(' ') + 1));
      } catch {
        return [];
      }
    },
    setFaults(f) {
      writeFileSync(join(scenarioDir, 'faults.json'), JSON.stringify(f));
    },
    // POSTs to a control path of the stand-in ('/_test/phase', '/_test/end-game',
    // '/_test/drop-stream', ...) with its credentials; resolves with the status.
    control(path, body = '') {
      const password = lockfile.split(':')[3];
      return new Promise((resolve, reject) => {
        const req = httpsRequest({
          host: '127.0.0.1', port, path, method: 'POST',
          ca: readFileSync(caFile), checkServerIdentity: () => undefined,
          headers: { Authorization: 'Basic ' + Buffer.from(`riot:${password}`).toString('base64'), 'Content-Type': 'text/plain' },
        }, (res) => {
          res.resume();
          res.on('end', () => resolve(res.statusCode));
        });
        req.on('error', reject);
        req.end(body);
      });
    },
    async stop(signal = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      await exited;
    },
    async close() {
      await this.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function startService(exe, args, what) {
  const proc = spawn(exe, args, { stdio: ['ignore', 'pipe', 'inherit'], env: starterEnv() });
  const port = await waitForReady(proc, what);
  const exited = new Promise((r) => proc.once('exit', r));
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

// The stand-in Data Dragon, with its own copy of the data so faults stay private.
// `images: false` answers every image with 404, as a Data Dragon whose images are all missing.
export async function startDataDragon({ versions, faults, images = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'rookbook-ddragon-'));
  const data = join(sourceDir, 'tools/scenarios/ddragon');
  copyFileSync(join(data, 'champion.json'), join(dir, 'champion.json'));
  if (versions) writeFileSync(join(dir, 'versions.json'), JSON.stringify(versions));
  else copyFileSync(join(data, 'versions.json'), join(dir, 'versions.json'));
  writeFileSync(join(dir, 'faults.json'), JSON.stringify(faults ?? {}));
  const args = ['--data', dir, ...(images ? [] : ['--no-images'])];
  const service = await startService(join(buildDir, 'tools/DataDragonSim'), args, 'DataDragonSim');
  return {
    ...service,
    faultsFile: join(dir, 'faults.json'),
    setFaults: (f) => writeFileSync(join(dir, 'faults.json'), JSON.stringify(f)),
    async close() {
      await service.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export const TEST_TOKEN = '5d1e7c3a9b0f4e2d8c6a1b3f5e7d9c0b2a4f6e8d0c1b3a5f7e9d2c4b6a8f0e1d';

// The stand-in community server, starting from `stats` (the sample by default).
// With `rules` (an object: "refuse", "min_games", "new_games_per_day"; see
// tools/community_sim/main.cpp) it judges what it is sent, as a server with
// rules does; `setRules` changes them while it runs.
export async function startCommunity({ stats, faults, rules, token = TEST_TOKEN, port } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'rookbook-community-'));
  const statsFile = join(dir, 'stats.json');
  if (stats) writeFileSync(statsFile, JSON.stringify(stats));
  else copyFileSync(join(sourceDir, 'tools/scenarios/community/stats.json'), statsFile);
  const faultsFile = join(dir, 'faults.json');
  writeFileSync(faultsFile, JSON.stringify(faults ?? {}));
  const rulesFile = join(dir, 'rules.json');
  if (rules) writeFileSync(rulesFile, JSON.stringify(rules));
  const service = await startService(
    join(buildDir, 'tools/CommunitySim'),
    ['--stats', statsFile, '--token', token, '--faults', faultsFile, ...(rules ? ['--rules', rulesFile] : []),
      ...(port ? ['--port', String(port)] : [])],
    'CommunitySim',
  );
  return {
    ...service,
    token,
    faultsFile,
    setFaults: (f) => writeFileSync(faultsFile, JSON.stringify(f)),
    setRules: (r) => writeFileSync(rulesFile, JSON.stringify(r)),
    received: async () => (await fetch(`${service.origin}/_test/received`)).json(),
    // Each upload body as the text it came as.
    receivedText: async () => (await fetch(`${service.origin}/_test/received?as=text`)).json(),
    async close() {
      await service.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The group's server, build/rookbook-server, on a database of its own: one
// member, `member`, whose token the app is given; `addMember(name)` gives
// another's. `restart()` serves the same database again, on the same port.
export async function startServer({ member = 'player', extra = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'rookbook-server-'));
  const exe = join(buildDir, 'rookbook-server');
  const db = join(dir, 'rookbook.db');
  const admin = (...args) =>
    new Promise((resolveOut, reject) => {
      const proc = spawn(exe, ['--db', db, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      let err = '';
      proc.stdout.on('data', (d) => (out += d));
      proc.stderr.on('data', (d) => (err += d));
      proc.once('exit', (code) => (code === 0 ? resolveOut(out.trim()) : reject(new Error(`rookbook-server ${args.join(' ')}: ${err}`))));
    });
  const token = await admin('token', 'add', member);
  let service = await startService(exe, ['--db', db, 'serve', '--listen', '127.0.0.1:0', ...extra], 'rookbook-server');
  const server = {
    get port() {
      return service.port;
    },
    get origin() {
      return service.origin;
    },
    token,
    addMember: (name) => admin('token', 'add', name),
    revoke: (name) => admin('token', 'revoke', name),
    async stats(as = token) {
      const answer = await fetch(`${service.origin}/api/stats`, { headers: { Authorization: `Bearer ${as}` } });
      if (!answer.ok) throw new Error(`GET /api/stats: ${answer.status}`);
      return answer.json();
    },
    async upload(matches, as = token) {
      const answer = await fetch(`${service.origin}/api/sync`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${as}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ matches }),
      });
      if (!answer.ok) throw new Error(`POST /api/sync: ${answer.status} ${await answer.text()}`);
      return answer.json();
    },
    stop: () => service.stop(),
    async restart() {
      const port = service.port;
      await service.stop();
      service = await startService(exe, ['--db', db, 'serve', '--listen', `127.0.0.1:${port}`, ...extra], 'rookbook-server');
    },
    async close() {
      await service.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return server;
}

// What the app lists of the stand-in client's games (`rookbook --invoke
// get_match_history`), as the page hands records to a sync.
export async function clientRecords(env) {
  const proc = spawn(join(buildDir, 'rookbook'), ['--invoke', 'get_match_history'], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, ...env },
  });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  const code = await new Promise((r) => proc.once('exit', r));
  if (code !== 0) throw new Error(`rookbook --invoke get_match_history exited with ${code}`);
  return JSON.parse(out);
}

// The group's games before the player's first sync: the stand-in client's
// custom games but the newest `newest` ones, handed to `upload` 20 at a
// time, as a friend's syncs would have sent them. Returns how many.
export async function seedFromClient(upload, env, { newest = 20 } = {}) {
  const custom = (await clientRecords(env)).filter((m) => m.game_type_label === 'Custom Game');
  const older = custom.slice(newest);
  for (let i = 0; i < older.length; i += 20) await upload(older.slice(i, i + 20));
  return older.length;
}

// The settings that point the app at the stand-ins.
export function appEnv({ lcu, ddragon, community, server }) {
  return {
    ...(server ? { ROOKBOOK_SERVER_URL: server.origin, ROOKBOOK_SERVER_TOKEN: server.token } : {}),
    ...(lcu ? { ROOKBOOK_LCU_CA_FILE: lcu.caFile } : {}),
    ...(ddragon ? { ROOKBOOK_DDRAGON_URL: ddragon.origin } : {}),
    ...(community ? { ROOKBOOK_SERVER_URL: community.origin, ROOKBOOK_SERVER_TOKEN: community.token } : {}),
  };
}
