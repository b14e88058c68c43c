// Loading: the connection, the profile and the custom games, the statistics
// and the sync memory, and what the page shows with or without the client.

import { invoke } from './commands.js';
import { loadChampionNames } from './ddragon.js';
import { $ } from './dom.js';
import { errorText } from './format.js';
import { state } from './state.js';
import { fetchServerStats } from './stats.js';
import { clearSyncFailure, loadSyncMemory } from './sync.js';
import { renderAll, setBusy, showLoading, showMain, showStatus } from './view.js';

// What the match list and getting the profile fail with while the client
// runs with nobody signed in: it answers the current summoner with 404 "You
// are not logged in.", a document without the player's id.
export const NOT_SIGNED_IN_ERROR = 'Could not get player PUUID';
export const WAITING_TEXT = 'Waiting for you to sign in to the League Client.';
export const CLOSED_TEXT = 'League Client closed. Showing the games loaded before.';

// The dot's look, and its accessible name with it (its tooltip stays as it is):
// connected, running with nobody signed in yet, or not there.
export function setConnected(connected, waiting = false) {
  const dot = $('connectionDot');
  dot.classList.toggle('connected', connected);
  dot.classList.toggle('waiting', !connected && waiting);
  const label = connected
    ? 'League Client connected'
    : waiting
      ? 'League Client running, waiting for you to sign in'
      : 'League Client disconnected';
  dot.setAttribute('aria-label', label);
}

// The calm line above the content: why it is what it is, or nothing.
function setNotice(text) {
  const notice = $('clientNotice');
  notice.textContent = text ?? '';
  notice.classList.toggle('hidden', !text);
}

// A load of the client's data, or, `quiet`, a try again of one that failed:
// that asks the client alone, and shows only how it ends.
async function loadData({ quiet = false } = {}) {
  const refresh = $('refreshBtn');
  stopRetrying();
  if (!quiet) {
    retries = 0;
    setBusy(refresh, true);
    state.syncDelta = null;
  }
  try {
    if (!quiet) showLoading();
    // Asked at once: the native side may still be reading Data Dragon's table. Never fails.
    const names = loadChampionNames();
    const [connected] = await Promise.all([
      invoke('check_connection'),
      ...(quiet ? [] : [fetchServerStats(), loadSyncMemory()]),
    ]);
    if (!connected) {
      showClientMissing();
      return;
    }
    if (!quiet) setConnected(true);
    const client = state.knownClient;
    const [profile, matches] = await Promise.all([invoke('get_profile'), invoke('get_match_history', { count: 200 }), names]);
    state.currentProfile = profile;
    state.allMatches = customGames(matches);
    state.shownClient = client ?? state.knownClient; // a client named meanwhile is the one that answered
    retries = 0;
    showClientData();
  } catch (error) {
    const text = errorText(error);
    if (state.clientRunning === false && state.currentProfile) {
      showClientMissing(); // it closed on the way: what was loaded stays
    } else if (text === NOT_SIGNED_IN_ERROR) {
      showSignedOut();
      retryLater();
    } else {
      state.clientShown = false;
      setConnected(false);
      setNotice(null);
      showStatus('!', 'Connection Error', text, true);
      retryLater();
    }
  } finally {
    if (!quiet) setBusy(refresh, false);
  }
}

// While the client runs, a failed load is tried again after 1, 2 and 4
// seconds, then every 5, until one succeeds, the client goes or it says
// something new (each of those stops the tries).
const RETRY_WAITS_MS = [1000, 2000, 4000, 5000];
let retries = 0;
let retryTimer = null;

function retryLater() {
  if (state.clientRunning !== true) return;
  const wait = RETRY_WAITS_MS[Math.min(retries, RETRY_WAITS_MS.length - 1)];
  retries += 1;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    if (state.clientRunning === true && !state.clientShown) load({ quiet: true });
  }, wait);
}

export function stopRetrying() {
  clearTimeout(retryTimer);
  retryTimer = null;
}

// What the page holds of the client, drawn again without asking anything.
export function showClientData() {
  state.clientShown = true;
  setConnected(true);
  clearSyncFailure();
  showHeld(null);
}

export const customGames = (matches) => (Array.isArray(matches) ? matches : []).filter((m) => m?.game_type_label === 'Custom Game');

// What the page holds, with a notice of why nothing newer comes; with the
// server's data alone, `matchesNote` says why no games are shown.
function showHeld(notice, matchesNote = null) {
  state.matchesNote = matchesNote;
  showMain();
  renderAll();
  setNotice(notice);
}

// No client: the games loaded before, when there are some, stay and can be
// synced; else the server's data alone when there is some, else the notice.
export function showClientMissing() {
  state.clientShown = false;
  setConnected(false);
  if (state.currentProfile) {
    showHeld(CLOSED_TEXT);
    return;
  }
  if (Array.isArray(state.serverStats?.players)) {
    showHeld(null, 'League Client not running. Showing server data only.');
  } else {
    setNotice(null);
    showStatus('!', 'League Client Not Found', 'Start League of Legends client to sync.', true);
  }
}

// The client runs but nobody has signed in to it yet: not an error, a wait.
// The games loaded before stay; else the server's data, else a calm banner.
function showSignedOut() {
  state.clientShown = false;
  setConnected(false, true);
  if (state.currentProfile) {
    showHeld(WAITING_TEXT);
  } else if (Array.isArray(state.serverStats?.players)) {
    showHeld(WAITING_TEXT, 'Your custom games appear here once you sign in.');
  } else {
    setNotice(null);
    showStatus('\u2026', 'Waiting for Sign-In', `${WAITING_TEXT} Your games load by themselves.`);
  }
}

// One load at a time: a load asked for while one runs follows it, unless
// that one found the client; one asked for during a quiet try (the Refresh
// button is not busy then) always follows it.
let loading = null;
let loadingQuietly = false;
let loadAgain = null; // null, 'unless-found' or 'always'
export function load({ quiet = false } = {}) {
  if (loading) {
    if (!quiet) loadAgain = loadingQuietly || loadAgain === 'always' ? 'always' : 'unless-found';
    return loading;
  }
  loadingQuietly = quiet;
  loading = loadData({ quiet }).finally(() => {
    loading = null;
    const again = loadAgain;
    loadAgain = null;
    if (again === 'always' || (again && !state.clientShown)) load();
  });
  return loading;
}

export const isLoading = () => loading !== null;
