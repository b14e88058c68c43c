// The page in the real window: the four states after a load, Refresh, the
// hero card and the leaderboard, against the stand-in services.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startWorld, settled, artefact, sleep, text } from './harness.mjs';
import { ME_PUUID, bigBoard, sortedRank } from './boards.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const visible = (page, id) => page.$eval(`#${id}`, (e) => !e.classList.contains('hidden'));
const dotConnected = (page) => page.$eval('#connectionDot', (e) => e.classList.contains('connected'));

describe('the four states after a load', () => {
  test('full data', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '200:60' } });
    try {
      await settled(w.page);
      assert.equal(await visible(w.page, 'mainContent'), true);
      assert.equal(await dotConnected(w.page), true);
      assert.equal(await text(w.page, '.hero-name'), 'Nightowl#EUW');
      assert.equal(await text(w.page, '.hero-level'), 'Level 412');
      assert.equal(await text(w.page, '.hero-rating'), '7.4');
      assert.equal(await text(w.page, '.hero-rank'), '#4 / 10 players');
      assert.equal(await text(w.page, '#matchCount'), '(60)');
      assert.equal(await w.page.$$eval('.match-row', (r) => r.length), 60);
      assert.equal(await text(w.page, '#statusTitle'), '');
      await artefact(w.page, 'page-full');
    } finally {
      await w.close();
    }
  });

  test('server data only', async () => {
    const w = await startWorld(xvfb.display, { lcu: false });
    try {
      await settled(w.page);
      assert.equal(await visible(w.page, 'mainContent'), true);
      assert.equal(await dotConnected(w.page), false);
      assert.equal(await text(w.page, '#matchList'), 'League Client not running. Showing server data only.');
      assert.equal(await text(w.page, '#matchCount'), '');
      assert.equal(await text(w.page, '.hero-name'), 'Not connected');
      assert.equal(await w.page.$('.hero-icon'), null);
      assert.equal(await text(w.page, '.hero-rating'), '-');
      assert.equal(await text(w.page, '.hero-rank'), 'Sync to see your rating');
      assert.equal(await text(w.page, '#topPlayers .match-count'), '(10 players)');
      await artefact(w.page, 'page-server-only');
      // The Settings view's test of the connection draws the page again: the
      // games' place still says why it is empty.
      await w.page.click('#settingsBtn');
      await w.page.waitForFunction(() => document.getElementById('settingsDialog').open);
      await w.page.click('#testConnection');
      await w.page.waitForFunction(() => /^Connected: /.test(document.getElementById('testResult').textContent), { timeout: 15000 });
      assert.equal(await text(w.page, '#matchList'), 'League Client not running. Showing server data only.');
      assert.equal(await text(w.page, '#matchCount'), '');
    } finally {
      await w.close();
    }
  });

  test('League Client Not Found', async () => {
    const w = await startWorld(xvfb.display, { lcu: false, community: false });
    try {
      await settled(w.page);
      assert.equal(await visible(w.page, 'statusBanner'), true);
      assert.equal(await visible(w.page, 'mainContent'), false);
      assert.equal(await w.page.$eval('#statusBanner', (e) => e.classList.contains('error')), true);
      assert.equal(await text(w.page, '#statusIcon'), '!');
      assert.equal(await text(w.page, '#statusTitle'), 'League Client Not Found');
      assert.equal(await text(w.page, '#statusMsg'), 'Start League of Legends client to sync.');
      await artefact(w.page, 'page-client-not-found');
    } finally {
      await w.close();
    }
  });

  test('Connection Error shows the failing command\'s text exactly', async () => {
    const w = await startWorld(xvfb.display, {
      lcu: { generate: '20:5', faults: { '/lol-match-history/v1/products/lol/6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01/matches': { status: 503, body: '<html>busy</html>' } } },
    });
    try {
      await settled(w.page);
      const expected = await w.page.evaluate(() => window.rookbook.invoke('get_match_history', { count: 200 }).catch((e) => e));
      assert.match(expected, /^Parse error: /);
      assert.equal(await text(w.page, '#statusTitle'), 'Connection Error');
      assert.equal(await text(w.page, '#statusMsg'), expected);
      assert.equal(await w.page.$eval('#statusBanner', (e) => e.classList.contains('error')), true);
      assert.equal(await dotConnected(w.page), false);
      await artefact(w.page, 'page-connection-error');

      // Refresh goes through the loading placeholders with the button busy, then recovers.
      w.lcu.setFaults({ '/lol-summoner/v1/current-summoner': { delay_ms: 1200 } });
      await w.page.click('#refreshBtn');
      await w.page.waitForFunction(() => !document.getElementById('loadingState').classList.contains('hidden'));
      const busy = await w.page.$eval('#refreshBtn', (b) => [b.disabled, b.classList.contains('loading')]);
      assert.deepEqual(busy, [true, true]);
      assert.equal(await visible(w.page, 'statusBanner'), false);
      await artefact(w.page, 'page-loading');
      await settled(w.page);
      assert.equal(await visible(w.page, 'mainContent'), true);
      assert.equal(await dotConnected(w.page), true);
      assert.equal(await text(w.page, '#matchCount'), '(5)');
      assert.deepEqual(await w.page.$eval('#refreshBtn', (b) => [b.disabled, b.classList.contains('loading')]), [false, false]);
    } finally {
      await w.close();
    }
  });
});

