// A League Client whose event stream floods: every message a phase change,
// as fast as the app reads them, from the moment the stream opens, for a
// while, on a machine kept busy by a process spinning on one core. Against the
// same app with a quiet stream in the same run: the memory of the app's
// process tree after the flood, and how fast the page answers during it.
//   node bench/flood.mjs [seconds]

import { spawn } from 'node:child_process';
import { startXvfb, startWorld, settled, sleep } from '../tests/window/harness.mjs';
import { treePssKb } from './memory.mjs';
import { median } from './median.mjs';

const seconds = Number(process.argv[2] ?? 30);

async function measure(display, streamMode) {
  const w = await startWorld(display, { lcu: { generate: '200:60', ...(streamMode ? { streamMode } : {}) } });
  try {
    await settled(w.page);
    const settledKb = treePssKb(w.app.proc.pid);
    const answers = [];
    const until = Date.now() + seconds * 1000;
    while (Date.now() < until) {
      const t0 = performance.now();
      await w.page.evaluate(() => document.getElementById('matchCount').textContent);
      answers.push(performance.now() - t0);
      await sleep(250);
    }
    return { settledMb: settledKb / 1024, afterMb: treePssKb(w.app.proc.pid) / 1024, answerMs: median(answers) };
  } finally {
    await w.close();
  }
}

const xvfb = await startXvfb();
const busy = spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' });
try {
  const quiet = await measure(xvfb.display, null);
  const flood = await measure(xvfb.display, 'flood-changing');
  const growth = flood.afterMb - quiet.afterMb;
  console.log(`${seconds} s of phase changes as fast as the app reads them, from the stream's start, one core kept busy`);
  console.log('measure | flooded | quiet stream | target');
  console.log(`memory after settling, PSS of the tree | ${flood.settledMb.toFixed(1)} MB | ${quiet.settledMb.toFixed(1)} MB | |`);
  console.log(`memory at the end | ${flood.afterMb.toFixed(1)} MB | ${quiet.afterMb.toFixed(1)} MB | growth < 50 MB: ${growth.toFixed(1)} MB ${growth < 50 ? 'ok' : 'OVER'}`);
  console.log(`page answer, median | ${flood.answerMs.toFixed(1)} ms | ${quiet.answerMs.toFixed(1)} ms | < 100 ms ${flood.answerMs < 100 ? 'ok' : 'OVER'}`);
} finally {
  busy.kill('SIGKILL');
  xvfb.stop();
}
