// The match list, the detail view and the sync flow in the real window.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, startWorld, settled, artefact, axNodes, sleep, text } from './harness.mjs';
import { sourceDir } from '../support/standins.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const modalOpen = (page) => page.$eval('#matchModal', (e) => !e.classList.contains('hidden'));

describe('numbers and times', () => {
  test('fmt and timeAgo at their boundaries', async () => {
    const w = await startWorld(xvfb.display, { lcu: false, community: false, ddragon: false });
    try {
      const out = await w.page.evaluate(async () => {
        const { fmt, timeAgo } = await import('/format.js');
        const { championIconUrl, itemIconUrl, profileIconUrl } = await import('/ddragon.js');
        const now = Date.now();
        const ago = (ms) => timeAgo(now - ms);
        const m = 60000, h = 3600000, d = 86400000;
        return {
          fmt: [999, 1000, 1049, 1050, 12345, 999999, 1250000, 0].map(fmt),
          ago: [ago(59 * m + 59000), ago(60 * m), ago(23 * h + 59 * m), ago(29 * d), ago(30 * d), ago(400 * d), ago(0)],
          urls: [itemIconUrl(0), itemIconUrl(-4), championIconUrl('../x'), profileIconUrl(7)],
        };
      });
      assert.deepEqual(out.fmt, ['999', '1.0k', '1.0k', '1.1k', '12.3k', '1000.0k', '1250.0k', '0']);
      assert.deepEqual(out.ago, ['59m ago', '1h ago', '23h ago', '29d ago', '1mo ago', '13mo ago', '0m ago']);
      assert.equal(out.urls[0], '');
      assert.equal(out.urls[1], '');
      assert.equal(out.urls[2], 'http://127.0.0.1:9/cdn/14.24.1/img/champion/..%2Fx.png');
      assert.equal(out.urls[3], 'http://127.0.0.1:9/cdn/14.24.1/img/profileicon/7.png');
    } finally {
      await w.close();
    }
  });
});

describe('the match list', () => {
  test('no custom games', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '8:0' } });
    try {
      await settled(w.page);
      assert.equal(await text(w.page, '#matchCount'), '(0)');
      assert.equal(await text(w.page, '#matchList'), 'No custom games found');
      // Sync with nothing to send: said plainly, not as a failure; no call, the button untouched.
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Nothing to sync');
      assert.equal(await text(w.page, '#syncStatus'), 'No custom games to sync yet.');
      assert.equal(await text(w.page, '#syncPct'), '0%');
      assert.equal(await w.page.$eval('#syncStatus', (e) => e.className), 'sync-progress-status');
      assert.equal(await w.page.$eval('#syncFill', (e) => e.className), 'sync-progress-fill');
      assert.equal(await w.page.$eval('#syncAdvice', (e) => e.classList.contains('hidden')), true);
      assert.equal(await w.page.$eval('#syncBtn', (b) => b.disabled || b.classList.contains('loading')), false);
      assert.deepEqual(await w.community.received(), []);
    } finally {
      await w.close();
    }
  });

  test('rows, unknown champions and opening the right match', async () => {
    // Without Data Dragon the native names fall back to "Champion<number>".
    const w = await startWorld(xvfb.display, { lcu: { generate: '30:9' }, ddragon: false });
    try {
      await settled(w.page);
      assert.equal(await text(w.page, '#matchCount'), '(9)');
      const rows = await w.page.$$eval('.match-row', (rs) => rs.map((r) => ({
        cls: r.className,
        name: r.querySelector('.match-champ-name').textContent,
        result: r.querySelector('.match-result-text').textContent,
        kda: r.querySelector('.match-kda').textContent,
        time: r.querySelector('.match-time').textContent,
      })));
      assert.equal(rows.length, 9);
      for (const r of rows) {
        assert.equal(r.name, '?');
        assert.match(r.cls, /^match-row (win|loss)$/);
        assert.equal(r.result, r.cls.endsWith('win') ? 'Victory' : 'Defeat');
        assert.match(r.kda, /^\d+\/\d+\/\d+$/);
        assert.match(r.time, /^\d+(m|h|d|mo) ago$/);
      }
      await w.page.waitForFunction(() => document.querySelectorAll('.match-champ.img-failed').length === 9);
      const look = await w.page.$eval('.match-champ', (i) => [getComputedStyle(i).backgroundColor, i.getBoundingClientRect().width, i.alt]);
      assert.deepEqual(look, ['rgb(37, 37, 64)', 32, '?'], 'an empty circle keeps its place');
      await artefact(w.page, 'matches-unknown-champions');

      const expected = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches[3].game_id);
      await w.page.click('.match-row:nth-child(4)');
      assert.equal(await modalOpen(w.page), true);
      assert.equal(await w.page.$eval('.modal-title span', (e) => e.textContent), `Match #${expected}`);
    } finally {
      await w.close();
    }
  });
});

