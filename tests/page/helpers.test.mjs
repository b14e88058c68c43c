// The page's pure helpers, imported as the page imports them, without a window.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  baseName, countText, fmt, playerName, ratingColor, refusedGames, serverFailure, spokenTimeAgo, standingChange,
  syncOutcomeText, timeAgo,
} from '../../ui/format.js';
import { BOARD_TOP, gamesNeeded, isPlayer, moreGamesText, provisionalPlayers, rankPlayers } from '../../ui/ranking.js';

test('standingChange', () => {
  const at = (rating, rank) => ({ found: { avg_rating: rating }, rank });
  const rows = [
    ['not on the board after', at(7, 4), null, null],
    ['first time on the board', null, at(7, 4), '#4'],
    ['up in rating and rank', at(7.1, 4), at(7.4, 2), '+0.3 \u00b7 #4 \u2192 #2'],
    ['down, same rank', at(7.4, 3), at(7.0, 3), '\u22120.4 \u00b7 #3'],
    ['unchanged', at(5, 12), at(5, 12), '\u00b10.0 \u00b7 #12'],
    ['ranks as counts', at('6', 1200), at(6.5, 999), '+0.5 \u00b7 #1,200 \u2192 #999'],
  ];
  for (const [name, before, after, expected] of rows) assert.equal(standingChange(before, after), expected, name);
});

test('numbers, names and colours', () => {
  assert.deepEqual([1000, 100000].map(countText), ['1,000', '100,000']);
  assert.deepEqual([999, 1050, NaN, 'x'].map(fmt), ['999', '1.1k', '-', '-']);
  assert.deepEqual(['Nightowl#EUW', 'plain', null, '#tag'].map(baseName), ['nightowl', 'plain', '', '']);
  assert.deepEqual([{ name: 'A' }, { name: 7 }, {}, null].map(playerName), ['A', '7', '', '']);
  assert.deepEqual([8.5, 8.4, 7.0, 5.0, 4.9].map(ratingColor), ['#22c55e', '#3b82f6', '#3b82f6', '#f59e0b', '#ef4444']);
});

test('serverFailure: the error the native side gives, and its last line, the advice, apart', () => {
  const rows = [
    ['no advice', 'Connection error: refused', { text: 'Connection error: refused', advice: '' }],
    ['advice', 'Server error (401): {}\nAsk your admin.', { text: 'Server error (401): {}', advice: 'Ask your admin.' }],
    // A server's body may hold line breaks of its own: only the last line is the advice.
    ['a body over lines', 'Server error (500): a\nb\nTry later.', { text: 'Server error (500): a\nb', advice: 'Try later.' }],
    ['an Error', new Error('boom'), { text: 'boom', advice: '' }],
  ];
  for (const [name, error, expected] of rows) assert.deepEqual(serverFailure(error), expected, name);
});

test('spoken times', () => {
  const now = Date.now();
  assert.equal(spokenTimeAgo(now - 60000), '1 minute ago');
  assert.equal(spokenTimeAgo(now - 2 * 3600000), '2 hours ago');
  assert.equal(spokenTimeAgo(now - 45 * 86400000), '1 month ago');
  assert.equal(timeAgo('soon'), '');
  assert.equal(spokenTimeAgo(9e15), '');
});

