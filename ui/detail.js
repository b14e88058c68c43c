// The detail view of one match: both teams' players with their damage
// shares, in a dialog that keeps the focus while open.

import { championIconUrl, championLabel, image, itemIconUrl } from './ddragon.js';
import { $, el } from './dom.js';
import { baseName, dateOf, fmt, formatDateTime, num } from './format.js';
import { state } from './state.js';

// "Victory as Wukong": how a row and the detail view of the player's game are named.
export function resultAsChampion(m) {
  const label = championLabel(m.champion);
  return `${m.win ? 'Victory' : 'Defeat'} as ${label === '?' ? 'an unknown champion' : label}`;
}

function sideTotals(players) {
  const t = { kills: 0, deaths: 0, assists: 0, damage: 0, gold: 0 };
  for (const p of players) for (const k of Object.keys(t)) t[k] += num(p[k]);
  return t;
}

function teamBlock(label, players, totals, won, me) {
  const block = el('div', 'modal-team');
  const header = el('div', `modal-team-header ${won ? 'team-win' : 'team-loss'}`);
  header.append(
    el('span', '', `${label} - ${won ? 'Victory' : 'Defeat'}`),
    el('span', 'modal-team-totals',
      `${totals.kills}/${totals.deaths}/${totals.assists} | ${fmt(totals.damage)} DMG | ${fmt(totals.gold)} Gold`),
  );
  const cols = el('div', 'modal-cols-header');
  cols.append(
    el('span', 'col-champ'), el('span', 'col-name', 'Player'), el('span', 'col-kda', 'KDA'),
    el('span', 'col-dmg', 'Damage'), el('span', 'col-taken', 'Taken'), el('span', 'col-gold', 'Gold'),
    el('span', 'col-items', 'Items'),
  );
  block.append(header, cols);

  for (const p of players) {
    const isMe = baseName(p.summoner_name) === me;
    const row = el('div', 'modal-player');
    if (isMe) row.classList.add('is-me');
    const label = championLabel(p.champion);

    const nameCell = el('div', 'col-name');
    const nameLine = el('div', 'modal-player-line');
    nameLine.append(el('span', 'modal-player-name', p.summoner_name));
    if (isMe) nameLine.append(el('span', 'lb-you', 'YOU'));
    nameCell.append(nameLine, el('span', 'modal-champ-name', `${label} Lv${p.level}`));

    const kda = el('div', 'col-kda');
    const ratio = (num(p.kills) + num(p.assists)) / Math.max(num(p.deaths), 1);
    kda.append(el('span', 'modal-kda-nums', `${p.kills}/${p.deaths}/${p.assists}`), el('span', 'modal-kda-ratio', ratio.toFixed(1)));

    const share = totals.damage > 0 ? Math.round((num(p.damage) / totals.damage) * 100) : 0;
    const dmg = el('div', 'col-dmg');
    const bar = el('div', 'modal-dmg-bar');
    const fill = el('div', 'modal-dmg-fill');
    fill.style.width = `${share}%`;
    bar.append(fill);
    dmg.append(el('span', 'modal-dmg-value', fmt(p.damage)), bar, el('span', 'modal-dmg-pct', `${share}%`));

    const items = el('div', 'col-items');
    for (const id of Array.isArray(p.items) ? p.items : []) {
      if (id > 0) items.append(image('modal-item', itemIconUrl(id), ''));
    }

    row.append(
      image('modal-champ-icon', championIconUrl(p.champion), label),
      nameCell, kda, dmg,
      el('div', 'col-taken', fmt(p.damage_taken)),
      el('div', 'col-gold', fmt(p.gold)),
      items,
    );
    block.append(row);
  }
  return block;
}

export function openMatchModal(m) {
  const me = baseName(state.currentProfile?.summoner_name ?? '');
  // Most damage first, in a copy: the record keeps the client's order, which a sync uploads.
  const players = (Array.isArray(m.participants) ? [...m.participants] : []).sort((a, b) => num(b?.damage) - num(a?.damage));
  const blue = players.filter((p) => p.team_id === 100);
  const red = players.filter((p) => p.team_id === 200);
  const blueTotals = sideTotals(blue);
  const redTotals = sideTotals(red);
  const blueWon = blue.length > 0 && blue[0].win === true;
  const redWon = red.length > 0 && red[0].win === true;

  const header = el('div', 'modal-header');
  const title = el('div', 'modal-title');
  title.append(
    el('span', '', `Match #${m.game_id}`),
    el('span', 'modal-date', dateOf(m.timestamp) ? formatDateTime(dateOf(m.timestamp)) : ''),
    el('span', 'modal-duration', `${m.duration_minutes}m`),
  );
  const close = el('button', 'modal-close', '\u00d7');
  close.id = 'modalClose';
  close.type = 'button';
  close.setAttribute('aria-label', 'Close');
  close.addEventListener('click', closeMatchModal);
  header.append(title, close);

  const score = (label, kills, won, labelFirst) => {
    const side = el('div', `modal-team-score ${won ? 'win' : 'loss'}`);
    const labelEl = el('span', 'modal-score-label', label);
    const killsEl = el('span', 'modal-score-kills', kills);
    if (labelFirst) side.append(labelEl, killsEl);
    else side.append(killsEl, labelEl);
    return side;
  };
  const summary = el('div', 'modal-summary');
  summary.append(score('Blue', blueTotals.kills, blueWon, true), el('span', 'modal-vs', 'vs'), score('Red', redTotals.kills, redWon, false));

  const body = el('div', 'modal-body');
  body.append(summary);
  if (blue.length > 0) body.append(teamBlock('Blue Team', blue, blueTotals, blueWon, me));
  if (red.length > 0) body.append(teamBlock('Red Team', red, redTotals, redWon, me));

  const modal = $('matchModal');
  const panel = modal.querySelector('.modal-content');
  panel.replaceChildren(header, body);
  panel.scrollTop = 0;
  modal.setAttribute('aria-label', resultAsChampion(m));
  // Focus goes into the dialog, and back to what opened it when it closes.
  if (modal.classList.contains('hidden')) {
    modalOpener = document.activeElement;
    openerGame = m.game_id;
  }
  modal.classList.remove('hidden');
  close.focus();
}

let modalOpener = null;
let openerGame = null;

export function closeMatchModal() {
  const modal = $('matchModal');
  if (modal.classList.contains('hidden')) return;
  modal.classList.add('hidden');
  let opener = modalOpener;
  modalOpener = null;
  // The list may have been rebuilt while the dialog was open: the game's new row takes the focus.
  if (!(opener instanceof HTMLElement && opener.isConnected) && opener?.classList?.contains('match-row')) {
    opener = [...$('matchList').querySelectorAll('.match-row')].find((row) => row.dataset.gameId === String(openerGame));
  }
  openerGame = null;
  if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
}

// Tab and Shift+Tab go round the dialog's own controls while it is open.
export function keepFocusInDialog(event) {
  const modal = $('matchModal');
  if (event.key !== 'Tab' || modal.classList.contains('hidden')) return;
  const focusable = [...modal.querySelectorAll('button, [href], [tabindex]:not([tabindex="-1"])')]
    .filter((e) => !e.disabled && e.offsetParent !== null);
  if (focusable.length === 0) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const inside = modal.contains(document.activeElement);
  if (event.shiftKey && (!inside || document.activeElement === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
    event.preventDefault();
    first.focus();
  }
}
