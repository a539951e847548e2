// HTTP-level tests of `dirigo serve`: the real server on a free port, raw
// requests. Refused methods, foreign hosts, traversal attempts, token rules,
// the headers every response carries, the JSON API, the stream, and a
// database left byte for byte as it was after every page has been read.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  DIRIGO, databaseBytes, dirigo, inbox, rawRequest, readStreamUntil, request, seedDatabase, startPostgres, startServe, tempDir,
} from './harness.mjs';

test('prints its address, serves the pages and ends cleanly on SIGINT and SIGTERM', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  for (const signal of ['SIGINT', 'SIGTERM']) {
    const s = await startServe(t, db);
    assert.match(s.output(), /^serving http:\/\/127\.0\.0\.1:\d+\/\n$/);
    assert.notEqual(s.port, 0);
    const r = await request(s.port);
    assert.equal(r.status, 200);
    s.proc.kill(signal);
    assert.deepEqual(await s.exited, { code: 0, signal: null });
  }
});

test('every response carries the security headers and no CORS grant', async (t) => {
  const { db, thread } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const paths = ['/', '/runs/r1', '/runs/r1/tasks/T1', `/threads/${thread}`, '/runs/r1/council', '/api/runs',
    '/api/runs/r1', '/api/runs/r1/tasks/T1', '/api/events?after=0', '/static/live.js', '/static/style.css',
    '/nope', '/runs/missing'];
  for (const p of paths) {
    const r = await request(s.port, { path: p, headers: { Origin: 'http://evil.example' } });
    assert.ok([200, 404].includes(r.status), `${p}: ${r.status}`);
    const csp = r.headers['content-security-policy'];
    assert.match(csp, /script-src 'self'/, p);
    assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/, p);
    assert.equal(r.headers['x-content-type-options'], 'nosniff', p);
    assert.equal(r.headers['access-control-allow-origin'], undefined, p);
    assert.equal(r.headers['access-control-allow-credentials'], undefined, p);
  }
  assert.equal((await request(s.port, { path: '/runs/missing' })).status, 404);
  assert.equal((await request(s.port, { path: '/api/runs/r1/tasks/nope' })).status, 404);
  assert.match((await request(s.port, { path: '/static/live.js' })).headers['content-type'], /^text\/javascript/);
});

test('only GET and HEAD are served', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS', 'TRACE', 'PROPFIND']) {
    for (const p of ['/api/runs', '/', '/api/stream', '/static/live.js']) {
      const r = await request(s.port, { method, path: p });
      assert.equal(r.status, 405, `${method} ${p}`);
      assert.equal(r.headers.allow, 'GET, HEAD', method);
    }
  }
  const get = await request(s.port, { path: '/runs/r1' });
  const head = await request(s.port, { method: 'HEAD', path: '/runs/r1' });
  assert.equal(head.status, 200);
  assert.equal(head.body, '');
  assert.equal(head.headers['content-length'], String(Buffer.byteLength(get.body)));
});

test('a Host that is neither the listening address nor a localhost name is refused', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const cases = [
    [`127.0.0.1:${s.port}`, 200], [`localhost:${s.port}`, 200], [`LOCALHOST:${s.port}`, 200],
    [`[::1]:${s.port}`, 200], ['evil.example', 421], [`evil.example:${s.port}`, 421],
    [`127.0.0.1:${s.port + 1}`, 421], [`localhost.evil.example:${s.port}`, 421],
  ];
  for (const [host, want] of cases) {
    const r = await request(s.port, { path: '/api/runs', headers: { Host: host } });
    assert.equal(r.status, want, `Host ${JSON.stringify(host)}`);
  }
  assert.match(await rawRequest(s.port, 'GET /api/runs HTTP/1.0\r\n\r\n'), /^HTTP\/1\.1 421 /);
  assert.match(await rawRequest(s.port, 'GET /api/runs HTTP/1.1\r\nHost: \r\nConnection: close\r\n\r\n'),
    /^HTTP\/1\.1 421 /);
  assert.match(await rawRequest(s.port, 'GARBAGE\r\n\r\n'), /^HTTP\/1\.1 400 /);
});

