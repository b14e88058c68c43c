// The public page at "/" in a real browser engine: the real rookbook-server
// on 127.0.0.1 with a database of its own, games uploaded as the app uploads
// them, and Debian's chromium (headless, driven by puppeteer-core) reading
// the page as a member would on a computer or a phone.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import puppeteer from 'puppeteer-core';

const sourceDir = resolve(import.meta.dirname, '../..');
const serverExe = process.env.ROOKBOOK_SERVER_EXE ?? join(sourceDir, 'build/rookbook-server');
const chromiumExe = process.env.ROOKBOOK_CHROMIUM ?? '/usr/bin/chromium';

// A tag and puuids that must never reach the page.
const TAG = 'ZQ77';
const puuidOf = (name) => `puuid-${name}-8c1f3a0e-secret`;
// Inserted as text, this name is harmless; as markup it would run.
const HOSTILE = '<img src=x onerror="window.pwned=1">';

const HOUR = 3600 * 1000;
const LAST_SESSION = Date.UTC(2026, 11, 17, 19, 0);

function participant(name, team, win, line) {
  const [kills, deaths, assists, damage, gold, vision, objectives] = line;
  return {
    summoner_name: `${name}#${TAG}`, puuid: puuidOf(name), champion: `Champ${name.length}`, champion_id: 1,
    team_id: team, win, kills, deaths, assists, damage, gold, vision_score: vision, objective_damage: objectives,
    cs: 100, level: 14, items: [3020, 1001],
  };
}

const BLUE = ['Ace', 'Bo', 'Cy', 'Di', HOSTILE];
const RED = ['Fay', 'Gus', 'Hal', 'Ivy', 'Jo'];
// Ace plays far above everyone; Jo far below.
const lineOf = (name, i) =>
  name === 'Ace' ? [9, 2, 7, 26000, 13000, 30, 6000]
    : name === 'Jo' ? [0, 9, 1, 3000, 6000, 2, 0]
      : [3 + i, 4, 6, 15000 + 500 * i, 10000, 18, 3000];

function fiveVersusFive(id, start, blueWins) {
  const participants = [
    ...BLUE.map((n, i) => participant(n, 100, blueWins, lineOf(n, i))),
    ...RED.map((n, i) => participant(n, 200, !blueWins, lineOf(n, i))),
  ];
  return { game_id: id, game_mode: 'CLASSIC', duration_minutes: 30, timestamp: start, participants };
}

// Alice plays every five-against-five, as Ace; Bob the one-against-one, as Solo.
const games = [
  // An earlier evening: two days before.
  fiveVersusFive(901, LAST_SESSION - 48 * HOUR, true),
  fiveVersusFive(902, LAST_SESSION - 47 * HOUR, false),
  // The last session: three games, each under three hours after the previous one ended.
  fiveVersusFive(1001, LAST_SESSION, true),
  fiveVersusFive(1002, LAST_SESSION + 1 * HOUR, false),
  fiveVersusFive(1003, LAST_SESSION + 2 * HOUR, true),
  // A one-against-one in the same evening counts for nothing.
  {
    game_id: 1004, game_mode: 'CLASSIC', duration_minutes: 12, timestamp: LAST_SESSION + 3 * HOUR,
    participants: [participant('Solo', 100, true, lineOf('Ace', 0)), participant('Duo', 200, false, lineOf('Jo', 0))],
  },
];

// The ratings of a game's players by the formula the page states, worked
// out here on its own.
function ratingsOf(game) {
  const values = game.participants.map((p) => [(p.kills + p.assists) / Math.max(1, p.deaths), p.damage, p.gold,
    p.vision_score, p.objective_damage]);
  const weights = [0.30, 0.25, 0.15, 0.15, 0.15];
  const mean = weights.map((_, s) => values.reduce((sum, v) => sum + v[s], 0) / values.length);
  return game.participants.map((p, i) => {
    const perf = weights.reduce((sum, w, s) => sum + w * (mean[s] > 0 ? Math.min(3, values[i][s] / mean[s]) : 1), 0);
    return Math.min(10, Math.max(0, 1 + 4 * perf + (p.win ? 1.5 : 0)));
  });
}

let dir;
let server;
let origin;
let token;
let browser;

