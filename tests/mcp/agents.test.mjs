// What an agent meets through the tools of inbox, dirigo and lorekeep:
// schemas a strict validator compiles and that admit what the servers take,
// a server that acts as one agent only, a worker's loop resumed from the
// cursors it is given, and path arguments kept inside the server's
// repository. Every server is a real child process started by the SDK client.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { Client as ModernClient } from '@modelcontextprotocol/client';
import { StdioClientTransport as ModernStdio } from '@modelcontextprotocol/client/stdio';
import Ajv2020 from 'ajv/dist/2020.js';

const BIN = process.env.AGENTCOORD_BIN;
assert.ok(BIN, 'AGENTCOORD_BIN names the folder of the built programs');
const work = mkdtempSync(path.join(tmpdir(), 'mcp-agents-'));
after(() => rmSync(work, { recursive: true, force: true }));
const stoppers = [];
afterEach(async () => {
  for (const stop of stoppers.splice(0)) await stop().catch(() => {});
});

const env = { PATH: process.env.PATH, HOME: work };
let count = 0;
const newDb = () => path.join(work, `coord${++count}.db`);

async function connect(program, db, extra = [], cwd = work, serverEnv = env) {
  const args = program === 'lorekeep' ? ['mcp', '--db', db, ...extra] : ['--db', db, 'mcp', ...extra];
  const client = new Client({ name: 'agents', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: path.join(BIN, program), args, env: serverEnv, cwd, stderr: 'pipe' }));
  stoppers.push(() => client.close());
  return client;
}

// The newer client package on the 2026-07-28 revision (stateless).
async function connectModern(program, db) {
  const args = program === 'lorekeep' ? ['mcp', '--db', db] : ['--db', db, 'mcp'];
  const client = new ModernClient({ name: 'agents', version: '1.0.0' }, { versionNegotiation: { mode: { pin: '2026-07-28' } } });
  await client.connect(new ModernStdio({ command: path.join(BIN, program), args, env, cwd: work, stderr: 'pipe' }));
  stoppers.push(() => client.close());
  return client;
}

function cli(program, db, ...args) {
  const r = spawnSync(path.join(BIN, program), ['--db', db, ...args, '--json'], { env, encoding: 'utf8' });
  return JSON.parse(r.stdout);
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
  return result.structuredContent;
};
// A failure's error object, which is its text: the output schema describes
// successes, and clients check structured content against it.
const failed = (result) => {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.structuredContent, undefined);
  return JSON.parse(result.content[0].text);
};

test('every schema compiles under strict 2020-12 validation, with valid defaults and true annotations', async () => {
  const servers = [
    ['inbox', []],
    ['inbox', ['--agent', 'w1', '--tools', 'worker']],
    ['dirigo', []],
    ['lorekeep', []],
  ];
  for (const [program, extra] of servers) {
    const client = await connect(program, newDb(), extra);
    for (const t of await allTools(client)) {
      const ajv = new Ajv2020({ strict: true });
      assert.doesNotThrow(() => ajv.compile(t.inputSchema), `${program} ${t.name}`);
      assert.equal(t.outputSchema?.type, 'object', `${program} ${t.name}: an output schema`);
      assert.doesNotThrow(() => ajv.compile(t.outputSchema), `${program} ${t.name} output`);
      for (const [prop, p] of Object.entries(t.inputSchema.properties)) {
        if ('default' in p) assert.ok(ajv.validate(p, p.default), `${program} ${t.name}.${prop}: ${JSON.stringify(p.default)}`);
        assert.doesNotMatch(p.description ?? '', /--[a-z]/, `${program} ${t.name}.${prop}: no flag syntax`);
      }
      assert.doesNotMatch(t.description, /--[a-z]|Text output/, `${program} ${t.name}: no command-line words`);
      assert.ok(t.title, `${program} ${t.name}: titled`);
      const a = t.annotations;
      if (a.readOnlyHint) assert.ok(!('destructiveHint' in a) && !('idempotentHint' in a), t.name);
      else assert.equal(typeof a.destructiveHint, 'boolean', t.name);
    }
    await client.close();
  }
  // The annotations that were wrong: reconciling tools write, ending work is destructive.
  const dirigo = Object.fromEntries((await allTools(await connect('dirigo', newDb()))).map((t) => [t.name, t]));
  for (const name of ['status', 'ready', 'run_show', 'wait']) {
    assert.equal(dirigo[name].annotations.readOnlyHint ?? false, false, name);
    assert.equal(dirigo[name].annotations.idempotentHint, true, name);
  }
  for (const name of ['retry', 'reassign', 'cancel']) assert.equal(dirigo[name].annotations.destructiveHint, true, name);
  assert.ok(!('db_copy' in dirigo) && !('serve' in dirigo), 'no tool reaches other databases or serves');
  const inbox = Object.fromEntries((await allTools(await connect('inbox', newDb()))).map((t) => [t.name, t]));
  for (const name of ['done', 'fail', 'cancel', 'release']) assert.equal(inbox[name].annotations.destructiveHint, true, name);
  assert.equal(inbox.watch.inputSchema.properties.status.type, 'array');
  // Reading is read-only; marking read is a tool of its own.
  for (const name of ['show', 'wait_reply', 'fetch', 'list', 'watch']) assert.equal(inbox[name].annotations.readOnlyHint, true, name);
  assert.ok(!('mark_read' in inbox.show.inputSchema.properties));
  assert.deepEqual([inbox.mark_read.annotations.readOnlyHint ?? false, inbox.mark_read.annotations.idempotentHint], [false, true]);
  for (const [name, t] of [...Object.entries(inbox), ...Object.entries(dirigo)]) {
    const timeout = t.inputSchema.properties.timeout_seconds;
    if (timeout) assert.match(timeout.description, /at most 50/i, name);
  }
  assert.deepEqual(inbox.watch.inputSchema.properties.status.default, ['pending', 'blocked', 'done', 'failed']);
});

