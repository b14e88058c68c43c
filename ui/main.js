// Morvika Tarsenal: the page script. Loads the player's custom games and the
// community statistics through the native commands, renders the hero card,
// the leaderboard, the match list and the match detail view, and syncs.
// Every text that comes from the native side or the server is set as text.

const metaContent = (name) => document.querySelector(`meta[name="${name}"]`)?.content ?? '';
const DDRAGON = metaContent('rookbook-ddragon-url');
// The same default the native side uses when Data Dragon's version list cannot be had.
const DEFAULT_VERSION = metaContent('rookbook-default-game-version');
const SYNC_LIMIT = 20;

// Page state, for the life of the page.
let ddVersion = DEFAULT_VERSION;
// What the server already has, as the native side remembers it: {last_sync, games}.
let syncMemory = { last_sync: null, games: [] };
// The change the last sync made to the player's rating and rank, until the next load.
let syncDelta = null;
let currentProfile = null;
let allMatches = [];
let serverStats = null;

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function invoke(name, args = {}) {
  if (!window.rookbook) return Promise.reject('The page runs outside Morvika Tarsenal');
  return window.rookbook.invoke(name, args);
}

// An element with classes and, optionally, a text (never markup).
function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text);
  return node;
}

function errorText(error) {
  return typeof error === 'string' ? error : (error?.message ?? String(error));
}

// ---- views ----

function showStatus(icon, title, message, isError = false) {
  $('statusIcon').textContent = icon;
  $('statusTitle').textContent = title;
  $('statusMsg').textContent = message;
  const banner = $('statusBanner');
  banner.classList.remove('hidden', 'error');
  if (isError) banner.classList.add('error');
  $('mainContent').classList.add('hidden');
  $('loadingState').classList.add('hidden');
}

function showLoading() {
  $('loadingState').classList.remove('hidden');
  $('statusBanner').classList.add('hidden');
  $('mainContent').classList.add('hidden');
}

function showMain() {
  $('mainContent').classList.remove('hidden');
  $('statusBanner').classList.add('hidden');
  $('loadingState').classList.add('hidden');
}

function setBusy(button, busy) {
  button.classList.toggle('loading', busy);
  button.disabled = busy;
}

// ---- Data Dragon ----

