// get_match_history with count 200 (200 games, 60 custom) against the stand-in
// League Client, against two references measured in the same run:
//   - the floor: the same 62 requests made back to back by the curl program on
//     one keep-alive connection;
//   - a peer: the npm library league-connect fetching the same 62 documents
//     one after another (timed inside Node, so its start-up is not counted).
// Also the peak resident memory of `rookbook --invoke get_match_history`, and
// `--invoke check_connection` with no client against the curl program.
//   node bench/match_history.mjs [runs]

import { median } from './median.mjs';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { request } from 'league-connect';
import { startLcu, buildDir } from '../tests/support/standins.mjs';

const runs = Number(process.argv[2] ?? 9);
const lcu = await startLcu({ generate: '200:60' });

try {
  const env = {
    ...process.env,
    ROOKBOOK_LCU_CA_FILE: lcu.caFile,
    ROOKBOOK_DDRAGON_URL: 'http://127.0.0.1:9', // no Data Dragon here: the name table stays empty at once
  };
  const invoke = () => spawnSync(join(buildDir, 'rookbook'), ['--invoke', 'get_match_history', '{"count":200}'], { env, maxBuffer: 1 << 26 });

  // The documents the command asks for.
  const first = JSON.parse(invoke().stdout.toString().trim().split('\n').pop());
  const summoner = JSON.parse(
    spawnSync('curl', ['-s', '--cacert', lcu.caFile, '-u', `riot:${lcu.password}`, `https://127.0.0.1:${lcu.port}/lol-summoner/v1/current-summoner`]).stdout,
  );
  const paths = [
    '/lol-summoner/v1/current-summoner',
    `/lol-match-history/v1/products/lol/${summoner.puuid}/matches?begIndex=0&endIndex=200`,
    ...first.filter((m) => m.game_type_label === 'Custom Game' && m.game_id > 0).map((m) => `/lol-match-history/v1/games/${m.game_id}`),
  ];
  const config = join(lcu.dir, 'curl.conf');
  writeFileSync(
    config,
    [`cacert = "${lcu.caFile}"`, `user = "riot:${lcu.password}"`, 'silent', ...paths.flatMap((p) => [`url = "https://127.0.0.1:${lcu.port}${p}"`, 'output = /dev/null'])].join('\n'),
  );

  const credentials = { port: lcu.port, password: lcu.password, certificate: undefined, pid: 0 };
  const { readFileSync } = await import('node:fs');
  credentials.certificate = readFileSync(lcu.caFile, 'utf8');

  const app = [], floor = [], peer = [];
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    spawnSync('curl', ['--config', config]);
    floor.push(performance.now() - t);

    t = performance.now();
    const r = invoke();
    app.push(performance.now() - t);
    if (r.status !== 0) throw new Error(r.stderr.toString());

    t = performance.now();
    for (const p of paths) await (await request({ url: p, method: 'GET' }, credentials)).json();
    peer.push(performance.now() - t);
  }

  const mem = spawnSync('/usr/bin/time', ['-f', '%M', join(buildDir, 'rookbook'), '--invoke', 'get_match_history', '{"count":200}'], { env, maxBuffer: 1 << 26 });
  const peakKb = Number(mem.stderr.toString().trim().split('\n').pop());

  const a = median(app), f = median(floor), p = median(peer);
  console.log(`get_match_history count 200 (200 games, ${paths.length - 2} custom, ${paths.length} requests), medians of ${runs}`);
  console.log('measure | time | requests/s | ratio | target');
  console.log(`rookbook --invoke get_match_history | ${a.toFixed(1)} ms | ${(paths.length / a * 1000).toFixed(0)} | ${(a / f).toFixed(2)}x floor | <= 1.5x ${a / f <= 1.5 ? 'ok' : 'OVER'}`);
  console.log(`floor: curl, ${paths.length} requests on one connection | ${f.toFixed(1)} ms | ${(paths.length / f * 1000).toFixed(0)} | 1.00x |`);
  console.log(`peer: league-connect, sequential | ${p.toFixed(1)} ms | ${(paths.length / p * 1000).toFixed(0)} | ${(p / a).toFixed(2)}x faster than the peer | >= 3x ${p / a >= 3 ? 'ok' : 'SHORT'}`);
  console.log(`peak resident memory of --invoke get_match_history | ${(peakKb / 1024).toFixed(1)} MB | | |`);
} finally {
  await lcu.close();
}

// --invoke check_connection with no client running, against starting the curl
// program on an unreachable address: both are a process that finds nothing.
{
  const exe = join(buildDir, 'rookbook');
  const app = [], floor = [];
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    spawnSync('curl', ['-s', 'https://127.0.0.1:9/']);
    floor.push(performance.now() - t);
    t = performance.now();
    spawnSync(exe, ['--invoke', 'check_connection']);
    app.push(performance.now() - t);
  }
  const mem = spawnSync('/usr/bin/time', ['-f', '%M', exe, '--invoke', 'check_connection']);
  const peakMb = Number(mem.stderr.toString().trim().split('\n').pop()) / 1024;
  const a = median(app), f = median(floor);
  console.log('');
  console.log(`--invoke check_connection, no client | ${a.toFixed(1)} ms, peak ${peakMb.toFixed(1)} MB | | ${(a / f).toFixed(2)}x floor | <= 2x and <= 15 MB ${a / f <= 2 && peakMb <= 15 ? 'ok' : 'OVER'}`);
  console.log(`floor: curl on an unreachable address | ${f.toFixed(1)} ms | | 1.00x |`);
}