describe('hero card and leaderboard', () => {
  const players = [
    { name: 'nightowl', avg_rating: 6.0, games: 10, win_rate: 50, mvps: 0 },
    { name: 'Alpha', avg_rating: 8.46, games: 30, win_rate: 60, mvps: 2 },
    { name: 'NIGHTOWL', avg_rating: 9.1, games: 12, win_rate: 57.5, mvps: 3 },
    { name: 'Nightowl', games: 1 },
    { name: 'Beta', avg_rating: 7.0, games: 5, win_rate: 40, mvps: null },
    { name: '<img src=x onerror=alert(1)>', avg_rating: 7.0, games: 2, win_rate: 50, mvps: 1 },
    { name: 'Gamma', avg_rating: 5.0 },
    { name: 'Delta', avg_rating: 4.99 },
    { avg_rating: 8.5 },
  ];

  test('name matching, ordering, marks, medals and colours', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '6:2' }, community: { stats: { players } } });
    try {
      await settled(w.page);
      await artefact(w.page, 'page-leaderboard');
      const rows = await w.page.$$eval('.lb-row', (rs) =>
        rs.map((r) => ({
          cls: [...r.classList].filter((c) => c !== 'lb-row').join(' '),
          rank: r.querySelector('.lb-rank').textContent,
          name: r.querySelector('.lb-name span').textContent,
          tags: [...r.querySelectorAll('.lb-you, .lb-mvp')].map((t) => t.textContent),
          info: [...r.querySelectorAll('.lb-info span')].map((t) => t.textContent),
          rating: r.querySelector('.lb-rating').textContent,
          color: getComputedStyle(r.querySelector('.lb-rating')).color,
        })),
      );
      assert.deepEqual(rows.map((r) => r.name), ['NIGHTOWL', '', 'Alpha', 'Beta', '<img src=x onerror=alert(1)>', 'nightowl', 'Gamma', 'Delta', 'Nightowl']);
      assert.deepEqual(rows.map((r) => r.rank), ['1st', '2nd', '3rd', '#4', '#5', '#6', '#7', '#8', '#9']);
      assert.deepEqual(rows.map((r) => r.cls), ['is-me top-0', 'top-1', 'top-2', '', '', 'is-me', '', '', 'is-me']);
      assert.deepEqual(rows[0].tags, ['YOU', 'MVP x3']);
      assert.deepEqual(rows[3].tags, [], 'mvps null shows no badge');
      assert.deepEqual(rows[4].tags, ['MVP x1']);
      assert.deepEqual(rows[8].tags, ['YOU'], 'a player without rating or MVPs');
      assert.deepEqual(rows[0].info, ['12G', '57.5%']);
      assert.deepEqual(rows[8].info, ['1G', '0%']);
      assert.deepEqual(rows.map((r) => r.rating), ['9.1', '8.5', '8.5', '7.0', '7.0', '6.0', '5.0', '5.0', '0.0']);
      assert.deepEqual(rows.map((r) => r.color), [
        'rgb(34, 197, 94)', 'rgb(34, 197, 94)', 'rgb(59, 130, 246)', 'rgb(59, 130, 246)', 'rgb(59, 130, 246)',
        'rgb(245, 158, 11)', 'rgb(245, 158, 11)', 'rgb(239, 68, 68)', 'rgb(239, 68, 68)',
      ]);
      assert.equal(await w.page.$('#topPlayers img'), null, 'names are text, never markup');
      assert.equal(await text(w.page, '#topPlayers .match-count'), '(9 players)');
      assert.equal(await w.page.$('#topPlayers .lb-more, #topPlayers .lb-apart'), null, 'a small board is drawn whole');

      assert.equal(await text(w.page, '.hero-rating'), '9.1');
      assert.equal(await text(w.page, '.hero-rank'), '#1 / 9 players');
      assert.deepEqual(await w.page.$$eval('.hero-meta span', (s) => s.map((e) => e.textContent)), ['MVP x3', '12 games', '57.5% WR']);
      assert.equal(await w.page.$eval('.hero-rating', (e) => getComputedStyle(e).color), 'rgb(34, 197, 94)');
    } finally {
      await w.close();
    }
  });

  test('one player, and a hero without MVPs', async () => {
    const w = await startWorld(xvfb.display, {
      lcu: { generate: '4:1' },
      community: { stats: { players: [{ name: 'Nightowl', avg_rating: 4.99, games: 3, win_rate: 33.3, mvps: 0 }] } },
    });
    try {
      await settled(w.page);
      assert.equal(await text(w.page, '#topPlayers .match-count'), '(1 players)');
      assert.equal(await text(w.page, '.hero-rank'), '#1 / 1 players');
      assert.deepEqual(await w.page.$$eval('.hero-meta span', (s) => s.map((e) => e.textContent)), ['3 games', '33.3% WR']);
      assert.equal(await w.page.$eval('.hero-rating', (e) => getComputedStyle(e).color), 'rgb(239, 68, 68)');
    } finally {
      await w.close();
    }
  });

  test('an empty player list', async () => {
    const w = await startWorld(xvfb.display, { lcu: false, community: { stats: { players: [] } } });
    try {
      await settled(w.page);
      assert.equal(await text(w.page, '#topPlayers'), 'LeaderboardSync matches to see leaderboard');
      assert.equal(await text(w.page, '.hero-name'), 'Not connected');
      assert.equal(await text(w.page, '.hero-rank'), 'Sync to see your rating');
      assert.equal(await text(w.page, '#matchList'), 'League Client not running. Showing server data only.');
    } finally {
      await w.close();
    }
  });
});

