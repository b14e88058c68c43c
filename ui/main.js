// The page script: load flow, hero card, leaderboard, match list, detail view and sync.

const $ = (id) => document.getElementById(id);

document.addEventListener('DOMContentLoaded', () => {
  $('refreshBtn').addEventListener('click', () => {});
  $('syncBtn').addEventListener('click', () => {});
});