test('the tool lists stay small: the worker set at most 7 KB with and without --agent, dirigo at most 20 KB', async () => {
  const bytes = async (client) => {
    let total = 0;
    let cursor;
    do {
      const page = await client.listTools(cursor ? { cursor } : {});
      total += Buffer.byteLength(JSON.stringify(page));
      cursor = page.nextCursor;
    } while (cursor);
    return total;
  };
  const worker = await bytes(await connect('inbox', newDb(), ['--agent', 'w1', '--tools', 'worker']));
  assert.ok(worker <= 7 * 1024, `the worker set with --agent: ${worker} bytes`);
  const free = await bytes(await connect('inbox', newDb(), ['--tools', 'worker']));
  assert.ok(free <= 7 * 1024, `the worker set without --agent: ${free} bytes`);
  const dirigo = await bytes(await connect('dirigo', newDb()));
  assert.ok(dirigo <= 20 * 1024, `dirigo: ${dirigo} bytes`);
  console.log(`tools/list bytes: inbox worker ${worker} (--agent) ${free} (free), dirigo ${dirigo}`);
});

// Arguments of every tool, in an order that builds the state later calls
// need: each validates against its tool's schema and the server takes it (no
// protocol error). fails marks a call whose command may refuse the state;
// "$thread" stands for the thread the sample send started.
const inboxSamples = () => [
  ['init', {}],
  ['send', { from: 'lead', to: 'w1', subject: 's', body: 'b', payload_json: { q: 1 }, priority: 'high', kind: 'task',
    artifacts: [{ path: 'a.txt', kind: 'log', metadata: { n: 1 } }, { path: 'b.txt', kind: 'diff', metadata: {} }] }],
  ['fetch', { agent: 'w1', status: ['pending', 'blocked'], unread: true, limit: 5 }],
  ['list', { status: ['pending'], assigned_to: 'w1', limit: 3 }],
  ['claim', { agent: 'w1', thread: '$thread', lease_seconds: 600 }],
  ['renew', { agent: 'w1', thread: '$thread', lease_seconds: 600 }],
  ['release', { agent: 'w1', thread: '$thread' }],
  ['claim', { agent: 'w1', thread: '$thread' }],
  ['show', { thread: '$thread' }],
  ['mark_read', { thread: '$thread', agent: 'w1' }],
  ['update', { agent: 'w1', thread: '$thread', status: 'blocked', summary: 'which?', payload_json: ['v1', 'v2'] }],
  ['reply', { from: 'lead', to: 'w1', thread: '$thread', summary: 'v2', kind: 'answer', payload_json: { pick: 'v2' } }],
  ['wait_reply', { thread: '$thread', after_event: 0, kinds: ['answer'], timeout_seconds: 1 }],
  ['watch', { status: ['pending', 'blocked'], after_event: 0, timeout_seconds: 1 }],
  ['workspace', { thread: '$thread' }, { fails: true }],
  ['done', { agent: 'w1', thread: '$thread', summary: 'ok', artifacts: [{ path: 'out.txt' }] }],
  ['fail', { agent: 'w1', thread: '$thread', summary: 'again' }, { fails: true }],
  ['cancel', { agent: 'lead', thread: '$thread', reason: 'late' }, { fails: true }],
];

