// Inputs an agent or a person can get wrong, through every door: a mistyped
// PostgreSQL URI never shows its user part (command line, --json, an MCP
// call, dirigo serve), and text with a NUL byte is refused on PostgreSQL
// with nothing written (kept whole on SQLite).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { DIRIGO, INBOX, seedDatabase, startPostgres, tempDir } from '../dashboard/harness.mjs';

const env = { PATH: process.env.PATH, HOME: process.env.HOME ?? '/tmp' };

// Each mistyped form, and a piece of its user part that must never show.
const MISTYPED = [
  ['postgresql://alice:Sec%zzretPW@localhost/coord', 'retPW'],
  ['postgresql://alice:Sec/retPW@localhost/coord', 'retPW'],
  ['postgresql://alice:Sec@retPW@localhost/coord', 'retPW'],
  ['postgresql://alice:Sec%00retPW@localhost/coord', 'retPW'],
  ['postgresql://alice:SecretPW@[::1/coord', 'SecretPW'],
  ['postgresql://alice:Sec?retPW@localhost/coord', 'retPW'],
];

function assertClean(text, uri, secret) {
  assert.ok(!text.includes(secret), `${uri}: ${text}`);
  assert.ok(!text.includes('alice'), `${uri}: ${text}`);
}

test('a mistyped database URI is refused without its user part, wherever the error shows', async (t) => {
  for (const [uri, secret] of MISTYPED) {
    const plain = spawnSync(DIRIGO, ['--db', uri, 'run', 'list'], { env, encoding: 'utf8' });
    assert.equal(plain.status, 50, `${uri}: ${plain.stderr}`);
    assert.match(plain.stderr, /cannot parse the database URI \(/, uri);
    assertClean(plain.stdout + plain.stderr, uri, secret);

    const json = spawnSync(DIRIGO, ['--db', uri, '--json', 'run', 'list'], { env, encoding: 'utf8' });
    assert.equal(json.status, 50, uri);
    const envelope = JSON.parse(json.stdout);
    assert.equal(envelope.ok, false, uri);
    assert.match(JSON.stringify(envelope), /cannot parse the database URI/, uri);
    assertClean(json.stdout + json.stderr, uri, secret);

    const serve = spawnSync(DIRIGO, ['--db', uri, 'serve', '--listen', '127.0.0.1:0'], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(serve.status, 50, `${uri}: ${serve.stderr}`);
    assert.match(serve.stderr, /cannot parse the database URI/, uri);
    assertClean(serve.stdout + serve.stderr, uri, secret);

    // An MCP call: the server starts, the call fails.
    const transport = new StdioClientTransport({ command: DIRIGO, args: ['--db', uri, 'mcp'], env, stderr: 'pipe' });
    let stderr = '';
    transport.stderr?.on('data', (d) => { stderr += d; });
    const client = new Client({ name: 'hostile', version: '1.0.0' });
    t.after(() => client.close().catch(() => {}));
    let text;
    try {
      await client.connect(transport);
      const r = await client.callTool({ name: 'run_list', arguments: {} });
      assert.equal(r.isError, true, uri);
      text = JSON.stringify(r);
    } catch (e) {
      text = String(e);
    }
    await client.close().catch(() => {});
    assert.match(text + stderr, /cannot parse the database URI/, uri);
    assertClean(text + stderr, uri, secret);
  }
});

// Rows of the tables an answer is written to.
function counts(uri) {
  const psql = fs.existsSync('/usr/bin/psql') ? '/usr/bin/psql' : 'psql';
  return execFileSync(psql, [uri, '-Atc', 'SELECT (SELECT count(*) FROM messages) || \' \' || (SELECT count(*) FROM events)'],
    { encoding: 'utf8' }).trim();
}

test('on PostgreSQL text with a NUL byte is refused naming its field, and nothing is written', async (t) => {
  const uri = startPostgres(t);
  if (!uri) return t.skip('no PostgreSQL server programs');
  const dir = tempDir(t);
  const { thread } = seedDatabase(dir, uri);
  const file = path.join(dir, 'nul.txt');
  fs.writeFileSync(file, Buffer.from('before\0after'));
  execFileSync(DIRIGO, ['--db', uri, 'task', 'add', '--run', 'r1', '--task', 'N', '--title', 'n']);
  const cases = [
    [DIRIGO, ['dispatch', '--run', 'r1', '--task', 'N', '--execution-mode', 'analysis', '--to', 'w1', '--body-file', file]],
    [INBOX, ['update', '--agent', 'w1', '--thread', thread, '--status', 'in_progress', '--summary', 's', '--body-file', file]],
    [INBOX, ['send', '--from', 'lead', '--to', 'w1', '--kind', 'task', '--subject', 's', '--summary', 's', '--body-file', file]],
  ];
  for (const [program, args] of cases) {
    const before = counts(uri);
    const r = spawnSync(program, ['--db', uri, '--json', ...args], { env, encoding: 'utf8' });
    assert.equal(r.status, 30, `${args[0]}: ${r.stdout}${r.stderr}`);
    const envelope = JSON.parse(r.stdout);
    assert.equal(envelope.error.code, 'invalid_input', args[0]);
    assert.match(envelope.error.message, /body: text with a NUL byte/, args[0]);
    assert.equal(counts(uri), before, `${args[0]} wrote nothing`);
  }

  // An MCP call with the same text.
  const client = new Client({ name: 'hostile', version: '1.0.0' });
  t.after(() => client.close().catch(() => {}));
  await client.connect(new StdioClientTransport({ command: INBOX, args: ['--db', uri, 'mcp'], env, stderr: 'pipe' }));
  const before = counts(uri);
  const r = await client.callTool({ name: 'update', arguments: { agent: 'w1', thread, status: 'in_progress', summary: 's',
    body: 'before\u0000after' } });
  assert.equal(r.isError, true);
  assert.match(JSON.stringify(r), /invalid_input/);
  assert.match(JSON.stringify(r), /body: text with a NUL byte/);
  assert.equal(counts(uri), before);
  await client.close();

  // SQLite keeps all of it.
  const lite = seedDatabase(tempDir(t));
  execFileSync(DIRIGO, ['--db', lite.db, 'task', 'add', '--run', 'r1', '--task', 'N', '--title', 'n']);
  const ok = spawnSync(DIRIGO, ['--db', lite.db, '--json', ...cases[0][1]], { env, encoding: 'utf8' });
  assert.equal(ok.status, 0, ok.stdout);
});
