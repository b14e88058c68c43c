// How the page writes numbers, times, names and a sync's change: pure
// functions of their arguments (and of the clock, for the times).

export const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v ?? 0) || 0);

// Counts as the page writes them: "100,000".
export const countText = (n) => n.toLocaleString('en-US');

export function fmt(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '-';
  return n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n);
}

export function ratingColor(r) {
  if (r >= 8.5) return '#22c55e';
  if (r >= 7.0) return '#3b82f6';
  if (r >= 5.0) return '#f59e0b';
  return '#ef4444';
}

// The moment of a timestamp in milliseconds, or null when the engine cannot
// represent it as a date (beyond 8.64e15 either way, or not a number).
export function dateOf(ts) {
  if (typeof ts !== 'number') return null;
  const date = new Date(ts);
  return Number.isNaN(date.getTime()) ? null : date;
}

// The moment a game ended: its start `ts` (ms) plus its length in minutes (a
// length that is not a finite, positive number counts as none); null when
// the engine cannot represent it as a date.
function gameEnd(ts, durationMinutes = 0) {
  if (!dateOf(ts)) return null;
  const minutes = typeof durationMinutes === 'number' && Number.isFinite(durationMinutes) && durationMinutes > 0 ? durationMinutes : 0;
  const end = ts + minutes * 60000;
  return dateOf(end) ? end : null;
}

// Time since a game ended, given its start and its length: "20m ago".
export function timeAgo(ts, durationMinutes = 0, now = Date.now()) {
  const end = gameEnd(ts, durationMinutes);
  if (end === null) return '';
  // The length is rounded to a tenth of a minute, so a game that has just
  // ended may end a few seconds ahead of this clock: that reads as just now.
  const d = Math.max(now - end, 0);
  const minutes = Math.floor(d / 60000);
  const hours = Math.floor(d / 3600000);
  const days = Math.floor(d / 86400000);
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

// timeAgo in words, for the rows' accessible names: "2 hours ago".
export function spokenTimeAgo(ts, durationMinutes = 0, now = Date.now()) {
  const short = timeAgo(ts, durationMinutes, now);
  const found = /^(-?\d+)(m|h|d|mo) ago$/.exec(short);
  if (!found) return short;
  const n = Number(found[1]);
  const unit = { m: 'minute', h: 'hour', d: 'day', mo: 'month' }[found[2]];
  return `${n} ${unit}${Math.abs(n) === 1 ? '' : 's'} ago`;
}

// Built on first use: the locale's data is loaded only when a date is shown.
let roDateTime = null;
export function formatDateTime(date) {
  roDateTime ??= new Intl.DateTimeFormat('ro-RO', {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return roDateTime.format(date);
}

// The part of a name before its first "#", in lower case.
export function baseName(name) {
  const text = String(name ?? '');
  const hash = text.indexOf('#');
  return (hash < 0 ? text : text.slice(0, hash)).toLowerCase();
}

export const playerName = (p) => (typeof p?.name === 'string' ? p.name : String(p?.name ?? ''));

// "+0.3 · #4 → #2": what a sync changed, from the player's standing before and
// after it ({found, rank}, or null when not on the board).
export function standingChange(before, after) {
  if (!after) return null;
  if (!before) return `#${countText(after.rank)}`;
  const diff = num(after.found.avg_rating) - num(before.found.avg_rating);
  const sign = diff > 0 ? '+' : diff < 0 ? '\u2212' : '\u00b1';
  const rank = before.rank !== after.rank ? `#${countText(before.rank)} \u2192 #${countText(after.rank)}` : `#${countText(after.rank)}`;
  return `${sign}${Math.abs(diff).toFixed(1)} \u00b7 ${rank}`;
}

// The longest reason the sync card gives for one refused game.
export const REASON_LIMIT = 200;

// Words from the server as one line of at most REASON_LIMIT characters.
function oneLine(text) {
  const flat = text.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, ' ').trim();
  return flat.length > REASON_LIMIT ? `${flat.slice(0, REASON_LIMIT - 1)}\u2026` : flat;
}

// The games that a sync's answer (the server's text, as sync_data gives it)
// says were refused, as {game_id, reason}: only games among `sentIds`, each
// once, with its reason as one line; anything else in their place is none.
export function refusedGames(answer, sentIds) {
  let doc = null;
  try {
    doc = typeof answer === 'string' ? JSON.parse(answer) : null;
  } catch {
    return [];
  }
  const list = Array.isArray(doc?.refused) ? doc.refused : [];
  const left = new Set(sentIds);
  const refused = [];
  for (const entry of list) {
    const id = entry?.game_id;
    if (typeof id !== 'number' || !left.delete(id)) continue;
    const reason = typeof entry.reason === 'string' ? oneLine(entry.reason) : '';
    refused.push({ game_id: id, reason: reason || 'no reason given' });
  }
  return refused;
}

// The sync card names at most this many refused games, then counts the rest.
export const REFUSALS_NAMED = 3;

// What a sync of `sent` games did, in words. With nothing refused, as it has
// always read: "5 games synced."; otherwise how many the server kept and the
// games it refused, each named ("game of 16.12.2026, 21:04 as Jinx") with its
// reason: "4 games synced. 1 refused by the server: game of ... — reason".
export function syncOutcomeText(sent, refusals) {
  if (refusals.length === 0) return `${sent} games synced.`;
  const kept = sent - refusals.length;
  const head = kept > 0 ? `${countText(kept)} ${kept === 1 ? 'game' : 'games'} synced.` : 'No games synced.';
  const named = refusals.slice(0, REFUSALS_NAMED).map((r) => `${r.game} \u2014 ${r.reason}`);
  const rest = refusals.length - named.length;
  if (rest > 0) named.push(`and ${countText(rest)} more`);
  return `${head} ${countText(refusals.length)} refused by the server: ${named.join('; ')}`;
}

// A rejected command's reason as the page shows it.
export function errorText(error) {
  return typeof error === 'string' ? error : (error?.message ?? String(error));
}

// A failure of the group's server: the native side's error text, and the
// line a player can act on that it puts last, on a line of its own.
export function serverFailure(error) {
  const text = errorText(error);
  const end = text.lastIndexOf('\n');
  return end < 0 ? { text, advice: '' } : { text: text.slice(0, end), advice: text.slice(end + 1) };
}