test('times count from a game\'s end: its start plus its length', () => {
  const now = Date.UTC(2026, 11, 17, 12, 0, 0);
  const m = 60000, h = 60 * m, d = 24 * h;
  // [what, start (ms before now), length in minutes, short, spoken]
  const rows = [
    ['ended just now', 30 * m, 30, '0m ago', '0 minutes ago'],
    ['length rounded up past the clock', 30 * m + 15000, 30.3, '0m ago', '0 minutes ago'],
    ['ended 59 s ago', 25 * m + 59000, 25, '0m ago', '0 minutes ago'],
    ['ended a minute ago', 26 * m, 25, '1m ago', '1 minute ago'],
    ['started 45 minutes ago, lasted 25', 45 * m, 25, '20m ago', '20 minutes ago'],
    ['a tenth of a minute counts', 21 * m + 6000, 20.1, '1m ago', '1 minute ago'],
    ['ended 59m59s ago', h + 29 * m + 59000, 30, '59m ago', '59 minutes ago'],
    ['ended an hour ago', h + 30 * m, 30, '1h ago', '1 hour ago'],
    ['started 3h10m ago, lasted 50', 3 * h + 10 * m, 50, '2h ago', '2 hours ago'],
    ['ended 23h59m ago', 24 * h + 29 * m, 30, '23h ago', '23 hours ago'],
    ['ended a day ago', d + 40 * m, 40, '1d ago', '1 day ago'],
    ['ended 29 days ago', 29 * d + 30 * m, 30, '29d ago', '29 days ago'],
    ['ended 30 days ago', 30 * d + 30 * m, 30, '1mo ago', '1 month ago'],
    ['ended 400 days ago', 400 * d + 30 * m, 30, '13mo ago', '13 months ago'],
    ['no length: from the start', 5 * m, undefined, '5m ago', '5 minutes ago'],
    ['a length as text counts as none', 5 * m, '3', '5m ago', '5 minutes ago'],
    ['a negative length counts as none', 5 * m, -3, '5m ago', '5 minutes ago'],
    ['an endless length counts as none', 5 * m, Infinity, '5m ago', '5 minutes ago'],
    ['a length past the calendar', 5 * m, 1e300, '', ''],
    ['a start ahead of the clock', -10 * m, 30, '0m ago', '0 minutes ago'],
  ];
  for (const [what, before, length, short, spoken] of rows) {
    assert.equal(timeAgo(now - before, length, now), short, what);
    assert.equal(spokenTimeAgo(now - before, length, now), spoken, what);
  }
  assert.equal(timeAgo('soon', 30, now), '');
  assert.equal(timeAgo(-9e15, 30, now), '');
  assert.equal(timeAgo(Date.now() - 45 * m, 25), '20m ago', 'the clock by default');
});

test('rankPlayers keeps the server\'s order among equal ratings, and ranks a name by its best entry', () => {
  const players = [
    { name: 'a', avg_rating: 5 }, { name: 'Me', avg_rating: 7 }, { name: 'b', avg_rating: 7 },
    { name: 'me', avg_rating: 9 }, { name: 'c', avg_rating: '8' },
  ];
  const board = rankPlayers(players, 'me');
  assert.deepEqual(board.top.map((p) => p.name), ['me', 'c', 'Me', 'b', 'a']);
  assert.deepEqual([board.total, board.mine.found.name, board.mine.rank, board.mine.inTop], [5, 'me', 1, true]);
  assert.equal(rankPlayers(players, 'nobody').mine, null);

  // Ratings 0, 1, 2 over and over: the last player rated 0 ranks below every other.
  const many = Array.from({ length: BOARD_TOP + 5 }, (_, i) => ({ name: `p${i}`, avg_rating: i % 3 }));
  const last = `p${BOARD_TOP + 2}`;
  const big = rankPlayers(many, last);
  assert.equal(big.top.length, BOARD_TOP);
  assert.deepEqual([big.total, big.mine.found.name, big.mine.rank, big.mine.inTop], [BOARD_TOP + 5, last, BOARD_TOP + 5, false]);
});

test('isPlayer: by puuid when both carry one, else by the name before "#"', () => {
  const rows = [
    ['same puuid, another name', { name: 'Renamed', puuid: 'p-1' }, 'nightowl', 'p-1', true],
    ['another puuid, same name', { name: 'Nightowl', puuid: 'p-2' }, 'nightowl', 'p-1', false],
    ['an entry without puuid, by name', { name: 'NIGHTOWL' }, 'nightowl', 'p-1', true],
    ['an empty puuid counts as none', { name: 'Nightowl', puuid: '' }, 'nightowl', 'p-1', true],
    ['a puuid that is not text counts as none', { name: 'Nightowl', puuid: 7 }, 'nightowl', 'p-1', true],
    ['a player without puuid, by name', { name: 'Nightowl', puuid: 'p-2' }, 'nightowl', '', true],
    ['neither', { name: 'Kestrel' }, 'nightowl', '', false],
  ];
  for (const [name, entry, me, puuid, expected] of rows) assert.equal(isPlayer(entry, me, puuid), expected, name);

  // Two players of one name: the puuid ranks the right one.
  const players = [{ name: 'Ann', puuid: 'p-a', avg_rating: 9 }, { name: 'Ann', puuid: 'p-b', avg_rating: 4 }];
  assert.equal(rankPlayers(players, 'ann', 'p-b').mine.rank, 2);
  assert.equal(rankPlayers(players, 'ann').mine.rank, 1, 'by name, the best entry');
  assert.equal(rankPlayers(players, 'ann', 'p-c').mine, null);
});

