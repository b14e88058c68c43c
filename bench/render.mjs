// Refresh to main content with 200 records (60 custom) measured in the page,
// against the floor: the same native calls, paired the same way, without
// rendering anything. Then the window's memory with those records loaded,
// against a bare Qt WebEngine window, split by process.
//   node bench/render.mjs [runs]

import { join } from 'node:path';
import { median } from './median.mjs';
import { pssByRole } from './memory.mjs';
import { startXvfb, startWorld, settled, launch, sleep } from '../tests/window/harness.mjs';

const build = process.env.ROOKBOOK_BUILD_DIR ?? join(import.meta.dirname ?? '.', '../build');

const runs = Number(process.argv[2] ?? 9);

const xvfb = await startXvfb();
let appMemory, records;
const w = await startWorld(xvfb.display, { lcu: { generate: '200:60' } });
try {
  await settled(w.page);
  const full = [], floor = [];
  for (let i = 0; i < runs; i++) {
    floor.push(await w.page.evaluate(async () => {
      const t0 = performance.now();
      await Promise.all([window.rookbook.invoke('check_connection'), window.rookbook.invoke('fetch_server_stats')]);
      await Promise.all([window.rookbook.invoke('get_profile'), window.rookbook.invoke('get_match_history', { count: 200 })]);
      return performance.now() - t0;
    }));
    full.push(await w.page.evaluate(() => new Promise((resolve) => {
      const button = document.getElementById('refreshBtn');
      const t0 = performance.now();
      button.click();
      const check = () => {
        if (!button.disabled && !document.getElementById('mainContent').classList.contains('hidden')) {
          // Count the frame that shows it.
          requestAnimationFrame(() => resolve(performance.now() - t0));
        } else {
          setTimeout(check, 0);
        }
      };
      check();
    })));
  }
  const f = median(full), n = median(floor);
  console.log(`Refresh with 200 records (60 custom), medians of ${runs}`);
  console.log('measure | time | ratio | target');
  console.log(`Refresh to main content shown | ${f.toFixed(1)} ms | ${(f / n).toFixed(2)}x | <= 1.1x ${f / n <= 1.1 ? 'ok' : 'OVER'}`);
  console.log(`floor: the native calls alone | ${n.toFixed(1)} ms | 1.00x |`);
  console.log(`rendering and page work | ${(f - n).toFixed(1)} ms | | <= 50 ms ${f - n <= 50 ? 'ok' : 'OVER'}`);

  await sleep(1500); // let the engine settle before reading memory
  appMemory = pssByRole(w.app.proc.pid);
  records = await w.page.evaluate(() => document.querySelectorAll('#matchList > *').length);
} finally {
  await w.close();
}

// The bare window alone, once the app has gone: proportional set sizes share
// the libraries among whatever runs at the time.
try {
  const bare = await launch({ display: xvfb.display, exe: join(build, 'rookbook_floor'), isPage: (u) => u.startsWith('data:') });
  let bareMemory;
  try {
    await sleep(1500);
    bareMemory = pssByRole(bare.proc.pid);
  } finally {
    await bare.close();
  }
  const total = (m) => Object.values(m).reduce((a, b) => a + b, 0);
  console.log('');
  console.log(`memory with ${records} records shown, PSS (MB) | app | bare window | ratio | target`);
  for (const role of [...new Set([...Object.keys(appMemory), ...Object.keys(bareMemory)])].sort()) {
    console.log(`  ${role} | ${(appMemory[role] ?? 0).toFixed(1)} | ${(bareMemory[role] ?? 0).toFixed(1)} | |`);
  }
  const ratio = total(appMemory) / total(bareMemory);
  console.log(`whole process tree | ${total(appMemory).toFixed(1)} | ${total(bareMemory).toFixed(1)} | ${ratio.toFixed(2)}x | <= 1.1x ${ratio <= 1.1 ? 'ok' : 'OVER'}`);
} finally {
  xvfb.stop();
}
