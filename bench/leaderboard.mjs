// A leaderboard of 100,000 players: Refresh to the board drawn, against the
// same Refresh with the 10-player sample board in the same run, and where the
// time goes: the native command as a process, the command through the window's
// bridge, the page's JSON.parse, the ranking (against the full sort it
// replaced) and the drawing.
//   node bench/leaderboard.mjs [runs]

import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { median } from './median.mjs';
import { startXvfb, startWorld, settled } from '../tests/window/harness.mjs';
import { startCommunity, buildDir } from '../tests/support/standins.mjs';
import { bigBoard, ME } from '../tests/window/boards.mjs';

const runs = Number(process.argv[2] ?? 7);
const COUNT = 100000;
const stats = bigBoard(COUNT, { meAt: COUNT / 2 });

// Refresh click to the frame after the load ends (the button enabled again,
// the board drawn by then).
const refresh = (page) => page.evaluate(() => new Promise((resolve) => {
  const button = document.getElementById('refreshBtn');
  const done = new MutationObserver(() => {
    if (button.disabled) return;
    done.disconnect();
    requestAnimationFrame(() => resolve(performance.now() - t0));
  });
  done.observe(button, { attributes: true, attributeFilter: ['disabled'] });
  const t0 = performance.now();
  button.click();
}));

async function refreshes(display, community) {
  const w = await startWorld(display, { lcu: { generate: '200:60' }, community });
  try {
    await settled(w.page, 60000);
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await refresh(w.page));
    return { time: median(times), world: w };
  } catch (e) {
    await w.close();
    throw e;
  }
}

const xvfb = await startXvfb();
try {
  const small = await refreshes(xvfb.display, {});
  await small.world.close();
  const big = await refreshes(xvfb.display, { stats });
  let parts;
  try {
    parts = await big.world.page.evaluate(async (runs, me) => {
      const { rankPlayers } = await import('/ranking.js');
      const { renderLeaderboard } = await import('/leaderboard.js');
      const at = (f) => { const t0 = performance.now(); f(); return performance.now() - t0; };
      const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const out = { invoke: [], parse: [], rank: [], sort: [], draw: [] };
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const doc = await window.rookbook.invoke('fetch_server_stats');
        out.invoke.push(performance.now() - t0);
        const text = JSON.stringify(doc);
        out.parse.push(at(() => JSON.parse(text)));
        out.rank.push(at(() => rankPlayers(doc.players, me)));
        const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v ?? 0) || 0);
        out.sort.push(at(() => [...doc.players].sort((a, b) => num(b?.avg_rating) - num(a?.avg_rating))));
        out.draw.push(at(() => renderLeaderboard()));
      }
      const r = Object.fromEntries(Object.entries(out).map(([k, v]) => [k, mid(v)]));
      r.elements = document.querySelectorAll('#topPlayers *').length;
      return r;
    }, runs, ME.toLowerCase());
  } finally {
    await big.world.close();
  }

  // The native command alone, as a process: the 100,000-player document against the sample's.
  const native = async (community) => {
    const c = await startCommunity(community);
    try {
      const env = { ...process.env, ROOKBOOK_SERVER_URL: c.origin, ROOKBOOK_SERVER_TOKEN: c.token };
      const times = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const r = spawnSync(join(buildDir, 'rookbook'), ['--invoke', 'fetch_server_stats'], { env, maxBuffer: 1 << 26 });
        times.push(performance.now() - t0);
        if (r.status !== 0) throw new Error(r.stderr.toString());
      }
      return median(times);
    } finally {
      await c.close();
    }
  };
  const nativeBig = await native({ stats });
  const nativeSmall = await native({});

  const ms = (t) => `${t.toFixed(1)} ms`;
  console.log(`Leaderboard of ${COUNT.toLocaleString('en-US')} players (the player ranked low), medians of ${runs}`);
  console.log('measure | time | ratio | target');
  console.log(`Refresh to the board drawn | ${ms(big.time)} | ${(big.time / small.time).toFixed(2)}x | < 1000 ms ${big.time < 1000 ? 'ok' : 'OVER'}`);
  console.log(`floor: the same Refresh, 10-player sample board | ${ms(small.time)} | 1.00x |`);
  console.log(`fetch_server_stats through the bridge (native, transport, JSON.parse) | ${ms(parts.invoke)} | | report`);
  console.log(`  --invoke fetch_server_stats as a process, minus the sample's | ${ms(nativeBig - nativeSmall)} | | report`);
  console.log(`  JSON.parse of the document in the page | ${ms(parts.parse)} | | report`);
  console.log(`ranking: the best 100 and the player's rank | ${ms(parts.rank)} | ${(parts.rank / parts.sort).toFixed(2)}x the full sort | report`);
  console.log(`  the full stable sort it replaced | ${ms(parts.sort)} | 1.00x |`);
  console.log(`drawing the board (ranking kept) | ${ms(parts.draw)} | | report`);
  console.log(`elements in the board | ${parts.elements} | | < 1500 ${parts.elements < 1500 ? 'ok' : 'OVER'}`);
} finally {
  xvfb.stop();
}
