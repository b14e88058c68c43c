// The real window: title, size, the command bridge, the content security
// policy and the URL opener.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { launch, startXvfb, windowByTitle, sleep } from './harness.mjs';

// 1 x 1 transparent PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

function serve() {
  const server = createServer((req, res) => {
    if (req.url === '/img.png') {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(PNG);
    } else if (req.url === '/data.json') {
      res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      res.end('{"ok":true}');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let xvfb, app, ddragon, foreign;

before(async () => {
  xvfb = await startXvfb();
  ddragon = await serve();
  foreign = await serve();
  app = await launch({
    display: xvfb.display,
    env: {
      ROOKBOOK_DDRAGON_URL: `http://127.0.0.1:${ddragon.address().port}`,
      ROOKBOOK_SERVER_URL: `http://127.0.0.1:${foreign.address().port}`,
    },
  });
});

after(async () => {
  await app?.close();
  ddragon?.close();
  foreign?.close();
  xvfb?.stop();
});

test('the window takes the program title once it exists, 960 x 720 inside, at least 800 x 600', async () => {
  let win = null;
  for (let i = 0; i < 100 && !win; i++) {
    win = await windowByTitle(xvfb.display, 'Morvika Tarsenal - Rookbook');
    if (!win) await sleep(50);
  }
  assert.ok(win, 'a window titled "Morvika Tarsenal - Rookbook"');
  assert.match(win.hints, /program specified minimum size: 800 by 600/);
  assert.equal(await windowByTitle(xvfb.display, 'Rookbook Tracker'), null);
  const inner = await app.page.evaluate(() => [window.innerWidth, window.innerHeight]);
  assert.deepEqual(inner, [960, 720]);
  assert.equal(await app.page.title(), 'Morvika Tarsenal');
});

test('the bridge answers commands and rejects with plain error texts', async () => {
  const outcome = (name, args) =>
    app.page.evaluate(
      (n, a) => window.rookbook.invoke(n, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
      name,
      args,
    );

  assert.deepEqual(await outcome('check_connection', {}), { ok: true, value: false });
  assert.deepEqual(await outcome('check_connection', { extra: [1, 2] }), { ok: true, value: false });
  assert.deepEqual(await outcome('Check_Connection', {}), { ok: false, error: 'Unknown command "Check_Connection"' });
  assert.deepEqual(await outcome('get_match_history', { count: 1.5 }), {
    ok: false,
    error: 'Invalid argument "count" for command "get_match_history": expected a whole number from -2147483648 to 2147483647',
  });

  // Several calls in flight at once each get their own answer.
  const answers = await app.page.evaluate(() =>
    Promise.allSettled([
      window.rookbook.invoke('check_connection', {}),
      window.rookbook.invoke('nope', {}),
      window.rookbook.invoke('check_connection', {}),
    ]).then((r) => r.map((x) => x.value ?? x.reason)),
  );
  assert.deepEqual(answers, [false, 'Unknown command "nope"', false]);
});

test('the policy admits images from the page and Data Dragon only, fetches anywhere', async () => {
  const load = (url) =>
    app.page.evaluate(
      (src) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve('loaded');
          img.onerror = () => resolve('blocked');
          img.src = src;
        }),
      url,
    );
  assert.equal(await load(`http://127.0.0.1:${ddragon.address().port}/img.png`), 'loaded');
  assert.equal(await load(`http://127.0.0.1:${foreign.address().port}/img.png`), 'blocked');
  assert.equal(await load('/assets/logo.png'), 'loaded');

  const fetched = await app.page.evaluate(
    (url) => fetch(url).then((r) => r.json()),
    `http://127.0.0.1:${foreign.address().port}/data.json`,
  );
  assert.deepEqual(fetched, { ok: true });

  const inlineScriptRan = await app.page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__inline = true;';
    document.body.appendChild(s);
    return window.__inline === true;
  });
  assert.equal(inlineScriptRan, false, 'inline scripts are refused');
});

test('the Website link goes to the system browser and the page stays', async () => {
  const site = `http://127.0.0.1:${foreign.address().port}/`;
  assert.equal(await app.page.$eval('.site-btn', (a) => a.href), site);
  await app.page.click('.site-btn');
  for (let i = 0; i < 100 && app.openedUrls().length === 0; i++) await sleep(50);
  assert.deepEqual(app.openedUrls(), [site]);
  assert.equal(app.page.url(), 'rookbook://app/index.html');

  // Only http, https, mailto and tel reach the system handler.
  await app.page.evaluate(() => window.rookbook.openUrl('file:///etc/passwd'));
  await app.page.evaluate(() => window.rookbook.openUrl('mailto:group@example.org'));
  for (let i = 0; i < 100 && app.openedUrls().length < 2; i++) await sleep(50);
  assert.deepEqual(app.openedUrls(), [site, 'mailto:group@example.org']);

  // A plain link to the web never replaces the page either.
  await app.page.evaluate((url) => {
    const a = document.createElement('a');
    a.href = url;
    a.id = 'plainLink';
    a.textContent = 'plain';
    document.body.appendChild(a);
  }, `${site}elsewhere`);
  await app.page.click('#plainLink');
  await sleep(300);
  assert.equal(app.page.url(), 'rookbook://app/index.html');
});

test('the page\'s folder is served as it is, each file with its type from its name', async () => {
  const served = new Map();
  const record = (r) => served.set(r.url().replace('rookbook://app', ''), [r.status(), r.headers()['content-type']]);
  app.page.on('response', record);
  try {
    await app.page.reload({ waitUntil: 'load' });
  } finally {
    app.page.off('response', record);
  }
  // Every module of the page is loaded at its start.
  const modules = readdirSync(join(import.meta.dirname, '../../ui')).filter((f) => f.endsWith('.js'));
  assert.ok(modules.length > 1);
  for (const f of modules) assert.deepEqual(served.get(`/${f}`), [200, 'text/javascript; charset=utf-8'], f);
  assert.deepEqual(served.get('/index.html'), [200, 'text/html; charset=utf-8']);
  assert.deepEqual(served.get('/styles.css'), [200, 'text/css; charset=utf-8']);
  assert.deepEqual(served.get('/assets/logo.png'), [200, 'image/png']);
  const fonts = [...served].filter(([path]) => path.startsWith('/fonts/'));
  assert.ok(fonts.length > 0);
  for (const [path, answer] of fonts) assert.deepEqual([path, ...answer], [path, 200, 'font/woff2']);

  // A path that is not a file of the folder is not found; the build's font
  // faces are served inside styles.css only.
  const stylesheet = (href) => app.page.evaluate((h) => new Promise((resolve) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.onload = () => resolve('loaded');
    link.onerror = () => resolve('failed');
    link.href = h;
    document.head.appendChild(link);
  }), href);
  assert.equal(await stylesheet('/styles.css'), 'loaded');
  assert.equal(await stylesheet('/nope.css'), 'failed');
  assert.equal(await stylesheet('/fonts/font-faces.css'), 'failed');
  assert.match(await app.page.evaluate(() => import('/nope.js').then(() => 'loaded', (e) => String(e))), /^TypeError: /);
});
