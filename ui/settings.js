// The Settings view: the community server's address, its token (written,
// never shown), automatic sync, and a test of the connection. The native side
// checks and keeps every value (get_settings, set_settings); this view only
// says what it answered. A value set by the environment is shown, not edited.

import { invoke } from './commands.js';
import { $, el } from './dom.js';
import { countText, errorText } from './format.js';
import { state } from './state.js';
import { fetchServerStats } from './stats.js';
import { renderAll } from './view.js';

const STORAGE_TEXT = {
  store: "Kept in the system's credential store.",
  file: 'Kept in the settings file, readable only by you: no credential store answered.',
};

let opener = null;
let replacingToken = false;

const fromEnvironment = (name) => state.settings?.sources?.[name] === 'environment';
const lockedText = (variable) => `This value is set by the environment (${variable}) and cannot be edited here.`;

// Reads the settings now in effect, for the page and the view.
export async function loadSettings() {
  try {
    applySettings(await invoke('get_settings'));
  } catch {
    state.settings = null;
  }
}

// What follows from the settings outside the view: the "Website" link, and
// what the program could not use of them, said above everything else.
function applySettings(settings) {
  state.settings = settings;
  const problems = Array.isArray(settings?.problems) ? settings.problems.filter((p) => typeof p === 'string') : [];
  $('settingsProblemList').replaceChildren(...problems.map((p) => el('li', '', p)));
  $('settingsProblems').classList.toggle('hidden', problems.length === 0);
  const site = $('siteLink');
  if (settings?.server_url) {
    site.href = `${settings.server_url}/`;
    site.classList.remove('hidden');
  } else {
    site.classList.add('hidden');
  }
}

export const serverConfigured = () => Boolean(state.settings?.server_url);

function note(id, text, isError = false) {
  const box = $(id);
  box.textContent = text;
  box.classList.toggle('error', isError);
}

// The view drawn from the settings in effect; what was typed is dropped.
function render() {
  const s = state.settings ?? {};
  const url = $('serverUrl');
  url.value = s.server_url ?? '';
  url.disabled = fromEnvironment('server_url');
  note('serverUrlNote', url.disabled ? lockedText('ROOKBOOK_SERVER_URL') : 'https://, or http:// on this machine only.');

  const token = $('serverToken');
  token.value = '';
  const tokenLocked = fromEnvironment('server_token');
  const showInput = !tokenLocked && (!s.token_set || replacingToken);
  token.disabled = tokenLocked;
  $('tokenInput').classList.toggle('hidden', !showInput);
  $('tokenReplace').classList.toggle('hidden', tokenLocked || !s.token_set || replacingToken);
  $('tokenRemove').classList.toggle('hidden', tokenLocked || !s.token_set);
  let stateText = 'No token is set.';
  if (tokenLocked) stateText = 'A token is set by the environment (ROOKBOOK_SERVER_TOKEN).';
  else if (s.token_set) stateText = `A token is set. ${STORAGE_TEXT[s.token_storage] ?? ''}`.trim();
  note('tokenState', stateText);
  note('tokenNote', showInput && s.token_storage === 'file' ? STORAGE_TEXT.file : '');

  const autoSync = $('autoSync');
  autoSync.checked = Boolean(s.auto_sync);
  autoSync.disabled = fromEnvironment('auto_sync');
  note('autoSyncNote', autoSync.disabled ? lockedText('ROOKBOOK_AUTO_SYNC') : '');
  note('settingsError', '');
}

// What the form asks to change; nothing for a field left as it was.
function changes() {
  const s = state.settings ?? {};
  const out = {};
  const url = $('serverUrl');
  if (!url.disabled && url.value.trim() !== (s.server_url ?? '')) out.server_url = url.value.trim();
  const token = $('serverToken');
  // A pasted token often brings a line break or a space with it.
  if (!token.disabled && !$('tokenInput').classList.contains('hidden') && token.value.trim() !== '') {
    out.token = token.value.trim();
  }
  const autoSync = $('autoSync');
  if (!autoSync.disabled && autoSync.checked !== Boolean(s.auto_sync)) out.auto_sync = autoSync.checked;
  return out;
}

// The native side's refusal beside the field it is about.
function showRefusal(error) {
  const text = errorText(error);
  if (/server_url/.test(text)) note('serverUrlNote', text, true);
  else if (/token/i.test(text)) note('tokenNote', text, true);
  else note('settingsError', text, true);
  const field = /server_url/.test(text) ? $('serverUrl') : /token/i.test(text) ? $('serverToken') : null;
  field?.focus();
}

// Saves what changed; true when nothing was refused. The statistics follow a
// new server or token at once.
async function save(change = changes()) {
  if (Object.keys(change).length === 0) return true;
  const button = $('settingsSave');
  button.disabled = true;
  try {
    applySettings(await invoke('set_settings', change));
  } catch (error) {
    showRefusal(error);
    return false;
  } finally {
    button.disabled = false;
  }
  replacingToken = false;
  render();
  note('settingsError', 'Saved.');
  if ('server_url' in change || 'token' in change) await refreshStatistics();
  return true;
}

async function refreshStatistics() {
  await fetchServerStats();
  renderAll();
}

// Tests the settings as saved: what was typed is saved first.
async function testConnection() {
  const result = $('testResult');
  if (!(await save())) {
    result.textContent = '';
    return;
  }
  if (!serverConfigured()) {
    note('testResult', 'No server address is set.', true);
    return;
  }
  const button = $('testConnection');
  button.disabled = true;
  note('testResult', 'Testing...');
  try {
    const stats = await invoke('fetch_server_stats');
    const players = Array.isArray(stats?.players) ? stats.players.length : 0;
    note('testResult', `Connected: the server answered with ${countText(players)} ${players === 1 ? 'player' : 'players'}.`);
    state.serverStats = stats;
    renderAll();
  } catch (error) {
    note('testResult', `Not connected: ${errorText(error)}`, true);
  } finally {
    button.disabled = false;
  }
}

export async function openSettings() {
  const dialog = $('settingsDialog');
  if (dialog.open) return;
  opener = document.activeElement;
  replacingToken = false;
  await loadSettings();
  render();
  note('testResult', '');
  dialog.showModal();
  const first = [$('serverUrl'), $('serverToken'), $('autoSync')].find((e) => !e.disabled && e.offsetParent !== null);
  (first ?? $('settingsClose')).focus();
}

function closeSettings() {
  const dialog = $('settingsDialog');
  if (dialog.open) dialog.close();
}

export function installSettings() {
  const dialog = $('settingsDialog');
  $('settingsBtn').addEventListener('click', openSettings);
  $('settingsClose').addEventListener('click', closeSettings);
  $('settingsForm').addEventListener('submit', async (event) => {
    event.preventDefault();
    await save();
  });
  $('testConnection').addEventListener('click', testConnection);
  $('tokenReplace').addEventListener('click', () => {
    replacingToken = true;
    render();
    $('serverToken').focus();
  });
  $('tokenRemove').addEventListener('click', async () => {
    if (await save({ token: null })) $('tokenState').focus();
  });
  // Focus goes back to what opened the view, however it closed (Escape too).
  dialog.addEventListener('close', () => {
    $('serverToken').value = '';
    const back = opener;
    opener = null;
    if (back instanceof HTMLElement && back.isConnected) back.focus();
  });
}