// A client scenario whose custom games, newest first, the signed-in player
// played as given: [championId, win, started (ms ago), length (s)], each
// against one player on Nunu & Willump (20).
function customGamesOn(games) {
  const dir = mkdtempSync(join(tmpdir(), 'rookbook-champions-'));
  const demo = join(sourceDir, 'tools/scenarios/demo');
  for (const f of ['current-summoner.json', 'current-ranked-stats.json']) copyFileSync(join(demo, f), join(dir, f));
  mkdirSync(join(dir, 'games'));
  const summoner = JSON.parse(readFileSync(join(demo, 'current-summoner.json'), 'utf8'));
  const me = { participantId: 1, player: { accountId: summoner.accountId, puuid: summoner.puuid, gameName: summoner.gameName, tagLine: summoner.tagLine } };
  const other = { participantId: 2, player: { accountId: 3000000, puuid: '0b5e0001-7c2d-4e1a-9f3b-005a17c0de01', gameName: 'Kestrel', tagLine: 'EUW' } };
  const now = Date.now();
  const list = games.map(([championId, win, ago, seconds], i) => {
    const player = (id, teamId, champion, won) => ({
      participantId: id, teamId, championId: champion,
      stats: { win: won, kills: 3 + i, deaths: 2, assists: 5, champLevel: 16, totalDamageDealtToChampions: 20000 + id * 1000 },
    });
    const game = { gameId: 7399990000 + i, gameCreation: now - ago, gameDuration: seconds, gameMode: 'CLASSIC', gameType: 'CUSTOM_GAME', queueId: 0 };
    writeFileSync(join(dir, 'games', `${game.gameId}.json`), JSON.stringify({
      ...game, participantIdentities: [me, other], participants: [player(1, 100, championId, win), player(2, 200, 20, !win)],
    }));
    return { ...game, participantIdentities: [me], participants: [player(1, 100, championId, win)] };
  });
  writeFileSync(join(dir, 'matches.json'), JSON.stringify({ accountId: summoner.accountId, games: { games: list } }));
  return dir;
}

