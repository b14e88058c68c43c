// Live: the window follows the League Client, and fetches a game that has
// just ended.

import { invoke, sleep } from './commands.js';
import { AUTO_SYNC } from './config.js';
import { loadChampionNames } from './ddragon.js';
import { $ } from './dom.js';
import { customGames, isLoading, load, showClientData, showClientMissing, stopRetrying } from './load.js';
import { renderMatches } from './matches.js';
import { state } from './state.js';
import { syncToServer } from './sync.js';

let followingGame = false;

// After "EndOfGame" the record reaches the history a little later: the list
// is asked again until the game is there, for up to 30 seconds.
const GAME_WAITS_MS = [0, 2000, 4000, 6000, 8000, 10000];

async function refreshAfterGame() {
  if (!state.clientShown || followingGame) return;
  followingGame = true;
  try {
    const known = new Set(state.allMatches.map((m) => m.game_id));
    for (const wait of GAME_WAITS_MS) {
      await sleep(wait);
      if (!state.clientShown) return;
      let matches;
      try {
        matches = customGames(await invoke('get_match_history', { count: 200 }));
      } catch {
        continue;
      }
      const arrived = matches.filter((m) => !known.has(m.game_id));
      if (arrived.length === 0) continue;
      await loadChampionNames();
      if (!state.clientShown) return;
      for (const m of arrived) state.newGames.add(m.game_id);
      state.allMatches = matches;
      renderMatches(state.allMatches);
      if ((state.settings?.auto_sync ?? AUTO_SYNC) && !$('syncBtn').disabled) await syncToServer();
      return;
    }
  } finally {
    followingGame = false;
  }
}

export function followClient() {
  const on = window.rookbook?.on;
  if (!on) return;
  on('lcu-status', (status) => {
    state.knownClient = status?.client ?? null;
    state.clientRunning = Boolean(status?.connected);
    stopRetrying(); // what comes now decides; a load it starts tries again itself
    // Data shown before the page heard of any client came from this one.
    if (state.clientShown && state.shownClient === null) state.shownClient = state.knownClient;
    if (status?.connected) {
      if (state.clientShown) return;
      // Back to the client whose data the page holds: nothing new to load.
      if (!isLoading() && state.knownClient !== null && state.knownClient === state.shownClient && state.currentProfile) {
        showClientData();
        return;
      }
      load();
      return;
    }
    if (isLoading()) {
      state.clientShown = false; // the load in flight tells how it went
    } else {
      showClientMissing();
    }
  });
  // A client started before its player signed in has the player now.
  on('lcu-signed-in', (status) => {
    if (!status?.signed_in) return;
    stopRetrying();
    if (!state.clientShown) load();
  });
  on('game-ended', () => {
    refreshAfterGame();
  });
}
