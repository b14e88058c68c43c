// The leaderboard's ranking of the server's players, and who among them is
// the signed-in player: pure functions of the players, a name and a puuid.

import { countText, num, playerName } from './format.js';

// The leaderboard draws at most this many of the best players: a group that
// plays custom games together is tens of players, so a real board is drawn
// whole, and a board of 100,000 stays near 1,000 elements.
export const BOARD_TOP = 100;

// Whether an entry of the statistics is the signed-in player: by puuid when
// both the entry and the player carry one, else by the name before "#" (`me`,
// in lower case), as servers that send no puuid are read.
export function isPlayer(p, me, puuid = '') {
  const id = typeof p?.puuid === 'string' ? p.puuid : '';
  if (id !== '' && puuid !== '') return id === puuid;
  return playerName(p).toLowerCase() === me;
}

// The server's players as a stable sort by rating, best first, would rank them
// (equal ratings keep the server's order), without sorting them all: the best
// BOARD_TOP in order, and the best entry of the signed-in player (isPlayer)
// with its rank. Linear in the players: sorting 100,000 on every draw froze the page.
export function rankPlayers(players, me, puuid = '') {
  const ratings = new Float64Array(players.length);
  const top = []; // indexes, in rank order
  let mine = -1;
  for (let i = 0; i < players.length; i++) {
    const rating = num(players[i]?.avg_rating);
    ratings[i] = rating;
    if (top.length < BOARD_TOP || rating > ratings[top[top.length - 1]]) {
      // After every entry rated as high: those came first in the server's order.
      let lo = 0;
      let hi = top.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (ratings[top[mid]] >= rating) lo = mid + 1;
        else hi = mid;
      }
      top.splice(lo, 0, i);
      if (top.length > BOARD_TOP) top.pop();
    }
    if ((mine < 0 || rating > ratings[mine]) && isPlayer(players[i], me, puuid)) mine = i;
  }
  let rank = 0;
  if (mine >= 0) {
    rank = 1;
    for (let i = 0; i < players.length; i++) {
      if (ratings[i] > ratings[mine] || (ratings[i] === ratings[mine] && i < mine)) rank++;
    }
  }
  return {
    total: players.length,
    top: top.map((i) => players[i]),
    mine: mine >= 0 ? { found: players[mine], rank, inTop: rank <= top.length } : null,
  };
}

// The players a server lists as not ranked yet (short of its minimum of
// games); none from a server that lists none.
export const provisionalPlayers = (stats) => (Array.isArray(stats?.provisional) ? stats.provisional : []);

// How many more games a player not ranked yet needs: the entry's
// "games_needed", else what the rules' "min_games" leaves of its games; null
// when neither says.
export function gamesNeeded(p, rules) {
  const needed = p?.games_needed;
  if (Number.isSafeInteger(needed) && needed > 0) return needed;
  const min = rules?.min_games;
  const games = p?.games ?? 0;
  if (Number.isSafeInteger(min) && Number.isSafeInteger(games) && min > games) return min - games;
  return null;
}

// "2 more games", "1 more game".
export const moreGamesText = (n) => `${countText(n)} more ${n === 1 ? 'game' : 'games'}`;