describe('champions by the names players know', () => {
  test('rows, the detail view and their accessible names; the records and the upload keep the identifiers', async () => {
    const m = 60000, h = 60 * m, d = 24 * h;
    const scenario = customGamesOn([
      [62, true, 30 * m + 15000, 1815], // just ended: its length, 30.3 minutes, ends a little ahead
      [31, false, 45 * m, 1500], // ended 20 minutes ago, started 45
      [145, true, 3 * h + 10 * m, 3000], // ended 2 h 20 ago, started 3 h 10
      [21, false, 3 * d + 40 * m, 2400],
      [20, true, 40 * d, 1800],
      [99999, false, 41 * d, 1800], // unknown to Data Dragon
    ]);
    const w = await startWorld(xvfb.display, { lcu: { scenario } });
    try {
      await settled(w.page);
      const rows = await w.page.$$eval('.match-row', (rs) => rs.map((r) => [
        r.querySelector('.match-champ-name').textContent, r.querySelector('.match-champ').alt,
        r.querySelector('.match-champ').getAttribute('src').split('/').pop(), r.querySelector('.match-time').textContent,
      ]));
      assert.deepEqual(rows, [
        ['Wukong', 'Wukong', 'MonkeyKing.png', '0m ago'],
        ['Cho\'Gath', 'Cho\'Gath', 'Chogath.png', '20m ago'],
        ['Kai\'Sa', 'Kai\'Sa', 'Kaisa.png', '2h ago'],
        ['Miss Fortune', 'Miss Fortune', 'MissFortune.png', '3d ago'],
        ['Nunu & Willump', 'Nunu & Willump', 'Nunu.png', '1mo ago'],
        ['?', '?', 'Champion99999.png', '1mo ago'],
      ]);
      const named = (await axNodes(w.page)).filter((n) => n.role === 'button' && / as /.test(n.name)).map((n) => n.name);
      assert.deepEqual(named, [
        'Victory as Wukong, 3/2/5, 0 minutes ago',
        'Defeat as Cho\'Gath, 4/2/5, 20 minutes ago',
        'Victory as Kai\'Sa, 5/2/5, 2 hours ago',
        'Defeat as Miss Fortune, 6/2/5, 3 days ago',
        'Victory as Nunu & Willump, 7/2/5, 1 month ago',
        'Defeat as an unknown champion, 8/2/5, 1 month ago',
      ]);
      await w.page.$eval('#matchList', (e) => e.scrollIntoView());
      await artefact(w.page, 'matches-champion-names');

      // The detail view: named by the result and the champion, the game's number still in its title.
      await w.page.focus('.match-row');
      await w.page.keyboard.press('Enter');
      assert.equal(await modalOpen(w.page), true);
      const dialogs = (await axNodes(w.page)).filter((n) => n.role === 'dialog').map((n) => n.name);
      assert.deepEqual(dialogs, ['Victory as Wukong']);
      assert.equal(await text(w.page, '.modal-title span'), 'Match #7399990000');
      const players = await w.page.$$eval('.modal-player', (ps) => ps.map((p) => [
        p.querySelector('.modal-champ-name').textContent, p.querySelector('.modal-champ-icon').alt,
        p.querySelector('.modal-champ-icon').getAttribute('src').split('/').pop(),
      ]));
      assert.deepEqual(players, [['Wukong Lv16', 'Wukong', 'MonkeyKing.png'], ['Nunu & Willump Lv16', 'Nunu & Willump', 'Nunu.png']]);
      await w.page.keyboard.press('Escape');
      await w.page.click('.match-row:nth-child(6)');
      assert.deepEqual((await axNodes(w.page)).filter((n) => n.role === 'dialog').map((n) => n.name), ['Defeat as an unknown champion']);
      await w.page.keyboard.press('Escape');

      // What the server receives names champions as Data Dragon does.
      const records = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches.map((r) => r.champion));
      assert.deepEqual(records, ['MonkeyKing', 'Chogath', 'Kaisa', 'MissFortune', 'Nunu', 'Champion99999']);
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
      const [payload] = await w.community.received();
      assert.deepEqual(payload.matches.map((g) => g.participants.map((p) => p.champion)), records.map((c) => [c, 'Nunu']));
      for (const shown of ['Wukong', 'Cho\'Gath', 'Willump']) assert.equal(JSON.stringify(payload).includes(shown), false, shown);

      // A name is text, whatever it holds.
      const hostile = await w.page.evaluate(async () => {
        const { state } = await import('/state.js');
        const { renderMatches } = await import('/matches.js');
        state.championNames.set('MonkeyKing', '<img src=x onerror="window.__ran=1">Wukong');
        renderMatches(state.allMatches);
        const row = document.querySelector('.match-row');
        return [row.querySelector('.match-champ-name').textContent, row.querySelectorAll('img').length, window.__ran ?? 0];
      });
      assert.deepEqual(hostile, ['<img src=x onerror="window.__ran=1">Wukong', 1, 0]);
    } finally {
      await w.close();
      rmSync(scenario, { recursive: true, force: true });
    }
  });
});