const dirigoSamples = () => [
  ['run_init', { run: 'r', goal: 'g', summary: 's' }],
  ['task_add', { run: 'r', task: 'a', title: 'A', priority: 'high', acceptance_json: ['tests pass'],
    metadata_json: { area: 'x' }, required_check: ['lint'], allowed_path: ['src/'] }],
  ['task_add', { run: 'r', task: 'b', title: 'B' }],
  ['dep_add', { run: 'r', task: 'b', depends_on: 'a' }],
  ['dep_list', { run: 'r', task: 'b' }],
  ['dep_rm', { run: 'r', task: 'b', depends_on: 'a' }],
  ['task_list', { run: 'r', status: 'ready' }],
  ['task_show', { run: 'r', task: 'a' }],
  ['run_show', { run: 'r' }],
  ['run_list', {}],
  ['ready', { run: 'r', limit: 5 }],
  ['dispatch', { run: 'r', task: 'a', execution_mode: 'analysis', to: 'w1', body: 'go' }],
  ['reconcile', { run: 'r' }],
  ['wait', { run: 'r', after_event: 0, for: ['task_ready', 'task_done'], timeout_seconds: 1 }],
  ['status', { run: 'r' }],
  ['blocked', { run: 'r' }],
  ['answer', { run: 'r', task: 'a', body: 'yes', payload_json: { answer: 'yes' } }, { fails: true }],
  ['verify_record', { run: 'r', task: 'a', check: 'lint', status: 'passed', metadata_json: { took: 1 } }, { fails: true }],
  ['verify_status', { run: 'r', task: 'a' }],
  ['reassign', { run: 'r', task: 'a', to: 'w2', reason: 'faster' }, { fails: true }],
  ['retry', { run: 'r', task: 'a' }, { fails: true }],
  ['integrate', { run: 'r' }, { fails: true }],
  ['cleanup', { run: 'r' }, { fails: true }],
  ['cancel', { run: 'r', task: 'b', reason: 'dropped' }],
  ['task_reopen', { run: 'r', task: 'b' }],
  ['council_start', { run: 'c', target: 'the plan', mode: 'review', output: 'json', target_type: 'text' }],
  ['council_wait', { run: 'c', timeout_seconds: 1 }],
  ['council_tally', { run: 'c', similarity: 'strict' }, { fails: true }],
  ['council_report', { run: 'c', show: ['consensus', 'majority'] }, { fails: true }],
  ['db_migrate', {}],
];

const lorekeepSamples = (repo) => [
  ['init', {}],
  ['add', { repo, kind: 'term', key: 'K', summary: 's', alias: ['k'], confidence: 0.9, source_line: 3 }],
  ['search', { query: 'K', limit: 5 }],
  ['list', { repo, limit: 5 }],
  ['events', { id: 1 }],
  ['link', { from_id: 1, relation: 'depends_on', to_id: 1 }, { fails: true }],
  ['ingest', { repo }, { fails: true }],
  ['verify', { repo }, { fails: true }],
  ['repos', {}],
];

