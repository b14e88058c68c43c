// Which of the page's three views shows: the status banner, the loading
// skeleton or the main content; and the main content drawn whole.

import { $ } from './dom.js';
import { renderHero } from './hero.js';
import { renderLeaderboard } from './leaderboard.js';
import { renderMatches, renderMatchesNote } from './matches.js';
import { state } from './state.js';

// The main content from what the page holds: the hero card, the leaderboard,
// and the custom games or, while there are none to show, why.
export function renderAll() {
  renderHero();
  renderLeaderboard();
  if (state.matchesNote) renderMatchesNote(state.matchesNote);
  else renderMatches(state.allMatches);
}

export function showStatus(icon, title, message, isError = false) {
  $('statusIcon').textContent = icon;
  $('statusTitle').textContent = title;
  $('statusMsg').textContent = message;
  const banner = $('statusBanner');
  banner.classList.remove('hidden', 'error');
  if (isError) banner.classList.add('error');
  $('mainContent').classList.add('hidden');
  $('loadingState').classList.add('hidden');
}

export function showLoading() {
  $('loadingState').classList.remove('hidden');
  $('statusBanner').classList.add('hidden');
  $('mainContent').classList.add('hidden');
}

export function showMain() {
  $('mainContent').classList.remove('hidden');
  $('statusBanner').classList.add('hidden');
  $('loadingState').classList.add('hidden');
}

// A disabled button loses the focus: a button that had it gets it back when
// its work ends, unless the player has moved on meanwhile.
const hadFocus = new WeakSet();
export function setBusy(button, busy) {
  if (busy && document.activeElement === button) hadFocus.add(button);
  button.classList.toggle('loading', busy);
  button.disabled = busy;
  if (!busy && hadFocus.has(button)) {
    hadFocus.delete(button);
    const now = document.activeElement;
    if (!now || now === document.body || now === document.documentElement) button.focus();
  }
}