describe('the detail view', () => {
  let w;
  before(async () => {
    w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
    await settled(w.page);
  });
  after(() => w?.close());

  const player = (name, team, damage, extra = {}) => ({
    summoner_name: name, puuid: '', champion: 'Ahri', champion_id: 103, team_id: team, win: team === 200,
    kills: 1, deaths: 1, assists: 1, damage, damage_taken: 500, gold: 8000, level: 12, items: [3078, 0, 6672], ...extra,
  });

  const open = (match) => w.page.evaluate(async (m) => {
    const { openMatchModal } = await import('/detail.js');
    openMatchModal(m);
    return m.participants.map((p) => p.summoner_name);
  }, match);

  test('five against four, a third team, shares, marks and the header', async () => {
    const match = {
      game_id: 42, timestamp: Date.UTC(2026, 11, 14, 15, 46), duration_minutes: 28.0,
      participants: [
        player('Blue1', 100, 0), player('nightowl', 100, 0, { win: true, kills: 5, deaths: 0, assists: 3 }),
        player('Blue3', 100, 0), player('Blue4', 100, 0), player('Blue5', 100, 0),
        player('Red1', 200, 1000), player('Nightowl#EUW', 200, 1000, { kills: 2, deaths: 4, assists: 1 }),
        player('Red3', 200, 1000), player('Red4', 200, 0), player('Spectator', 300, 99999, { kills: 50 }),
      ],
    };
    const order = await open(match);
    assert.deepEqual(order, match.participants.map((p) => p.summoner_name), 'shown by damage, the record left in its order');
    await artefact(w.page, 'detail-view');

    const teams = await w.page.$$eval('.modal-team', (ts) => ts.map((t) => ({
      header: t.querySelector('.modal-team-header').firstChild.textContent,
      totals: t.querySelector('.modal-team-totals').textContent,
      rows: [...t.querySelectorAll('.modal-player')].map((r) => ({
        name: r.querySelector('.modal-player-name').textContent,
        me: r.classList.contains('is-me'),
        you: !!r.querySelector('.lb-you'),
        champ: r.querySelector('.modal-champ-name').textContent,
        ratio: r.querySelector('.modal-kda-ratio').textContent,
        pct: r.querySelector('.modal-dmg-pct').textContent,
        fill: r.querySelector('.modal-dmg-fill').style.width,
        items: r.querySelectorAll('.modal-item').length,
      })),
    })));
    assert.equal(teams.length, 2);
    assert.equal(teams[0].header, 'Blue Team - Defeat', 'the side with most damage first decides, Blue1 lost');
    assert.equal(teams[0].rows.length, 5);
    assert.equal(teams[1].rows.length, 4);
    assert.equal(teams[1].header, 'Red Team - Victory');
    assert.equal(teams[0].totals, '9/4/7 | 0 DMG | 40.0k Gold');
    assert.equal(teams[1].totals, '5/7/4 | 3.0k DMG | 32.0k Gold', 'the third team counts nowhere');
    assert.deepEqual(teams[0].rows.map((r) => [r.pct, r.fill]), Array(5).fill(['0%', '0%']));
    assert.deepEqual(teams[1].rows.map((r) => r.pct), ['33%', '33%', '33%', '0%']);
    const nightowl = teams[0].rows.find((r) => r.name === 'nightowl');
    assert.deepEqual([nightowl.me, nightowl.you, nightowl.ratio, nightowl.champ], [true, true, '8.0', 'Ahri Lv12']);
    const tagged = teams[1].rows.find((r) => r.name === 'Nightowl#EUW');
    assert.deepEqual([tagged.me, tagged.you, tagged.ratio], [true, true, '0.8']);
    assert.equal(teams[1].rows.find((r) => r.name === 'Red1').me, false);
    assert.equal(nightowl.items, 2, 'only ids above 0');

    const summary = await w.page.$$eval('.modal-team-score', (s) => s.map((e) => [e.className, e.textContent]));
    assert.deepEqual(summary, [['modal-team-score loss', 'Blue9'], ['modal-team-score win', '5Red']]);
    assert.equal(await text(w.page, '.modal-vs'), 'vs');
    const date = await text(w.page, '.modal-date');
    assert.match(date, /^\d{2}\.\d{2}\.2026, \d{2}:\d{2}$/);
    assert.equal(await text(w.page, '.modal-duration'), '28m');
    assert.equal(await text(w.page, '#modalClose'), '\u00d7');
  });

  test('an empty match, and the ways to close', async () => {
    await open({ game_id: 7, timestamp: Date.now(), duration_minutes: 27.7, participants: [] });
    assert.equal(await w.page.$$eval('.modal-team', (t) => t.length), 0);
    assert.deepEqual(await w.page.$$eval('.modal-score-kills', (s) => s.map((e) => e.textContent)), ['0', '0']);
    assert.equal(await text(w.page, '.modal-duration'), '27.7m');

    await w.page.click('.modal-summary');
    assert.equal(await modalOpen(w.page), true, 'a click inside the panel keeps it open');
    await w.page.keyboard.press('Escape');
    assert.equal(await modalOpen(w.page), false);

    await w.page.click('.match-row');
    assert.equal(await modalOpen(w.page), true);
    await w.page.mouse.click(5, 700);
    assert.equal(await modalOpen(w.page), false, 'a click outside the panel closes it');

    await w.page.click('.match-row');
    await w.page.click('#modalClose');
    assert.equal(await modalOpen(w.page), false);
  });
});

