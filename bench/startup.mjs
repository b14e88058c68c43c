// Start-up time and memory of the app against the engine's floor: a bare Qt
// WebEngine window on a blank page, built in the same project.
//   node bench/startup.mjs [runs]
// Start-up: process spawn to the page's DOMContentLoaded. Memory: proportional
// set size of the whole process tree once the page has loaded and settled.

import { median } from './median.mjs';
import { treePssKb } from './memory.mjs';
import { join } from 'node:path';
import { launch, startXvfb, sleep } from '../tests/window/harness.mjs';

const build = process.env.ROOKBOOK_BUILD_DIR ?? join(import.meta.dirname ?? '.', '../build');
const runs = Number(process.argv[2] ?? 7);

async function measure(display, exe, isPage) {
  const app = await launch({ display, exe, isPage });
  try {
    const dcl = await app.page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      return performance.timeOrigin + nav.domContentLoadedEventEnd;
    });
    await sleep(1500); // let the engine settle before reading memory
    return { startupMs: dcl - app.started, pssMb: treePssKb(app.proc.pid) / 1024 };
  } finally {
    await app.close();
  }
}


const xvfb = await startXvfb();
try {
  const app = { startupMs: [], pssMb: [] };
  const floor = { startupMs: [], pssMb: [] };
  // Alternate so that both see the same machine state.
  for (let i = 0; i < runs; i++) {
    for (const [into, exe, isPage] of [
      [floor, join(build, 'rookbook_floor'), (u) => u.startsWith('data:')],
      [app, join(build, 'rookbook'), (u) => u === 'rookbook://app/index.html'],
    ]) {
      const m = await measure(xvfb.display, exe, isPage);
      into.startupMs.push(m.startupMs);
      into.pssMb.push(m.pssMb);
    }
  }
  const rows = [
    ['start-up to DOMContentLoaded (ms)', median(app.startupMs), median(floor.startupMs), 1.15],
    ['memory, PSS of the process tree, nothing loaded (MB)', median(app.pssMb), median(floor.pssMb), 1.1],
  ];
  console.log(`runs: ${runs} each, medians`);
  console.log('measure | app | floor | ratio | target');
  for (const [name, a, f, target] of rows) {
    const ratio = a / f;
    console.log(`${name} | ${a.toFixed(1)} | ${f.toFixed(1)} | ${ratio.toFixed(2)}x | <= ${target}x ${ratio <= target ? 'ok' : 'OVER'}`);
  }
} finally {
  xvfb.stop();
}
