// The match list: one row per custom game, marked when it is on the server
// or new since the window opened; a row opens the game's detail view.

import { championIconUrl, championLabel, image } from './ddragon.js';
import { openMatchModal, resultAsChampion } from './detail.js';
import { $, el } from './dom.js';
import { fmt, spokenTimeAgo, timeAgo } from './format.js';
import { state } from './state.js';

export function renderMatches(matches) {
  $('matchCount').textContent = `(${matches.length})`;
  const list = $('matchList');
  if (matches.length === 0) {
    list.replaceChildren(el('div', 'empty-msg', 'No custom games found'));
    return;
  }
  // A rebuilt list keeps the focus on the game that had it.
  const focused = list.contains(document.activeElement) ? document.activeElement.closest('.match-row')?.dataset.gameId : undefined;
  const onServer = new Set(state.syncMemory.games);
  const rows = matches.map((m, i) => {
    const row = el('div', `match-row ${m.win ? 'win' : 'loss'}`);
    row.dataset.index = String(i);
    row.dataset.gameId = String(m.game_id);
    const fresh = state.newGames.has(m.game_id);
    if (fresh) row.classList.add('match-new');
    const label = championLabel(m.champion);
    const synced = onServer.has(m.game_id);
    const info = el('div', 'match-info');
    const result = m.win ? 'Victory' : 'Defeat';
    const resultLine = el('span', 'match-result-text', result);
    if (synced) {
      const mark = el('span', 'match-synced', '\u2713');
      mark.title = 'On the server';
      mark.setAttribute('aria-label', 'On the server');
      resultLine.append(mark);
    }
    if (fresh) resultLine.append(el('span', 'match-new-badge', 'New'));
    info.append(el('span', 'match-champ-name', label), resultLine);
    // A row is a button: reached with Tab, opened with Enter or Space, named as it reads.
    row.tabIndex = 0;
    row.setAttribute('role', 'button');
    row.setAttribute('aria-label', [resultAsChampion(m), `${m.kills}/${m.deaths}/${m.assists}`,
      spokenTimeAgo(m.timestamp, m.duration_minutes), synced ? 'on the server' : '', fresh ? 'new' : ''].filter(Boolean).join(', '));
    row.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      openMatchModal(matches[i]);
    });
    row.append(
      el('div', 'match-result-bar'),
      image('match-champ', championIconUrl(m.champion), label),
      info,
      el('div', 'match-kda', `${m.kills}/${m.deaths}/${m.assists}`),
      el('div', 'match-dmg', fmt(m.damage)),
      el('div', 'match-time', timeAgo(m.timestamp, m.duration_minutes)),
    );
    row.addEventListener('click', () => openMatchModal(matches[i]));
    if (fresh) {
      // Opened, it is seen: the mark goes.
      const seen = () => {
        state.newGames.delete(m.game_id);
        row.classList.remove('match-new');
        row.querySelector('.match-new-badge')?.remove();
        row.setAttribute('aria-label', row.getAttribute('aria-label').replace(/, new$/, ''));
      };
      row.addEventListener('click', seen, { once: true });
      row.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') seen();
      });
    }
    return row;
  });
  list.replaceChildren(...rows);
  if (focused !== undefined) rowOfGame(focused)?.focus();
}

// In place of the list, why it holds no games.
export function renderMatchesNote(text) {
  $('matchList').replaceChildren(el('div', 'empty-msg', text));
  $('matchCount').textContent = '';
}

// The list's row of a game, by its id, or null.
export function rowOfGame(gameId) {
  return [...$('matchList').querySelectorAll('.match-row')].find((row) => row.dataset.gameId === String(gameId)) ?? null;
}
