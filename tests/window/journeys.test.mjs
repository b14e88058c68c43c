// Journeys end to end: the League Client and the community server coming and
// going while the app runs.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startWorld, startWorldWithOwnClient, settled, artefact, text } from './harness.mjs';
import { startCommunity } from '../support/standins.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const refresh = async (page) => {
  await page.click('#refreshBtn');
  await page.waitForFunction(() => document.getElementById('refreshBtn').disabled === false, { polling: 20 });
  await settled(page);
};

test('the client started after the app, closed during a load, and back on a new port', async () => {
  const w = await startWorldWithOwnClient(xvfb.display);
  try {
    await settled(w.page);
    assert.equal(await text(w.page, '#matchList'), 'League Client not running. Showing server data only.');

    const lcu = await w.client.start({ generate: '40:12', faults: {} });
    await refresh(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    assert.equal(await text(w.page, '.hero-name'), 'Nightowl#EUW');

    // Closed while the match list is on its way.
    lcu.setFaults({ '/lol-match-history/v1/products/lol/6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01/matches': { delay_ms: 1500 } });
    await w.page.click('#refreshBtn');
    await new Promise((r) => setTimeout(r, 500));
    await w.client.close();
    await settled(w.page);
    // The load that failed on the way shows no error: the client is gone,
    // and what was loaded before stays, saying so.
    await w.page.waitForFunction(
      (t) => document.getElementById('clientNotice').textContent === t,
      { timeout: 10000, polling: 50 },
      'League Client closed. Showing the games loaded before.',
    );
    assert.equal(await w.page.$eval('#statusBanner', (e) => e.classList.contains('hidden')), true);
    assert.equal(await text(w.page, '#matchCount'), '(12)');
    await artefact(w.page, 'journey-client-closed');
    const kept = await w.page.evaluate(async () => (await import('/state.js')).state.allMatches.length);
    assert.equal(kept, 12, 'the last good matches stay');

    await w.client.start({ generate: '40:7' });
    await refresh(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(7)');
    assert.equal(await w.page.$eval('#connectionDot', (d) => d.classList.contains('connected')), true);
  } finally {
    await w.close();
  }
});

test('the community server down at load and during a sync, then back', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '60:25' } });
  const port = w.community.port;
  let community = w.community;
  try {
    await settled(w.page);
    await community.stop();
    await refresh(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(25)', 'matches without the server');
    const down = `The group's server at 127.0.0.1:${port} does not answer: check your internet connection, or ask your group's admin whether it is down.`;
    assert.equal(await text(w.page, '.hero-rank'), down);
    assert.equal(await text(w.page, '#topPlayers'), `Leaderboard${down}`);

    const before = await w.page.evaluate(async () => JSON.stringify((await import('/state.js')).state.allMatches));
    await w.page.click('#syncBtn');
    await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Failed', { timeout: 20000 });
    assert.match(await text(w.page, '#syncStatus'), /^Connection error: /);
    assert.equal(await text(w.page, '#syncAdviceText'), down);
    const after = await w.page.evaluate(async () => JSON.stringify((await import('/state.js')).state.allMatches));
    assert.equal(after, before, 'a failed sync leaves the matches as they were');

    community = await startCommunity({ port });
    for (let i = 0; i < 2; i++) {
      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!' &&
        !document.getElementById('syncBtn').disabled, { timeout: 20000 });
      await w.page.evaluate(() => { document.getElementById('syncLabel').textContent = ''; });
    }
    const received = await community.received();
    assert.equal(received.length, 2);
    const stats = await (await fetch(`${community.origin}/api/stats`, { headers: { Authorization: `Bearer ${community.token}` } })).json();
    assert.equal(stats.total_games, 20, 'each game is held once');
    assert.equal(await text(w.page, '#syncStatus'), '20 games synced.');
  } finally {
    await community.close();
    await w.close();
  }
});

test('Refresh pressed while a sync pauses', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '30:8' } });
  try {
    await settled(w.page);
    await w.page.click('#syncBtn');
    await w.page.click('#refreshBtn');
    await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 20000 });
    await settled(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(8)');
    assert.equal(await text(w.page, '#syncStatus'), '8 games synced.');
    const [payload] = await w.community.received();
    assert.equal(payload.matches.length, 8);
  } finally {
    await w.close();
  }
});

// The group's server set up wrong or not at all: every case says, beneath the
// error the system gives, what the player can do, in the hero card and the
// leaderboard as well as after a sync. One window; the settings and the
// stand-in's faults change between the cases.
test('what a player reads when the group\'s server cannot be used', async () => {
  const community = await startCommunity();
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, community: false });
  const host = new URL(community.origin).host;
  const cases = [
    {
      name: 'no server set',
      status: /^The community server is not configured$/,
      advice: 'No server is set up yet: open Settings.',
      board: 'No server is set up yet.',
      toSettings: true,
    },
    {
      name: 'a token the server refuses',
      settings: { server_url: community.origin, token: 'not-the-groups-token' },
      status: /^Server error \(401\): /,
      advice: "Your group's server refused the token: ask your group's admin for a new one.",
    },
    {
      name: 'a fault of the server\'s own',
      settings: { token: community.token },
      faults: { '/api/stats': { status: 500, body: '{"error":"boom"}' }, '/api/sync': { status: 503, body: 'maintenance', content_type: 'text/plain' } },
      status: /^Server error \(503\): maintenance$/,
      advice: "Your group's server has a problem of its own: try again later, or tell your group's admin.",
    },
    {
      name: 'the server down',
      down: true,
      status: /^Connection error: /,
      advice: `The group's server at ${host} does not answer: check your internet connection, or ask your group's admin whether it is down.`,
    },
  ];
  try {
    await settled(w.page);
    for (const c of cases) {
      if (c.settings) {
        await w.page.evaluate(async (s) => {
          await window.rookbook.invoke('set_settings', s);
          await (await import('/settings.js')).loadSettings();
        }, c.settings);
      }
      if (c.faults) community.setFaults(c.faults);
      if (c.down) await community.stop();
      await refresh(w.page);
      assert.equal(await text(w.page, '.hero-rank'), c.advice, `${c.name}: the hero card`);
      assert.equal(await text(w.page, '#topPlayers .lb-empty'), c.board ?? c.advice, `${c.name}: the leaderboard`);

      await w.page.click('#syncBtn');
      await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Failed' &&
        !document.getElementById('syncBtn').disabled, { timeout: 20000 });
      assert.match(await text(w.page, '#syncStatus'), c.status, c.name);
      assert.equal(await text(w.page, '#syncAdviceText'), c.advice, `${c.name}: the advice beneath`);
      assert.equal(await w.page.$eval('#syncAdvice', (e) => e.classList.contains('hidden')), false);
      assert.equal(await w.page.$eval('#syncOpenSettings', (e) => !e.classList.contains('hidden')), c.toSettings === true,
        `${c.name}: a way to Settings only where the settings are missing`);
      const shown = await w.page.evaluate(() => document.body.innerText);
      assert.equal(/ROOKBOOK_/.test(shown), false, `${c.name}: no setting's name for a player`);
      assert.equal(shown.includes(community.token), false);
      await artefact(w.page, `journey-server-${c.name.replaceAll(' ', '-').replaceAll('\'', '')}`);

      if (c.toSettings) {
        await w.page.click('#syncOpenSettings');
        await w.page.waitForFunction(() => document.getElementById('settingsDialog').open);
        await w.page.keyboard.press('Escape');
        await w.page.waitForFunction(() => !document.getElementById('settingsDialog').open);
      }
    }
  } finally {
    await w.close();
    await community.close().catch(() => {});
  }
});
