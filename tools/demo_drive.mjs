// Drives the running demo without a display: a load, a match opened, a sync,
// and a custom game that ends while the window is open (the stand-in client
// ends it; its row appears, marked, with no click); a screenshot of each step
// into OUT_DIR and a one-line summary. Exits 0 only if every step showed what
// it should.
//   node tools/demo_drive.mjs OUT_DIR   (with the stand-ins in the environment)

import { join } from 'node:path';
import { mkdirSync } from 'node:fs';
import { startXvfb, startWorld, settled } from '../tests/window/harness.mjs';

const out = process.argv[2];
mkdirSync(out, { recursive: true });
const steps = [];
const check = (name, ok, detail) => steps.push({ name, ok, detail });

const xvfb = await startXvfb();
// The group's own server, holding the group's games but the player's newest 20.
const w = await startWorld(xvfb.display, { lcu: { generate: '200:60' }, server: { seed: true } });
try {
  const page = w.page;
  await settled(page);
  const loaded = await page.evaluate(() => ({
    main: !document.getElementById('mainContent').classList.contains('hidden'),
    name: document.querySelector('.hero-name')?.textContent,
    rank: document.querySelector('.hero-rank')?.textContent,
    count: document.getElementById('matchCount').textContent,
  }));
  await page.screenshot({ path: join(out, '1-loaded.png') });
  check('load', loaded.main && loaded.count === '(60)' && /^#\d+ \/ \d+ players$/.test(loaded.rank ?? ''),
    `${loaded.name}, ${loaded.rank}, ${loaded.count} custom games`);

  await page.click('.match-row');
  const modal = await page.evaluate(() => ({
    open: !document.getElementById('matchModal').classList.contains('hidden'),
    title: document.querySelector('.modal-title span')?.textContent,
    players: document.querySelectorAll('.modal-player').length,
  }));
  await page.screenshot({ path: join(out, '2-match.png') });
  check('match', modal.open && modal.players === 10, `${modal.title} with ${modal.players} players`);
  await page.keyboard.press('Escape');

  const before = await page.$eval('.hero-rating', (e) => e.textContent);
  await page.click('#syncBtn');
  // Any of the sync's endings: one the server partly refused is reported, not waited out.
  await page.waitForFunction(() => ['Sync Complete!', 'Partly Synced', 'Nothing Synced', 'Sync Failed']
    .includes(document.getElementById('syncLabel').textContent), { timeout: 20000 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const sync = await page.evaluate(() => ({
    label: document.getElementById('syncLabel').textContent,
    status: document.getElementById('syncStatus').textContent,
    rating: document.querySelector('.hero-rating')?.textContent,
  }));
  await page.screenshot({ path: join(out, '3-synced.png') });
  const stored = (await w.server.stats()).stored_games;
  check('sync', sync.label === 'Sync Complete!' && stored === 60,
    `${sync.status} rating ${before} -> ${sync.rating}, ${stored} games on the group's server`);

  // A custom game ends in the client: the window lists it by itself.
  await w.lcu.control('/_test/end-game');
  // (The list holds the newest 200 games: the oldest custom one leaves it.)
  await page.waitForSelector('.match-row.match-new', { timeout: 30000 });
  await page.$eval('.match-row.match-new', (row) => row.scrollIntoView({ block: 'center' }));
  const live = await page.evaluate(() => ({
    marked: document.querySelectorAll('.match-row.match-new').length,
    first: document.querySelector('.match-row')?.classList.contains('match-new'),
    count: document.getElementById('matchCount').textContent,
  }));
  await page.screenshot({ path: join(out, '4-game-ended.png') });
  check('live', live.marked === 1 && live.first === true, `${live.count} custom games, the newest marked new`);
} catch (error) {
  check('error', false, String(error?.message ?? error));
} finally {
  await w.close();
  xvfb.stop();
}

const ok = steps.every((s) => s.ok);
console.log(`demo: ${ok ? 'PASS' : 'FAIL'}: ${steps.map((s) => `${s.name} ${s.ok ? 'ok' : 'FAILED'} (${s.detail})`).join('; ')}; screenshots in ${out}`);
process.exit(ok ? 0 : 1);