// A server with a minimum of games ranks only those who reached it; the
// others are listed under the board with what each still needs, and a
// signed-in player among them is told on the hero card.
describe('players not ranked yet', () => {
  const notRanked = (page) => page.evaluate(() => {
    const box = document.getElementById('topPlayers');
    return {
      headings: [...box.querySelectorAll('h2')].map((h) => h.textContent),
      board: [...box.querySelectorAll('.lb-row .lb-name > span:first-child')].map((e) => e.textContent),
      waiting: [...box.querySelectorAll('.lb-waiting')].map((r) => ({
        text: r.textContent,
        me: r.classList.contains('is-me'),
        label: r.getAttribute('aria-label'),
      })),
      listLabel: box.querySelector('.lb-provisional')?.getAttribute('aria-label') ?? null,
      more: [...box.querySelectorAll('.lb-more')].map((e) => e.textContent),
      hero: document.querySelector('.hero-rank').textContent,
      rating: document.querySelector('.hero-rating').textContent,
    };
  });
  const entry = (name, games, extra = {}) => ({ name, avg_rating: 7, games, win_rate: 50, mvps: 0, ...extra });

  test('the signed-in player is two games short: the hero card and the list under the board say so', async () => {
    const stats = {
      players: [entry('Brambleguard', 12, { puuid: 'p-bramble', avg_rating: 8.7 }), entry('Kestrel', 3, { puuid: 'p-kestrel' })],
      provisional: [
        entry('Nightowl', 1, { puuid: ME_PUUID, games_needed: 2 }),
        entry('Bob', 2, { puuid: 'p-bob', games_needed: 1 }),
        entry('<img src=x onerror=alert(1)>', 0, { puuid: 'p-markup' }),
      ],
      rules: { min_games: 3 },
    };
    const w = await startWorld(xvfb.display, { lcu: { generate: '6:2' }, community: { stats } });
    try {
      await settled(w.page);
      const shown = await notRanked(w.page);
      assert.deepEqual(shown.headings, ['Leaderboard (2 players)', 'Not ranked yet']);
      assert.deepEqual(shown.board, ['Brambleguard', 'Kestrel'], 'the board holds the ranked alone');
      assert.deepEqual(shown.waiting, [
        { text: 'NightowlYOU \u00b7 2 more games', me: true, label: 'Nightowl, you, 2 more games to be ranked' },
        { text: 'Bob \u00b7 1 more game', me: false, label: 'Bob, 1 more game to be ranked' },
        // The rules' minimum tells what an entry without its own count needs.
        { text: '<img src=x onerror=alert(1)> \u00b7 3 more games', me: false, label: '<img src=x onerror=alert(1)>, 3 more games to be ranked' },
      ]);
      assert.equal(shown.listLabel, 'Not ranked yet');
      assert.deepEqual(shown.more, []);
      assert.equal(await w.page.$('#topPlayers img'), null, 'names are text, never markup');
      assert.equal(shown.hero, '2 more games to be ranked');
      assert.equal(shown.rating, '-');
      await artefact(w.page, 'page-not-ranked-yet');
    } finally {
      await w.close();
    }
  });

  test('found by puuid: a player renamed since is still the player, a namesake is not', async () => {
    const stats = {
      players: [entry('Nightowl', 30, { puuid: 'p-namesake', avg_rating: 9.5 }), entry('Owl of the Night', 12, { puuid: ME_PUUID, avg_rating: 6.1 })],
      provisional: [entry('Nightowl', 1, { puuid: 'p-other', games_needed: 2 })],
      rules: { min_games: 3 },
    };
    const w = await startWorld(xvfb.display, { lcu: { generate: '6:2' }, community: { stats } });
    try {
      await settled(w.page);
      const shown = await notRanked(w.page);
      assert.equal(shown.hero, '#2 / 2 players');
      assert.equal(shown.rating, '6.1');
      assert.deepEqual(await w.page.$$eval('.lb-row', (rs) => rs.map((r) => r.classList.contains('is-me'))), [false, true]);
      assert.deepEqual(shown.waiting.map((r) => r.me), [false]);
    } finally {
      await w.close();
    }
  });

  test('nobody ranked yet, and a list longer than the board draws', async () => {
    const provisional = Array.from({ length: 103 }, (_, i) => entry(`Player${i}`, 1, { puuid: `p-${i}`, games_needed: 2 }));
    provisional.push(entry('Nightowl', 2, { puuid: ME_PUUID, games_needed: 1 }));
    const w = await startWorld(xvfb.display, { lcu: { generate: '6:2' }, community: { stats: { players: [], provisional, rules: { min_games: 3 } } } });
    try {
      await settled(w.page);
      const shown = await notRanked(w.page);
      assert.deepEqual(shown.headings, ['Leaderboard', 'Not ranked yet']);
      assert.equal(await text(w.page, '#topPlayers .lb-empty'), 'No player has enough games to be ranked yet.');
      assert.equal(shown.waiting.length, 100);
      assert.deepEqual(shown.more, ['and 4 more players']);
      assert.equal(shown.hero, '1 more game to be ranked', 'the hero card finds the player past the list drawn');
    } finally {
      await w.close();
    }
  });

  test('an older server sends no list: nothing under the board', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '6:2' }, community: { stats: { players: [entry('Kestrel', 3)] } } });
    try {
      await settled(w.page);
      const shown = await notRanked(w.page);
      assert.deepEqual(shown.headings, ['Leaderboard (1 players)']);
      assert.deepEqual(shown.waiting, []);
      assert.equal(shown.hero, 'Sync to see your rating');
    } finally {
      await w.close();
    }
  });
});

