// The page in the real window: the four states after a load, Refresh, the
// hero card and the leaderboard, against the stand-in services.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startWorld, settled, artefact, sleep } from './harness.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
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