// Both client packages check each result against the tool's output schema
// themselves (a mismatch throws); ajv checks it again, strictly.
for (const [era, open] of [['the 2025 handshake (SDK 1.x)', connect], ['the 2026-07-28 revision (client 2.x)', connectModern]]) {
  test(`sample arguments of every tool validate against its schema and are taken by the server, and its results against its output schema: ${era}`, async () => {
    const repo = mkdtempSync(path.join(work, 'lore-'));
    let thread = '';
    for (const [program, samples] of [['inbox', inboxSamples()], ['dirigo', dirigoSamples()], ['lorekeep', lorekeepSamples(repo)]]) {
      const client = await open(program, newDb());
      const tools = Object.fromEntries((await allTools(client)).map((x) => [x.name, x]));
      const covered = new Set(samples.map(([name]) => name));
      assert.deepEqual(Object.keys(tools).filter((n) => !covered.has(n)), [], `${program}: a sample for every tool`);
      const ajv = new Ajv2020({ strict: true });
      for (const [name, sample, { fails } = {}] of samples) {
        const args = JSON.parse(JSON.stringify(sample).replaceAll('"$thread"', JSON.stringify(thread)));
        const validate = ajv.compile(tools[name].inputSchema);
        assert.ok(validate(args), `${program} ${name}: ${JSON.stringify(validate.errors)}`);
        const result = await client.callTool({ name, arguments: args });  // a protocol error throws
        if (result.isError) {  // only where the sample expects the state to be refused
          assert.ok(fails, `${program} ${name}: ${result.content[0].text}`);
          failed(result);
          continue;
        }
        const output = ajv.compile(tools[name].outputSchema);
        const data = ok(result);
        assert.ok(output(data), `${program} ${name} output: ${JSON.stringify(output.errors)} ${result.content[0].text}`);
        for (const key of Object.keys(data)) assert.ok(key in tools[name].outputSchema.properties, `${program} ${name}: ${key} declared`);
        if (name === 'send') thread = result.structuredContent.thread.thread_id;
      }
      await client.close();
    }
  });
}

test('the command line forms are still taken: comma strings, JSON text, null', async () => {
  const db = newDb();
  const client = await connect('inbox', db);
  const sent = ok(await client.callTool({ name: 'send', arguments: { from: 'l', to: 'w', subject: 's', payload_json: '{"a":1}' } }));
  assert.deepEqual(sent.message, cli('inbox', db, 'show', '--thread', sent.thread.thread_id).data.messages[0]);
  assert.deepEqual(sent.message.payload_json, { a: 1 });
  const listed = ok(await client.callTool({ name: 'list', arguments: { status: 'pending,blocked', agent: null } }));
  assert.deepEqual(listed.threads.map((x) => x.thread_id), [sent.thread.thread_id]);
});

test('a server started with --agent acts as that agent only', async () => {
  const db = newDb();
  const lead = await connect('inbox', db);
  const mine = ok(await lead.callTool({ name: 'send', arguments: { from: 'lead', to: 'w1', subject: 'mine' } })).thread.thread_id;
  const theirs = ok(await lead.callTool({ name: 'send', arguments: { from: 'lead', to: 'w2', subject: 'theirs' } })).thread.thread_id;
  const worker = await connect('inbox', db, ['--agent', 'w1', '--tools', 'worker,mark_read']);

  for (const tool of await allTools(worker)) {
    const props = Object.keys(tool.inputSchema.properties);
    assert.ok(!props.includes('agent') && !props.includes('from'), `${tool.name}: no identity argument`);
  }
  const fetched = ok(await worker.callTool({ name: 'fetch', arguments: {} }));
  assert.deepEqual(fetched.threads.map((x) => x.thread_id), [mine], 'only its own work');

  // Another agent's thread is refused, and nothing is written.
  const refused = failed(await worker.callTool({ name: 'claim', arguments: { thread: theirs } }));
  assert.equal(refused.code, 'invalid_state');
  assert.match(refused.message, /assigned to w2/);
  assert.equal(cli('inbox', db, 'show', '--thread', theirs).data.thread.status, 'pending');
  // Naming another identity is no argument of this server.
  await assert.rejects(
    worker.callTool({ name: 'claim', arguments: { thread: theirs, agent: 'w2' } }),
    (e) => e.code === -32602 && /acts as "w1" only/.test(e.message),
  );
  await assert.rejects(worker.callTool({ name: 'reply', arguments: { thread: mine, to: 'lead', summary: 'x', from: 'w2' } }), (e) => e.code === -32602);
  assert.equal(cli('inbox', db, 'show', '--thread', theirs).data.messages.length, 1);

  // Reading writes nothing; mark_read marks as read without naming the agent.
  const unread = async () => ok(await worker.callTool({ name: 'fetch', arguments: { unread: true } })).threads.map((x) => x.thread_id);
  assert.deepEqual(await unread(), [mine]);
  ok(await worker.callTool({ name: 'show', arguments: { thread: mine } }));
  assert.deepEqual(await unread(), [mine], 'show is read-only');
  ok(await worker.callTool({ name: 'mark_read', arguments: { thread: mine } }));
  assert.equal(failed(await worker.callTool({ name: 'fetch', arguments: { unread: true } })).code, 'no_matching_work');

  ok(await worker.callTool({ name: 'claim', arguments: { thread: mine, agent: 'w1' } }));  // its own name is allowed
  const again = failed(await worker.callTool({ name: 'claim', arguments: { thread: mine } }));
  assert.match(again.message, /you already hold the lease/);
  const replied = ok(await worker.callTool({ name: 'reply', arguments: { thread: mine, to: 'lead', summary: 'hello' } }));
  assert.equal(replied.message.from_agent, 'w1');
  // A missing argument is named as one.
  const missing = failed(await worker.callTool({ name: 'claim', arguments: {} }));
  assert.equal(missing.message, 'missing required argument "thread"');
});