test('the players not ranked yet, and how many more games each needs', () => {
  const rules = { min_games: 3 };
  const rows = [
    ['the server says', { games: 1, games_needed: 2 }, rules, 2],
    ['the rules say', { games: 1 }, rules, 2],
    ['no games yet', {}, rules, 3],
    ['the entry wins over the rules', { games: 0, games_needed: 1 }, rules, 1],
    ['a need that is no count', { games: 2, games_needed: 'two' }, rules, 1],
    ['a need of nothing', { games: 3, games_needed: 0 }, rules, null],
    ['a fraction', { games: 1, games_needed: 1.5 }, null, null],
    ['nothing says', { games: 1 }, null, null],
  ];
  for (const [name, entry, r, expected] of rows) assert.equal(gamesNeeded(entry, r), expected, name);
  assert.deepEqual([1, 2, 1000].map(moreGamesText), ['1 more game', '2 more games', '1,000 more games']);
  assert.deepEqual(provisionalPlayers({ provisional: [{ name: 'Bob' }] }), [{ name: 'Bob' }]);
  for (const stats of [null, {}, { provisional: 'Bob' }, { provisional: { name: 'Bob' } }]) {
    assert.deepEqual(provisionalPlayers(stats), [], JSON.stringify(stats));
  }
});

test('what a sync did, in words', () => {
  const g = (n) => ({ game: `game of 1${n}.12.2026, 21:04 as Jinx`, reason: `reason ${n}` });
  const rows = [
    ['nothing refused, as it always read', 5, [], '5 games synced.'],
    ['nothing refused, one game', 1, [], '1 games synced.'],
    ['one refused', 5, [g(1)], '4 games synced. 1 refused by the server: game of 11.12.2026, 21:04 as Jinx \u2014 reason 1'],
    ['one kept', 2, [g(1)], '1 game synced. 1 refused by the server: game of 11.12.2026, 21:04 as Jinx \u2014 reason 1'],
    ['every one refused', 2, [g(1), g(2)],
      'No games synced. 2 refused by the server: game of 11.12.2026, 21:04 as Jinx \u2014 reason 1; ' +
      'game of 12.12.2026, 21:04 as Jinx \u2014 reason 2'],
    ['three named', 20, [g(1), g(2), g(3)],
      '17 games synced. 3 refused by the server: game of 11.12.2026, 21:04 as Jinx \u2014 reason 1; ' +
      'game of 12.12.2026, 21:04 as Jinx \u2014 reason 2; game of 13.12.2026, 21:04 as Jinx \u2014 reason 3'],
    ['the rest counted', 20, [g(1), g(2), g(3), g(4), g(5)],
      '15 games synced. 5 refused by the server: game of 11.12.2026, 21:04 as Jinx \u2014 reason 1; ' +
      'game of 12.12.2026, 21:04 as Jinx \u2014 reason 2; game of 13.12.2026, 21:04 as Jinx \u2014 reason 3; and 2 more'],
  ];
  for (const [name, sent, refused, expected] of rows) assert.equal(syncOutcomeText(sent, refused), expected, name);
});

test('refusedGames reads the answer sync_data gives: games sent, each once, the reason one line', () => {
  const sent = [1001, 1002, 1003];
  const answer = (refused) => JSON.stringify({ new: 0, received: 3, refused, status: 'ok' });
  const rows = [
    ['an older server', '{"new":3,"received":3,"status":"ok"}', []],
    ['none', answer([]), []],
    ['one', answer([{ game_id: 1002, reason: 'no' }]), [{ game_id: 1002, reason: 'no' }]],
    ['a game not sent, and one twice', answer([{ game_id: 77, reason: 'x' }, { game_id: 1001, reason: 'a' }, { game_id: 1001, reason: 'b' }]),
      [{ game_id: 1001, reason: 'a' }]],
    ['entries of another shape', answer([7, null, { game_id: '1001', reason: 'no' }]), []],
    ['a reason that is no text, or empty', answer([{ game_id: 1001, reason: ['no'] }, { game_id: 1002, reason: ' ' }]),
      [{ game_id: 1001, reason: 'no reason given' }, { game_id: 1002, reason: 'no reason given' }]],
    ['control characters and a long reason', answer([{ game_id: 1003, reason: `a\u001b[2J\nb ${'x'.repeat(300)}` }]),
      [{ game_id: 1003, reason: `a [2J b ${'x'.repeat(191)}\u2026` }]],
    ['not a list', JSON.stringify({ refused: { game_id: 1001, reason: 'no' } }), []],
    ['not JSON', 'ok', []],
    ['nested past what JSON.parse takes', `${'['.repeat(200000)}${']'.repeat(200000)}`, []],
    ['nothing', null, []],
  ];
  for (const [name, text, expected] of rows) assert.deepEqual(refusedGames(text, sent), expected, name);
});