test('traversal attempts never reach a file', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const paths = ['/static/../x', '/static/%2e%2e/%2e%2e/etc/passwd', '/static/%2E%2E%2Fcoord.db', '/static/..%2fx',
    '/static/..%5cx', '/static/./live.js', '/static/live.js%00', '/static/%', '/static/%zz', '/static/',
    '/static/etc/passwd', '/static/coord.db', '//etc/passwd', '/runs/%2e%2e', '/api/runs/..%2f..'];
  for (const p of paths) {
    const r = await request(s.port, { path: p });
    assert.ok([400, 404].includes(r.status), `${p}: ${r.status}`);
    assert.doesNotMatch(r.body, /root:|SQLite format/, p);
  }
});

test('beyond loopback a token is required; with one, every request needs it', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const refused = spawnSync(DIRIGO, ['--db', db, 'serve', '--listen', '0.0.0.0:0'], { encoding: 'utf8' });
  assert.equal(refused.status, 30);
  assert.match(refused.stderr, /--token/);
  const bad = spawnSync(DIRIGO, ['--db', db, 'serve', '--listen', 'nowhere'], { encoding: 'utf8' });
  assert.equal(bad.status, 30);

  const token = 'tok-3f9a2c71e6b84d05';
  const s = await startServe(t, db, [], { DIRIGO_SERVE_TOKEN: token });
  const cases = [
    [{}, 401], [{ Authorization: 'Bearer wrong' }, 401], [{ Authorization: `Bearer ${token}x` }, 401],
    [{ Authorization: `Bearer ${token.slice(0, -1)}` }, 401], [{ Authorization: `Basic ${token}` }, 401],
    [{ Cookie: `dirigo_session=${token}` }, 401], [{ Authorization: `Bearer ${token}` }, 200],
  ];
  for (const [headers, want] of cases) {
    for (const p of ['/', '/api/runs', '/static/live.js', '/api/stream']) {
      const r = await request(s.port, { method: p === '/api/stream' ? 'HEAD' : 'GET', path: p, headers });
      assert.equal(r.status, want, `${p} ${JSON.stringify(headers)}`);
      assert.ok(!r.body.includes(token), 'the token is never echoed');
    }
  }
  // A one-time link sets the cookie and redirects to the clean URL.
  const link = await request(s.port, { path: `/runs/r1?x=1&token=${token}` });
  assert.equal(link.status, 303);
  assert.equal(link.headers.location, '/runs/r1?x=1');
  const cookie = link.headers['set-cookie'][0];
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  assert.ok(!cookie.includes(token), 'the cookie holds no token');
  assert.equal((await request(s.port, { path: '/runs/r1?token=wrong' })).status, 401);
  const away = await request(s.port, { path: `//evil.example/?token=${token}` });
  assert.equal(away.headers.location, '/evil.example/', 'the redirect stays on this server');
  const session = cookie.split(';')[0];
  assert.equal((await request(s.port, { path: '/runs/r1', headers: { Cookie: `a=b; ${session}` } })).status, 200);
  assert.ok(!s.output().includes(token), 'the token is never printed');
});

test('the JSON API has the forms of the command line', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const api = async (p) => JSON.parse((await request(s.port, { path: p })).body);
  assert.deepEqual(await api('/api/runs'), JSON.parse(dirigo(db, '--json', 'run', 'list')).data);
  assert.deepEqual(await api('/api/runs/r1/tasks/T2'),
    JSON.parse(dirigo(db, '--json', 'task', 'show', '--run', 'r1', '--task', 'T2')).data);
  const run = await api('/api/runs/r1');
  assert.equal(run.run.status, 'blocked');
  assert.deepEqual(run.tasks.map((x) => x.task_id), ['T1', 'T2', 'T3']);
  assert.deepEqual(run.dependencies.map((d) => [d.task_id, d.depends_on_task_id]), [['T2', 'T1'], ['T3', 'T1']]);
  const events = await api('/api/events?after=2&limit=3');
  assert.deepEqual(events.events.map((e) => e.event_id), [3, 4, 5]);
  assert.equal(events.next_event_id, 5);
  assert.equal((await request(s.port, { path: '/api/events?after=-1' })).status, 400);
  assert.equal((await api('/api/runs/nope')).error.code, 'not_found');
});

