// Starts the stand-in services from Node: tests, benchmarks and the demo driver.

import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const sourceDir = resolve(import.meta.dirname, '../..');
export const buildDir = process.env.ROOKBOOK_BUILD_DIR ?? join(sourceDir, 'build');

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
export async function startLcu({ scenario = join(sourceDir, 'tools/scenarios/demo'), generate, faults } = {}) {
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
  const args = ['--scenario', scenarioDir, '--ca-out', caFile];
  if (generate) args.push('--generate', generate);
  const proc = spawn(exe, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await waitForReady(proc, 'LeagueClientSim');
  const lockfile = readFileSync(join(dir, 'lockfile'), 'utf8');
  const exited = new Promise((r) => proc.once('exit', r));
  return {
    dir,
    port,
    caFile,
    scenarioDir,
    password: lockfile.split(':')[3],
    setFaults(f) {
      writeFileSync(join(scenarioDir, 'faults.json'), JSON.stringify(f));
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
