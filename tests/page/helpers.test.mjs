// The page's pure helpers, imported as the page imports them, without a window.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { baseName, countText, fmt, playerName, ratingColor, serverFailure, spokenTimeAgo, standingChange, timeAgo } from '../../ui/format.js';
import { BOARD_TOP, rankPlayers } from '../../ui/ranking.js';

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
