// The League Client as a player meets it besides running: started before
// the player signs in, and closed while the window is open. Neither is an
// error: the page says what it waits for, keeps what it loaded, and catches
// up by itself.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startWorld, startWorldWithOwnClient, settled, artefact, sleep, text, waitText, connected, shown } from './harness.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const dotName = (page) => page.$eval('#connectionDot', (d) => d.getAttribute('aria-label'));
const CLOSED = 'League Client closed. Showing the games loaded before.';
const WAITING = 'Waiting for you to sign in to the League Client.';

test('a client started before its player signs in: the page waits calmly, then loads by itself', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '40:12', signedOut: true } });
  try {
    await settled(w.page);
    await waitText(w.page, '#clientNotice', WAITING);
    const waiting = async () => {
      assert.equal(await shown(w.page, 'clientNotice'), true);
      assert.equal(await shown(w.page, 'statusBanner'), false, 'no error banner');
      assert.equal(await w.page.$eval('body', (b) => b.textContent.includes('Connection Error')), false);
      assert.equal(await connected(w.page), false);
      assert.equal(await dotName(w.page), 'League Client running, waiting for you to sign in');
      assert.equal(await text(w.page, '#matchCount'), '');
    };
    await waiting();
    await artefact(w.page, 'live-waiting-for-sign-in');
    // The page tries again meanwhile (after 1 s), and still waits calmly.
    await sleep(1500);
    await waiting();

    assert.equal(await w.lcu.control('/_test/sign-in'), 200);
    const signedIn = Date.now();
    await waitText(w.page, '#matchCount', '(12)', 2000).catch(async () => {
      assert.fail(`not loaded 2 s after the sign-in: "${await text(w.page, '#matchCount')}", ${await text(w.page, '#clientNotice')}`);
    });
    const took = Date.now() - signedIn;
    console.log(`loaded ${took} ms after the player signed in`);
    assert.equal(await text(w.page, '.hero-name'), 'Nightowl#EUW');
    assert.equal(await shown(w.page, 'clientNotice'), false);
    assert.equal(await connected(w.page), true);
    assert.equal(await dotName(w.page), 'League Client connected');
  } finally {
    await w.close();
  }
});

test('the client closes and comes back: the games loaded stay, sync, and no notice outlives it', async () => {
  const w = await startWorldWithOwnClient(xvfb.display);
  try {
    await settled(w.page);
    // A first start with no client: nothing to sync yet, and Sync says so.
    assert.equal(await text(w.page, '#matchList'), 'League Client not running. Showing server data only.');
    assert.equal(await shown(w.page, 'clientNotice'), false);
    await w.page.click('#syncBtn');
    await waitText(w.page, '#syncStatus', 'No custom games to sync yet.');
    assert.equal(await text(w.page, '#syncLabel'), 'Nothing to sync');

    await w.client.start({ generate: '40:12' });
    await waitText(w.page, '#matchCount', '(12)');
    assert.equal(await shown(w.page, 'syncProgress'), false, 'the notice from before no longer applies');
    const held = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches.map((m) => m.game_id));
    assert.equal(held.length, 12);

    await w.client.close();
    await waitText(w.page, '#clientNotice', CLOSED);
    assert.equal(await text(w.page, '#matchCount'), '(12)', 'the games loaded stay listed');
    assert.equal(await w.page.$$eval('.match-row', (rows) => rows.length), 12);
    assert.equal(await shown(w.page, 'statusBanner'), false);
    assert.equal(await connected(w.page), false);
    assert.equal(await dotName(w.page), 'League Client disconnected');
    await artefact(w.page, 'live-client-closed');

    // Sync sends what was loaded, with the client closed.
    assert.deepEqual(await w.community.received(), []);
    await w.page.click('#syncBtn');
    await waitText(w.page, '#syncLabel', 'Sync Complete!').catch(async () => {
      assert.fail(`sync did not complete: ${await text(w.page, '#syncProgress')}`);
    });
    const uploads = await w.community.received();
    assert.equal(uploads.length, 1);
    assert.deepEqual(uploads[0].matches.map((m) => m.game_id), held);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    assert.equal(await text(w.page, '#clientNotice'), CLOSED);

    // A Refresh with the client closed keeps them too.
    await w.page.click('#refreshBtn');
    await w.page.waitForFunction(() => document.getElementById('refreshBtn').disabled === false, { timeout: 10000, polling: 20 });
    await settled(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    assert.equal(await text(w.page, '#clientNotice'), CLOSED);

    // Back: the notice goes with no click.
    await w.client.start({ generate: '40:7' });
    await waitText(w.page, '#matchCount', '(7)');
    assert.equal(await shown(w.page, 'clientNotice'), false);
    assert.equal(await connected(w.page), true);
  } finally {
    await w.close();
  }
});
