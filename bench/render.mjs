// Refresh to main content with 200 records (60 custom) measured in the page,
// against the floor: the same native calls, paired the same way, without
// rendering anything.
//   node bench/render.mjs [runs]

import { median } from './median.mjs';
import { startXvfb, startWorld, settled } from '../tests/window/harness.mjs';

const runs = Number(process.argv[2] ?? 9);

const xvfb = await startXvfb();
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
} finally {
  await w.close();
  xvfb.stop();
}