test('two medals only with two players', async () => {
  const w = await startWorld(xvfb.display, {
    lcu: false,
    community: { stats: { players: [{ name: 'A', avg_rating: 9 }, { name: 'B', avg_rating: 8 }] } },
  });
  try {
    await settled(w.page);
    assert.deepEqual(await w.page.$$eval('.lb-rank', (r) => r.map((e) => e.textContent)), ['1st', '2nd']);
    await sleep(10);
  } finally {
    await w.close();
  }
});

// What the board draws of a document of any size: the best 100, the player's
// own row when they rank below them, and how many are left out.
describe('a leaderboard of any size', () => {
  const board = (page) => page.evaluate(() => ({
    rows: [...document.querySelectorAll('#topPlayers .lb-row')].map((r) => ({
      name: r.querySelector('.lb-name span').textContent,
      rank: r.querySelector('.lb-rank').textContent,
      apart: r.classList.contains('lb-apart'),
      me: r.classList.contains('is-me'),
      label: r.getAttribute('aria-label'),
    })),
    more: document.querySelector('#topPlayers .lb-more')?.textContent ?? null,
    count: document.querySelector('#topPlayers .match-count').textContent,
    elements: document.querySelectorAll('#topPlayers *').length,
    hero: document.querySelector('.hero-rank').textContent,
  }));
  // The order a full stable sort by rating gives, which the board has always shown.
  const topNames = (players, n) => players.map((p, i) => i)
    .sort((a, b) => players[b].avg_rating - players[a].avg_rating).slice(0, n).map((i) => players[i].name);
  const grouped = (n) => n.toLocaleString('en-US');

  const cases = [
    { name: '100,000, the player ranked low: their own row with their true rank', count: 100000, meAt: 50000, meRating: 1.0, sync: true },
    { name: '100,000, the player tied at 10.0 but after the first 100 of the ties in the server\'s order', count: 100000, meAt: 99999, meRating: 10.0 },
    { name: '100,000, the player first of the ties at the top: in the top, no row apart', count: 100000, meAt: 0, meRating: 10.0 },
    { name: '100,000 without the player', count: 100000, meAt: null },
    { name: 'exactly 100: drawn whole', count: 100, meAt: null },
    { name: '101 without the player: one left out', count: 101, meAt: null },
    { name: '101, the player last: their row apart and none left out', count: 101, meAt: 100, meRating: 0 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const stats = bigBoard(c.count, { meAt: c.meAt, meRating: c.meRating });
      const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, community: { stats } });
      try {
        await settled(w.page, 60000);
        const rank = c.meAt === null ? 0 : sortedRank(stats.players, c.meAt);
        const apart = rank > 100;
        const shown = await board(w.page);
        assert.equal(shown.count, `(${grouped(c.count)} players)`);
        assert.deepEqual(shown.rows.slice(0, 100).map((r) => r.name), topNames(stats.players, 100), 'the best 100, in the order of a full sort');
        assert.equal(shown.rows.length, Math.min(c.count, 100) + (apart ? 1 : 0));
        assert.equal(shown.rows.filter((r) => r.apart).length, apart ? 1 : 0);
        const left = c.count - shown.rows.length;
        assert.equal(shown.more, left > 0 ? `and ${grouped(left)} more ${left === 1 ? 'player' : 'players'}` : null);
        assert.ok(shown.elements < 1500, `${shown.elements} elements`);
        if (c.meAt === null) {
          assert.equal(shown.hero, 'Sync to see your rating');
          assert.equal(shown.rows.some((r) => r.me), false);
        } else {
          assert.equal(shown.hero, `#${grouped(rank)} / ${grouped(c.count)} players`);
          const mine = shown.rows.find((r) => r.me);
          assert.equal(mine.rank, rank <= 3 ? ['1st', '2nd', '3rd'][rank - 1] : `#${grouped(rank)}`);
          assert.equal(mine.apart, apart);
          assert.equal(mine.label, `Rank ${grouped(rank)}, Nightowl, you, MVP x6, 48 games, 56.3% win rate, rating ${c.meRating.toFixed(1)}`);
        }
        if (apart) {
          // Read as a list item by its name, like the match rows.
          const found = (node) => (node?.role === 'listitem' && node.name.startsWith(`Rank ${grouped(rank)}, Nightowl, you`)) ||
            (node?.children ?? []).some(found);
          assert.ok(found(await w.page.accessibility.snapshot({ interestingOnly: false })), 'the row apart is in the accessibility tree');
          await artefact(w.page, 'page-leaderboard-apart');
        }
        if (c.sync) {
          // A sync draws the board anew, bounded, with the rank change the folded games made.
          await w.page.click('#syncBtn');
          await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 30000 });
          const after = await (await fetch(`${w.community.origin}/api/stats`, { headers: { Authorization: `Bearer ${w.community.token}` } })).json();
          const index = after.players.findIndex((p) => p.name === 'Nightowl');
          const now = sortedRank(after.players, index);
          const change = rank === now ? `#${grouped(now)}` : `#${grouped(rank)} \u2192 #${grouped(now)}`;
          assert.match(await text(w.page, '.hero-delta'), new RegExp(`^[+\u2212\u00b1]\\d+\\.\\d · ${change}$`));
          const synced = await board(w.page);
          assert.equal(synced.rows.length, 101);
          assert.equal(synced.rows.at(-1).rank, `#${grouped(now)}`);
          assert.ok(synced.elements < 1500, `${synced.elements} elements`);
        }
      } finally {
        await w.close();
      }
    });
  }
});
