// The public page's one script: reads the group's board (GET /api/board)
// and fills the leaderboard and the last session's games. Every name is
// inserted as text, never as markup.

const TEAM_NAMES = { 100: 'Blue team', 200: 'Red team' };

// An element with its class and text, and the children given.
function el(tag, { className, text, attrs } = {}, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = String(text);
  for (const [name, value] of Object.entries(attrs ?? {})) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

const one = (n) => (typeof n === 'number' && Number.isFinite(n) ? n.toFixed(1) : '–');
const count = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
// A game uploaded without its time has 0 there.
const time = (ms) => (ms > 0 ? new Date(ms).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' }) : '?');
const day = (ms) => (ms > 0
  ? new Date(ms).toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' })
  : 'An unknown day');

function fillBoard(doc) {
  const rows = document.getElementById('board-rows');
  rows.replaceChildren();
  doc.players.forEach((p, i) => {
    rows.append(el('tr', {},
      el('td', { className: 'num', text: i + 1 }),
      el('th', { className: 'name', text: p.name, attrs: { scope: 'row' } }),
      el('td', { className: 'num', text: one(p.rating) }),
      el('td', { className: 'num', text: p.games }),
      el('td', { className: 'num', text: `${one(p.win_rate)}%` }),
      el('td', { className: 'num', text: p.mvps })));
  });
  const empty = doc.players.length === 0;
  document.getElementById('board').hidden = empty;
  const none = document.getElementById('board-empty');
  none.hidden = !empty;
  none.textContent = doc.total_games > 0 ? 'Nobody has played enough counted games to be ranked yet.'
    : 'No game has been counted yet.';
  let summary = `${count(doc.total_games, 'game')} counted, ${count(doc.players.length + doc.players_left_off, 'player')}.`;
  if (doc.players_left_off > 0) summary += ` The best rated ${doc.players.length} are shown.`;
  document.getElementById('board-summary').textContent = empty ? '' : summary;
  document.getElementById('counted-rule').textContent = doc.counted;
  fillProvisional(doc);
}

// Players with fewer counted games than the rule asks, and how many each still needs.
function fillProvisional(doc) {
  const list = document.getElementById('provisional');
  const players = Array.isArray(doc.provisional) ? doc.provisional : [];
  list.replaceChildren(...players.map((p) => el('li', { text: `${p.name} · ${count(p.needed, 'more game')}` })));
  document.getElementById('provisional-box').hidden = players.length === 0;
  if (Number.isInteger(doc.min_games)) document.getElementById('min-games').textContent = String(doc.min_games);
}

function teamTable(team) {
  const body = el('tbody');
  for (const p of team.players) {
    const name = el('th', { className: 'name', text: p.name, attrs: { scope: 'row' } });
    if (p.mvp) name.append(el('span', { className: 'mvp', text: 'MVP', attrs: { title: 'The best rated player of the game' } }));
    body.append(el('tr', {},
      name,
      el('td', { text: p.champion || '?' }),
      el('td', { className: 'num', text: `${p.kills}/${p.deaths}/${p.assists}`,
        attrs: { 'aria-label': `${p.kills} kills, ${p.deaths} deaths, ${p.assists} assists` } }),
      el('td', { className: 'num', text: one(p.rating) })));
  }
  const result = team.won ? 'Victory' : 'Defeat';
  return el('div', { className: 'table-wrap' }, el('table', { className: `team ${team.won ? 'won' : 'lost'}` },
    el('caption', { text: `${TEAM_NAMES[team.team] ?? `Team ${team.team}`} · ${result}` }),
    el('thead', {}, el('tr', {},
      el('th', { text: 'Player', attrs: { scope: 'col' } }),
      el('th', { text: 'Champion', attrs: { scope: 'col' } }),
      el('th', { className: 'num', text: 'K/D/A', attrs: { scope: 'col' } }),
      el('th', { className: 'num', text: 'Rating', attrs: { scope: 'col' } }))),
    body));
}

function fillSession(session) {
  const list = document.getElementById('session-games');
  list.replaceChildren();
  document.getElementById('session-empty').hidden = session !== null;
  if (session === null) {
    document.getElementById('session-summary').textContent = '';
    return;
  }
  let summary = `${day(session.start)}, ${time(session.start)} to ${time(session.end)}: ${count(session.games, 'game')}.`;
  if (session.shown.length < session.games) summary += ` The latest ${session.shown.length} are shown.`;
  document.getElementById('session-summary').textContent = summary;
  session.shown.forEach((game, i) => {
    const number = session.games - i;
    const headingId = `game-${number}`;
    const winner = TEAM_NAMES[game.winner] ?? `Team ${game.winner}`;
    list.append(el('li', { className: 'game' },
      el('article', { attrs: { 'aria-labelledby': headingId } },
        el('h3', { text: `Game ${number} · ${time(game.start)} · ${Math.round(game.minutes)} min · ${winner} won`,
          attrs: { id: headingId } }),
        el('div', { className: 'teams' }, ...game.teams.map(teamTable)))));
  });
}

async function load() {
  const status = document.getElementById('status');
  try {
    const answer = await fetch('/api/board', { headers: { Accept: 'application/json' } });
    if (!answer.ok) throw new Error(`the server answered ${answer.status}`);
    const doc = await answer.json();
    fillBoard(doc);
    fillSession(doc.session);
    status.hidden = true;
  } catch (e) {
    status.textContent = `The leaderboard could not be loaded (${e.message}). Try again later.`;
    status.classList.add('failed');
  }
}

load();
