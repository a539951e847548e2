// The MCP servers of inbox, dirigo and lorekeep, driven by the official SDK clients
// (the 2025 handshake client and the 2026-07-28 stateless one) and by raw
// JSON-RPC lines for the faults no well-behaved client sends. Every server is
// a real child process on a temporary database; the command line's --json
// output for the same state is the reference for structured results.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { Client as LegacyClient } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport as LegacyStdio } from '@modelcontextprotocol/sdk/client/stdio.js';
import { Client as ModernClient } from '@modelcontextprotocol/client';
import { StdioClientTransport as ModernStdio } from '@modelcontextprotocol/client/stdio';

const BIN = process.env.AGENTCOORD_BIN;
assert.ok(BIN, 'AGENTCOORD_BIN names the folder of the built programs');
const work = mkdtempSync(path.join(tmpdir(), 'mcp-e2e-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Every server a test starts is stopped when the test ends, passed or failed,
// so a failed assertion cannot leave a child that keeps the runner alive.
const stoppers = [];
afterEach(async () => {
  for (const stop of stoppers.splice(0)) await stop().catch(() => {});
});

// A clean environment: no inherited database or identity.
const env = { PATH: process.env.PATH, HOME: work };
let dbCount = 0;
const newDb = () => path.join(work, `coord${++dbCount}.db`);

// Runs a command line with --json; its envelope and exit status.
function cli(program, db, ...args) {
  const r = spawnSync(path.join(BIN, program), ['--db', db, ...args, '--json'], { env, encoding: 'utf8' });
  return { status: r.status, envelope: JSON.parse(r.stdout) };
}

async function legacyClient(program, db, extra = []) {
  const client = new LegacyClient({ name: 'e2e', version: '1.0.0' });
  await client.connect(
    new LegacyStdio({ command: path.join(BIN, program), args: ['--db', db, 'mcp', ...extra], env, stderr: 'pipe' }),
  );
  stoppers.push(() => client.close());
  return client;
}

async function modernClient(program, db, mode) {
  const client = new ModernClient({ name: 'e2e', version: '1.0.0' }, { versionNegotiation: { mode } });
  await client.connect(
    new ModernStdio({ command: path.join(BIN, program), args: ['--db', db, 'mcp'], env, stderr: 'pipe' }),
  );
  stoppers.push(() => client.close());
  return client;
}

async function allTools(client) {
  const tools = [];
  let cursor;
  do {
    const page = await client.listTools(cursor ? { cursor } : {});
    tools.push(...page.tools);
    cursor = page.nextCursor;
  } while (cursor);
  return tools;
}

const ok = (result) => {
  assert.notEqual(result.isError, true, JSON.stringify(result));
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
};
// A failure's error object: its text, and no structured content (which the
// tool's output schema describes for successes only).
const failure = (result) => {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent, undefined);
  return JSON.parse(result.content[0].text);
};

test('every tool has a well-formed schema, in a stable order', async () => {
  for (const program of ['inbox', 'dirigo']) {
    const client = await legacyClient(program, newDb());
    const tools = await allTools(client);
    assert.deepEqual(await allTools(client), tools, `${program}: the same list twice`);
    const names = tools.map((t) => t.name);
    assert.equal(new Set(names).size, names.length, `${program}: unique names`);
    assert.ok(!names.includes('mcp') && !names.includes('version'), `${program}: no server or version tool`);
    for (const t of tools) {
      assert.match(t.name, /^[a-z][a-z_]*$/, t.name);
      assert.ok(t.description.length > 10, `${t.name}: described`);
      assert.ok(t.title && t.title !== t.description, `${t.name}: titled`);
      const s = t.inputSchema;
      assert.equal(s.type, 'object', t.name);
      assert.equal(s.additionalProperties, false, t.name);
      for (const [prop, p] of Object.entries(s.properties)) {
        assert.match(prop, /^[a-z][a-z0-9_]*$/, `${t.name}.${prop}`);
        const types = p.anyOf ? p.anyOf.map((a) => a.type) : [p.type];
        for (const type of types) {
          assert.ok(['string', 'boolean', 'integer', 'number', 'array', 'object'].includes(type), `${t.name}.${prop}`);
        }
        if (p.type === 'array') assert.ok(p.items.type || p.items.anyOf, `${t.name}.${prop}: items typed`);
        assert.ok(!('db' === prop || 'json' === prop), `${t.name}: no frame flags`);
      }
      for (const r of s.required ?? []) assert.ok(r in s.properties, `${t.name}: required ${r} declared`);
      // Read-only says so; every other tool says whether it is destructive
      // (readOnlyHint false is the protocol's default, left out).
      const a = t.annotations;
      assert.ok(a.readOnlyHint === true || (!('readOnlyHint' in a) && typeof a.destructiveHint === 'boolean'), t.name);
    }
    await client.close();
  }
  const inbox = await legacyClient('inbox', newDb());
  const byName = Object.fromEntries((await allTools(inbox)).map((t) => [t.name, t]));
  assert.ok(byName.wait_reply && byName.claim && byName.done, 'inbox tools named by their words');
  assert.deepEqual(byName.claim.inputSchema.required, ['thread']);
  assert.equal(byName.wait_reply.inputSchema.properties.timeout_seconds.default, 25, 'waits default to 25 s');
  assert.equal(byName.fetch.annotations.readOnlyHint, true);
  assert.equal(byName.cancel.annotations.destructiveHint, true);
  assert.equal(byName.send.annotations.destructiveHint, false);
  await inbox.close();

  const dirigo = await legacyClient('dirigo', newDb());
  const names = (await allTools(dirigo)).map((t) => t.name);
  for (const n of ['run_init', 'task_add', 'dep_add', 'council_start', 'council_wait', 'verify_record']) {
    assert.ok(names.includes(n), n);
  }
  await dirigo.close();

  const worker = await legacyClient('inbox', newDb(), ['--tools', 'worker']);
  const workerNames = (await allTools(worker)).map((t) => t.name);
  assert.ok(workerNames.includes('claim') && workerNames.includes('wait_reply'), workerNames.join());
  assert.ok(!workerNames.includes('send') && !workerNames.includes('list'), workerNames.join());
  await worker.close();
  // A set that names nothing of the program is refused before serving.
  const none = spawnSync(path.join(BIN, 'dirigo'), ['--db', newDb(), 'mcp', '--tools', 'worker'], { env, encoding: 'utf8', input: '' });
  assert.equal(none.status, 30);
  assert.match(none.stderr, /selects no tool/);
  const unknownTool = spawnSync(path.join(BIN, 'inbox'), ['--db', newDb(), 'mcp', '--tools', 'claim,nope'], { env, encoding: 'utf8', input: '' });
  assert.equal(unknownTool.status, 30);
  const picked = await legacyClient('inbox', newDb(), ['--tools', 'show,claim']);
  assert.deepEqual((await allTools(picked)).map((t) => t.name).sort(), ['claim', 'show']);
  await picked.close();
});

test('a leader and a worker finish a task through tools; results match the command line', async () => {
  const db = newDb();
  const leader = await legacyClient('dirigo', db);
  const worker = await legacyClient('inbox', db, ['--agent', 'w1']);

  ok(await leader.callTool({ name: 'run_init', arguments: { run: 'r1', goal: 'ship it' } }));
  ok(await leader.callTool({ name: 'task_add', arguments: { run: 'r1', task: 'a', title: 'first' } }));
  ok(await leader.callTool({ name: 'task_add', arguments: { run: 'r1', task: 'b', title: 'second' } }));
  ok(await leader.callTool({ name: 'dep_add', arguments: { run: 'r1', task: 'b', depends_on: 'a' } }));
  const ready = ok(await leader.callTool({ name: 'ready', arguments: { run: 'r1' } }));
  assert.deepEqual(ready.tasks.map((t) => t.task_id), ['a']);
  const sent = ok(await leader.callTool({
    name: 'dispatch',
    arguments: { run: 'r1', task: 'a', execution_mode: 'analysis', to: 'w1', body: 'Read the logs.' },
  }));
  const thread = sent.attempt.thread_id;

  // The worker's loop; its identity comes from the server's --agent.
  const fetched = ok(await worker.callTool({ name: 'fetch', arguments: { agent: 'w1' } }));
  assert.deepEqual(fetched.threads.map((t) => t.thread_id), [thread]);
  ok(await worker.callTool({ name: 'claim', arguments: { thread } }));
  ok(await worker.callTool({ name: 'update', arguments: { thread, status: 'in_progress', summary: 'reading' } }));
  ok(await worker.callTool({ name: 'done', arguments: { thread, summary: 'read them all' } }));

  const shown = ok(await worker.callTool({ name: 'show', arguments: { thread } }));
  const cliShow = cli('inbox', db, 'show', '--thread', thread);
  assert.equal(cliShow.status, 0);
  assert.deepEqual(shown, cliShow.envelope.data, 'show: tool and command line agree');
  assert.equal(shown.thread.status, 'done');
  assert.equal(shown.messages.at(-1).from_agent, 'w1');

  ok(await leader.callTool({ name: 'reconcile', arguments: { run: 'r1' } }));
  // status refreshes the run's derived state (and its updated_at) on every call.
  const status = ok(await leader.callTool({ name: 'status', arguments: { run: 'r1' } }));
  const cliStatus = cli('dirigo', db, 'status', '--run', 'r1').envelope.data;
  delete status.run.updated_at;
  delete cliStatus.run.updated_at;
  assert.deepEqual(status, cliStatus, 'status: tool and command line agree');
  assert.equal(status.tasks.find((t) => t.task_id === 'a').status, 'done');
  const next = ok(await leader.callTool({ name: 'ready', arguments: { run: 'r1' } }));
  assert.deepEqual(next.tasks.map((t) => t.task_id), ['b']);

  // A wait that finds an event returns where to resume.
  const woke = ok(await leader.callTool({ name: 'wait', arguments: { run: 'r1', after_event: 0 } }));
  assert.equal(woke.woke, true);
  assert.equal(typeof woke.next_event_id, 'number');
  await leader.close();
  await worker.close();
});

test('failures are tool errors with the command line code and message', async () => {
  const db = newDb();
  const inbox = await legacyClient('inbox', db);
  const missing = failure(await inbox.callTool({ name: 'claim', arguments: { thread: 'thr_missing', agent: 'w' } }));
  const cliMissing = cli('inbox', db, 'claim', '--thread', 'thr_missing', '--agent', 'w');
  assert.notEqual(cliMissing.status, 0);
  assert.deepEqual({ code: missing.code, message: missing.message }, cliMissing.envelope.error);

  // A wait that times out (exit 10 on the command line) is a result under MCP
  // that says where to resume.
  const sent = ok(await inbox.callTool({ name: 'send', arguments: { from: 'lead', to: 'w', subject: 'q' } }));
  const waited = ok(await inbox.callTool({
    name: 'wait_reply',
    arguments: { thread: sent.thread.thread_id, timeout_seconds: 1 },
  }));
  assert.equal(waited.woke, false);
  assert.deepEqual(waited.events, []);
  assert.equal(typeof waited.next_event_id, 'number');
  const cliWait = spawnSync(path.join(BIN, 'inbox'), ['--db', db, 'wait-reply', '--thread', sent.thread.thread_id,
    '--timeout-seconds', '1', '--json'], { env, encoding: 'utf8' });
  assert.equal(cliWait.status, 10, 'the command line still exits 10');

  // A usage mistake the schema cannot catch (a missing required flag).
  const usage = failure(await inbox.callTool({ name: 'claim', arguments: {} }));
  assert.equal(usage.code, cli('inbox', db, 'claim').envelope.error.code);
  await inbox.close();
});

// lorekeep takes --db after the command word, on the server's line as on any other.
function lorekeepCli(db, ...args) {
  const [command, ...flags] = args;
  const r = spawnSync(path.join(BIN, 'lorekeep'), [command, '--db', db, ...flags, '--json'], {
    env,
    encoding: 'utf8',
  });
  return { status: r.status, envelope: JSON.parse(r.stdout) };
}

async function lorekeepClient(db, extra = []) {
  const client = new LegacyClient({ name: 'e2e', version: '1.0.0' });
  await client.connect(
    new LegacyStdio({
      command: path.join(BIN, 'lorekeep'),
      args: ['mcp', '--db', db, ...extra],
      env,
      stderr: 'pipe',
    }),
  );
  return client;
}

test('lorekeep: knowledge added and searched through tools matches the command line', async () => {
  const db = path.join(work, 'lore.db');
  const repo = mkdtempSync(path.join(work, 'repo-'));
  const client = await lorekeepClient(db);
  const tools = await allTools(client);
  assert.deepEqual(
    tools.map((t) => t.name),
    ['init', 'ingest', 'add', 'search', 'list', 'events', 'link', 'verify', 'repos'],
  );
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  for (const t of tools) {
    assert.equal(t.inputSchema.additionalProperties, false, t.name);
    assert.ok(!('db' in t.inputSchema.properties) && !('json' in t.inputSchema.properties), t.name);
    assert.equal(t.annotations.readOnlyHint ?? false, ['search', 'list', 'events', 'repos'].includes(t.name), t.name);
  }
  assert.equal(byName.add.inputSchema.properties.alias.type, 'array');
  assert.equal(byName.add.inputSchema.properties.confidence.type, 'number');
  assert.equal(byName.add.inputSchema.properties.source_line.type, 'integer');
  assert.deepEqual([...byName.add.inputSchema.required].sort(), ['key', 'kind', 'repo', 'summary']);
  assert.deepEqual(byName.search.inputSchema.required, ['query']);
  assert.equal(byName.search.inputSchema.properties.limit.default, 10);

  const added = ok(
    await client.callTool({
      name: 'add',
      arguments: { repo, kind: 'term', key: 'AuthRouter', summary: 'routes auth requests', alias: ['router'] },
    }),
  );
  assert.deepEqual(added, { id: 1, key: 'AuthRouter', kind: 'term', repo });
  const found = ok(await client.callTool({ name: 'search', arguments: { query: 'auth router' } }));
  assert.equal(found.results.length, 1);
  assert.equal(found.results[0].key, 'AuthRouter');
  const line = lorekeepCli(db, 'search', '--query', 'auth router');
  assert.equal(line.status, 0);
  assert.equal(line.envelope.command, 'search');
  assert.deepEqual(found, line.envelope.data);
  assert.deepEqual(ok(await client.callTool({ name: 'repos', arguments: {} })), lorekeepCli(db, 'repos').envelope.data);

  // A failure is a tool error with the command line's code and message.
  const bad = failure(await client.callTool({ name: 'add', arguments: { repo, kind: 'term' } }));
  const badLine = lorekeepCli(db, 'add', '--repo', repo, '--kind', 'term');
  assert.equal(badLine.status, 1);
  assert.deepEqual(bad, badLine.envelope.error);
  assert.equal(bad.code, 'invalid_input');
  // A missing entry is named as one, where the command line keeps its driver's words.
  const missingLine = lorekeepCli(db, 'events', '--id', '99').envelope.error;
  assert.deepEqual(missingLine, { code: 'not_found', message: 'sql: no rows in result set' });
  for (const [args, message] of [
    [{ id: 99 }, 'no knowledge entry has id 99'],
    [{ repo, kind: 'term', key: 'nope' }, `no knowledge entry has kind term and key nope in repository ${repo}`],
  ]) {
    const missing = failure(await client.callTool({ name: 'events', arguments: args }));
    assert.deepEqual(missing, { code: missingLine.code, message });
  }
  await client.close();

  const worker = await lorekeepClient(db, ['--tools', 'worker']);
  assert.deepEqual((await allTools(worker)).map((t) => t.name), ['search', 'list', 'events', 'repos']);
  await worker.close();

  // A client of the 2026-07-28 revision gets the same results, statelessly.
  const modern = new ModernClient(
    { name: 'e2e', version: '1.0.0' },
    { versionNegotiation: { mode: { pin: '2026-07-28' } } },
  );
  await modern.connect(
    new ModernStdio({ command: path.join(BIN, 'lorekeep'), args: ['mcp', '--db', db], env, stderr: 'pipe' }),
  );
  assert.equal(modern.getProtocolEra(), 'modern');
  const listed = await modern.callTool({ name: 'list', arguments: {} });
  assert.deepEqual(listed.structuredContent, lorekeepCli(db, 'list').envelope.data);
  await modern.close();
});

test('clients of the 2026-07-28 revision connect statelessly', async () => {
  const db = newDb();
  for (const [program, mode] of [['inbox', { pin: '2026-07-28' }], ['dirigo', 'auto']]) {
    const client = await modernClient(program, db, mode);
    assert.equal(client.getProtocolEra(), 'modern', program);
    assert.equal(client.getNegotiatedProtocolVersion(), '2026-07-28');
    assert.ok((await client.listTools()).tools.length > 10);
    await client.close();
  }
  const client = await modernClient('inbox', db, { pin: '2026-07-28' });
  const sent = await client.callTool({ name: 'send', arguments: { from: 'lead', to: 'w', subject: 'modern' } });
  assert.equal(sent.structuredContent.thread.subject, 'modern');
  const listed = await client.callTool({ name: 'list', arguments: {} });
  assert.deepEqual(listed.structuredContent, cli('inbox', db, 'list').envelope.data);
  await client.close();
});

// A server driven line by line.
class RawServer {
  constructor(program, db, args = []) {
    this.proc = spawn(path.join(BIN, program), ['--db', db, 'mcp', ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.messages = [];
    this.waiters = [];
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const m = JSON.parse(line);  // every line must be one JSON message
      this.messages.push(m);
      this.waiters = this.waiters.filter((w) => !w());
    });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code) => resolve(code)));
    stoppers.push(async () => { this.proc.kill('SIGKILL'); });
  }
  send(message) {
    this.proc.stdin.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n');
  }
  // The reply with this id (an error reply to an unreadable line has id null).
  reply(id, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const find = () => {
        const i = this.messages.findIndex((m) => m.id === id);
        if (i < 0) return false;
        resolve(this.messages.splice(i, 1)[0]);
        return true;
      };
      if (find()) return;
      const timer = setTimeout(() => reject(new Error(`no reply ${id}`)), timeoutMs);
      this.waiters.push(() => find() && (clearTimeout(timer), true));
    });
  }
  request(id, method, params) {
    this.send({ jsonrpc: '2.0', id, method, ...(params ? { params } : {}) });
    return this.reply(id);
  }
  peakMemoryKb() {
    const status = readFileSync(`/proc/${this.proc.pid}/status`, 'utf8');
    return Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
  }
  async close() {
    this.proc.stdin.end();
    return this.exited;
  }
}