// An upload as the app sends it for the player signed in; taken whole.
async function upload(memberToken, player, matches) {
  const sync = await fetch(`${origin}/api/sync`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${memberToken}` },
    body: JSON.stringify({ matches, synced_at: '2026-12-17T23:00:00.000Z', player: puuidOf(player) }),
    signal: AbortSignal.timeout(10000),
  });
  assert.equal(sync.status, 200);
  const answer = await sync.json();
  assert.deepEqual(answer.refused, []);
  assert.equal(answer.new, matches.length);
}

function startServer(db) {
  return new Promise((resolvePort, reject) => {
    // It ends with this process, should the test itself crash.
    server = spawn(serverExe, ['--db', db, 'serve', '--listen', '127.0.0.1:0'],
      { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ROOKBOOK_STANDIN_PARENT: String(process.pid) } });
    createInterface({ input: server.stdout }).on('line', (line) => {
      const m = /^ready (\d+)$/.exec(line);
      if (m) resolvePort(Number(m[1]));
    });
    server.once('exit', (code) => reject(new Error(`rookbook-server exited with ${code}`)));
  });
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'rookbook-site-'));
  const db = join(dir, 'group.db');
  token = execFileSync(serverExe, ['--db', db, 'token', 'add', 'alice'], { encoding: 'utf8' }).trim();
  assert.match(token, /^[0-9a-f]{64}$/);
  const bobToken = execFileSync(serverExe, ['--db', db, 'token', 'add', 'bob'], { encoding: 'utf8' }).trim();
  origin = `http://127.0.0.1:${await startServer(db)}`;
  const duel = games.filter((g) => g.participants.length === 2);
  await upload(token, 'Ace', games.filter((g) => !duel.includes(g)));
  await upload(bobToken, 'Solo', duel);
  browser = await puppeteer.launch({
    executablePath: chromiumExe,
    headless: true,
    // Over a pipe rather than a socket: the browser ends when this process does, even in a crash.
    pipe: true,
    // Chromium's sandbox refuses to start as root.
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--lang=en-US'],
    timeout: 60000,
  });
});

