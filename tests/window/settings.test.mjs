// Set up without a terminal: a first start with no server, then the group's
// server entered, tested and synced with, by the keyboard alone; the token
// never shown again, kept out of the page and the program's output.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, startWorld, settled, artefact, axNodes, text } from './harness.mjs';
import { startCommunity } from '../support/standins.mjs';

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');
const dialogOpen = (page) => page.$eval('#settingsDialog', (e) => e.open);

// Tab until `id` has the focus, within a bound.
async function tabTo(page, id) {
  for (let i = 0; i < 12; i++) {
    if ((await focusedId(page)) === id) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached #${id}`);
}

test('a first start with no server: connected from the leaderboard, tested and synced, by keyboard', async () => {
  const community = await startCommunity();
  // No server in the environment: only the stand-in client and Data Dragon.
  const w = await startWorld(xvfb.display, { lcu: { generate: '12:3' }, community: false });
  try {
    await settled(w.page);
    await w.page.waitForSelector('#connectServer', { timeout: 10000 });
    assert.equal(await text(w.page, '#topPlayers .lb-empty'), 'No server is set up yet.');
    assert.equal(await w.page.$eval('#siteLink', (e) => e.classList.contains('hidden')), true, 'no website without a server');

    await w.page.focus('#connectServer');
    await w.page.keyboard.press('Enter');
    await w.page.waitForFunction(() => document.getElementById('settingsDialog').open);
    assert.equal(await focusedId(w.page), 'serverUrl', 'focus moves into the view');
    const named = await axNodes(w.page);
    for (const [role, name] of [['dialog', 'Settings'], ['textbox', "Your group's server"], ['textbox', 'New access token'],
      ['checkbox', 'Sync each new custom game when it ends'], ['button', 'Test connection'], ['button', 'Save'], ['button', 'Close settings']]) {
      assert.ok(named.some((n) => n.role === role && n.name === name), `${role} "${name}" in ${JSON.stringify(named.slice(0, 30))}`);
    }

    // Plain http to another machine is refused, beside the field, and nothing is saved.
    await w.page.keyboard.type('http://stats.example.org');
    await tabTo(w.page, 'settingsSave');
    await w.page.keyboard.press('Enter');
    await w.page.waitForFunction(() => document.getElementById('serverUrlNote').classList.contains('error'));
    assert.match(await text(w.page, '#serverUrlNote'), /must use https:\/\/ unless it names this machine/);
    assert.equal(await focusedId(w.page), 'serverUrl', 'focus goes to the field that was refused');

    // The stand-in's address and token, then a test that saves them first.
    await w.page.keyboard.down('Control');
    await w.page.keyboard.press('a');
    await w.page.keyboard.up('Control');
    await w.page.keyboard.type(community.origin);
    await tabTo(w.page, 'serverToken');
    await w.page.keyboard.type(`${community.token}\n`.replace('\n', ' '));  // a pasted token's trailing space
    await tabTo(w.page, 'testConnection');
    await w.page.keyboard.press('Enter');
    await w.page.waitForFunction(() => /^Connected: /.test(document.getElementById('testResult').textContent), { timeout: 15000 });
    assert.match(await text(w.page, '#tokenState'), /^A token is set\./);
    assert.equal(await w.page.$eval('#serverToken', (e) => e.value), '', 'the token field is emptied');
    assert.equal(await w.page.$eval('#tokenInput', (e) => e.classList.contains('hidden')), true, 'replaced only on request');
    const page = await w.page.evaluate(() => document.documentElement.outerHTML);
    assert.equal(page.includes(community.token), false, 'the token is nowhere on the page');
    const settings = await w.page.evaluate(() => window.rookbook.invoke('get_settings'));
    assert.equal(JSON.stringify(settings).includes(community.token), false);
    assert.equal(settings.server_url, community.origin);
    assert.equal(settings.token_set, true);
    await artefact(w.page, 'settings-connected');

    // Escape closes the view and gives the focus back.
    await w.page.keyboard.press('Escape');
    assert.equal(await dialogOpen(w.page), false);
    await w.page.waitForFunction(() => !document.getElementById('siteLink').classList.contains('hidden'));

    // The new server takes the sync at once, with no restart.
    await w.page.focus('#syncBtn');
    await w.page.keyboard.press('Enter');
    await w.page.waitForFunction(() => document.getElementById('syncLabel').textContent === 'Sync Complete!', { timeout: 15000 });
    const received = await community.received();
    assert.equal(received.length, 1, 'the server received one upload');
    assert.equal(w.app.output().includes(community.token), false, 'the token is in no output of the program');

    // Where the token went: with no credential store here, the settings file, for the owner alone.
    const file = join(w.app.home, 'config/rookbook/settings.json');
    assert.ok(existsSync(file));
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(stored.server_url, community.origin);
    assert.match(await w.page.evaluate(async () => {
      const { state } = await import('/state.js');
      return state.settings.token_storage;
    }), /^(file|store)$/);
  } finally {
    await w.close();
    await community.close();
  }
});

test('Remove forgets the token, and the view says so', async () => {
  const w = await startWorld(xvfb.display, { lcu: { generate: '4:1' }, community: false });
  const community = await startCommunity();
  try {
    await settled(w.page);
    const set = await w.page.evaluate(
      (origin, token) => window.rookbook.invoke('set_settings', { server_url: origin, token }),
      community.origin, community.token,
    );
    assert.equal(set.token_set, true);
    await w.page.click('#settingsBtn');
    await w.page.waitForFunction(() => document.getElementById('settingsDialog').open);
    assert.match(await text(w.page, '#tokenState'), /^A token is set\./);
    await w.page.focus('#tokenRemove');
    await w.page.keyboard.press('Enter');
    await w.page.waitForFunction(() => document.getElementById('tokenState').textContent === 'No token is set.');
    assert.equal(await w.page.$eval('#tokenInput', (e) => e.classList.contains('hidden')), false, 'a new one can be entered');
    assert.equal((await w.page.evaluate(() => window.rookbook.invoke('get_settings'))).token_set, false);
  } finally {
    await w.close();
    await community.close();
  }
});

test('values the environment sets are shown as such and cannot be edited', async () => {
  // startWorld's community server comes through ROOKBOOK_SERVER_URL and ROOKBOOK_SERVER_TOKEN.
  const w = await startWorld(xvfb.display, { lcu: { generate: '4:1' } });
  try {
    await settled(w.page);
    await w.page.click('#settingsBtn');
    await w.page.waitForFunction(() => document.getElementById('settingsDialog').open);
    assert.equal(await w.page.$eval('#serverUrl', (e) => [e.disabled, e.value].join()), `true,${w.community.origin}`);
    assert.match(await text(w.page, '#serverUrlNote'), /set by the environment \(ROOKBOOK_SERVER_URL\)/);
    assert.equal(await text(w.page, '#tokenState'), 'A token is set by the environment (ROOKBOOK_SERVER_TOKEN).');
    for (const id of ['tokenReplace', 'tokenRemove', 'tokenInput']) {
      assert.equal(await w.page.$eval(`#${id}`, (e) => e.classList.contains('hidden')), true, `#${id} is hidden`);
    }
    assert.equal(await focusedId(w.page), 'autoSync', 'focus starts at the first value that can be changed');
    const refused = await w.page.evaluate(() => window.rookbook.invoke('set_settings', { server_url: 'https://other.example' }).catch((e) => String(e)));
    assert.match(refused, /set by the environment variable ROOKBOOK_SERVER_URL/);
  } finally {
    await w.close();
  }
});

test('a damaged settings file: the window opens, shows the games and says what it left aside', async () => {
  const config = mkdtempSync(join(tmpdir(), 'rookbook-config-'));
  mkdirSync(join(config, 'rookbook'));
  const file = join(config, 'rookbook/settings.json');
  writeFileSync(file, '{"server_url": "https://group.example", "auto_sync": ');
  const w = await startWorld(xvfb.display, { lcu: { generate: '4:1' }, env: { XDG_CONFIG_HOME: config } });
  try {
    await settled(w.page);
    assert.equal(await text(w.page, '#matchCount'), '(1)', 'the games load as ever');
    await w.page.waitForSelector('#settingsProblems:not(.hidden)');
    assert.deepEqual(await w.page.$$eval('#settingsProblemList li', (items) => items.map((i) => i.textContent)),
      [`The settings file ${file} is not a JSON object: the file is not used`]);
    assert.equal(await w.page.$eval('#settingsProblems', (e) => e.getAttribute('role')), 'alert');
    assert.equal(readFileSync(file, 'utf8'), '{"server_url": "https://group.example", "auto_sync": ', 'left as it was');
    await w.page.click('#settingsProblemsOpen');
    await w.page.waitForFunction(() => document.getElementById('settingsDialog').open);
  } finally {
    await w.close();
    rmSync(config, { recursive: true, force: true });
  }
});
