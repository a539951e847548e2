// The dashboard in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The runs page, a run page's graph and table, following
// links, a live update after a command-line write, and markup in agent
// text shown as text with no script run. Screenshots are saved under
// SCREENSHOT_DIR as artifacts. Every browser and server is stopped when its
// test ends, passing or not.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import puppeteer from 'puppeteer-core';

import { dirigo, inbox, seedDatabase, startServe, stopOnExit, tempDir } from './harness.mjs';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SHOTS = process.env.SCREENSHOT_DIR || path.join(process.cwd(), 'dashboard-screenshots');
const WAIT = { timeout: 15000 };

async function openBrowser(t) {
  // The profile is removed only after the browser has exited: chromium
  // writes into it until the end.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dirigo-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const proc = browser.process();
  stopOnExit(proc);
  t.after(async () => {
    const exited = proc.exitCode !== null ? Promise.resolve() : new Promise((r) => proc.once('exit', r));
    const closed = browser.close().catch(() => {});
    const late = setTimeout(() => proc.kill('SIGKILL'), 5000);
    await Promise.all([closed, exited]);
    clearTimeout(late);
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const problems = [];
  page.on('dialog', async (d) => {
    problems.push(`dialog: ${d.message()}`);
    await d.dismiss();
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  return { browser, page, problems };
}

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: true });
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));

// The run graph, a document of its own in the page's <object>: waits until
// it shows want nodes (and, when given, a node with the class cls).
async function graphNodes(page, want, cls = null) {
  await page.waitForFunction((n, c) => {
    const doc = document.querySelector('#graph object')?.contentDocument;
    const nodes = doc ? doc.querySelectorAll('g.node') : [];
    return nodes.length === n && (!c || [...nodes].some((g) => g.classList.contains(c)));
  }, WAIT, want, cls);
  return page.$eval('#graph object', (o) => [...o.contentDocument.querySelectorAll('a')].map((a) => ({
    href: a.getAttribute('href'), target: a.getAttribute('target'), text: a.textContent,
  })));
}

test('runs page, run page with graph and table, and the links between pages', async (t) => {
  const { db, thread } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const { page, problems } = await openBrowser(t);

  await page.goto(s.url, { waitUntil: 'load' });
  assert.deepEqual(await texts(page, '#runs td:first-child'), ['r1']);
  assert.ok((await texts(page, '#runs td')).includes('Ship <b>it</b> & "quote"'));
  await shot(page, 'runs');

  await Promise.all([page.waitForNavigation(), page.click('#runs a[href="/runs/r1"]')]);
  assert.match(await page.$eval('h1', (e) => e.textContent), /Run r1/);
  const nodes = await graphNodes(page, 3);
  assert.deepEqual(nodes.map((n) => n.href).sort(), ['/runs/r1/tasks/T1', '/runs/r1/tasks/T2', '/runs/r1/tasks/T3']);
  assert.ok(nodes.every((n) => n.target === '_top'));
  // Sized to its drawing once loaded.
  assert.deepEqual(await page.$eval('#graph object', (o) => {
    const svg = o.contentDocument.documentElement;
    return [o.style.width, o.style.height, `${svg.getAttribute('width')}px`, `${svg.getAttribute('height')}px`];
  }).then(([w, h, sw, sh]) => [w === sw, h === sh]), [true, true]);
  assert.deepEqual(await page.$$eval('#tasks tr[data-task]', (els) => els.map((e) => e.dataset.task)),
    ['T1', 'T2', 'T3']);
  assert.match(await page.$eval('#tasks tr[data-task="T1"]', (e) => e.textContent), /blocked/);
  assert.match(await page.$eval('main', (e) => e.textContent), /Which <u>branch<\/u>\?/);
  await shot(page, 'run');

  // A node of the graph opens its task in the whole window.
  const graph = page.frames().find((f) => f.url().endsWith('/runs/r1/graph.svg'));
  await Promise.all([page.waitForNavigation(), graph.click('a[href="/runs/r1/tasks/T2"]')]);
  assert.match(await page.$eval('h1', (e) => e.textContent), /Task T2/);
  await page.goBack({ waitUntil: 'load' });

  await Promise.all([page.waitForNavigation(), page.click('#tasks a[href="/runs/r1/tasks/T1"]')]);
  assert.match(await page.$eval('h1', (e) => e.textContent), /Task T1: First <img src=x onerror=alert\(1\)>/);
  assert.match(await page.$eval('main', (e) => e.textContent), /Do <script>alert\(2\)<\/script> now/);
  assert.match(await page.$eval('main', (e) => e.textContent), /notes\/<evil>\.md/);
  await shot(page, 'task');

  await Promise.all([page.waitForNavigation(), page.click(`a[href="/threads/${thread}"]`)]);
  assert.match(await page.$eval('h1', (e) => e.textContent), new RegExp(`Thread ${thread}`));
  await shot(page, 'thread');
  assert.deepEqual(problems, []);
});

test('agent text full of markup is shown as text and runs no script', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'X', '--title',
    '"><script>window.pwned=1</script><img src=x onerror="window.pwned=2"><svg onload="window.pwned=3">');
  const s = await startServe(t, db);
  const { page, problems } = await openBrowser(t);
  for (const p of ['/', '/runs/r1', '/runs/r1/tasks/X', '/runs/r1/tasks/T1']) {
    await page.goto(new URL(p, s.url).href, { waitUntil: 'load' });
    assert.equal(await page.evaluate(() => window.pwned), undefined, p);
    assert.equal(await page.$$eval('main img, main script', (els) => els.length), 0, p);
  }
  await page.goto(new URL('/runs/r1', s.url).href, { waitUntil: 'load' });
  assert.match(await page.$eval('#tasks tr[data-task="X"]', (e) => e.textContent), /<script>window\.pwned=1<\/script>/);
  // In the graph too: the title is text, and the graph's document ran nothing.
  const nodes = await graphNodes(page, 4);
  assert.ok(nodes.some((n) => n.text.includes('<script>window.pwned=1</script>')));
  assert.deepEqual(await page.$eval('#graph object', (o) => [
    typeof o.contentWindow.pwned, o.contentDocument.querySelectorAll('script, image, foreignObject').length,
  ]), ['undefined', 0]);
  await shot(page, 'markup');
  assert.deepEqual(problems, []);
});

