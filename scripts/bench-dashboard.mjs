// The dashboard under load, as ratios (no absolute thresholds):
// 1. a run page of 2,000 tasks against a 20-task page (want <= 10x); the
//    2,000-task graph document: its first layout, served again with the
//    layout known, and revalidated unchanged (304);
// 2. eight workers recording progress (one `inbox reply` process per step)
//    alone, then beside 40 open live pages (each refetching its page on every
//    change and revalidating its graph, as the page script does) and 40 API
//    readers polling once a second (want the workers' time within 1.2x).
// Prints the medians in ms and the ratios against the wants above.
// Usage: node scripts/bench-dashboard.mjs <bin-dir> [worker-steps]
import { spawn, spawnSync, execFile } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { clock, makeWorkDir, median, msSince, startMcp } from './bench-lib.mjs';

const bin = path.resolve(process.argv[2] ?? 'build/bin');
const steps = Number(process.argv[3] ?? 40);
// Servers still running at exit are killed (before the folder goes).
const children = new Set();
process.on('exit', () => { for (const c of children) c.kill('SIGKILL'); });
const work = makeWorkDir('bench-dashboard-');
const db = path.join(work, 'coord.db');
const env = { PATH: process.env.PATH, HOME: work };
const dirigo = path.join(bin, 'dirigo');
const inbox = path.join(bin, 'inbox');
const run = (prog, ...args) => {
  const r = spawnSync(prog, ['--db', db, ...args], { env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout;
};

// Plans runs through one `dirigo mcp` server: a random DAG (each task after
// the first depends on up to two earlier ones), seeded so runs repeat.
async function planRuns(runs) {
  const { server, call, close } = await startMcp(dirigo, ['--db', db, 'mcp'], { env });
  children.add(server);
  let seed = 7;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  for (const [runId, n] of runs) {
    await call('tools/call', { name: 'run_init', arguments: { run: runId, goal: `bench run of ${n} tasks` } });
    for (let i = 0; i < n; i++) {
      await call('tools/call', { name: 'task_add', arguments: { run: runId, task: `T${i}`, title: `task number ${i}` } });
    }
    for (let i = 1; i < n; i++) {
      const deps = new Set([rand(i), rand(i)]);
      for (const d of deps) await call('tools/call', { name: 'dep_add', arguments: { run: runId, task: `T${i}`, depends_on: `T${d}` } });
    }
  }
  await close();
  children.delete(server);
}

function startServe() {
  const proc = spawn(dirigo, ['--db', db, 'serve', '--listen', '127.0.0.1:0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  children.add(proc);
  return new Promise((resolve) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ proc, port: Number(m[1]) });
    });
  });
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 100 });
// Resolves with the body's size (or the ETag when asked with If-None-Match:
// the one given back on a 304, the new one on a 200).
function get(port, p, ifNoneMatch = null) {
  const headers = ifNoneMatch ? { 'If-None-Match': ifNoneMatch } : {};
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: p, agent, headers }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => {
        if (res.statusCode === 304 && ifNoneMatch) return resolve(ifNoneMatch);
        if (res.statusCode !== 200) return reject(new Error(`${p}: ${res.statusCode}`));
        resolve(ifNoneMatch ? res.headers.etag : n);
      });
    }).on('error', reject);
  });
}

// The median time of n requests for p (each a fresh draw: a changed query
// string keeps the server from reusing an earlier reply).
async function timeGets(port, p, n, ifNoneMatch = null) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const start = clock();
    await get(port, `${p}?n=${i}`, ifNoneMatch);
    times.push(msSince(start));
  }
  return median(times);
}

// Part 1: page cost by run size.
await planRuns([['small', 20], ['big', 2000]]);
let server = await startServe();
const start = clock();
const graphBytes = await get(server.port, '/runs/big/graph.svg');
const firstMs = msSince(start);
const bigBytes = await get(server.port, '/runs/big');
await get(server.port, '/runs/small');
const smallMs = await timeGets(server.port, '/runs/small', 50);
const bigMs = await timeGets(server.port, '/runs/big', 50);
const graphMs = await timeGets(server.port, '/runs/big/graph.svg', 20);
const tag = await get(server.port, '/runs/big/graph.svg', '"none"');
const revalidateMs = await timeGets(server.port, '/runs/big/graph.svg', 50, tag);
const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
console.log('run page                                     per request');
console.log(`20 tasks                                   ${smallMs.toFixed(2).padStart(9)} ms`);
console.log(`2,000 tasks (${kib(bigBytes)})                     ${bigMs.toFixed(2).padStart(9)} ms`);
console.log(`2,000 / 20 tasks: ${(bigMs / smallMs).toFixed(1)}x (want <= 10x)`);
console.log(`graph document, 2,000 tasks (${kib(graphBytes)})`);
console.log(`  first request (first layout)             ${firstMs.toFixed(2).padStart(9)} ms`);
console.log(`  layout known                             ${graphMs.toFixed(2).padStart(9)} ms`);
console.log(`  revalidated, unchanged (304)             ${revalidateMs.toFixed(2).padStart(9)} ms`);
server.proc.kill('SIGTERM');
await new Promise((r) => server.proc.on('exit', r));
children.delete(server.proc);