const initialize = (server) =>
  server.request(0, 'initialize', {
    protocolVersion: '2025-06-18',
    capabilities: {},
    clientInfo: { name: 'raw', version: '1' },
  });

test('bad input on the wire gets its error and the server goes on', async () => {
  const server = new RawServer('inbox', newDb());
  assert.equal((await server.request(1, 'tools/list')).error.code, -32600, 'a request before initialize');
  const init = await initialize(server);
  assert.equal(init.result.protocolVersion, '2025-06-18', 'the client version when supported');

  server.send('{not json');
  assert.equal((await server.reply(null)).error.code, -32700);
  server.send('[{"jsonrpc":"2.0","id":5,"method":"ping"}]');
  assert.equal((await server.reply(null)).error.code, -32600, 'no batches');
  const peakBefore = server.peakMemoryKb();
  server.send('x'.repeat(10 * 1024 * 1024));
  assert.equal((await server.reply(null)).error.code, -32600, 'a 10 MB line');
  // The reader holds at most its 4 MB limit of a line, never the whole line.
  // (AddressSanitizer keeps freed blocks in quarantine, so its peak says nothing.)
  if (!process.env.ASAN_OPTIONS) {
    const growth = server.peakMemoryKb() - peakBefore;
    assert.ok(growth < 10 * 1024, `a 10 MB line raised the peak by ${growth} kB`);
  }
  assert.deepEqual((await server.request(2, 'ping')).result, {});
  assert.equal((await server.request(3, 'no/such')).error.code, -32601);
  assert.equal((await server.request(4, 'tools/call', { name: 'nope' })).error.code, -32602);
  const wrong = await server.request(6, 'tools/call', { name: 'claim', arguments: { thread: 7 } });
  assert.equal(wrong.error.code, -32602, 'an argument of the wrong type');
  const unknown = await server.request(7, 'tools/call', { name: 'claim', arguments: { threads: 'x' } });
  assert.equal(unknown.error.code, -32602, 'an unknown argument');
  assert.equal((await server.request(8, 'tools/list', { cursor: 'bogus' })).error.code, -32602);
  server.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'never-sent' } });
  assert.deepEqual((await server.request(9, 'ping')).result, {});
  assert.equal(await server.close(), 0, 'exits 0 when input ends');
  assert.equal(server.messages.length, 0, `nothing unasked: ${JSON.stringify(server.messages)}`);
});

