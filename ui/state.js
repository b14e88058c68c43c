// The page's state, for the life of the page: one object that every module
// reads and writes.

import { DEFAULT_VERSION } from './config.js';

export const state = {
  ddVersion: DEFAULT_VERSION,
  // What the server already has, as the native side remembers it: {last_sync, games}.
  syncMemory: { last_sync: null, games: [] },
  // The change the last sync made to the player's rating and rank, until the next load.
  syncDelta: null,
  currentProfile: null,
  allMatches: [],
  // Why the match list shows no games, in their place, while the page holds
  // none to show (no client yet, nobody signed in); null when it shows them.
  matchesNote: null,
  serverStats: null,
  // Why the last statistics download failed ({text, advice}), or null when it did not.
  statsFailure: null,
  // The names players know ("Wukong") by Data Dragon identifier ("MonkeyKing"),
  // as the native side read them; complete once `championNamesLoaded`.
  championNames: new Map(),
  championNamesLoaded: false,
  // The settings in effect as get_settings gives them (no token), or null while unknown.
  settings: null,
  // The games that arrived while the window was open, marked until opened.
  newGames: new Set(),
  clientShown: false, // the last load found the client, and it has not gone since
  // Whether the client's event stream is open, as the native side last said (null until it says).
  clientRunning: null,
  // Client instances as the native side counts them: the one it last named
  // (null while no lockfile is found), and the one the shown data came from.
  knownClient: null,
  shownClient: null,
};