async function fetchDDVersion() {
  try {
    const versions = await (await fetch(`${DDRAGON}/api/versions.json`)).json();
    if (versions && versions.length > 0) ddVersion = versions[0];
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

function championIconUrl(champion) {
  return `${DDRAGON}/cdn/${segment(ddVersion)}/img/champion/${segment(champion)}.png`;
}

function itemIconUrl(id) {
  return id > 0 ? `${DDRAGON}/cdn/${segment(ddVersion)}/img/item/${id}.png` : '';
}

function profileIconUrl(id) {
  return `${DDRAGON}/cdn/${segment(ddVersion)}/img/profileicon/${segment(id)}.png`;
}

// An image whose failure leaves its box with the fallback look of its class
// (styles.css); it keeps its address, so the element still says what failed.
function image(className, src, alt) {
  const img = el('img', className);
  img.alt = alt;
  img.addEventListener('error', () => img.classList.add('img-failed'), { once: true });
  if (src) img.src = src;
  return img;
}

// ---- community statistics ----

async function fetchServerStats() {
  try {
    serverStats = await invoke('fetch_server_stats');
  } catch {
    serverStats = null;
  }
}

function ratingColor(r) {
  if (r >= 8.5) return '#22c55e';
  if (r >= 7.0) return '#3b82f6';
  if (r >= 5.0) return '#f59e0b';
  return '#ef4444';
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v ?? 0) || 0);

// The leaderboard draws at most this many of the best players: a group that
// plays custom games together is tens of players, so a real board is drawn
// whole, and a board of 100,000 stays near 1,000 elements.
const BOARD_TOP = 100;

// The server's players as a stable sort by rating, best first, would rank them
// (equal ratings keep the server's order), without sorting them all: the best
// BOARD_TOP in order, and the first entry named `me` with its rank. Linear in
// the players: sorting 100,000 on every draw froze the page.
function rankPlayers(players, me) {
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

// The ranking of the current statistics for a name, kept until they change:
// the hero card, the leaderboard and a sync's change all ask for it.
let ranked = { stats: null, byName: new Map() };
function ranking(me) {
  const players = serverStats?.players;
  if (!Array.isArray(players)) return null;
  if (ranked.stats !== serverStats) ranked = { stats: serverStats, byName: new Map() };
  if (!ranked.byName.has(me)) ranked.byName.set(me, rankPlayers(players, me));
  return ranked.byName.get(me);
}

// Counts as the page writes them: "100,000".
const countText = (n) => n.toLocaleString('en-US');

// The part of a name before its first "#", in lower case.
function baseName(name) {
  const text = String(name ?? '');
  const hash = text.indexOf('#');
  return (hash < 0 ? text : text.slice(0, hash)).toLowerCase();
}

const playerName = (p) => (typeof p?.name === 'string' ? p.name : String(p?.name ?? ''));

// ---- load flow ----

// The dot's look, and its accessible name with it (its tooltip stays as it is).
function setConnected(connected) {
  const dot = $('connectionDot');
  dot.classList.toggle('connected', connected);
  dot.setAttribute('aria-label', connected ? 'League Client connected' : 'League Client disconnected');
}

async function loadSyncMemory() {
  try {
    const memory = await invoke('get_sync_memory');
    syncMemory = { last_sync: memory?.last_sync ?? null, games: Array.isArray(memory?.games) ? memory.games : [] };
  } catch {
    // the memory only informs: without it nothing is marked
  }
  renderLastSynced();
}

async function loadData() {
  const refresh = $('refreshBtn');
  setBusy(refresh, true);
  syncDelta = null;
  try {
    showLoading();
    const [connected] = await Promise.all([invoke('check_connection'), fetchServerStats(), loadSyncMemory()]);
    if (!connected) {
      showClientMissing();
      return;
    }
    setConnected(true);
    const client = knownClient;
    const [profile, matches] = await Promise.all([invoke('get_profile'), invoke('get_match_history', { count: 200 })]);
    currentProfile = profile;
    allMatches = customGames(matches);
    shownClient = client ?? knownClient; // a client named meanwhile is the one that answered
    showClientData();
  } catch (error) {
    clientShown = false;
    setConnected(false);
    showStatus('!', 'Connection Error', errorText(error), true);
  } finally {
    setBusy(refresh, false);
  }
}

// What the page holds of the client, drawn again without asking anything.
function showClientData() {
  clientShown = true;
  setConnected(true);
  showMain();
  renderHero();
  renderLeaderboard();
  renderMatches(allMatches);
}

const customGames = (matches) => (Array.isArray(matches) ? matches : []).filter((m) => m?.game_type_label === 'Custom Game');

// No client: the server's data alone when there is some, else the notice.
function showClientMissing() {
  clientShown = false;
  setConnected(false);
  if (Array.isArray(serverStats?.players)) {
    showMain();
    renderHero();
    renderLeaderboard();
    const list = $('matchList');
    list.replaceChildren(el('div', 'empty-msg', 'League Client not running. Showing server data only.'));
    $('matchCount').textContent = '';
  } else {
    showStatus('!', 'League Client Not Found', 'Start League of Legends client to sync.', true);
  }
}

// One load at a time: a load asked for while one runs follows it, unless
// that one found the client.
let loading = null;
let loadAgain = false;
function load() {
  if (loading) {
    loadAgain = true;
    return loading;
  }
  loading = loadData().finally(() => {
    loading = null;
    if (loadAgain) {
      loadAgain = false;
      if (!clientShown) load();
    }
  });
  return loading;
}

// ---- live: the window follows the League Client ----

const AUTO_SYNC = document.querySelector('meta[name="rookbook-auto-sync"]')?.content === 'true';
// The games that arrived while the window was open, marked until opened.
const newGames = new Set();
let clientShown = false; // the last load found the client, and it has not gone since
// Client instances as the native side counts them: the one it last named
// (null while no lockfile is found), and the one the shown data came from.
let knownClient = null;
let shownClient = null;
let followingGame = false;

// After "EndOfGame" the record reaches the history a little later: the list
// is asked again until the game is there, for up to 30 seconds.
const GAME_WAITS_MS = [0, 2000, 4000, 6000, 8000, 10000];

async function refreshAfterGame() {
  if (!clientShown || followingGame) return;
  followingGame = true;
  try {
    const known = new Set(allMatches.map((m) => m.game_id));
    for (const wait of GAME_WAITS_MS) {
      await sleep(wait);
      if (!clientShown) return;
      let matches;
      try {
        matches = customGames(await invoke('get_match_history', { count: 200 }));
      } catch {
        continue;
      }
      const arrived = matches.filter((m) => !known.has(m.game_id));
      if (arrived.length === 0) continue;
      for (const m of arrived) newGames.add(m.game_id);
      allMatches = matches;
      renderMatches(allMatches);
      if (AUTO_SYNC && !$('syncBtn').disabled) await syncToServer();
      return;
    }
  } finally {
    followingGame = false;
  }
}

function followClient() {
  const on = window.rookbook?.on;
  if (!on) return;
  on('lcu-status', (status) => {
    knownClient = status?.client ?? null;
    // Data shown before the page heard of any client came from this one.
    if (clientShown && shownClient === null) shownClient = knownClient;
    if (status?.connected) {
      if (clientShown) return;
      // Back to the client whose data the page holds: nothing new to load.
      if (!loading && knownClient !== null && knownClient === shownClient && currentProfile) {
        showClientData();
        return;
      }
      load();
      return;
    }
    if (loading) {
      clientShown = false; // the load in flight tells how it went
    } else {
      showClientMissing();
    }
  });
  on('game-ended', () => {
    refreshAfterGame();
  });
}

// ---- hero card ----

// The player's entry in the statistics, its rank (from 1) and the board's size, or null.
function standing() {
  const mine = ranking(baseName(currentProfile?.summoner_name || 'Unknown'));
  return mine?.mine ? { found: mine.mine.found, rank: mine.mine.rank, total: mine.total } : null;
}

// "+0.3 · #4 → #2": what a sync changed, from the statistics before and after it.
function standingChange(before, after) {
  if (!after) return null;
  if (!before) return `#${countText(after.rank)}`;
  const diff = num(after.found.avg_rating) - num(before.found.avg_rating);
  const sign = diff > 0 ? '+' : diff < 0 ? '\u2212' : '\u00b1';
  const rank = before.rank !== after.rank ? `#${countText(before.rank)} \u2192 #${countText(after.rank)}` : `#${countText(after.rank)}`;
  return `${sign}${Math.abs(diff).toFixed(1)} \u00b7 ${rank}`;
}

function renderHero() {
  const card = $('heroCard');
  const displayName = currentProfile?.summoner_name || 'Unknown';
  const mine = standing();
  const found = mine?.found ?? null;

  const profileCol = el('div', 'hero-profile');
  if (currentProfile) {
    const icon = el('img', 'hero-icon');
    icon.alt = '';
    icon.addEventListener('error', () => icon.classList.add('hidden'), { once: true });
    icon.src = profileIconUrl(currentProfile.profile_icon_id);
    profileCol.append(icon, el('div', 'hero-name', displayName), el('div', 'hero-level', `Level ${currentProfile.summoner_level}`));
  } else {
    profileCol.append(el('div', 'hero-name', 'Not connected'));
  }

  const stats = el('div', 'hero-stats');
  if (found) {
    const rating = num(found.avg_rating);
    const ratingEl = el('div', 'hero-rating', rating.toFixed(1));
    ratingEl.style.color = ratingColor(rating);
    const meta = el('div', 'hero-meta');
    if (num(found.mvps) > 0) meta.append(el('span', 'hero-badge mvp', `MVP x${found.mvps}`));
    meta.append(el('span', 'hero-stat', `${found.games ?? 0} games`), el('span', 'hero-stat', `${found.win_rate ?? 0}% WR`));
    stats.append(ratingEl, el('div', 'hero-rank', `#${countText(mine.rank)} / ${countText(mine.total)} players`), meta);
    if (syncDelta) stats.append(el('div', 'hero-delta', syncDelta));
  } else {
    const ratingEl = el('div', 'hero-rating', '-');
    ratingEl.style.color = 'var(--text-muted)';
    stats.append(ratingEl, el('div', 'hero-rank', 'Sync to see your rating'));
  }

  card.replaceChildren(profileCol, el('div', 'hero-divider'), stats);
}

// ---- leaderboard ----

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

function renderLeaderboard() {
  const box = $('topPlayers');
  const me = baseName(currentProfile?.summoner_name ?? '');
  const board = ranking(me);
  if (!board || board.total === 0) {
    box.replaceChildren(el('div', 'section-title', 'Leaderboard'), el('div', 'lb-empty', 'Sync matches to see leaderboard'));
    return;
  }
  const title = el('div', 'section-title', 'Leaderboard');
  title.append(el('span', 'match-count', `(${countText(board.total)} players)`));

  const list = el('div', 'leaderboard');
  list.setAttribute('role', 'list');
  list.setAttribute('aria-label', 'Leaderboard');
  board.top.forEach((p, i) => list.append(leaderboardRow(p, i + 1, playerName(p).toLowerCase() === me)));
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
  box.replaceChildren(...parts);
}

// ---- match list ----

function fmt(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '-';
  return n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n);
}

// The moment of a timestamp in milliseconds, or null when the engine cannot
// represent it as a date (beyond 8.64e15 either way, or not a number).
function dateOf(ts) {
  if (typeof ts !== 'number') return null;
  const date = new Date(ts);
  return Number.isNaN(date.getTime()) ? null : date;
}

function timeAgo(ts) {
  if (!dateOf(ts)) return '';
  const d = Date.now() - ts;
  const minutes = Math.floor(d / 60000);
  const hours = Math.floor(d / 3600000);
  const days = Math.floor(d / 86400000);
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

// timeAgo in words, for the rows' accessible names: "2 hours ago".
function spokenTimeAgo(ts) {
  const short = timeAgo(ts);
  const found = /^(-?\d+)(m|h|d|mo) ago$/.exec(short);
  if (!found) return short;
  const n = Number(found[1]);
  const unit = { m: 'minute', h: 'hour', d: 'day', mo: 'month' }[found[2]];
  return `${n} ${unit}${Math.abs(n) === 1 ? '' : 's'} ago`;
}

const championLabel = (champion) => (String(champion ?? '').startsWith('Champion') ? '?' : String(champion ?? ''));

function renderMatches(matches) {
  $('matchCount').textContent = `(${matches.length})`;
  const list = $('matchList');
  if (matches.length === 0) {
    list.replaceChildren(el('div', 'empty-msg', 'No custom games found'));
    return;
  }
  const onServer = new Set(syncMemory.games);
  const rows = matches.map((m, i) => {
    const row = el('div', `match-row ${m.win ? 'win' : 'loss'}`);
    row.dataset.index = String(i);
    const fresh = newGames.has(m.game_id);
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
    const champion = label === '?' ? 'an unknown champion' : label;
    row.setAttribute('aria-label', [`${result} as ${champion}`, `${m.kills}/${m.deaths}/${m.assists}`,
      spokenTimeAgo(m.timestamp), synced ? 'on the server' : '', fresh ? 'new' : ''].filter(Boolean).join(', '));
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
      el('div', 'match-time', timeAgo(m.timestamp)),
    );
    row.addEventListener('click', () => openMatchModal(matches[i]));
    if (fresh) {
      // Opened, it is seen: the mark goes.
      const seen = () => {
        newGames.delete(m.game_id);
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
}

// ---- match detail ----

// Built on first use: the locale's data is loaded only when a date is shown.
let roDateTime = null;
function formatDateTime(date) {
  roDateTime ??= new Intl.DateTimeFormat('ro-RO', {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return roDateTime.format(date);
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

function openMatchModal(m) {
  const me = baseName(currentProfile?.summoner_name ?? '');
  if (!Array.isArray(m.participants)) m.participants = [];
  // Sorted where they are stored: a later sync uploads them in this order.
  m.participants.sort((a, b) => num(b?.damage) - num(a?.damage));
  const blue = m.participants.filter((p) => p.team_id === 100);
  const red = m.participants.filter((p) => p.team_id === 200);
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
  modal.setAttribute('aria-label', `Match #${m.game_id}`);
  // Focus goes into the dialog, and back to what opened it when it closes.
  if (modal.classList.contains('hidden')) modalOpener = document.activeElement;
  modal.classList.remove('hidden');
  close.focus();
}

let modalOpener = null;

function closeMatchModal() {
  const modal = $('matchModal');
  if (modal.classList.contains('hidden')) return;
  modal.classList.add('hidden');
  const opener = modalOpener;
  modalOpener = null;
  if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
}

// Tab and Shift+Tab go round the dialog's own controls while it is open.
function keepFocusInDialog(event) {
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

// ---- sync ----

function renderLastSynced() {
  const box = $('lastSynced');
  const last = syncMemory.last_sync;
  const at = last ? new Date(last.at) : null;
  if (!at || Number.isNaN(at.getTime())) {
    box.classList.add('hidden');
    box.textContent = '';
    return;
  }
  const n = num(last.count);
  box.textContent = `Last synced ${formatDateTime(at)} \u00b7 ${n} ${n === 1 ? 'game' : 'games'}`;
  box.classList.remove('hidden');
}

function updateSyncProgress(pct, label, statusText, statusClass) {
  $('syncProgress').classList.remove('hidden');
  const fill = $('syncFill');
  fill.style.width = `${pct}%`;
  fill.classList.remove('success', 'error');
  if (statusClass) fill.classList.add(statusClass);
  $('syncPct').textContent = `${Math.round(pct)}%`;
  $('syncLabel').textContent = label;
  const status = $('syncStatus');
  status.textContent = statusText ?? '';
  status.className = statusClass ? `sync-progress-status ${statusClass}` : 'sync-progress-status';
}

const ZERO_DEFAULT = [
  'perk_primary_style', 'perk_sub_style', 'double_kills', 'triple_kills', 'quadra_kills', 'penta_kills',
  'killing_sprees', 'largest_killing_spree', 'longest_time_spent_living', 'magic_damage_to_champions',
  'physical_damage_to_champions', 'true_damage_to_champions', 'total_damage_dealt', 'turret_kills', 'inhibitor_kills',
];

const zeroDefault = (v) => (typeof v === 'number' && v !== 0 ? v : 0);
const positiveIds = (list) => (Array.isArray(list) ? list.filter((id) => id > 0) : []);

function participantEntry(p) {
  const entry = {
    summoner_name: p.summoner_name,
    puuid: p.puuid,
    champion: p.champion,
    champion_id: p.champion_id,
    team_id: p.team_id,
    win: p.win,
    kills: p.kills,
    deaths: p.deaths,
    assists: p.assists,
    cs: p.cs,
    gold: p.gold,
    gold_spent: zeroDefault(p.gold_spent),
    damage: p.damage,
    damage_taken: p.damage_taken,
    self_mitigated: p.self_mitigated,
    healing: p.healing,
    objective_damage: p.objective_damage,
    turret_damage: p.turret_damage,
    cc_score: p.cc_score,
    vision_score: p.vision_score,
    largest_multikill: p.largest_multikill,
    level: p.level,
    items: positiveIds(p.items),
    augments: positiveIds(p.augments),
    perks: positiveIds(p.perks),
  };
  for (const key of ZERO_DEFAULT) entry[key] = zeroDefault(p[key]);
  return entry;
}

function buildSyncPayload() {
  if (allMatches.length === 0) return null;
  return {
    matches: allMatches.slice(0, SYNC_LIMIT).map((m) => ({
      game_id: m.game_id,
      game_mode: m.game_mode,
      duration_minutes: m.duration_minutes,
      timestamp: m.timestamp,
      participants: Array.isArray(m.participants) ? m.participants.map(participantEntry) : [],
    })),
    synced_at: new Date().toISOString(),
  };
}

async function syncToServer() {
  if (allMatches.length === 0) {
    updateSyncProgress(0, 'Sync Failed', 'No data to sync.', 'error');
    return;
  }
  const button = $('syncBtn');
  setBusy(button, true);
  try {
    const n = Math.min(allMatches.length, SYNC_LIMIT);
    updateSyncProgress(10, 'Preparing...', `Last ${n} matches...`);
    await sleep(150);
    const payload = buildSyncPayload();
    if (!payload) {
      updateSyncProgress(0, 'Failed', 'No payload.', 'error');
      return;
    }
    const m = payload.matches.length;
    const size = (JSON.stringify(payload).length / 1024).toFixed(1);
    updateSyncProgress(40, 'Uploading...', `${size} KB (${m} matches)`);
    await invoke('sync_data', { payload });
    updateSyncProgress(80, 'Fetching stats...', 'Getting ratings...');
    const before = standing();
    await Promise.all([fetchServerStats(), loadSyncMemory()]);
    syncDelta = standingChange(before, standing());
    renderHero();
    renderLeaderboard();
    renderMatches(allMatches);
    updateSyncProgress(100, 'Sync Complete!', `${m} games synced.`, 'success');
    setTimeout(() => $('syncProgress').classList.add('hidden'), 4000);
  } catch (error) {
    updateSyncProgress(100, 'Sync Failed', errorText(error), 'error');
  } finally {
    setBusy(button, false);
  }
}

// ---- page start ----

function installPageHandlers() {
  // The header's "Website" link opens in the system browser, never in the window.
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[target="_blank"]') : null;
    if (!link) return;
    event.preventDefault();
    window.rookbook?.openUrl(link.href).catch(() => {});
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
  followClient();
  await fetchDDVersion();
  await load();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}

// For tests and diagnostics in the DevTools console: the page's own functions and state.
export const page = {
  fmt,
  timeAgo,
  ratingColor,
  championIconUrl,
  itemIconUrl,
  profileIconUrl,
  buildSyncPayload,
  renderMatches,
  renderLeaderboard,
  rankPlayers,
  openMatchModal,
  spokenTimeAgo,
  standingChange,
  state: () => ({ ddVersion, currentProfile, allMatches, serverStats, syncMemory, syncDelta, newGames: [...newGames], autoSync: AUTO_SYNC }),
};