// Part 2: eight workers, each on a thread of its own, recording steps.
const threads = [];
for (let w = 0; w < 8; w++) {
  const sent = JSON.parse(run(inbox, '--json', 'send', '--from', 'lead', '--to', `w${w}`, '--subject', `work ${w}`,
    '--body', 'x', '--run', 'small', '--task', `T${w}`));
  threads.push(sent.data.thread.thread_id);
}
const execFileP = promisify(execFile);
async function workers() {
  const t0 = clock();
  await Promise.all(threads.map(async (thread, w) => {
    for (let i = 0; i < steps; i++) {
      await execFileP(inbox, ['--db', db, 'reply', '--thread', thread, '--from', `w${w}`, '--to', 'lead', '--kind',
        'progress', '--summary', `step ${i}`], { env });
    }
  }));
  return msSince(t0);
}

// A live page as the page script runs it: the stream, and a refetch of its
// page after each change while none is in flight (one more afterwards when
// changes came meanwhile), starting at most every 500 ms.
function livePage(port, page, stop) {
  // A run page's graph: revalidated after each refetch; when it changed,
  // loaded again by the page's object (a 304 then, from the browser's copy).
  let graphTag = '"none"';
  const graph = page.startsWith('/runs/') ? `${page}/graph.svg` : null;
  const checkGraph = async () => {
    if (!graph) return;
    const tag = await get(port, graph, graphTag);
    if (tag !== graphTag) await get(port, graph, tag);
    graphTag = tag;
  };
  return new Promise((resolve) => {
    let busy = false;
    let again = false;
    let timer = null;
    let lastStart = 0;
    const refresh = () => {
      if (busy) { again = true; return; }
      const wait = lastStart + 500 - Date.now();
      if (wait > 0) {
        if (!timer) timer = setTimeout(() => { timer = null; if (!stop.done) refresh(); }, wait);
        return;
      }
      busy = true;
      lastStart = Date.now();
      get(port, page).then(() => checkGraph()).catch(() => {})
        .finally(() => { busy = false; if (again && !stop.done) { again = false; refresh(); } });
    };
    const req = http.get({ host: '127.0.0.1', port, path: '/api/stream' }, (res) => {
      res.setEncoding('utf8');
      res.on('data', (d) => { if (d.includes('event: change')) refresh(); });
      resolve(req);
    });
  });
}

const alone1 = await workers();
server = await startServe();
const stop = { done: false };
const streams = [];
for (let i = 0; i < 40; i++) streams.push(await livePage(server.port, i % 2 ? '/runs/small' : '/', stop));
const readers = Array.from({ length: 40 }, (_, i) => (async () => {
  await new Promise((r) => setTimeout(r, i * 25));
  while (!stop.done) {
    await get(server.port, i % 2 ? '/api/runs/small' : '/api/events?after=0').catch(() => {});
    await new Promise((r) => setTimeout(r, 1000));
  }
})());
const beside = await workers();
stop.done = true;
for (const s of streams) s.destroy();
await Promise.all(readers);
server.proc.kill('SIGTERM');
await new Promise((r) => server.proc.on('exit', r));
children.delete(server.proc);
const alone2 = await workers();
const alone = (alone1 + alone2) / 2;
console.log(`8 workers x ${steps} steps                       total`);
console.log(`alone (mean of before and after)         ${alone.toFixed(0).padStart(9)} ms`);
console.log(`beside 40 live pages and 40 API readers  ${beside.toFixed(0).padStart(9)} ms`);
console.log(`with / without the dashboard: ${(beside / alone).toFixed(2)}x (want <= 1.2x)`);
agent.destroy();
