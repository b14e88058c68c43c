// The app and the group's own server (build/rookbook-server), end to end:
// a first sync that fills the group's board, a game synced by itself when
// it ends, the same games from a friend, and a token the admin revoked.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appEnv, clientRecords } from '../support/standins.mjs';
import { startXvfb, startWorld, settled, artefact, sleep, text, waitText, shown } from './harness.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

// Any of the sync's endings, so that one the server partly refused fails the test with its words.
const syncOutcome = (page) =>
  page.waitForFunction(() => ['Sync Complete!', 'Partly Synced', 'Nothing Synced', 'Sync Failed']
    .includes(document.getElementById('syncLabel').textContent), { timeout: 20000 });
const boardNames = (page) => page.$$eval('.lb-row .lb-name > span:first-child', (s) => s.map((e) => e.textContent));

test("a player's first sync fills an empty group's board, and a friend's copies change nothing", async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12' }, server: {} });
  try {
    await settled(w.page);
    await waitText(w.page, '#matchCount', '(12)');
    // The server answers, but holds nothing yet: the page says what would help.
    assert.equal(await text(w.page, '.hero-rank'), 'Sync to see your rating');
    assert.match(await text(w.page, '.lb-empty'), /^Sync matches to see leaderboard/);

    await w.page.click('#syncBtn');
    await syncOutcome(w.page);
    assert.equal(await text(w.page, '#syncLabel'), 'Sync Complete!', await text(w.page, '#syncStatus'));
    assert.equal(await text(w.page, '#syncStatus'), '12 games synced.');
    // The ten players of the group's games, the player among them, ranked.
    const names = await boardNames(w.page);
    assert.equal(names.length, 10, names.join(', '));
    assert.ok(names.includes('Nightowl'), names.join(', '));
    assert.match(await text(w.page, '.hero-rank'), /^#\d+ \/ 10 players$/);
    assert.match(await text(w.page, '.hero-rating'), /^\d+\.\d$/);
    const stats = await w.server.stats();
    assert.equal(stats.stored_games, 12);
    assert.equal(stats.total_games, 12);
    const me = stats.players.find((p) => p.name.toLowerCase() === 'nightowl');
    assert.equal(me.games, 12);
    await artefact(w.page, 'server-first-sync');

    // A friend uploads the same games: their copies agree, the board as it was.
    const friend = await w.server.addMember('Kestrel');
    const custom = (await clientRecords(appEnv({ lcu: w.lcu, ddragon: w.ddragon }))).filter((m) => m.game_type_label === 'Custom Game');
    assert.deepEqual(await w.server.upload(custom, friend), { new: 0, received: 12, refused: [], status: 'ok' });
    assert.deepEqual(await w.server.stats(), stats);
  } finally {
    await w.close();
  }
});

test('a custom game that ends is synced by itself, onto a board the group filled before', async () => {
  const w = await startWorld(xvfb.display, {
    lcu: { generate: '60:30' },
    server: { seed: true },
    env: { ROOKBOOK_AUTO_SYNC: 'true' },
  });
  try {
    await settled(w.page);
    const before = await w.server.stats();
    assert.equal(before.stored_games, 10);
    // The friend's games hold the player already: a rank before any sync.
    assert.match(await text(w.page, '.hero-rank'), /^#\d+ \/ 10 players$/);

    await w.lcu.control('/_test/end-game');
    await w.page.waitForSelector('.match-row.match-new', { timeout: 30000 });
    await syncOutcome(w.page);
    assert.equal(await text(w.page, '#syncLabel'), 'Sync Complete!', await text(w.page, '#syncStatus'));
    const after = await w.server.stats();
    // The newest 20: 19 the friend had not synced, and the game just ended.
    assert.equal(after.stored_games, 30);
    const me = after.players.find((p) => p.name.toLowerCase() === 'nightowl');
    assert.equal(me.games, 30);
    assert.match(await text(w.page, '.hero-rank'), /^#\d+ \/ 10 players$/);
  } finally {
    await w.close();
  }
});

test('a token the admin revoked: the sync fails with advice, and the server keeps nothing of it', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '20:6' }, server: { member: 'Nightowl' } });
  try {
    await settled(w.page);
    await w.server.revoke('Nightowl');
    // The server trusts the tokens it read for a quarter of a second.
    await sleep(400);
    await w.page.click('#syncBtn');
    await syncOutcome(w.page);
    assert.equal(await text(w.page, '#syncLabel'), 'Sync Failed');
    assert.match(await text(w.page, '#syncStatus'), /401/);
    assert.equal(await shown(w.page, 'syncAdvice'), true);
    assert.match(await text(w.page, '#syncAdviceText'), /token/i);
    assert.equal((await w.server.stats(await w.server.addMember('Admin'))).stored_games, 0);
    const shownText = await w.page.$eval('body', (b) => b.textContent);
    assert.equal(shownText.includes(w.server.token), false, 'the token is never shown');
  } finally {
    await w.close();
  }
});