test("a worker's loop with two blocking questions resumes each wait from the cursor it was given", async () => {
  const db = newDb();
  const leader = await connect('dirigo', db);
  const worker = await connect('inbox', db, ['--agent', 'w1', '--tools', 'worker']);
  ok(await leader.callTool({ name: 'run_init', arguments: { run: 'r', goal: 'g' } }));
  ok(await leader.callTool({ name: 'task_add', arguments: { run: 'r', task: 'a', title: 'A' } }));
  const dispatched = ok(await leader.callTool({ name: 'dispatch', arguments: { run: 'r', task: 'a', execution_mode: 'analysis', to: 'w1', body: 'go' } }));
  assert.equal(typeof dispatched.next_event_id, 'number', "the leader's writes carry a cursor too");

  const [{ thread_id: thread }] = ok(await worker.callTool({ name: 'fetch', arguments: {} })).threads;
  const claimed = ok(await worker.callTool({ name: 'claim', arguments: { thread } }));
  assert.equal(typeof claimed.next_event_id, 'number', 'a write carries its cursor');
  ok(await worker.callTool({ name: 'update', arguments: { thread, status: 'in_progress', summary: 'reading' } }));

  for (const [question, answer] of [['v1 or v2?', 'v2'], ['tabs or spaces?', 'spaces']]) {
    const asked = ok(await worker.callTool({ name: 'update', arguments: { thread, status: 'blocked', summary: question } }));
    let cursor = asked.next_event_id;
    assert.ok(cursor > claimed.next_event_id);
    const idle = ok(await worker.callTool({ name: 'wait_reply', arguments: { thread, after_event: cursor, timeout_seconds: 1 } }));
    assert.deepEqual(idle, { events: [], next_event_id: cursor, woke: false }, 'a timed-out wait is a result');
    cursor = idle.next_event_id;

    ok(await leader.callTool({ name: 'reconcile', arguments: { run: 'r' } }));
    ok(await leader.callTool({ name: 'answer', arguments: { run: 'r', task: 'a', body: answer } }));
    const woke = ok(await worker.callTool({ name: 'wait_reply', arguments: { thread, after_event: cursor } }));
    assert.equal(woke.woke, true);
    assert.equal(woke.message.body, answer);
    const unread = cli('inbox', db, '--agent', 'w1', 'fetch', '--unread', '--status', 'in_progress,blocked');
    assert.deepEqual(unread.data.threads.map((x) => x.thread_id), [thread], 'the wait only read the answer');
    // Without a cursor the wait is for a reply after the worker's own latest message.
    const again = ok(await worker.callTool({ name: 'wait_reply', arguments: { thread, timeout_seconds: 1 } }));
    assert.equal(again.message.body, answer);
    ok(await worker.callTool({ name: 'update', arguments: { thread, status: 'in_progress', summary: `took ${answer}` } }));
  }
  const done = ok(await worker.callTool({ name: 'done', arguments: { thread, summary: 'finished' } }));
  assert.equal(done.thread.status, 'done');
  const blocked = ok(await leader.callTool({ name: 'wait', arguments: { run: 'r', after_event: dispatched.next_event_id, for: ['task_blocked'] } }));
  assert.equal(blocked.events[0].type ?? blocked.events[0].event_type, 'task_blocked', 'resumed from the dispatch');
  const timedOut = ok(await leader.callTool({ name: 'wait', arguments: { run: 'r', after_event: 1e9, timeout_seconds: 1 } }));
  assert.deepEqual([timedOut.woke, timedOut.events], [false, []], 'the same timed-out shape from dirigo');
});