test('a wait runs beside other requests and a cancel ends it without a reply', async () => {
  const db = newDb();
  const server = new RawServer('inbox', db);
  await initialize(server);
  const sent = await server.request(1, 'tools/call', { name: 'send', arguments: { from: 'l', to: 'w', subject: 's' } });
  const thread = sent.result.structuredContent.thread.thread_id;
  server.send({ jsonrpc: '2.0', id: 'wait', method: 'tools/call',
    params: { name: 'wait_reply', arguments: { thread, timeout_seconds: 600 } } });
  assert.deepEqual((await server.request(2, 'ping')).result, {}, 'answered while the wait is in flight');
  const listed = await server.request(3, 'tools/call', { name: 'list', arguments: {} });
  assert.equal(listed.result.structuredContent.threads.length, 1);
  const started = Date.now();
  server.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'wait', reason: 'user' } });
  assert.deepEqual((await server.request(4, 'ping')).result, {});
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(server.messages.filter((m) => m.id === 'wait').length, 0, 'no reply to a cancelled call');
  assert.equal(await server.close(), 0);
  assert.ok(Date.now() - started < 5000, 'the cancelled wait ended at once');
  assert.equal(server.messages.filter((m) => m.id === 'wait').length, 0);
});

test('the stateless revision: discovery, versions in _meta, pagination', async () => {
  const server = new RawServer('dirigo', newDb());
  const meta = { 'io.modelcontextprotocol/protocolVersion': '2026-07-28', 'io.modelcontextprotocol/clientCapabilities': {} };
  const discover = await server.request(1, 'server/discover', { _meta: meta });
  assert.equal(discover.result.resultType, 'complete');
  assert.deepEqual(discover.result.supportedVersions, ['2026-07-28', '2025-11-25', '2025-06-18']);
  assert.equal(discover.result._meta['io.modelcontextprotocol/serverInfo'].name, 'dirigo');
  const old = await server.request(2, 'tools/list', { _meta: { ...meta, 'io.modelcontextprotocol/protocolVersion': '1900-01-01' } });
  assert.equal(old.error.code, -32022);
  assert.equal(old.error.data.requested, '1900-01-01');

  const first = await server.request(3, 'tools/list', { _meta: meta });
  assert.equal(first.result.resultType, 'complete');
  assert.equal(typeof first.result.ttlMs, 'number');
  assert.ok(first.result.nextCursor, 'dirigo has more tools than one page');
  const second = await server.request(4, 'tools/list', { _meta: meta, cursor: first.result.nextCursor });
  const names = [...first.result.tools, ...second.result.tools].map((t) => t.name);
  assert.equal(new Set(names).size, names.length, 'pages do not overlap');
  assert.equal(second.result.nextCursor, undefined);
  assert.equal(await server.close(), 0);
});
