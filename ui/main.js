// Morvika Tarsenal: the page. Loads the player's custom games and the
// community statistics through the native commands, renders the hero card,
// the leaderboard, the match list and the match detail view, and syncs; each
// part is a module of its own, and this one starts them.
// Every text that comes from the native side or the server is set as text.

import { fetchDDVersion } from './ddragon.js';
import { closeMatchModal, keepFocusInDialog } from './detail.js';
import { $ } from './dom.js';
import { renderLeaderboard } from './leaderboard.js';
import { followClient } from './live.js';
import { load } from './load.js';
import { installSettings, loadSettings, openSettings } from './settings.js';
import { syncToServer } from './sync.js';

function installPageHandlers() {
  // The header's "Website" link opens in the system browser, never in the window.
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[target="_blank"]') : null;
    if (!link) return;
    event.preventDefault();
    window.rookbook?.openUrl(link.href).catch(() => {});
  });
  // The leaderboard's way to a server, when none is set up.
  document.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('#connectServer, .open-settings')) openSettings();
  });
  $('matchModal').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) closeMatchModal();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeMatchModal();
    keepFocusInDialog(event);
  });
}

async function start() {
  $('refreshBtn').addEventListener('click', () => load());
  $('syncBtn').addEventListener('click', syncToServer);
  installPageHandlers();
  installSettings();
  // The settings are asked for beside the first load, not before it: what
  // they change (the leaderboard's way to a server) is drawn when they come.
  loadSettings().then(() => {
    if (!$('mainContent').classList.contains('hidden')) renderLeaderboard();
  });
  followClient();
  await fetchDDVersion();
  await load();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
