// `rookbook.exe --invoke get_match_history` under Wine against the Linux
// program, both against the same stand-in League Client (200 games, 60
// custom), as a ratio. For information only: it measures Wine as much as the
// program. The Windows program finds the client by its lockfile at the
// installed client's fixed path, which Wine's C: drive makes real.
//   node bench/wine.mjs [runs]

import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { median } from './median.mjs';
import { buildDir, sourceDir, startLcu } from '../tests/support/standins.mjs';

const runs = Number(process.argv[2] ?? 7);
const exe = join(sourceDir, 'build-windows', 'rookbook.exe');
if (!existsSync(exe)) {
  console.log(`no ${exe}: build the windows preset first`);
  process.exit(0);
}
const wine = { ROOKBOOK_WINE64: '/usr/lib/wine/wine64', ROOKBOOK_WINESERVER: '/usr/lib/wine/wineserver' };
const state = join(mkdtempSync(join(tmpdir(), 'rookbook-bench-wine-')), 'prefix-path');
const wineEnv = { ...process.env, ...wine, ROOKBOOK_WINE_STATE: state };
const wineSh = join(sourceDir, 'tests/wine/wine.sh');
if (spawnSync(wineSh, ['create'], { env: wineEnv, stdio: 'ignore' }).status !== 0) throw new Error('no Wine prefix');
const lcu = await startLcu({ generate: '200:60' });
try {
  const prefix = readFileSync(state, 'utf8').trim();
  const installed = join(prefix, 'drive_c', 'Riot Games', 'League of Legends');
  mkdirSync(installed, { recursive: true });
  copyFileSync(join(lcu.dir, 'lockfile'), join(installed, 'lockfile'));
  const args = ['--invoke', 'get_match_history', '{"count":200}'];
  const common = { ROOKBOOK_DDRAGON_URL: 'http://127.0.0.1:9' };
  const linux = () => spawnSync(join(buildDir, 'rookbook'), args, {
    env: { ...process.env, ...common, ROOKBOOK_LCU_CA_FILE: lcu.caFile }, maxBuffer: 1 << 26,
  });
  const windows = () => spawnSync(wineSh, ['exec', exe, ...args], {
    env: { ...wineEnv, ...common, ROOKBOOK_LCU_CA_FILE: 'Z:' + lcu.caFile.replaceAll('/', '\\') }, maxBuffer: 1 << 26,
  });
  // The first run under Wine starts its services; it is not counted.
  const warm = windows();
  if (warm.status !== 0) throw new Error(`rookbook.exe: ${warm.stdout}${warm.stderr}`);
  if (warm.stdout.toString() !== linux().stdout.toString()) throw new Error('the two programs answered differently');
  const l = [], w = [];
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    linux();
    l.push(performance.now() - t);
    t = performance.now();
    windows();
    w.push(performance.now() - t);
  }
  const a = median(w), b = median(l);
  console.log(`get_match_history count 200 as a process, medians of ${runs} (for information: Wine's own cost is in it)`);
  console.log('measure | time | ratio');
  console.log(`rookbook.exe under Wine | ${a.toFixed(1)} ms | ${(a / b).toFixed(2)}x the Linux program`);
  console.log(`rookbook on Linux | ${b.toFixed(1)} ms | 1.00x`);
} finally {
  await lcu.close();
  spawnSync(wineSh, ['remove'], { env: wineEnv, stdio: 'ignore' });
  rmSync(join(state, '..'), { recursive: true, force: true });
}
