// The window follows the League Client by itself: it loads when the client
// starts, shows when it goes, and lists a custom game as soon as it ends
// (and, with auto-sync, sends it to the community server).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startWorld, startWorldWithOwnClient, settled, artefact, sleep, text, waitText, connected, shown } from './harness.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const CLOSED = 'League Client closed. Showing the games loaded before.';

test('the client starts 3 s after the app, and the page loads with no click', async () => {
  const w = await startWorldWithOwnClient(xvfb.display);
  try {
    await settled(w.page);
    assert.equal(await text(w.page, '#matchList'), 'League Client not running. Showing server data only.');
    await sleep(3000);
    await w.client.start({ generate: '40:12' });
    const started = Date.now();
    await waitText(w.page, '#matchCount', '(12)');
    const took = Date.now() - started;
    assert.equal(await text(w.page, '.hero-name'), 'Nightowl#EUW');
    assert.equal(await connected(w.page), true);
    console.log(`loaded ${took} ms after the client started`);
  } finally {
    await w.close();
  }
});

test('a custom game ends: its row appears, marked until opened, with no click', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12' } });
  try {
    await settled(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    // The record reaches the history 3 s after "EndOfGame": the list is asked again.
    assert.equal(await w.lcu.control('/_test/end-game', JSON.stringify({ delay_ms: 3000 })), 200);
    await waitText(w.page, '#matchCount', '(13)', 20000);
    const row = await w.page.$('.match-row');
    assert.equal(await row.evaluate((r) => r.classList.contains('match-new')), true, 'the newest row is marked');
    assert.equal(await text(w.page, '.match-row .match-new-badge'), 'New');
    assert.match(await row.evaluate((r) => r.getAttribute('aria-label')), /, new$/);
    assert.equal(await w.page.$$eval('.match-new', (rows) => rows.length), 1);
    await artefact(w.page, 'live-new-game');
    await row.click();
    await w.page.waitForSelector('#matchModal:not(.hidden)');
    assert.equal(await w.page.$$eval('.match-new', (rows) => rows.length), 0, 'opened, it is no longer new');
    // Nothing went to the server: auto-sync is off by default.
    assert.deepEqual(await w.community.received(), []);
  } finally {
    await w.close();
  }
});

test('with auto-sync on, a game that ends reaches the server exactly once', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12' }, env: { ROOKBOOK_AUTO_SYNC: '1' } });
  try {
    await settled(w.page);
    assert.deepEqual(await w.community.received(), []);
    assert.equal(await w.lcu.control('/_test/end-game'), 200);
    await waitText(w.page, '#matchCount', '(13)', 20000);
    await waitText(w.page, '#syncLabel', 'Sync Complete!', 20000).catch(async () => {
      assert.fail(`sync did not complete: ${await text(w.page, '#syncProgress')}`);
    });
    const newest = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches[0].game_id);
    const uploads = await w.community.received();
    assert.equal(uploads.length, 1, 'one sync');
    const ids = uploads[0].matches.map((m) => m.game_id);
    assert.equal(ids.filter((id) => id === newest).length, 1, 'the new game, once');
    await sleep(1500);
    assert.equal((await w.community.received()).length, 1, 'and nothing after');
  } finally {
    await w.close();
  }
});

test('the stream drops: the page shows it; the client back on a new port loads again', async () => {
  const w = await startWorldWithOwnClient(xvfb.display, { clientFirst: { generate: '40:12' } });
  try {
    await settled(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    // A stream cut short while the client runs: shown, then followed again.
    assert.equal(await w.client.lcu.control('/_test/drop-stream'), 200);
    await w.page.waitForFunction(() => !document.getElementById('connectionDot').classList.contains('connected'), { timeout: 5000, polling: 20 });
    await w.page.waitForFunction(() => document.getElementById('connectionDot').classList.contains('connected'), { timeout: 10000, polling: 50 });
    await waitText(w.page, '#matchCount', '(12)');

    // The client closes: the page says so with no click, and keeps its games.
    const oldPort = w.client.lcu.port;
    await w.client.close();
    await waitText(w.page, '#clientNotice', CLOSED);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    assert.equal(await connected(w.page), false);
    assert.equal(await w.page.$eval('#connectionDot', (d) => d.getAttribute('aria-label')), 'League Client disconnected');

    const back = await w.client.start({ generate: '40:7' });
    assert.notEqual(back.port, oldPort);
    await waitText(w.page, '#matchCount', '(7)');
    assert.equal(await connected(w.page), true);
    assert.equal(await shown(w.page, 'clientNotice'), false);
  } finally {
    await w.close();
  }
});

test('a stream that never answers holds neither the window nor its commands', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12' } });
  try {
    await settled(w.page);
    assert.equal(await w.lcu.control('/_test/silent', 'true'), 200);
    assert.equal(await w.lcu.control('/_test/refuse-upgrade', 'true'), 200);
    for (let i = 0; i < 3; i++) {
      await w.page.click('#refreshBtn');
      await w.page.waitForFunction(() => document.getElementById('refreshBtn').disabled === false, { timeout: 10000, polling: 20 });
      await settled(w.page);
      assert.equal(await text(w.page, '#matchCount'), '(12)');
    }
    const answered = await w.page.evaluate(() => window.rookbook.invoke('check_connection'));
    assert.equal(answered, true);
  } finally {
    await w.close();
  }
});

// What the page asked the client for: the match lists and everything.
const lists = (lcu) => lcu.requests().filter((t) => t.includes('/matches')).length;

test('a stream dropped right after each upgrade: the page stays, and asks the client nothing again', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12', streamMode: 'drop-after-upgrade', logRequests: true } });
  try {
    await settled(w.page);
    // Each stream lasts a moment: what the page shows when one opens is read
    // right then, after the page's own handler, rather than polled for.
    await w.page.evaluate(() => {
      window.shownOnReturn = [];
      window.rookbook.on('lcu-status', (s) => {
        if (s?.connected) window.shownOnReturn.push(document.getElementById('matchCount').textContent);
      });
    });
    await sleep(1500); // the first stream has come and gone
    const before = w.lcu.requests().length;
    await sleep(8000); // the tries go on, 5 s apart at most
    const asked = w.lcu.requests().slice(before);
    assert.deepEqual(asked, [], 'the same client is not asked again on each try');
    const onReturn = await w.page.evaluate(() => window.shownOnReturn);
    assert.ok(onReturn.length >= 1, 'the stream came back at least once');
    assert.deepEqual(onReturn, onReturn.map(() => '(12)'), 'each return shows the games held');
  } finally {
    await w.close();
  }
});

test('a flood of phase changes from the upgrade on: the page answers at once and follows one game', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12', streamMode: 'flood-changing', logRequests: true } });
  try {
    await settled(w.page);
    const answers = [];
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      await w.page.evaluate(() => document.getElementById('matchCount').textContent);
      answers.push(performance.now() - t0);
      await sleep(200);
    }
    answers.sort((a, b) => a - b);
    const median = answers[answers.length >> 1];
    console.log(`the page answered in ${median.toFixed(1)} ms at the median during the flood`);
    assert.ok(median < 100, `median answer ${median} ms`);
    // One ended game is followed at a time, however often the client says so.
    assert.ok(lists(w.lcu) <= 1 + 6, `match lists asked: ${lists(w.lcu)}`);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
  } finally {
    await w.close();
  }
});