test('path arguments outside the repository, through a link or with .. are refused with nothing written', async () => {
  const repo = mkdtempSync(path.join(work, 'repo-'));
  assert.equal(spawnSync('git', ['init', '-q', repo], { env }).status, 0);
  mkdirSync(path.join(repo, 'notes'));
  writeFileSync(path.join(repo, 'notes', 'body.md'), 'inside');
  const outside = path.join(work, 'secret.md');
  writeFileSync(outside, 'secret');
  symlinkSync(outside, path.join(repo, 'notes', 'link.md'));
  const db = path.join(repo, 'coord.db');

  const lead = await connect('inbox', db, [], repo);
  const thread = ok(await lead.callTool({ name: 'send', arguments: { from: 'lead', to: 'w1', subject: 's' } })).thread.thread_id;
  const worker = await connect('inbox', db, ['--agent', 'w1', '--tools', 'worker'], path.join(repo, 'notes'));
  ok(await worker.callTool({ name: 'claim', arguments: { thread } }));
  const messages = () => cli('inbox', db, 'show', '--thread', thread).data.messages.length;
  const before = messages();
  for (const bad of [outside, 'link.md', '../../secret.md', path.join(repo, '..', path.basename(outside))]) {
    const refused = failed(await worker.callTool({ name: 'update', arguments: { thread, status: 'in_progress', summary: 'x', body_file: bad } }));
    assert.equal(refused.code, 'invalid_input', bad);
    assert.match(refused.message, /"body_file" must name a path inside the repository/, bad);
    assert.equal(messages(), before, `${bad}: nothing written`);
  }
  const inside = ok(await worker.callTool({ name: 'update', arguments: { thread, status: 'in_progress', summary: 'x', body_file: 'body.md' } }));
  assert.equal(inside.message.body, 'inside');

  const leader = await connect('dirigo', db, [], repo);
  ok(await leader.callTool({ name: 'run_init', arguments: { run: 'r', goal: 'g' } }));
  const spec = failed(await leader.callTool({ name: 'task_add', arguments: { run: 'r', task: 'a', title: 'A', spec_file: outside } }));
  assert.match(spec.message, /"spec_file"/);
  assert.deepEqual(cli('dirigo', db, 'task', 'list', '--run', 'r').data.tasks ?? [], []);
});

test('waits report progress to a client that asks for it, and a timed-out wait still ends as a result', async () => {
  const db = newDb();
  const serverEnv = { ...env, AGENTCOORD_MCP_PROGRESS_MS: '200' };  // the interval, shortened for the test
  const lead = await connect('inbox', db);
  const thread = ok(await lead.callTool({ name: 'send', arguments: { from: 'lead', to: 'w1', subject: 's' } })).thread.thread_id;
  const leader = await connect('dirigo', db, [], work, serverEnv);
  ok(await leader.callTool({ name: 'run_init', arguments: { run: 'r', goal: 'g' } }));
  const inbox = await connect('inbox', db, [], work, serverEnv);
  const waits = [
    [inbox, 'wait_reply', { thread, timeout_seconds: 1 }],
    [inbox, 'watch', { after_event: 1e9, timeout_seconds: 1 }],
    [leader, 'wait', { run: 'r', after_event: 1e9, timeout_seconds: 1 }],
  ];
  for (const [client, name, args] of waits) {
    const progress = [];
    const result = ok(await client.callTool({ name, arguments: args }, undefined, { onprogress: (p) => progress.push(p.progress) }));
    assert.equal(result.woke, false, name);
    assert.ok(progress.length >= 2, `${name}: ${progress.length} progress notifications`);
    assert.deepEqual(progress, progress.map((_, i) => i + 1), `${name}: counted up`);
  }
});
