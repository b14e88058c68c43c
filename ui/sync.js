// Sync: the newest custom games go to the community server through the
// native side, then the statistics and the sync memory are fetched again.

import { invoke, sleep } from './commands.js';
import { championLabel } from './ddragon.js';
import { $ } from './dom.js';
import { dateOf, formatDateTime, num, refusedGames, serverFailure, standingChange, syncOutcomeText } from './format.js';
import { state } from './state.js';
import { fetchServerStats, standing } from './stats.js';
import { renderAll, setBusy } from './view.js';

// A sync sends at most this many of the newest games.
export const SYNC_LIMIT = 20;

// A failed sync's card, or one that found nothing to send, stops applying once
// the client is back with its games (there is data to sync again); one under
// way, one that succeeded, or one that says what the server refused, stays.
export function clearSyncFailure() {
  if ($('syncBtn').disabled || $('syncFill').classList.contains('success')) return;
  if ($('syncFill').classList.contains('error') || nothingToSync) $('syncProgress').classList.add('hidden');
}

// Whether the card says that there was nothing to send.
let nothingToSync = false;
// The hiding of a successful sync's card, which a later sync's card outlives.
let hideTimer = null;

export function renderLastSynced() {
  const box = $('lastSynced');
  const last = state.syncMemory.last_sync;
  const at = last ? new Date(last.at) : null;
  if (!at || Number.isNaN(at.getTime())) {
    box.classList.add('hidden');
    box.textContent = '';
    return;
  }
  const n = num(last.count);
  box.textContent = `Last synced ${formatDateTime(at)} \u00b7 ${n} ${n === 1 ? 'game' : 'games'}`;
  box.classList.remove('hidden');
}

export async function loadSyncMemory() {
  try {
    const memory = await invoke('get_sync_memory');
    state.syncMemory = { last_sync: memory?.last_sync ?? null, games: Array.isArray(memory?.games) ? memory.games : [] };
  } catch {
    // the memory only informs: without it nothing is marked
  }
  renderLastSynced();
}

function updateSyncProgress(pct, label, statusText, statusClass) {
  clearTimeout(hideTimer);
  $('syncProgress').classList.remove('hidden');
  nothingToSync = false;
  const fill = $('syncFill');
  fill.style.width = `${pct}%`;
  fill.classList.remove('success', 'partial', 'error');
  if (statusClass) fill.classList.add(statusClass);
  $('syncPct').textContent = `${Math.round(pct)}%`;
  $('syncLabel').textContent = label;
  const status = $('syncStatus');
  status.textContent = statusText ?? '';
  status.className = statusClass ? `sync-progress-status ${statusClass}` : 'sync-progress-status';
  showAdvice('');
}

// What the player can do about a failure, beneath it; with a way to the
// Settings view when the settings are what is missing.
function showAdvice(advice) {
  $('syncAdviceText').textContent = advice;
  $('syncAdvice').classList.toggle('hidden', advice === '');
  const noServer = Boolean(state.settings) && (!state.settings.server_url || !state.settings.token_set);
  $('syncOpenSettings').classList.toggle('hidden', advice === '' || !noServer);
}

// The upload: the newest records as the page received them, and the
// signed-in player's puuid when the page knows it; the native side writes each
// entry from its own record fields.
export function buildSyncPayload() {
  if (state.allMatches.length === 0) return null;
  const payload = { matches: state.allMatches.slice(0, SYNC_LIMIT), synced_at: new Date().toISOString() };
  const player = state.currentProfile?.puuid;
  if (typeof player === 'string' && player !== '') payload.player = player;
  return payload;
}

// A refused game as the sync card names it: by its time and the player's
// champion, from the record that was sent ("game of 16.12.2026, 21:04 as
// Jinx"), else by its number.
function refusedGameName(sent, id) {
  const record = sent.find((m) => m?.game_id === id);
  const date = dateOf(record?.timestamp);
  if (!date) return `game ${id}`;
  const champion = record.champion ? championLabel(record.champion) : '?';
  return `game of ${formatDateTime(date)}${champion === '?' ? '' : ` as ${champion}`}`;
}

export async function syncToServer() {
  if (state.allMatches.length === 0) {
    // Nothing has failed: there is simply nothing to send yet.
    updateSyncProgress(0, 'Nothing to sync', 'No custom games to sync yet.');
    nothingToSync = true;
    return;
  }
  const button = $('syncBtn');
  setBusy(button, true);
  try {
    const n = Math.min(state.allMatches.length, SYNC_LIMIT);
    updateSyncProgress(10, 'Preparing...', `Last ${n} matches...`);
    await sleep(150);
    const payload = buildSyncPayload();
    if (!payload) {
      updateSyncProgress(0, 'Failed', 'No payload.', 'error');
      return;
    }
    const m = payload.matches.length;
    // The size of what goes to the server: the upload the native side writes from the records.
    const size = (num(await invoke('upload_size', { payload })) / 1024).toFixed(1);
    updateSyncProgress(40, 'Uploading...', `${size} KB (${m} matches)`);
    const answer = await invoke('sync_data', { payload });
    const refused = refusedGames(answer, payload.matches.map((game) => game?.game_id));
    updateSyncProgress(80, 'Fetching stats...', 'Getting ratings...');
    const before = standing();
    await Promise.all([fetchServerStats(), loadSyncMemory()]);
    state.syncDelta = standingChange(before, standing());
    renderAll();
    const outcome = syncOutcomeText(m, refused.map((r) => ({ game: refusedGameName(payload.matches, r.game_id), reason: r.reason })));
    if (refused.length === 0) {
      updateSyncProgress(100, 'Sync Complete!', outcome, 'success');
      hideTimer = setTimeout(() => $('syncProgress').classList.add('hidden'), 4000);
    } else {
      // What the server refused stays said until the next sync.
      updateSyncProgress(100, refused.length < m ? 'Partly Synced' : 'Nothing Synced', outcome, 'partial');
    }
  } catch (error) {
    const failure = serverFailure(error);
    updateSyncProgress(100, 'Sync Failed', failure.text, 'error');
    showAdvice(failure.advice);
  } finally {
    setBusy(button, false);
  }
}
