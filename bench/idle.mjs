// The cost of following the League Client while nothing happens: CPU time of
// the app's whole process tree over a quiet minute with the stand-in client
// running, against the bare Qt WebEngine window over the same time; and the
// memory of both once quiet.
//   node bench/idle.mjs [seconds]

import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startXvfb, startWorld, settled, launch, sleep } from '../tests/window/harness.mjs';
import { treePss } from './memory.mjs';

const build = process.env.ROOKBOOK_BUILD_DIR ?? join(import.meta.dirname ?? '.', '../build');
const seconds = Number(process.argv[2] ?? 60);
const TICKS = 100; // USER_HZ on Linux

// utime + stime of every process of the tree, in ticks.
function treeTicks(root) {
  return treePss(root).reduce((sum, p) => {
    try {
      const stat = readFileSync(`/proc/${p.pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return sum + Number(fields[11]) + Number(fields[12]);
    } catch {
      return sum;
    }
  }, 0);
}

async function quiet(pid) {
  await sleep(5000); // past the start's own work
  const t0 = treeTicks(pid);
  await sleep(seconds * 1000);
  const cpu = ((treeTicks(pid) - t0) / TICKS / seconds) * 100;
  const pssMb = treePss(pid).reduce((s, p) => s + p.pssKb, 0) / 1024;
  return { cpu, pssMb };
}

const xvfb = await startXvfb();
try {
  const w = await startWorld(xvfb.display, { lcu: { generate: '200:60' } });
  let app;
  try {
    await settled(w.page);
    app = await quiet(w.app.proc.pid);
  } finally {
    await w.close();
  }
  const bare = await launch({ display: xvfb.display, exe: join(build, 'rookbook_floor'), isPage: (u) => u.startsWith('data:') });
  let floor;
  try {
    floor = await quiet(bare.proc.pid);
  } finally {
    await bare.close();
  }
  console.log(`quiet for ${seconds} s with the client running, the stream open`);
  console.log('measure | app | bare window | target');
  console.log(`CPU, share of one core | ${app.cpu.toFixed(2)}% | ${floor.cpu.toFixed(2)}% | <= 1% ${app.cpu <= 1 ? 'ok' : 'OVER'}`);
  console.log(`memory, PSS of the process tree | ${app.pssMb.toFixed(1)} MB | ${floor.pssMb.toFixed(1)} MB | |`);
} finally {
  xvfb.stop();
}
