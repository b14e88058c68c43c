// Gives the group's server the games a friend of the player's would have
// synced already: the stand-in client's custom games but the newest 20.
//   ROOKBOOK_SEED_TOKEN=TOKEN node tools/seed_server.mjs ORIGIN   (with the stand-ins in the environment)
// TOKEN is the friend's, a member of that server: taken from the environment
// (not the command line, which every user of the machine can read), and
// passed to no child.

import { seedFromClient } from '../tests/support/standins.mjs';

const [origin] = process.argv.slice(2);
const token = process.env.ROOKBOOK_SEED_TOKEN;
delete process.env.ROOKBOOK_SEED_TOKEN;
if (!origin || !token) {
  console.error('usage: ROOKBOOK_SEED_TOKEN=TOKEN node tools/seed_server.mjs ORIGIN');
  process.exit(2);
}
const upload = async (matches) => {
  const answer = await fetch(`${origin}/api/sync`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ matches }),
  });
  if (!answer.ok) throw new Error(`the server answered ${answer.status}`);
};
const n = await seedFromClient(upload, process.env);
console.log(`seed: ${n} custom games synced by a friend`);
