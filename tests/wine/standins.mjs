// Runs a Windows test program under Wine beside the Linux stand-ins it needs:
//   node standins.mjs SERVICES COMMAND [ARGS...]
// SERVICES is JSON naming each stand-in to start and how:
//   {"lcu": {"kind": "lcu", "sha1": true}, "community": {"kind": "community"}}
// (kinds lcu, ddragon, community, with the options of tests/support/standins.mjs).
// COMMAND runs with ROOKBOOK_STANDINS set to JSON telling, per name, where
// each listens and where its files are, as Windows paths (Wine's Z: drive);
// its exit status is the driver's. Every stand-in is stopped afterwards,
// and dies with this driver if the driver itself is killed.

import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { startCommunity, startDataDragon, startLcu } from '../support/standins.mjs';

const [servicesText, ...command] = process.argv.slice(2);
if (!servicesText || command.length === 0) {
  console.error('usage: node standins.mjs SERVICES COMMAND [ARGS...]');
  process.exit(2);
}

// A Linux path as a Windows program under Wine reaches it.
const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');

const starters = {
  lcu: async (options) => {
    const s = await startLcu({ logRequests: true, alone: clients <= 1, ...options });
    return {
      service: s,
      told: {
        port: s.port, password: s.password, dir: windowsPath(s.dir), caFile: windowsPath(s.caFile),
        scenario: windowsPath(s.scenarioDir), faults: windowsPath(join(s.scenarioDir, 'faults.json')), requestLog: windowsPath(s.requestLog), authLog: windowsPath(s.authLog),
      },
    };
  },
  ddragon: async (options) => {
    const s = await startDataDragon(options);
    return { service: s, told: { port: s.port, origin: s.origin, faults: windowsPath(s.faultsFile) } };
  },
  community: async (options) => {
    const s = await startCommunity(options);
    return { service: s, told: { port: s.port, origin: s.origin, token: s.token, faults: windowsPath(s.faultsFile) } };
  },
};

// Several stand-in clients at once are for tests that never scan for one.
const services = JSON.parse(servicesText);
const clients = Object.values(services).filter((s) => s.kind === 'lcu').length;
const started = [];
let status = 1;
try {
  const told = {};
  for (const [name, { kind, ...options }] of Object.entries(services)) {
    const start = starters[kind];
    if (!start) throw new Error(`unknown stand-in kind ${kind} for ${name}`);
    const s = await start(options);
    started.push(s.service);
    told[name] = s.told;
  }
  const child = spawn(command[0], command.slice(1), {
    stdio: 'inherit',
    env: { ...process.env, ROOKBOOK_STANDINS: JSON.stringify(told) },
  });
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
  status = await new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? (signal ? 128 : 1))));
} catch (e) {
  console.error(`standins.mjs: ${e.message}`);
} finally {
  for (const s of started) await s.close();
}
process.exit(status);
