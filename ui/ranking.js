// The leaderboard's ranking of the server's players: a pure function of the
// players and a name.

import { num, playerName } from './format.js';

// The leaderboard draws at most this many of the best players: a group that
// plays custom games together is tens of players, so a real board is drawn
// whole, and a board of 100,000 stays near 1,000 elements.
export const BOARD_TOP = 100;

// The server's players as a stable sort by rating, best first, would rank them
// (equal ratings keep the server's order), without sorting them all: the best
// BOARD_TOP in order, and the first entry named `me` with its rank. Linear in
// the players: sorting 100,000 on every draw froze the page.
export function rankPlayers(players, me) {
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
    if ((mine < 0 || rating > ratings[mine]) && playerName(players[i]).toLowerCase() === me) mine = i;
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