test('the run graph is a document of its own, versioned by its ETag', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const page = await request(s.port, { path: '/runs/r1' });
  assert.match(page.body,
    /<object class="graph-view" type="image\/svg\+xml" data="\/runs\/r1\/graph\.svg" aria-label="[^"]*3 tasks">/);
  assert.match(page.headers['content-security-policy'], /object-src 'self'; frame-src 'self'/);
  assert.match(page.headers['content-security-policy'], /frame-ancestors 'none'/);

  const graph = () => request(s.port, { path: '/runs/r1/graph.svg' });
  const first = await graph();
  assert.equal(first.status, 200);
  assert.equal(first.headers['content-type'], 'image/svg+xml; charset=utf-8');
  assert.match(first.body, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
  const tag = first.headers.etag;
  assert.match(tag, /^"[0-9a-f]{16}"$/);
  assert.equal(first.headers['cache-control'], 'no-cache');
  // Framed by the site's own pages only, and nothing in it may run.
  assert.equal(first.headers['x-frame-options'], 'SAMEORIGIN');
  const csp = first.headers['content-security-policy'];
  assert.match(csp, /^default-src 'none';/);
  assert.match(csp, /frame-ancestors 'self'/);
  assert.doesNotMatch(csp, /script-src/);
  assert.equal(first.headers['x-content-type-options'], 'nosniff');

  const revalidate = async (inm) => request(s.port, { path: '/runs/r1/graph.svg', headers: { 'If-None-Match': inm } });
  for (const inm of [tag, `W/${tag}`, `"other", ${tag}`, '*']) {
    const r = await revalidate(inm);
    assert.equal(r.status, 304, inm);
    assert.equal(r.body, '');
    assert.equal(r.headers.etag, tag);
  }
  assert.equal((await revalidate('"0000000000000000"')).status, 200);

  // A write the graph does not show keeps its version; a status change moves it.
  inbox(db, 'send', '--from', 'a', '--to', 'b', '--subject', 'unrelated', '--body', 'x');
  assert.equal((await graph()).headers.etag, tag);
  dirigo(db, 'cancel', '--run', 'r1', '--task', 'T3');
  const after = await graph();
  assert.notEqual(after.headers.etag, tag);
  assert.equal((await revalidate(tag)).status, 200);
  assert.match(after.body, /class="node status-cancelled"/);
  assert.equal((await request(s.port, { path: '/runs/nope/graph.svg' })).status, 404);
});

