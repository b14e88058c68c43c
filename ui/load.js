// Loading: the connection, the profile and the custom games, the statistics
// and the sync memory, and what the page shows with or without the client.

import { invoke } from './commands.js';
import { loadChampionNames } from './ddragon.js';
import { errorText } from './format.js';
import { renderHero } from './hero.js';
import { renderLeaderboard } from './leaderboard.js';
import { renderMatches } from './matches.js';
import { state } from './state.js';
import { fetchServerStats } from './stats.js';
import { renderLastSynced } from './sync.js';
import { $, el, setBusy, showLoading, showMain, showStatus } from './view.js';

// The dot's look, and its accessible name with it (its tooltip stays as it is).
export function setConnected(connected) {
  const dot = $('connectionDot');
  dot.classList.toggle('connected', connected);
  dot.setAttribute('aria-label', connected ? 'League Client connected' : 'League Client disconnected');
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

async function loadData() {
  const refresh = $('refreshBtn');
  setBusy(refresh, true);
  state.syncDelta = null;
  try {
    showLoading();
    // Asked at once: the native side may still be reading Data Dragon's table. Never fails.
    const names = loadChampionNames();
    const [connected] = await Promise.all([invoke('check_connection'), fetchServerStats(), loadSyncMemory()]);
    if (!connected) {
      showClientMissing();
      return;
    }
    setConnected(true);
    const client = state.knownClient;
    const [profile, matches] = await Promise.all([invoke('get_profile'), invoke('get_match_history', { count: 200 }), names]);
    state.currentProfile = profile;
    state.allMatches = customGames(matches);
    state.shownClient = client ?? state.knownClient; // a client named meanwhile is the one that answered
    showClientData();
  } catch (error) {
    state.clientShown = false;
    setConnected(false);
    showStatus('!', 'Connection Error', errorText(error), true);
  } finally {
    setBusy(refresh, false);
  }
}

// What the page holds of the client, drawn again without asking anything.
export function showClientData() {
  state.clientShown = true;
  setConnected(true);
  showMain();
  renderHero();
  renderLeaderboard();
  renderMatches(state.allMatches);
}

export const customGames = (matches) => (Array.isArray(matches) ? matches : []).filter((m) => m?.game_type_label === 'Custom Game');

// No client: the server's data alone when there is some, else the notice.
export function showClientMissing() {
  state.clientShown = false;
  setConnected(false);
  if (Array.isArray(state.serverStats?.players)) {
    showMain();
    renderHero();
    renderLeaderboard();
    const list = $('matchList');
    list.replaceChildren(el('div', 'empty-msg', 'League Client not running. Showing server data only.'));
    $('matchCount').textContent = '';
  } else {
    showStatus('!', 'League Client Not Found', 'Start League of Legends client to sync.', true);
  }
}

// One load at a time: a load asked for while one runs follows it, unless
// that one found the client.
let loading = null;
let loadAgain = false;
export function load() {
  if (loading) {
    loadAgain = true;
    return loading;
  }
  loading = loadData().finally(() => {
    loading = null;
    if (loadAgain) {
      loadAgain = false;
      if (!state.clientShown) load();
    }
  });
  return loading;
}

export const isLoading = () => loading !== null;