describe('images', () => {
  // Every image of the list and of the first match's detail view: its class,
  // the address it asked for, whether it failed, its background and its box.
  const images = (page) => page.evaluate(async () => {
    const { state } = await import('/state.js');
    const { openMatchModal } = await import('/detail.js');
    const { championIconUrl, itemIconUrl } = await import('/ddragon.js');
    const { allMatches } = state;
    const withDetail = allMatches.find((m) => m.participants.some((x) => x.items.some((i) => i > 0)));
    openMatchModal(withDetail);
    const all = [...document.querySelectorAll('.match-champ, .modal-champ-icon, .modal-item, .hero-icon')];
    // Loaded, or its failure handled (the error event comes after `complete` turns true).
    const settledAll = () => all.every((img) =>
      (img.complete && img.naturalWidth > 0) || img.classList.contains('img-failed') || img.classList.contains('hidden'));
    for (let i = 0; i < 200 && !settledAll(); i++) await new Promise((r) => setTimeout(r, 25));
    const expected = [
      ...allMatches.map((m) => championIconUrl(m.champion)),
      ...withDetail.participants.flatMap((x) => [...x.items.filter((i) => i > 0).map((i) => itemIconUrl(i)), championIconUrl(x.champion)]),
    ];
    return {
      version: state.ddVersion,
      expected,
      shown: all.map((img) => {
        const style = getComputedStyle(img);
        return {
          cls: img.classList[0], src: img.getAttribute('src'), failed: img.classList.contains('img-failed'),
          hidden: img.classList.contains('hidden'), background: style.backgroundColor, visibility: style.visibility,
          width: img.offsetWidth, height: img.offsetHeight,
        };
      }),
    };
  });

  const colours = { secondary: 'rgb(18, 18, 26)', tertiary: 'rgb(37, 37, 64)', card: 'rgb(26, 26, 46)' };

  test('a Data Dragon whose images are all missing: the fallbacks, each box kept, each address kept', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, ddragon: { images: false } });
    try {
      await settled(w.page);
      const { version, expected, shown } = await images(w.page);
      const origin = w.ddragon.origin;
      assert.equal(version, '14.24.1');
      const byClass = (c) => shown.filter((i) => i.cls === c);
      for (const img of byClass('match-champ')) {
        assert.deepEqual([img.failed, img.background, img.width, img.height], [true, colours.tertiary, 32, 32]);
        assert.match(img.src, new RegExp(`^${origin}/cdn/14\.24\.1/img/champion/[A-Za-z0-9-]+\.png$`));
      }
      for (const img of byClass('modal-champ-icon')) {
        assert.deepEqual([img.failed, img.background, img.width, img.height], [true, colours.secondary, 28, 28]);
      }
      assert.ok(byClass('modal-item').length > 0);
      for (const img of byClass('modal-item')) {
        assert.deepEqual([img.failed, img.visibility, img.width, img.height], [true, 'hidden', 22, 22]);
        assert.match(img.src, new RegExp(`^${origin}/cdn/14\.24\.1/img/item/[1-9][0-9]*\.png$`));
      }
      const [hero] = byClass('hero-icon');
      assert.equal(hero.hidden, true);
      assert.equal(hero.src, `${origin}/cdn/14.24.1/img/profileicon/5367.png`);
      // The addresses are the page's own address functions' for the records' values.
      const asked = shown.filter((i) => i.cls !== 'hero-icon').map((i) => i.src).sort();
      assert.deepEqual(asked, [...expected].sort());
      await artefact(w.page, 'images-all-failed');
    } finally {
      await w.close();
    }
  });

  test('with every image loading, no fallback shows', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
    try {
      await settled(w.page);
      const { shown } = await images(w.page);
      const champs = shown.filter((i) => i.cls === 'match-champ');
      // Fallback champion texts ("Champion…") have no portrait; every known one loads.
      assert.ok(champs.some((i) => !i.failed));
      for (const img of champs.filter((i) => !i.failed)) assert.equal(img.background, colours.secondary);
      for (const img of shown.filter((i) => i.cls === 'modal-champ-icon' && !i.failed)) assert.equal(img.background, colours.card);
      for (const img of shown.filter((i) => i.cls === 'modal-item')) assert.deepEqual([img.failed, img.visibility], [false, 'visible']);
      assert.equal(shown.find((i) => i.cls === 'hero-icon').hidden, false);
      await artefact(w.page, 'images-all-loaded');
    } finally {
      await w.close();
    }
  });
});