test('a run page shows its tasks a page at a time', async (t) => {
  const dir = tempDir(t);
  const db = `${dir}/coord.db`;
  dirigo(db, 'run', 'init', '--run', 'big', '--goal', 'many tasks');
  const ids = Array.from({ length: 205 }, (_, i) => `T${String(i).padStart(3, '0')}`);
  for (const id of ids) dirigo(db, 'task', 'add', '--run', 'big', '--task', id, '--title', `task ${id}`);
  const s = await startServe(t, db);
  const rows = async (query) => {
    const r = await request(s.port, { path: `/runs/big${query}` });
    assert.equal(r.status, 200, query);
    return { body: r.body, ids: [...r.body.matchAll(/<tr data-task="([^"]+)">/g)].map((m) => m[1]) };
  };
  const pages = [await rows(''), await rows('?page=2'), await rows('?page=3')];
  assert.deepEqual(pages.map((p) => p.ids.length), [100, 100, 5]);
  assert.deepEqual(pages.flatMap((p) => p.ids).sort(), ids);
  assert.match(pages[0].body, /tasks 1\u2013100 of 205/);
  assert.match(pages[0].body, /href="\/runs\/big\?page=2">next<\/a>/);
  assert.match(pages[0].body, /href="\/runs\/big\?page=3">last<\/a>/);
  assert.doesNotMatch(pages[0].body, />previous</);
  assert.match(pages[2].body, /tasks 201\u2013205 of 205/);
  assert.match(pages[2].body, /href="\/runs\/big\?page=2">previous<\/a>/);
  assert.doesNotMatch(pages[2].body, />next</);
  // Past the end shows the last page; anything but a number, the first.
  assert.deepEqual((await rows('?page=99')).ids, pages[2].ids);
  for (const q of ['?page=abc', '?page=0', '?page=-1', '?page=99999999999999999999']) {
    assert.deepEqual((await rows(q)).ids, pages[0].ids, q);
  }
  // The counts cover the whole run.
  assert.match(pages[2].body, /status-ready">ready<\/span>&nbsp;205/);
});

test('the stream follows the event log and checks the Origin', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const host = `127.0.0.1:${s.port}`;
  const foreign = await request(s.port, { path: '/api/stream', headers: { Origin: 'http://evil.example' } });
  assert.equal(foreign.status, 403);
  const site = await request(s.port, { path: '/api/stream', headers: { 'Sec-Fetch-Site': 'cross-site' } });
  assert.equal(site.status, 403);

  const last = JSON.parse(dirigo(db, '--json', 'run', 'list')).data;  // a read: nothing new
  assert.ok(last);
  const cursor = JSON.parse((await request(s.port, { path: '/api/events?after=0&limit=1000' })).body).next_event_id;
  const live = readStreamUntil(s.port, `/api/stream?after=${cursor}`, { Origin: `http://${host}` },
    /"task_id":"T9"[^\n]*\n\n/);
  await new Promise((r) => setTimeout(r, 300));
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'T9', '--title', 'Late');
  const got = await live;
  assert.equal(got.status, 200);
  assert.match(got.headers['content-type'], /^text\/event-stream/);
  assert.match(got.body, new RegExp(`id: ${cursor + 1}\nevent: change\ndata: \\{`));
  // Joining behind the cursor gives one catch-up event at once.
  const behind = await readStreamUntil(s.port, '/api/stream?after=0', {}, /\n\n/);
  assert.match(behind.body, /^id: \d+\nevent: change\n/);
});

test('reading every page and API leaves the database byte for byte unchanged', async (t) => {
  const { db, thread } = seedDatabase(tempDir(t));
  const before = databaseBytes(db);
  const s = await startServe(t, db);
  const paths = ['/', '/runs/r1', '/runs/r1?page=2', '/runs/r1/graph.svg', '/runs/r1/tasks/T1',
    '/runs/r1/tasks/T2', '/runs/r1/tasks/T3', `/threads/${thread}`, '/runs/r1/council', '/api/runs', '/api/runs/r1',
    '/api/runs/r1/tasks/T1', '/api/events?after=0'];
  for (let round = 0; round < 2; round++) {
    for (const p of paths) assert.equal((await request(s.port, { path: p })).status, 200, p);
  }
  await readStreamUntil(s.port, '/api/stream?after=0', {}, /\n\n/);
  s.proc.kill('SIGTERM');
  assert.equal((await s.exited).code, 0);
  assert.deepEqual(databaseBytes(db), before);
});

test('serves a PostgreSQL database the same way', async (t) => {
  const uri = startPostgres(t);
  if (!uri) return t.skip('PostgreSQL server programs are not installed');
  const { db, thread } = seedDatabase(tempDir(t), uri);
  const s = await startServe(t, db);
  for (const p of ['/', '/runs/r1', '/runs/r1/tasks/T1', `/threads/${thread}`, '/api/events?after=0']) {
    assert.equal((await request(s.port, { path: p })).status, 200, p);
  }
  const api = async (p) => JSON.parse((await request(s.port, { path: p })).body);
  assert.deepEqual(await api('/api/runs'), JSON.parse(dirigo(db, '--json', 'run', 'list')).data);
  assert.deepEqual(await api('/api/runs/r1/tasks/T1'),
    JSON.parse(dirigo(db, '--json', 'task', 'show', '--run', 'r1', '--task', 'T1')).data);
  const cursor = (await api('/api/events?after=0&limit=1000')).next_event_id;
  const live = readStreamUntil(s.port, `/api/stream?after=${cursor}`, {}, /"task_id":"T9"[^\n]*\n\n/);
  await new Promise((r) => setTimeout(r, 300));
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'T9', '--title', 'Late');
  assert.match((await live).body, /event: change/);
  // The thread waiting for announced changes ends with the server.
  s.proc.kill('SIGTERM');
  assert.deepEqual(await s.exited, { code: 0, signal: null });
});

