// The community statistics: fetched through the native side, ranked for a
// name, and the signed-in player's standing in them.

import { invoke } from './commands.js';
import { baseName, serverFailure } from './format.js';
import { gamesNeeded, isPlayer, provisionalPlayers, rankPlayers } from './ranking.js';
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

// The signed-in player's puuid, "" while the page knows none.
export const myPuuid = () => (typeof state.currentProfile?.puuid === 'string' ? state.currentProfile.puuid : '');

// The ranking of the current statistics for a player (a name, and a puuid),
// kept until they change: the hero card, the leaderboard and a sync's change
// all ask for it.
let ranked = { stats: null, byPlayer: new Map() };
export function ranking(me, puuid = '') {
  const players = state.serverStats?.players;
  if (!Array.isArray(players)) return null;
  if (ranked.stats !== state.serverStats) ranked = { stats: state.serverStats, byPlayer: new Map() };
  const key = `${puuid}\n${me}`;
  if (!ranked.byPlayer.has(key)) ranked.byPlayer.set(key, rankPlayers(players, me, puuid));
  return ranked.byPlayer.get(key);
}

// What the hero card and the leaderboard say in place of the statistics:
// why they could not be had, or, when the server answered, that a sync helps.
export const missingStatsText = (fallback) => state.statsFailure?.advice || state.statsFailure?.text || fallback;

// The player's entry in the statistics, its rank (from 1) and the board's size, or null.
export function standing() {
  const mine = ranking(baseName(state.currentProfile?.summoner_name || 'Unknown'), myPuuid());
  return mine?.mine ? { found: mine.mine.found, rank: mine.mine.rank, total: mine.total } : null;
}

// The signed-in player's entry among those not ranked yet, and how many more
// games it needs (null when the server does not say); null when not among them.
export function provisionalStanding() {
  if (!state.currentProfile) return null;
  const me = baseName(state.currentProfile.summoner_name);
  const found = provisionalPlayers(state.serverStats).find((p) => isPlayer(p, me, myPuuid()));
  return found ? { found, needed: gamesNeeded(found, state.serverStats.rules) } : null;
}