test('an open page follows a command-line write without a reload', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const { page, problems } = await openBrowser(t);
  await page.goto(new URL('/runs/r1', s.url).href, { waitUntil: 'load' });
  await page.waitForSelector('#live.live-on', WAIT);
  await page.evaluate(() => { window.sameDocument = true; });

  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'T4', '--title', 'Live <i>task</i>');
  await page.waitForSelector('#tasks tr[data-task="T4"]', WAIT);
  assert.match(await page.$eval('#tasks tr[data-task="T4"]', (e) => e.textContent), /Live <i>task<\/i>/);
  assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was not reloaded');

  await graphNodes(page, 4);

  // A change the graph does not show leaves it as it is: not loaded again.
  await page.evaluate(() => {
    document.querySelector('#graph object').kept = true;
    window.refreshedBefore = document.body.dataset.refreshed;
  });
  inbox(db, 'send', '--from', 'a', '--to', 'b', '--subject', 'unrelated', '--body', 'x');
  await page.waitForFunction(() => document.body.dataset.refreshed !== window.refreshedBefore, WAIT);
  await new Promise((r) => setTimeout(r, 1000));  // time for the graph's version check
  assert.equal(await page.$eval('#graph object', (o) => o.kept), true, 'the unchanged graph was loaded again');

  dirigo(db, 'cancel', '--run', 'r1', '--task', 'T4');
  await page.waitForFunction(
    () => /cancelled/.test(document.querySelector('#tasks tr[data-task="T4"]')?.textContent || ''), WAIT);
  await graphNodes(page, 4, 'status-cancelled');
  assert.equal(await page.evaluate(() => window.sameDocument), true);
  await shot(page, 'live');
  assert.deepEqual(problems, []);
});

test('ids that are . or .. or hold / or \\ have working pages and links', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const ids = [['..', '.'], ['.', '..'], ['a/b', 'c\\d'], ['-', 'e/..']];
  for (const [run, task] of ids) {
    dirigo(db, 'run', 'init', '--run', run, '--goal', `goal of ${run}`);
    dirigo(db, 'task', 'add', '--run', run, '--task', task, '--title', `title of ${task}`);
  }
  const s = await startServe(t, db);
  const { page, problems } = await openBrowser(t);
  // Follows the link whose text is `text` (a click, as a person would).
  const follow = async (text) => {
    const link = await page.evaluateHandle((want) => [...document.querySelectorAll('main a')]
      .find((a) => a.textContent === want), text);
    assert.ok(link.asElement(), `a link "${text}"`);
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), link.asElement().click()]);
  };
  for (const [run, task] of ids) {
    await page.goto(s.url, { waitUntil: 'load' });
    await follow(run);
    assert.equal(await page.$eval('main h1', (e) => e.textContent), `Run ${run}`);
    await follow(task);
    assert.equal(await page.$eval('main h1', (e) => e.textContent), `Task ${task}: title of ${task}`);
    await follow(`run ${run}`);
    assert.equal(await page.$eval('main h1', (e) => e.textContent), `Run ${run}`);
    // The graph's node links to the same task page.
    const [node] = await graphNodes(page, 1);
    await page.goto(new URL(node.href, s.url).href, { waitUntil: 'load' });
    assert.equal(await page.$eval('main h1', (e) => e.textContent), `Task ${task}: title of ${task}`);
  }
  await shot(page, 'odd-ids');
  assert.deepEqual(problems, []);
});

test('bidi controls in agent text cannot reorder the words around it', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const sent = JSON.parse(inbox(db, '--json', 'send', '--from', 'mallory\u202e', '--to', 'lead', '--subject',
    'fix \u202eexe.tset_nur', '--summary', 's'));
  const thread = sent.data.thread.thread_id;
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'B', '--title', 'fix \u202eexe.tset_nur');
  const s = await startServe(t, db);
  const { page, problems } = await openBrowser(t);
  await page.goto(new URL(`/threads/${thread}`, s.url).href, { waitUntil: 'load' });
  // The x positions of the words around the agent's text, in the order read.
  const order = await page.evaluate(() => {
    const p = [...document.querySelectorAll('main p')].find((e) => e.textContent.startsWith('created by'));
    const at = (word) => {
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const i = n.data.indexOf(word);
        if (i < 0) continue;
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + word.length);
        return r.getBoundingClientRect().left;
      }
      return null;
    };
    return ['created', 'assigned', 'lead'].map(at);
  });
  assert.ok(order.every((x) => x !== null), String(order));
  assert.ok(order[0] < order[1] && order[1] < order[2], `left to right: ${order}`);
  assert.ok(await page.$$eval('main bdi', (els) => els.length) >= 2);
  // In the graph the label is isolated too.
  await page.goto(new URL('/runs/r1', s.url).href, { waitUntil: 'load' });
  const nodes = await graphNodes(page, 4);
  assert.ok(nodes.some((n) => n.text.includes('\u2068fix \u202eexe.tset_nur\u2069')), JSON.stringify(nodes));
  await shot(page, 'bidi');
  assert.deepEqual(problems, []);
});
