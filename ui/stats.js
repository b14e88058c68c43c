// The community statistics: fetched through the native side, ranked for a
// name, and the signed-in player's standing in them.

import { invoke } from './commands.js';
import { baseName, serverFailure } from './format.js';
import { rankPlayers } from './ranking.js';
import { state } from './state.js';

export async function fetchServerStats() {
  try {
    state.serverStats = await invoke('fetch_server_stats');
    state.statsFailure = null;
  } catch (error) {
    state.serverStats = null;
    state.statsFailure = serverFailure(error);
  }
}

// The ranking of the current statistics for a name, kept until they change:
// the hero card, the leaderboard and a sync's change all ask for it.
let ranked = { stats: null, byName: new Map() };
export function ranking(me) {
  const players = state.serverStats?.players;
  if (!Array.isArray(players)) return null;
  if (ranked.stats !== state.serverStats) ranked = { stats: state.serverStats, byName: new Map() };
  if (!ranked.byName.has(me)) ranked.byName.set(me, rankPlayers(players, me));
  return ranked.byName.get(me);
}

// What the hero card and the leaderboard say in place of the statistics:
// why they could not be had, or, when the server answered, that a sync helps.
export const missingStatsText = (fallback) => state.statsFailure?.advice || state.statsFailure?.text || fallback;

// The player's entry in the statistics, its rank (from 1) and the board's size, or null.
export function standing() {
  const mine = ranking(baseName(state.currentProfile?.summoner_name || 'Unknown'));
  return mine?.mine ? { found: mine.mine.found, rank: mine.mine.rank, total: mine.total } : null;
}
