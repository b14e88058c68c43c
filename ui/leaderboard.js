// The leaderboard: the best players of the community statistics, the
// signed-in player's row set apart when ranked below them, and beneath it the
// players the server does not rank yet.

import { $, el } from './dom.js';
import { baseName, countText, num, playerName, ratingColor } from './format.js';
import { BOARD_TOP, gamesNeeded, isPlayer, moreGamesText, provisionalPlayers } from './ranking.js';
import { state } from './state.js';
import { missingStatsText, myPuuid, ranking } from './stats.js';

const MEDALS = [['gold', '1st'], ['silver', '2nd'], ['bronze', '3rd']];

// One row of the board; `rank` counts from 1.
function leaderboardRow(p, rank, isMe) {
  const name = playerName(p);
  const row = el('div', 'lb-row');
  if (isMe) row.classList.add('is-me');
  if (rank <= 3) row.classList.add(`top-${rank - 1}`);

  const rankCell = el('div', 'lb-rank');
  rankCell.append(rank <= 3 ? el('div', `medal ${MEDALS[rank - 1][0]}`, MEDALS[rank - 1][1]) : el('span', 'lb-num', `#${countText(rank)}`));

  const nameCell = el('div', 'lb-name');
  nameCell.append(el('span', '', name));
  if (isMe) nameCell.append(el('span', 'lb-you', 'YOU'));
  const mvps = num(p?.mvps) > 0;
  if (mvps) nameCell.append(el('span', 'lb-mvp', `MVP x${p.mvps}`));

  const info = el('div', 'lb-info');
  info.append(el('span', '', `${p?.games ?? 0}G`), el('span', '', `${p?.win_rate ?? 0}%`));

  const rating = num(p?.avg_rating);
  const ratingCell = el('div', 'lb-rating', rating.toFixed(1));
  ratingCell.style.color = ratingColor(rating);

  // Named as it reads, without the short forms: "Rank 4, Beta, 5 games, 40% win rate, rating 7.0".
  row.setAttribute('role', 'listitem');
  row.setAttribute('aria-label', [`Rank ${countText(rank)}`, name || 'a player without a name', isMe ? 'you' : '',
    mvps ? `MVP x${p.mvps}` : '', `${p?.games ?? 0} games`, `${p?.win_rate ?? 0}% win rate`, `rating ${rating.toFixed(1)}`]
    .filter(Boolean).join(', '));
  row.append(rankCell, nameCell, info, ratingCell);
  return row;
}

// The players short of the server's minimum of games, under the board: one
// line each, "Bob · 2 more games"; nothing from a server that lists none.
function notRankedYet(me, puuid) {
  const waiting = provisionalPlayers(state.serverStats);
  if (waiting.length === 0) return [];
  const list = el('div', 'leaderboard lb-provisional');
  list.setAttribute('role', 'list');
  list.setAttribute('aria-label', 'Not ranked yet');
  for (const p of waiting.slice(0, BOARD_TOP)) {
    const name = playerName(p);
    const isMe = isPlayer(p, me, puuid);
    const needed = gamesNeeded(p, state.serverStats.rules);
    const row = el('div', 'lb-waiting');
    if (isMe) row.classList.add('is-me');
    const nameCell = el('div', 'lb-name');
    nameCell.append(el('span', '', name));
    if (isMe) nameCell.append(el('span', 'lb-you', 'YOU'));
    row.append(nameCell);
    // The blank keeps the line in words, "Bob · 2 more games"; the layout's gap is what shows.
    if (needed !== null) row.append(el('span', 'lb-needed', ` \u00b7 ${moreGamesText(needed)}`));
    row.setAttribute('role', 'listitem');
    row.setAttribute('aria-label', [name || 'a player without a name', isMe ? 'you' : '',
      needed !== null ? `${moreGamesText(needed)} to be ranked` : ''].filter(Boolean).join(', '));
    list.append(row);
  }
  const parts = [el('h2', 'section-title', 'Not ranked yet'), list];
  const rest = waiting.length - Math.min(waiting.length, BOARD_TOP);
  if (rest > 0) parts.push(el('div', 'lb-more', `and ${countText(rest)} more ${rest === 1 ? 'player' : 'players'}`));
  return parts;
}

export function renderLeaderboard() {
  const box = $('topPlayers');
  const me = baseName(state.currentProfile?.summoner_name ?? '');
  const puuid = myPuuid();
  const board = ranking(me, puuid);
  if (state.settings && !state.settings.server_url) {
    // Nothing to show until a server is set up: the way to set one up.
    const connect = el('button', 'sync-btn lb-connect', "Connect to your group's server");
    connect.id = 'connectServer';
    connect.type = 'button';
    box.replaceChildren(el('h2', 'section-title', 'Leaderboard'), el('div', 'lb-empty', 'No server is set up yet.'), connect);
    return;
  }
  if (!board || board.total === 0) {
    const waiting = board ? notRankedYet(me, puuid) : [];
    const empty = waiting.length > 0 ? 'No player has enough games to be ranked yet.' : missingStatsText('Sync matches to see leaderboard');
    box.replaceChildren(el('h2', 'section-title', 'Leaderboard'), el('div', 'lb-empty', empty), ...waiting);
    return;
  }
  const title = el('h2', 'section-title', 'Leaderboard');
  // The blank keeps the heading's name in words: "Leaderboard (10 players)".
  title.append(' ', el('span', 'match-count', `(${countText(board.total)} players)`));

  const list = el('div', 'leaderboard');
  list.setAttribute('role', 'list');
  list.setAttribute('aria-label', 'Leaderboard');
  board.top.forEach((p, i) => list.append(leaderboardRow(p, i + 1, isPlayer(p, me, puuid))));
  // The player ranked below the top keeps a row of their own, set apart.
  const apart = board.mine !== null && !board.mine.inTop;
  if (apart) {
    const row = leaderboardRow(board.mine.found, board.mine.rank, true);
    row.classList.add('lb-apart');
    list.append(row);
  }
  const rest = board.total - board.top.length - (apart ? 1 : 0);
  const parts = [title, list];
  if (rest > 0) parts.push(el('div', 'lb-more', `and ${countText(rest)} more ${rest === 1 ? 'player' : 'players'}`));
  box.replaceChildren(...parts, ...notRankedYet(me, puuid));
}