after(async () => {
  await browser?.close().catch(() => {});
  if (server && server.exitCode === null) {
    const ended = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await ended;
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// A page that records what goes wrong: console errors and warnings, script
// errors, refused requests and Content-Security-Policy violations, and every
// answer's body it was given.
async function openPage({ width = 1280, height = 900, scheme = 'dark' } = {}) {
  const page = await browser.newPage();
  const problems = [];
  const bodies = [];
  const statuses = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`script: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', async (r) => {
    statuses.push({ url: r.url(), status: r.status() });
    if (r.status() === 200) bodies.push(await r.text().catch(() => ''));
  });
  await page.evaluateOnNewDocument(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.emulateTimezone('UTC');
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
  await page.setViewport({ width, height });
  await page.goto(`${origin}/`, { waitUntil: 'networkidle0', timeout: 30000 });
  await page.waitForFunction(() => document.getElementById('status').hidden, { timeout: 10000 });
  return { page, problems, bodies, statuses };
}

async function statistics() {
  const r = await fetch(`${origin}/api/stats`, { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(10000) });
  return r.json();
}

test('a member reads the leaderboard in the order and with the numbers the app shows', async () => {
  const { page, problems } = await openPage();
  const rows = await page.$$eval('#board-rows tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
  const stats = await statistics();
  assert.equal(rows.length, stats.players.length);
  assert.equal(rows.length, 10);  // the one-against-one's two players count for nothing
  stats.players.forEach((p, i) => {
    assert.deepEqual(rows[i], [String(i + 1), p.name, p.avg_rating.toFixed(1), String(p.games), `${p.win_rate.toFixed(1)}%`, String(p.mvps)]);
  });
  assert.equal(rows[0][1], 'Ace');
  assert.equal(rows.at(-1)[1], 'Jo');
  assert.deepEqual(rows[0].slice(3), ['5', '60.0%', '5']);
  assert.equal(await page.$eval('#board-summary', (e) => e.textContent), '5 games counted, 10 players.');
  // Everyone has the three games the server asks: nobody is listed as not ranked yet.
  assert.equal(await page.$eval('#provisional-box', (e) => e.hidden), true);
  assert.equal(await page.$eval('#min-games', (e) => e.textContent), '3');
  // A real table, named, with its headers.
  assert.equal(await page.$eval('#board caption', (e) => e.textContent), 'Players by average rating, best first');
  assert.deepEqual(await page.$$eval('#board thead th', (ths) => ths.map((t) => t.getAttribute('scope'))), Array(6).fill('col'));
  assert.deepEqual(await page.$$eval('h1, h2', (hs) => hs.map((h) => `${h.tagName} ${h.textContent}`)),
    ['H1 Morvika Tarsenal', 'H2 Leaderboard', 'H2 Last session', 'H2 How ratings are computed']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the last session lists its games, the latest first, each with both teams and its MVP', async () => {
  const { page, problems } = await openPage();
  assert.equal(await page.$eval('#session-summary', (e) => e.textContent),
    'Thursday, December 17, 2026, 07:00 PM to 09:30 PM: 3 games.');
  const shown = await page.$$eval('#session-games > li', (lis) => lis.map((li) => ({
    heading: li.querySelector('h3').textContent,
    labelled: li.querySelector('article').getAttribute('aria-labelledby') === li.querySelector('h3').id,
    teams: [...li.querySelectorAll('table.team')].map((t) => ({
      caption: t.querySelector('caption').textContent,
      players: [...t.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
    })),
    mvps: [...li.querySelectorAll('.mvp')].map((m) => m.parentElement.firstChild.textContent),
  })));
  assert.deepEqual(shown.map((g) => g.heading), [
    'Game 3 · 09:00 PM · 30 min · Blue team won',
    'Game 2 · 08:00 PM · 30 min · Red team won',
    'Game 1 · 07:00 PM · 30 min · Blue team won',
  ]);
  for (const [i, game] of shown.entries()) {
    const blueWon = i !== 1;
    assert.ok(game.labelled);
    assert.equal(game.teams.length, 2);
    assert.deepEqual(game.teams.map((t) => t.caption),
      [`Blue team · ${blueWon ? 'Victory' : 'Defeat'}`, `Red team · ${blueWon ? 'Defeat' : 'Victory'}`]);
    const uploaded = games.find((g) => g.game_id === 1003 - i);
    const ratings = ratingsOf(uploaded);
    const rows = [...game.teams[0].players, ...game.teams[1].players];
    uploaded.participants.forEach((p, k) => {
      const name = p.summoner_name.split('#')[0];
      assert.deepEqual(rows[k], [name + (name === 'Ace' ? 'MVP' : ''), `Champ${name.length}`,
        `${p.kills}/${p.deaths}/${p.assists}`, ratings[k].toFixed(1)]);
    });
    // Ace is the best rated in every game, won or lost.
    assert.equal(ratings.indexOf(Math.max(...ratings)), 0);
    assert.deepEqual(game.mvps, ['Ace']);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('the page says how ratings are computed', async () => {
  const { page } = await openPage();
  const text = await page.$eval('section.formula', (e) => e.innerText);
  for (const part of ['rating = 1 + 4 × performance + 1.5 for a win, from 0 to 10', 'KDA', '30%', 'Damage', '25%',
    'Vision', 'Objectives', '5.0 in a loss and 6.5 in a win', 'MVP']) {
    assert.ok(text.includes(part), `the formula section lacks ${part}`);
  }
  assert.equal(await page.$eval('#counted-rule', (e) => e.textContent), '5v5');
  await page.close();
});

test('no token, puuid or tag reaches the page or its data, and names stay text', async () => {
  const { page, problems, bodies } = await openPage();
  const html = await page.content();
  const board = await (await fetch(`${origin}/api/board`)).text();
  for (const [what, text] of [['the page', html], ['the board', board], ...bodies.map((b, i) => [`answer ${i}`, b])]) {
    assert.ok(!text.includes(token), `${what} holds the token`);
    assert.ok(!text.includes('puuid'), `${what} holds a puuid`);
    assert.ok(!text.includes(TAG), `${what} holds a riot id's tag`);
    assert.ok(!text.includes('alice') && !text.includes('bob'), `${what} names an uploader`);
  }
  assert.equal(await page.$$eval('main img', (imgs) => imgs.length), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.ok((await page.$$eval('#board-rows th', (ths) => ths.map((t) => t.textContent))).includes(HOSTILE));
  assert.deepEqual(await page.evaluate(() => window.violations), []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a phone reads it without scrolling sideways, in light or dark', async () => {
  const backgrounds = {};
  for (const scheme of ['dark', 'light']) {
    const { page, problems } = await openPage({ width: 390, height: 844, scheme });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow}px wider than a phone (${scheme})`);
    // The leaderboard itself fits, long names and all.
    const board = await page.$eval('#board', (t) => t.scrollWidth - t.parentElement.clientWidth);
    assert.ok(board <= 0, `the leaderboard is ${board}px wider than a phone`);
    backgrounds[scheme] = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.deepEqual(problems, []);
    await page.close();
  }
  assert.notEqual(backgrounds.dark, backgrounds.light);
});

test('a second visit fetches no file again', async () => {
  // A cache of its own, empty at first.
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const statuses = [];
  page.on('response', (r) => statuses.push([new URL(r.url()).pathname, r.status(), r.fromCache()]));
  await page.goto(`${origin}/`, { waitUntil: 'networkidle0', timeout: 30000 });
  const first = statuses.splice(0);
  assert.deepEqual(first.map(([path, status]) => [path, status]).filter(([path]) => path !== '/icon.svg').sort(),
    [['/', 200], ['/api/board', 200], ['/board.js', 200], ['/site.css', 200]]);
  await page.reload({ waitUntil: 'networkidle0', timeout: 30000 });
  for (const [path, status, cached] of statuses) {
    assert.ok(status === 304 || cached, `${path} was fetched again (${status})`);
  }
  assert.ok(statuses.length >= 4);
  await context.close();
});

test('a board that cannot be read says so, in text', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/board') {
      r.respond({ status: 503, contentType: 'application/json', body: '{"error":"<b>down</b>"}' });
    } else {
      r.continue();
    }
  });
  await page.goto(`${origin}/`, { waitUntil: 'networkidle0', timeout: 30000 });
  await page.waitForFunction(() => document.getElementById('status').classList.contains('failed'), { timeout: 10000 });
  const status = await page.$eval('#status', (e) => ({ text: e.textContent, role: e.getAttribute('role'), hidden: e.hidden }));
  assert.deepEqual(status, {
    text: 'The leaderboard could not be loaded (the server answered 503). Try again later.', role: 'status', hidden: false,
  });
  assert.equal(await page.$$eval('#board-rows tr', (trs) => trs.length), 0);
  assert.deepEqual(errors, []);
  await page.close();
});
