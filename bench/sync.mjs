// The sync of 20 games end to end: Sync click to "Sync Complete!", against the
// floor of the flow's fixed pause (150 ms) plus the same native calls alone.
//   node bench/sync.mjs [runs]

import { startXvfb, startWorld, settled } from '../tests/window/harness.mjs';

const runs = Number(process.argv[2] ?? 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const xvfb = await startXvfb();
const w = await startWorld(xvfb.display, { lcu: { generate: '200:60' } });
try {
  await settled(w.page);
  const flow = [], floor = [];
  for (let i = 0; i < runs; i++) {
    flow.push(await w.page.evaluate(() => new Promise((resolve) => {
      const label = document.getElementById('syncLabel');
      const t0 = performance.now();
      const obs = new MutationObserver(() => {
        if (['Sync Complete!', 'Partly Synced', 'Nothing Synced', 'Sync Failed'].includes(label.textContent)) {
          obs.disconnect();
          resolve(performance.now() - t0);
        }
      });
      obs.observe(label, { childList: true, characterData: true, subtree: true });
      document.getElementById('syncBtn').click();
    })));
    floor.push(await w.page.evaluate(async () => {
      const { buildSyncPayload } = await import('/sync.js');
      const payload = buildSyncPayload();
      const t0 = performance.now();
      await new Promise((r) => setTimeout(r, 150));
      await window.rookbook.invoke('sync_data', { payload });
      await window.rookbook.invoke('fetch_server_stats');
      return performance.now() - t0;
    }));
  }
  const f = median(flow), n = median(floor);
  console.log(`Sync of 20 games, medians of ${runs}`);
  console.log('measure | time | ratio | target');
  console.log(`Sync click to "Sync Complete!" | ${f.toFixed(1)} ms | ${(f / n).toFixed(2)}x | report`);
  console.log(`floor: 150 ms pause + sync_data + fetch_server_stats | ${n.toFixed(1)} ms | 1.00x |`);
} finally {
  await w.close();
  xvfb.stop();
}
