// Every player can use it: the keyboard alone, a screen reader's names, and
// the memory of what was synced across a restart.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, startWorld, settled, artefact, axNodes, text } from './harness.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return { id: a?.id ?? '', cls: a?.classList?.[0] ?? '', index: a?.dataset?.index ?? null, inDialog: !!a?.closest('#matchModal') };
});
const dialogOpen = (page) => page.$eval('#matchModal', (e) => !e.classList.contains('hidden'));

async function sync(page) {
  await page.click('#syncBtn');
  await page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
  await page.waitForFunction(() => !document.getElementById('lastSynced').classList.contains('hidden'));
}

test('the keyboard alone: every control and row in order, the dialog holds focus and gives it back', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
  try {
    await settled(w.page);
    const stops = [];
    for (let i = 0; i < 6; i++) {
      await w.page.keyboard.press('Tab');
      const f = await focused(w.page);
      stops.push(f.id || f.cls);
    }
    assert.deepEqual(stops, ['siteLink', 'syncBtn', 'refreshBtn', 'settingsBtn', 'match-row', 'match-row']);
    assert.equal((await focused(w.page)).index, '1');

    await w.page.keyboard.press('Enter');
    assert.equal(await dialogOpen(w.page), true);
    assert.equal((await focused(w.page)).id, 'modalClose', 'focus moves into the dialog');
    for (const key of ['Tab', 'Tab', 'Tab']) {
      await w.page.keyboard.press(key);
      assert.equal((await focused(w.page)).inDialog, true, 'Tab stays inside');
    }
    await w.page.keyboard.down('Shift');
    await w.page.keyboard.press('Tab');
    await w.page.keyboard.up('Shift');
    assert.equal((await focused(w.page)).inDialog, true, 'Shift+Tab stays inside');
    await w.page.keyboard.press('Escape');
    assert.equal(await dialogOpen(w.page), false);
    assert.deepEqual([(await focused(w.page)).cls, (await focused(w.page)).index], ['match-row', '1'], 'focus is back on the row');

    // Space opens a row too, and the close button closes with Enter.
    await w.page.keyboard.press('Tab');
    await w.page.keyboard.press(' ');
    assert.equal(await dialogOpen(w.page), true);
    await w.page.keyboard.press('Enter');
    assert.equal(await dialogOpen(w.page), false);
    assert.equal((await focused(w.page)).index, '2');
    const outline = await w.page.$eval('.match-row:focus', (e) => getComputedStyle(e).outlineStyle);
    assert.equal(outline, 'solid', 'focus is visible');
    await artefact(w.page, 'access-focused-row');
  } finally {
    await w.close();
  }
});

test('the accessibility tree names the dot, the sections, the rating, the board, the rows, the dialog and its close button', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
  try {
    await settled(w.page);
    const nodes = await axNodes(w.page);
    // Each part of the page is found by its heading.
    const headings = nodes.filter((n) => n.role === 'heading').map((n) => n.name);
    for (const h of ['Morvika Tarsenal', 'Your rating', /^Leaderboard \(\d+ players\)$/, /^Recent Custom Games \(3\)$/]) {
      assert.ok(headings.some((n) => (typeof h === 'string' ? n === h : h.test(n))), `heading ${h} in ${JSON.stringify(headings)}`);
    }
    const rating = await text(w.page, '.hero-rating');
    assert.match(rating, /^\d+\.\d$/);
    assert.ok(nodes.some((n) => n.role === 'img' && n.name === `Average rating ${rating}`), 'the big rating says what it is');
    // The board is a list named as such, each player's row named as it reads (the
    // tree in full: the pruned one leaves out lists).
    const full = [];
    const walk = (n) => { if (n) { full.push({ role: n.role, name: n.name }); (n.children ?? []).forEach(walk); } };
    walk(await w.page.accessibility.snapshot({ interestingOnly: false }));
    assert.ok(full.some((n) => n.role === 'list' && n.name === 'Leaderboard'));
    const players = full.filter((n) => n.role === 'listitem' && /^Rank \d+, /.test(n.name));
    assert.equal(players.length, await w.page.$$eval('#topPlayers .lb-row', (r) => r.length));
    for (const p of players) assert.match(p.name, /^Rank \d+, .+, \d+ games, [\d.]+% win rate, rating \d+\.\d$/);
    assert.ok(nodes.some((n) => n.role === 'img' && n.name === 'League Client connected'), 'the dot follows its state');
    assert.equal(await w.page.$eval('#connectionDot', (e) => e.title), 'Client disconnected', 'its tooltip stays');
    const rows = nodes.filter((n) => n.role === 'button' && /^(Victory|Defeat) as /.test(n.name));
    assert.equal(rows.length, 3);
    for (const r of rows) assert.match(r.name, /^(Victory|Defeat) as .+, \d+\/\d+\/\d+, \d+ (minute|hour|day|month)s? ago$/);

    await w.page.focus('.match-row');
    await w.page.keyboard.press('Enter');
    // The dialog is named as its row begins: "Victory as Lee Sin".
    const open = await axNodes(w.page);
    const result = rows[0].name.slice(0, rows[0].name.indexOf(', '));
    assert.ok(open.some((n) => n.role === 'dialog' && n.name === result), JSON.stringify(open.slice(0, 12)));
    assert.ok(open.some((n) => n.role === 'button' && n.name === 'Close'));
    assert.equal(await w.page.$eval('#syncStatus', (e) => [e.getAttribute('role'), e.getAttribute('aria-live')].join()), 'status,polite');
  } finally {
    await w.close();
  }
});