test('a run page shows its integration branch, and the table and graph each task\'s integration', async (t) => {
  const dir = tempDir(t);
  const repo = `${dir}/repo`;
  const git = (...args) => execFileSync('git', ['-C', repo, '-c', 'user.email=t@example.com', '-c', 'user.name=t',
    ...args], { encoding: 'utf8' });
  fs.mkdirSync(repo);
  git('init', '-q', '-b', 'main');
  git('config', 'user.email', 'leader@example.com');
  git('config', 'user.name', 'leader');
  fs.writeFileSync(`${repo}/README.md`, 'hello\n');
  git('add', '.');
  git('commit', '-q', '-m', 'initial');
  const db = `${dir}/coord.db`;
  dirigo(db, 'run', 'init', '--run', 'r1', '--goal', 'g');
  for (const id of ['T1', 'T2']) {
    dirigo(db, 'task', 'add', '--run', 'r1', '--task', id, '--title', `Edit ${id}`, '--default-to', 'w');
    const sent = JSON.parse(dirigo(db, '--json', 'dispatch', '--run', 'r1', '--task', id, '--execution-mode', 'code',
      '--repo-path', repo));
    const wt = sent.data.attempt.worktree_path;
    fs.writeFileSync(`${wt}/README.md`, `${id}\n`);
    execFileSync('git', ['-C', wt, '-c', 'user.email=t@example.com', '-c', 'user.name=t', 'commit', '-q', '-am', id]);
    inbox(db, 'claim', '--agent', 'w', '--thread', sent.data.thread.thread_id);
    inbox(db, 'done', '--agent', 'w', '--thread', sent.data.thread.thread_id, '--summary', 'edited');
  }
  const integrated = spawnSync(DIRIGO, ['--db', db, 'integrate', '--run', 'r1'], { encoding: 'utf8' });
  assert.equal(integrated.status, 20, integrated.stderr);
  const head = git('rev-parse', 'dirigo/r1/integration').trim();

  const s = await startServe(t, db);
  const page = await request(s.port, { path: '/runs/r1' });
  assert.equal(page.status, 200);
  assert.match(page.body, /integration branch <code>dirigo\/r1\/integration<\/code> at <code title="[0-9a-f]{40}">/);
  assert.ok(page.body.includes(head.slice(0, 12)));
  assert.match(page.body, /<tr data-task="T1">.*?<span class="integrated"[^>]*>integrated<\/span>/s);
  assert.match(page.body, /<tr data-task="T2">.*?<span class="conflicted" title="README.md">conflict<\/span>/s);
  const graph = await request(s.port, { path: '/runs/r1/graph.svg' });
  if (graph.status === 200) {
    assert.match(graph.body, /integration-integrated/);
    assert.match(graph.body, /\u26a0 conflict/);
  }
});

// The server's CPU time so far (user + system), in clock ticks.
function cpuTicks(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime, stime (fields 14 and 15)
}

// Opens n TCP connections that send nothing; resolves once all are open.
function idleConnections(port, n) {
  const socks = [];
  return Promise.all(Array.from({ length: n }, () => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => resolve());
    s.on('error', () => resolve());
    s.on('close', () => resolve());
    socks.push(s);
  }))).then(() => socks);
}