describe('sync', () => {
  test('five games: the states, the payload and the refreshed leaderboard', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '12:5' } });
    try {
      await settled(w.page);
      // Opening a match shows its players by damage: the upload keeps the client's order.
      const clientOrder = await w.page.evaluate(async () =>
        (await import('/state.js')).state.allMatches[0].participants.map((p) => p.summoner_name));
      await w.page.click('.match-row');
      await w.page.keyboard.press('Escape');
      // Records as the copy rules see them: zero ids, a missing and a zero field.
      await w.page.evaluate(async () => {
        const { state } = await import('/state.js');
        const p = state.allMatches[1].participants[0];
        p.items = [0, 3020, 0];
        p.perks = null;
        delete p.gold_spent;
        p.penta_kills = 0;
        p.turret_kills = null;
        window.__labels = [];
        new MutationObserver(() => window.__labels.push(document.getElementById('syncLabel').textContent))
          .observe(document.getElementById('syncLabel'), { childList: true, characterData: true, subtree: true });
        // A quick server can finish the sync before the test asks: the button's states are recorded as they happen.
        window.__busy = [];
        const btn = document.getElementById('syncBtn');
        new MutationObserver(() => window.__busy.push(btn.disabled && btn.classList.contains('loading')))
          .observe(btn, { attributes: true, attributeFilter: ['disabled', 'class'] });
      });
      const before = await text(w.page, '#topPlayers .leaderboard');
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
      assert.equal(await w.page.evaluate(() => window.__busy.includes(true)), true, 'disabled and loading while it ran');
      assert.deepEqual(await w.page.evaluate(() => window.__labels), ['Preparing...', 'Uploading...', 'Fetching stats...', 'Sync Complete!']);
      assert.equal(await text(w.page, '#syncStatus'), '5 games synced.');
      assert.equal(await text(w.page, '#syncPct'), '100%');
      assert.equal(await w.page.$eval('#syncFill', (f) => [f.style.width, f.className].join(' ')), '100% sync-progress-fill success');
      assert.equal(await w.page.$eval('#syncBtn', (b) => b.disabled || b.classList.contains('loading')), false);
      await artefact(w.page, 'sync-complete');
      assert.notEqual(await text(w.page, '#topPlayers .leaderboard'), before, 'the leaderboard shows the folded games');

      const [payload] = await w.community.received();
      const records = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches);
      assert.deepEqual(Object.keys(payload), ['matches', 'player', 'synced_at']);
      // The signed-in player, by the puuid the client gave for them.
      assert.equal(payload.player, '6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01');
      assert.equal(payload.player, await w.page.evaluate(async () => (await import('/state.js')).state.currentProfile.puuid));
      assert.match(payload.synced_at, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
      assert.deepEqual(payload.matches.map((m) => m.game_id), records.map((m) => m.game_id));
      const first = payload.matches[0];
      assert.deepEqual(Object.keys(first), ['duration_minutes', 'game_id', 'game_mode', 'participants', 'timestamp']);
      assert.deepEqual(first.participants.map((p) => p.summoner_name), records[0].participants.map((p) => p.summoner_name));
      assert.deepEqual(first.participants.map((p) => p.summoner_name), clientOrder, 'the client\'s order, the match opened or not');
      const uploaded = first.participants[0];
      assert.equal(Object.keys(uploaded).length, 40);
      for (const gone of ['kda', 'rating', 'is_mvp', 'is_ace']) assert.equal(gone in uploaded, false);
      const source = records[0].participants[0];
      for (const key of Object.keys(uploaded)) assert.deepEqual(uploaded[key], source[key], key);
      const edited = payload.matches[1].participants[0];
      assert.deepEqual([edited.items, edited.perks, edited.gold_spent, edited.penta_kills, edited.turret_kills], [[3020], [], 0, 0, 0]);

      await sleep(4300);
      assert.equal(await w.page.$eval('#syncProgress', (e) => e.classList.contains('hidden')), true, 'hidden 4 s later');
    } finally {
      await w.close();
    }
  });

  test('opening a match leaves its players in the client\'s order, and the upload with them', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
    try {
      await settled(w.page);
      const players = () => w.page.evaluate(async () => (await import('/state.js')).state.allMatches[0].participants
        .map((p) => ({ name: p.summoner_name, team: p.team_id, damage: p.damage })));
      const before = await players();
      const byDamage = (list) => [...list].sort((a, b) => b.damage - a.damage).map((p) => p.name);
      assert.notDeepEqual(before.map((p) => p.name), byDamage(before), 'the client\'s order is not the damage order');

      await w.page.click('.match-row');
      const shown = await w.page.$$eval('.modal-team', (ts) => ts.map((t) =>
        [...t.querySelectorAll('.modal-player-name')].map((n) => n.textContent)));
      const team = (id) => before.filter((p) => p.team === id);
      assert.deepEqual(shown, [byDamage(team(100)), byDamage(team(200))], 'shown by damage, most first');
      await w.page.keyboard.press('Escape');
      assert.deepEqual(await players(), before, 'the record keeps its order');

      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
      const [payload] = await w.community.received();
      assert.deepEqual(payload.matches[0].participants.map((p) => p.summoner_name), before.map((p) => p.name));
    } finally {
      await w.close();
    }
  });

  test('57 games: the 20 newest, and the size of what is sent', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '120:57' } });
    try {
      await settled(w.page);
      await w.page.evaluate(() => {
        window.__statuses = [];
        new MutationObserver(() => window.__statuses.push(document.getElementById('syncStatus').textContent))
          .observe(document.getElementById('syncStatus'), { childList: true, characterData: true, subtree: true });
      });
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
      const statuses = await w.page.evaluate(() => window.__statuses);
      assert.equal(statuses[0], 'Last 20 matches...');
      const [payload] = await w.community.received();
      const ids = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches.slice(0, 20).map((m) => m.game_id));
      assert.deepEqual(payload.matches.map((m) => m.game_id), ids);
      // The size shown is of the body the server received, not of the page's own text.
      const [body] = await w.community.receivedText();
      assert.equal(statuses[1], `${(Buffer.byteLength(body) / 1024).toFixed(1)} KB (20 matches)`);
      const pageText = await w.page.evaluate(async () => JSON.stringify((await import('/sync.js')).buildSyncPayload()).length);
      assert.notEqual(statuses[1], `${(pageText / 1024).toFixed(1)} KB (20 matches)`, 'the two differ: the native side writes the upload anew');
      assert.equal(await text(w.page, '#syncStatus'), '20 games synced.');
    } finally {
      await w.close();
    }
  });

  // A server that judges what it is sent: of five games it keeps four, and
  // says why it refused the fifth; the next day's quota is full.
  test('five games, one refused by the server: said in words, and that game not marked synced', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '12:5' }, community: { rules: {} } });
    const outcome = () => w.page.waitForFunction(() => ['Sync Complete!', 'Partly Synced', 'Nothing Synced', 'Sync Failed']
      .includes(document.getElementById('syncLabel').textContent), { timeout: 15000 });
    const marked = () => w.page.$$eval('.match-row', (rows) =>
      rows.map((r) => [Number(r.dataset.gameId), r.querySelector('.match-synced') !== null]));
    try {
      await settled(w.page);
      const records = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches);
      assert.equal(records.length, 5);
      const refused = records[2];
      const reason = 'This game was sent already, by a member who did not play in it';
      w.community.setRules({ refuse: [{ game_id: refused.game_id, reason }] });

      await w.page.click('#syncBtn');
      await outcome();
      assert.equal(await text(w.page, '#syncLabel'), 'Partly Synced');
      // Named by its time and the player's champion, as the page shows them.
      const named = await w.page.evaluate(async (m) => {
        const { formatDateTime } = await import('/format.js');
        const { championLabel } = await import('/ddragon.js');
        return `game of ${formatDateTime(new Date(m.timestamp))} as ${championLabel(m.champion)}`;
      }, refused);
      assert.match(named, /^game of \d\d\.\d\d\.\d{4}, \d\d:\d\d as \S/);
      assert.equal(await text(w.page, '#syncStatus'), `4 games synced. 1 refused by the server: ${named} \u2014 ${reason}`);
      assert.equal(await w.page.$eval('#syncFill', (f) => f.className), 'sync-progress-fill partial');
      assert.equal(await w.page.$eval('#syncAdvice', (e) => e.classList.contains('hidden')), true);

      // The four the server kept are marked, the refused one is not, and the
      // memory counts four.
      assert.deepEqual(await marked(), records.map((m) => [m.game_id, m.game_id !== refused.game_id]));
      assert.match(await text(w.page, '#lastSynced'), /^Last synced .* \u00b7 4 games$/);
      const memory = await w.page.evaluate(() => window.rookbook.invoke('get_sync_memory'));
      assert.deepEqual(memory.games, records.map((m) => m.game_id).filter((id) => id !== refused.game_id).sort((a, b) => a - b));
      const [payload] = await w.community.received();
      assert.equal(payload.matches.length, 5, 'all five were sent');
      await artefact(w.page, 'sync-partly');
      await sleep(4300);
      assert.equal(await w.page.$eval('#syncProgress', (e) => e.classList.contains('hidden')), false, 'what was refused stays said');

      // The server takes no more today: its reason in words, and nothing is marked.
      w.community.setRules({ new_games_per_day: 4 });
      await w.page.click('#syncBtn');
      await outcome();
      assert.equal(await text(w.page, '#syncLabel'), 'Sync Failed');
      assert.equal(await text(w.page, '#syncStatus'),
        'Server error (429): This server takes 4 new games a day from each member: sync the rest tomorrow.');
      assert.equal(await text(w.page, '#syncAdviceText'), "Your group's server takes no more from you for now: try again later.");
      assert.deepEqual(await marked(), records.map((m) => [m.game_id, m.game_id !== refused.game_id]));
      assert.equal((await w.page.evaluate(() => window.rookbook.invoke('get_sync_memory'))).games.length, 4);

      // Taken at last: the usual words.
      w.community.setRules({});
      await w.page.click('#syncBtn');
      await outcome();
      assert.equal(await text(w.page, '#syncLabel'), 'Sync Complete!');
      assert.equal(await text(w.page, '#syncStatus'), '5 games synced.');
      assert.deepEqual(await marked(), records.map((m) => [m.game_id, true]));
    } finally {
      await w.close();
    }
  });

  test('a refused upload, then a statistics download that fails after a good one', async () => {
    const w = await startWorld(xvfb.display, { lcu: { generate: '10:3' } });
    try {
      await settled(w.page);
      w.community.setFaults({ '/api/sync': { status: 401, body: '{"error":"unauthorized"}' } });
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Failed', { timeout: 15000 });
      assert.equal(await text(w.page, '#syncStatus'), 'Server error (401): {"error":"unauthorized"}');
      assert.equal(await text(w.page, '#syncAdviceText'), "Your group's server refused the token: ask your group's admin for a new one.");
      assert.equal(await text(w.page, '#syncPct'), '100%');
      assert.equal(await w.page.$eval('#syncFill', (f) => f.className), 'sync-progress-fill error');
      assert.equal(await w.page.$eval('#syncBtn', (b) => b.disabled), false);
      await artefact(w.page, 'sync-failed');

      w.community.setFaults({ '/api/stats': { status: 500, body: 'oops' } });
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
      assert.equal(await text(w.page, '#syncStatus'), '3 games synced.');
      assert.equal(await w.page.$eval('#syncAdvice', (e) => e.classList.contains('hidden')), true, 'the last advice goes');
      // Why the statistics are missing, not an invitation to a sync that would not help.
      const fault = "Your group's server has a problem of its own: try again later, or tell your group's admin.";
      assert.equal(await text(w.page, '#topPlayers'), `Leaderboard${fault}`);
      assert.equal(await text(w.page, '.hero-rank'), fault);
    } finally {
      await w.close();
    }
  });
});
