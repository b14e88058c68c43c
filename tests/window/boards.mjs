// Statistics documents of any size for the leaderboard's tests and bench,
// generated rather than stored: the same count always gives the same board.

// The signed-in player of the stand-in client's scenarios, and their puuid.
export const ME = 'Nightowl';
export const ME_PUUID = '6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01';

// `count` players with one-decimal ratings from 0.0 to 10.0, so that every
// rating is shared by many players, as the server rounds them. The signed-in
// player sits at `meAt` (an index into the list) with rating `meRating`, or
// is absent when `meAt` is null.
export function bigBoard(count, { meAt = null, meRating = 1.0 } = {}) {
  let seed = 22;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
  const players = [];
  for (let i = 0; i < count; i++) {
    players.push({
      name: `Player${String(i).padStart(6, '0')}`,
      avg_rating: Math.round(next() * 100) / 10,
      games: 1 + Math.floor(next() * 80),
      win_rate: Math.round(next() * 1000) / 10,
      mvps: Math.floor(next() * 4),
    });
  }
  if (meAt !== null) players[meAt] = { name: ME, avg_rating: meRating, games: 48, win_rate: 56.3, mvps: 6 };
  return { season: '2026 Winter', players };
}

// Where a full stable sort by rating, best first, puts the entry at `index`
// (from 1): the order the page has always shown.
export function sortedRank(players, index) {
  const order = players.map((p, i) => i).sort((a, b) => players[b].avg_rating - players[a].avg_rating);
  return order.indexOf(index) + 1;
}
