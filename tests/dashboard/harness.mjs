// Shared pieces of the dashboard tests: the real programs, a database with a
// small run in it, and `dirigo serve` processes that are always stopped
// (each test registers the stop with t.after, and an exit and signal hook
// kills any left running when the runner gives up on the file).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const BIN = process.env.AGENTCOORD_BIN;
if (!BIN) throw new Error('AGENTCOORD_BIN must name the directory of the built programs');
export const DIRIGO = path.join(BIN, 'dirigo');
export const INBOX = path.join(BIN, 'inbox');

const running = new Set();
function killRunning() {
  for (const p of running) {
    try { p.kill('SIGKILL'); } catch { /* already gone */ }
  }
}
process.on('exit', killRunning);
// A runner that gives up on this file (a timeout) ends it with a signal,
// which skips the exit hook: stop the servers first.
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    killRunning();
    process.exit(1);
  });
}

// Kills this child too when the runner ends the file early.
export function stopOnExit(proc) {
  running.add(proc);
  proc.once('exit', () => running.delete(proc));
}

export function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirigo-serve-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export function dirigo(db, ...args) {
  return execFileSync(DIRIGO, ['--db', db, ...args], { encoding: 'utf8' });
}

export function inbox(db, ...args) {
  return execFileSync(INBOX, ['--db', db, ...args], { encoding: 'utf8' });
}

// A run "r1" of three tasks (T2 and T3 depend on T1), T1 dispatched to w1,
// claimed, and blocked on a question, folded in by `status`; the titles and
// bodies carry markup.
// db: where the database lives (a PostgreSQL URI), else coord.db in dir.
export function seedDatabase(dir, db = path.join(dir, 'coord.db')) {
  dirigo(db, 'run', 'init', '--run', 'r1', '--goal', 'Ship <b>it</b> & "quote"');
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'T1', '--title', 'First <img src=x onerror=alert(1)>',
    '--default-to', 'w1');
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'T2', '--title', 'Second');
  dirigo(db, 'task', 'add', '--run', 'r1', '--task', 'T3', '--title', 'Third');
  dirigo(db, 'dep', 'add', '--run', 'r1', '--task', 'T2', '--depends-on', 'T1');
  dirigo(db, 'dep', 'add', '--run', 'r1', '--task', 'T3', '--depends-on', 'T1');
  const sent = JSON.parse(dirigo(db, '--json', 'dispatch', '--run', 'r1', '--task', 'T1', '--execution-mode',
    'analysis', '--to', 'w1', '--body', 'Do <script>alert(2)</script> now'));
  const thread = sent.data.attempt.thread_id;
  inbox(db, 'claim', '--agent', 'w1', '--thread', thread);
  inbox(db, 'update', '--agent', 'w1', '--thread', thread, '--status', 'blocked', '--summary',
    'Which <u>branch</u>?', '--body', 'Need an answer </pre><script>alert(3)</script>', '--artifact',
    'notes/<evil>.md');
  dirigo(db, 'status', '--run', 'r1');  // folds the worker's state into the run (a write)
  return { db, thread };
}

// Starts `dirigo serve` on a free port; resolves with its URL once it prints
// "serving http://HOST:PORT/". The process is stopped when the test ends.
// wrap: a command the server is started through (["prlimit", "--nofile=64"]),
// which must exec it in its own process.
export function startServe(t, db, args = [], env = {}, wrap = []) {
  const argv = [...wrap.slice(1), DIRIGO, '--db', db, 'serve', '--listen', '127.0.0.1:0', ...args];
  const proc = spawn(wrap.length ? wrap[0] : argv.shift(), argv, {
    env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(proc);
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => {
    running.delete(proc);
    resolve({ code, signal });
  }));
  t.after(async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    await exited;
  });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /^serving (http:\/\/[^\s]+\/)\n/.exec(out);
      if (m) resolve({ url: m[1], port: Number(new URL(m[1]).port), proc, exited, output: () => out });
    });
    exited.then(({ code }) => reject(new Error(`dirigo serve exited ${code}: ${out}${err}`)));
  });
}

// One raw request (any method, Host and path exactly as given); resolves with
// { status, headers, body }.
export function request(port, { method = 'GET', path: p = '/', headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

// Reads a stream response until its text matches re (or fails after ms).
export function readStreamUntil(port, p, headers, re) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, headers, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => {
        body += d;
        if (re.test(body)) {
          req.destroy();
          resolve({ status: res.statusCode, headers: res.headers, body });
        }
      });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', (e) => (e.code === 'ECONNRESET' ? null : reject(e)));
    req.end();
  });
}

// Every file of the database (main file, log, shared memory) with its bytes.
export function databaseBytes(db) {
  const out = {};
  for (const suffix of ['', '-wal', '-journal']) {
    const f = db + suffix;
    if (fs.existsSync(f)) out[suffix || 'main'] = fs.readFileSync(f).toString('base64');
  }
  return out;
}

// Sends text as it is over a new connection; resolves with all the server
// wrote back before closing.
export function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.end(text));
    let out = '';
    sock.setEncoding('utf8');
    sock.on('data', (d) => { out += d; });
    sock.on('end', () => resolve(out));
    sock.on('error', reject);
  });
}

// A throwaway PostgreSQL cluster in a temporary folder, listening on a Unix
// socket there only (as the "postgres" account when run as root), stopped
// and removed when the test ends; resolves with the URI of a new database,
// or null when Debian's server programs are not installed.
export function startPostgres(t) {
  const root = '/usr/lib/postgresql';
  const versions = fs.existsSync(root) ? fs.readdirSync(root).filter((v) => fs.existsSync(`${root}/${v}/bin/pg_ctl`)) : [];
  if (versions.length === 0) return null;
  const bin = `${root}/${versions.sort((a, b) => Number(b) - Number(a))[0]}/bin`;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirigo-serve-pg-'));
  const asPostgres = process.getuid() === 0;
  if (asPostgres) execFileSync('chown', ['postgres', dir]);
  const run = (args) => execFileSync(asPostgres ? 'runuser' : args[0],
    asPostgres ? ['-u', 'postgres', '--', ...args] : args.slice(1), { stdio: 'ignore' });
  run([`${bin}/initdb`, '-D', `${dir}/data`, '-U', 'postgres', '--auth=trust', '-E', 'UTF8', '--locale=C.UTF-8',
    '--no-sync']);
  run([`${bin}/pg_ctl`, '-D', `${dir}/data`, '-l', `${dir}/server.log`, '-w', '-o',
    `-c listen_addresses='' -k ${dir} -c fsync=off`, 'start']);
  t.after(() => {
    try { run([`${bin}/pg_ctl`, '-D', `${dir}/data`, '-m', 'immediate', '-w', 'stop']); } catch { /* gone */ }
    fs.rmSync(dir, { recursive: true, force: true });
  });
  run([`${bin}/createdb`, '-h', dir, '-U', 'postgres', 'dashboard']);
  return `postgresql://postgres@/dashboard?host=${dir}`;
}