// Opens n event streams; resolves once each has its response head (or was
// closed to make room for later ones), or after 5 s.
function openStreams(port, n) {
  const socks = [];
  const waited = new Promise((resolve) => setTimeout(resolve, 5000).unref());
  return Promise.race([waited, Promise.all(Array.from({ length: n }, () => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(`GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
    s.once('data', () => resolve());
    s.on('error', () => resolve());
    s.on('close', () => resolve());
    socks.push(s);
  })))]).then(() => socks);
}

test('under a low descriptor limit, floods of idle connections and streams neither block a request nor spin', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  // The default caps (from the limit), and caps above the limit, so that
  // accepting runs out of descriptors and must pause. (Not under the
  // sanitizers: with no descriptor left, their checks cannot read memory
  // maps and report the process's own objects as invalid.)
  const overLimit = process.env.ASAN_OPTIONS ? [] : [['--max-connections', '1000', '--max-streams', '1000']];
  for (const args of [[], ...overLimit]) {
    const s = await startServe(t, db, args, {}, ['prlimit', '--nofile=128:128']);
    const idle = await idleConnections(s.port, 300);
    const streams = await openStreams(s.port, 60);
    const more = await idleConnections(s.port, 100);
    t.after(() => [...idle, ...streams, ...more].forEach((c) => c.destroy()));
    const before = cpuTicks(s.proc.pid);
    await sleep(2000);
    const spent = cpuTicks(s.proc.pid) - before;
    assert.ok(spent < 40, `${args}: ${spent} ticks of CPU in 2 s while idle`);
    const answered = await Promise.race([request(s.port, { path: '/runs/r1' }), sleep(1000).then(() => 'no answer')]);
    assert.equal(answered.status, 200, `${args}: ${answered}`);
    const stream = await Promise.race([readStreamUntil(s.port, '/api/stream?after=0', {}, /event:/),
      sleep(1000).then(() => 'no stream')]);
    assert.equal(stream.status, 200, `${args}: ${stream}`);
  }
});

test('connections that send nothing are closed after the header timeout', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db, ['--header-timeout', '1', '--idle-timeout', '1']);
  const sock = net.connect(s.port, '127.0.0.1');
  sock.on('error', () => {});
  await new Promise((resolve) => sock.on('close', resolve));
  // A kept-alive connection after its answer, likewise.
  const kept = net.connect(s.port, '127.0.0.1', () => kept.write(`GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\n\r\n`));
  let got = '';
  kept.on('data', (d) => { got += d; });
  kept.on('error', () => {});
  await new Promise((resolve) => kept.on('close', resolve));
  assert.match(got, /^HTTP\/1\.1 200 /);
});

test('a Transfer-Encoding other than one ending in chunked is refused', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const s = await startServe(t, db);
  const head = `GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nConnection: close\r\n`;
  for (const [te, want] of [['xchunked', 400], ['chunked, identity', 400], ['identity', 400], ['gzip', 400],
    ['chunked', 200], ['gzip, chunked', 200]]) {
    const body = te.endsWith('chunked') && !te.startsWith('x') ? '0\r\n\r\n' : '';
    const out = await rawRequest(s.port, `${head}Transfer-Encoding: ${te}\r\n\r\n${body}`);
    assert.match(out, new RegExp(`^HTTP/1\\.1 ${want} `), te);
  }
});

test('the one-time link is matched by its decoded name, never redirects with the token, and its cookie expires', async (t) => {
  const { db } = seedDatabase(tempDir(t));
  const token = 'tok-3f9a2c71e6b84d05';
  for (const [args, maxAge] of [[[], '86400'], [['--session-lifetime', '60'], '60']]) {
    const s = await startServe(t, db, args, { DIRIGO_SERVE_TOKEN: token });
    const cases = [
      [`/?tok%65n=${token}`, '/'], [`/runs/r1?%74oken=${token}&x=1`, '/runs/r1?x=1'],
      [`/?token=${token}&tok%65n=${token}`, '/'], [`/runs/${token}?token=${token}`, '/'],
      [`/runs/r1?token=${token}&x=${token}`, '/'],
    ];
    for (const [p, location] of cases) {
      const r = await request(s.port, { path: p });
      assert.equal(r.status, 303, p);
      assert.equal(r.headers.location, location, p);
      assert.match(r.headers['set-cookie'][0], new RegExp(`; Max-Age=${maxAge};`), p);
      const next = await request(s.port, { path: r.headers.location, headers: { Cookie: r.headers['set-cookie'][0].split(';')[0] } });
      assert.equal(next.status, 200, `${p} then ${location}`);
    }
  }
});
