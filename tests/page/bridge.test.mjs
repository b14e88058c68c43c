// The page-side bridge (src/shell/bridge.js) over each shell's transport,
// run in a context of its own with the transport faked: the same
// window.rookbook whichever carries it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';

const source = readFileSync(new URL('../../src/shell/bridge.js', import.meta.url), 'utf8');
const settled = () => new Promise((resolve) => setImmediate(resolve));

// WebView2: strings posted out, JSON values delivered as `message` events.
function webview2Page() {
  const posted = [];
  const handlers = [];
  const window = {
    chrome: {
      webview: {
        postMessage: (text) => posted.push(JSON.parse(text)),
        addEventListener: (type, handler) => type === 'message' && handlers.push(handler),
      },
    },
  };
  runInNewContext(source, { window, console, Map, Set, Promise, JSON, Object, String });
  const deliver = (data) => handlers.forEach((handler) => handler({ data }));
  return { rookbook: window.rookbook, posted, deliver };
}

// Qt: a QWebChannel whose bridge object has slots and signals with JSON texts.
function qtPage() {
  const calls = [];
  const signal = () => {
    const connected = [];
    return { connect: (f) => connected.push(f), emit: (...args) => connected.forEach((f) => f(...args)) };
  };
  const bridge = {
    settled: signal(),
    event: signal(),
    invoke: (id, name, args) => calls.push({ id, name, args }),
    openUrl: (url) => calls.push({ openUrl: url }),
  };
  function QWebChannel(transport, ready) {
    ready({ objects: { rookbookBridge: bridge } });
  }
  const window = {};
  runInNewContext(source, {
    window, console, Map, Set, Promise, JSON, Object, String, QWebChannel, qt: { webChannelTransport: {} },
  });
  return { rookbook: window.rookbook, calls, bridge };
}

test('WebView2: a call is posted as JSON text and settles with the answer', async () => {
  const page = webview2Page();
  const done = page.rookbook.invoke('get_match_history', { count: 5 });
  await settled();
  assert.deepEqual(page.posted, [{ id: 1, name: 'get_match_history', args: '{"count":5}' }]);
  page.deliver({ id: 1, ok: true, payload: { games: [1, 2] } });
  assert.deepEqual(await done, { games: [1, 2] });
});

test('WebView2: a failed call rejects with the error text', async () => {
  const page = webview2Page();
  const done = page.rookbook.invoke('get_profile');
  await settled();
  assert.deepEqual(page.posted, [{ id: 1, name: 'get_profile', args: '{}' }]);
  page.deliver({ id: 1, ok: false, payload: 'League Client not found. Make sure the client is open.' });
  await assert.rejects(done, (e) => e === 'League Client not found. Make sure the client is open.');
});

test('WebView2: answers settle their own calls, in any order; strays are ignored', async () => {
  const page = webview2Page();
  const first = page.rookbook.invoke('a');
  const second = page.rookbook.invoke('b');
  await settled();
  page.deliver({ id: 99, ok: true, payload: 'stray' });
  page.deliver('not an object');
  page.deliver(null);
  page.deliver({ id: 2, ok: true, payload: 'b' });
  page.deliver({ id: 1, ok: true, payload: 'a' });
  page.deliver({ id: 1, ok: true, payload: 'twice' });
  assert.deepEqual(await Promise.all([first, second]), ['a', 'b']);
});

test('WebView2: events reach their listeners until they stop', async () => {
  const page = webview2Page();
  const heard = [];
  const stop = page.rookbook.on('lcu-update', (payload) => heard.push(payload));
  page.rookbook.on('other', () => heard.push('wrong'));
  page.deliver({ event: 'lcu-update', payload: { phase: 'Lobby' } });
  stop();
  page.deliver({ event: 'lcu-update', payload: { phase: 'None' } });
  assert.deepEqual(heard, [{ phase: 'Lobby' }]);
});

test('WebView2: openUrl posts the link', async () => {
  const page = webview2Page();
  await page.rookbook.openUrl('https://site.example/');
  assert.deepEqual(page.posted, [{ openUrl: 'https://site.example/' }]);
});

test('Qt: calls, answers, events and links go over the web channel as before', async () => {
  const page = qtPage();
  const ok = page.rookbook.invoke('a', { x: 1 });
  const failed = page.rookbook.invoke('b');
  const unreadable = page.rookbook.invoke('c');
  await page.rookbook.openUrl('mailto:someone@example.com');
  assert.deepEqual(page.calls, [
    { id: 1, name: 'a', args: '{"x":1}' },
    { id: 2, name: 'b', args: '{}' },
    { id: 3, name: 'c', args: '{}' },
    { openUrl: 'mailto:someone@example.com' },
  ]);
  page.bridge.settled.emit(1, true, '{"y":2}');
  page.bridge.settled.emit(2, false, 'Unknown command "b"');
  page.bridge.settled.emit(3, true, '{not json');
  assert.deepEqual(await ok, { y: 2 });
  await assert.rejects(failed, (e) => e === 'Unknown command "b"');
  await assert.rejects(unreadable, (e) => e.startsWith('The answer of a command could not be read: '));

  const heard = [];
  page.rookbook.on('e', (payload) => heard.push(payload));
  page.bridge.event.emit('e', '[1]');
  page.bridge.event.emit('e', 'not json');
  assert.deepEqual(heard, [[1]]);
});

test('the API is the same and cannot be replaced', () => {
  for (const { rookbook } of [webview2Page(), qtPage()]) {
    assert.deepEqual(Object.keys(rookbook).sort(), ['invoke', 'on', 'openUrl']);
    assert.ok(Object.isFrozen(rookbook));
  }
});