// Where the focus is, by the game its row shows.
const focusedGame = (page) => page.evaluate(() => document.activeElement?.closest?.('.match-row')?.dataset.gameId ?? null);
const gameAt = (page, i) => page.$eval(`#matchList .match-row[data-index="${i}"]`, (r) => r.dataset.gameId);

test('the focus stays where the player had it: Sync, Refresh, a game arriving, Escape after the list was rebuilt', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' } });
  try {
    await settled(w.page);
    // The buttons are disabled while they work, which takes the focus away; it comes back.
    for (const [button, done] of [['syncBtn', 'Sync Complete!'], ['refreshBtn', null]]) {
      await w.page.focus(`#${button}`);
      await w.page.keyboard.press('Enter');
      if (done) await w.page.waitForFunction((d) => document.getElementById('syncLabel').textContent === d, { timeout: 15000 }, done);
      await w.page.waitForFunction((b) => !document.getElementById(b).disabled, { timeout: 15000 }, button);
      await settled(w.page);
      assert.equal((await focused(w.page)).id, button, `focus after ${button}`);
    }

    // A game that ends rebuilds the list: the row in focus keeps it, now one lower.
    const second = await gameAt(w.page, 1);
    await w.page.focus('#matchList .match-row[data-index="1"]');
    assert.equal(await w.lcu.control('/_test/end-game'), 200);
    await w.page.waitForFunction(() => document.getElementById('matchCount').textContent === '(4)', { timeout: 20000 });
    assert.equal(await focusedGame(w.page), second);
    assert.equal((await focused(w.page)).index, '2');

    // The list rebuilt while the dialog is open: Escape goes back to the same game's new row.
    await w.page.keyboard.press('Enter');
    assert.equal(await dialogOpen(w.page), true);
    assert.equal(await w.lcu.control('/_test/end-game'), 200);
    await w.page.waitForFunction(() => document.getElementById('matchCount').textContent === '(5)', { timeout: 20000 });
    assert.equal(await dialogOpen(w.page), true, 'the dialog stays open over the new list');
    await w.page.keyboard.press('Escape');
    assert.equal(await dialogOpen(w.page), false);
    assert.equal(await focusedGame(w.page), second);
    assert.equal((await focused(w.page)).index, '3');
  } finally {
    await w.close();
  }
});

test('what was synced is still shown after a restart', async () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'rookbook-data-'));
  const env = { XDG_DATA_HOME: dataHome };
  try {
    let w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, env });
    let shown;
    try {
      await settled(w.page);
      assert.equal(await w.page.$$eval('.match-synced', (m) => m.length), 0);
      await sync(w.page);
      shown = await text(w.page, '#lastSynced');
      assert.match(shown, /^Last synced \d{2}\.\d{2}\.\d{4}, \d{2}:\d{2} · 3 games$/);
      assert.equal(await w.page.$$eval('.match-synced', (m) => m.length), 3);
      assert.match(await text(w.page, '.hero-delta'), /^[+\u2212\u00b1]\d+\.\d · #\d+( → #\d+)?$/);
      await artefact(w.page, 'access-synced');
    } finally {
      await w.close();
    }
    const memory = JSON.parse(readFileSync(join(dataHome, 'rookbook/synced.json'), 'utf8'));
    assert.equal(memory.games.length, 3);

    w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, env });
    try {
      await settled(w.page);
      await w.page.waitForFunction(() => document.querySelectorAll('.match-synced').length === 3);
      assert.equal(await text(w.page, '#lastSynced'), shown);
      const names = await w.page.$$eval('.match-row', (rows) => rows.map((r) => r.getAttribute('aria-label')));
      for (const n of names) assert.match(n, /, on the server$/);
      assert.equal(await w.page.$$eval('.hero-delta', (d) => d.length), 0, 'the change is kept until the next load only');
    } finally {
      await w.close();
    }
  } finally {
    rmSync(dataHome, { recursive: true, force: true });
  }
});

test('a damaged memory: the app starts, syncs and writes the file anew', async () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'rookbook-data-'));
  mkdirSync(join(dataHome, 'rookbook'));
  writeFileSync(join(dataHome, 'rookbook/synced.json'), '{"games": [1, 2');
  try {
    const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, env: { XDG_DATA_HOME: dataHome } });
    try {
      await settled(w.page);
      assert.equal(await w.page.$eval('#lastSynced', (e) => e.classList.contains('hidden')), true);
      await sync(w.page);
      const memory = JSON.parse(readFileSync(join(dataHome, 'rookbook/synced.json'), 'utf8'));
      assert.equal(memory.games.length, 3);
      assert.equal(memory.last_sync.count, 3);
      assert.match(w.app.output(), /the sync memory .*synced\.json is damaged; starting from an empty one/);
    } finally {
      await w.close();
    }
  } finally {
    rmSync(dataHome, { recursive: true, force: true });
  }
});
