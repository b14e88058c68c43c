// Data Dragon: the game version, the addresses of its images, and the
// champions' names: the ones players know, and the ones it could not give.

import { invoke } from './commands.js';
import { DDRAGON, UNKNOWN_CHAMPION_PREFIX } from './config.js';
import { el } from './dom.js';
import { state } from './state.js';

export async function fetchDDVersion() {
  try {
    const versions = await (await fetch(`${DDRAGON}/api/versions.json`)).json();
    if (versions && versions.length > 0) state.ddVersion = versions[0];
  } catch {
    // keeps the default version
  }
}

// Texts from outside go into the address as single path segments.
// One path segment: "/" and the rest encoded, and "." or ".." alone too, which
// would still walk the path. Real versions, champions and ids stay as they are.
const segment = (text) => {
  const s = encodeURIComponent(String(text));
  return s === '.' ? '%2E' : s === '..' ? '%2E%2E' : s;
};

export function championIconUrl(champion) {
  return `${DDRAGON}/cdn/${segment(state.ddVersion)}/img/champion/${segment(champion)}.png`;
}

export function itemIconUrl(id) {
  return id > 0 ? `${DDRAGON}/cdn/${segment(state.ddVersion)}/img/item/${id}.png` : '';
}

export function profileIconUrl(id) {
  return `${DDRAGON}/cdn/${segment(state.ddVersion)}/img/profileicon/${segment(id)}.png`;
}

// An image whose failure leaves its box with the fallback look of its class
// (styles.css); it keeps its address, so the element still says what failed.
export function image(className, src, alt) {
  const img = el('img', className);
  img.alt = alt;
  img.addEventListener('error', () => img.classList.add('img-failed'), { once: true });
  if (src) img.src = src;
  return img;
}

// Asks the native side for the champions' display names until it has read
// them all; each load asks again while it has not. Never fails: without the
// names the page writes identifiers.
let namesAsked = null;
export function loadChampionNames() {
  if (state.championNamesLoaded) return Promise.resolve();
  namesAsked ??= invoke('get_champion_names')
    .then((answer) => {
      const names = answer?.names;
      if (names && typeof names === 'object') {
        for (const [id, name] of Object.entries(names)) {
          if (typeof name === 'string' && name !== '') state.championNames.set(id, name);
        }
      }
      state.championNamesLoaded = answer?.loaded === true;
    })
    .catch(() => {})
    .finally(() => {
      namesAsked = null;
    });
  return namesAsked;
}

// A champion's name as the page writes it: the name players know ("Wukong"
// for "MonkeyKing"), the identifier where none is known, and "?" for one the
// native side could not name. Images keep the identifier.
export const championLabel = (champion) => {
  const id = String(champion ?? '');
  if (id.startsWith(UNKNOWN_CHAMPION_PREFIX)) return '?';
  return state.championNames.get(id) ?? id;
};
