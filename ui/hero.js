// The hero card: the signed-in player, their rating and rank, and what the
// last sync changed.

import { profileIconUrl } from './ddragon.js';
import { $, el } from './dom.js';
import { countText, num, ratingColor } from './format.js';
import { moreGamesText } from './ranking.js';
import { state } from './state.js';
import { missingStatsText, provisionalStanding, standing } from './stats.js';

export function renderHero() {
  const card = $('heroCard');
  const displayName = state.currentProfile?.summoner_name || 'Unknown';
  const mine = standing();
  const found = mine?.found ?? null;

  const profileCol = el('div', 'hero-profile');
  if (state.currentProfile) {
    const icon = el('img', 'hero-icon');
    icon.alt = '';
    icon.addEventListener('error', () => icon.classList.add('hidden'), { once: true });
    icon.src = profileIconUrl(state.currentProfile.profile_icon_id);
    profileCol.append(icon, el('div', 'hero-name', displayName), el('div', 'hero-level', `Level ${state.currentProfile.summoner_level}`));
  } else {
    profileCol.append(el('div', 'hero-name', 'Not connected'));
  }

  const stats = el('div', 'hero-stats');
  if (found) {
    const rating = num(found.avg_rating);
    const ratingEl = el('div', 'hero-rating', rating.toFixed(1));
    ratingEl.style.color = ratingColor(rating);
    // Read out with what it is, not as a bare number.
    ratingEl.setAttribute('role', 'img');
    ratingEl.setAttribute('aria-label', `Average rating ${rating.toFixed(1)}`);
    const meta = el('div', 'hero-meta');
    if (num(found.mvps) > 0) meta.append(el('span', 'hero-badge mvp', `MVP x${found.mvps}`));
    meta.append(el('span', 'hero-stat', `${found.games ?? 0} games`), el('span', 'hero-stat', `${found.win_rate ?? 0}% WR`));
    stats.append(ratingEl, el('div', 'hero-rank', `#${countText(mine.rank)} / ${countText(mine.total)} players`), meta);
    if (state.syncDelta) stats.append(el('div', 'hero-delta', state.syncDelta));
  } else {
    const ratingEl = el('div', 'hero-rating', '-');
    ratingEl.style.color = 'var(--text-muted)';
    ratingEl.setAttribute('role', 'img');
    ratingEl.setAttribute('aria-label', 'No rating yet');
    // A player the server lists but does not rank yet hears how far they are from it.
    const waiting = provisionalStanding();
    const rank = !waiting ? missingStatsText('Sync to see your rating')
      : waiting.needed !== null ? `${moreGamesText(waiting.needed)} to be ranked` : 'Not ranked yet';
    stats.append(ratingEl, el('div', 'hero-rank', rank));
  }

  card.replaceChildren(profileCol, el('div', 'hero-divider'), stats);
}
