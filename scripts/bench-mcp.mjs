// One MCP server answering `show` calls beside the same number of `inbox
// show` processes, on the same database and thread: the cost of a tool call
// against the cost of a command. Calls go one at a time (each waits for its
// reply), as an agent makes them. Prints per call and total ms of each, and
// how many times faster the server is. Usage: node scripts/bench-mcp.mjs <bin-dir> [calls]
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { clock, makeWorkDir, msSince, startMcp } from './bench-lib.mjs';

const bin = path.resolve(process.argv[2] ?? 'build/bin');
const calls = Number(process.argv[3] ?? 1000);
const work = makeWorkDir('bench-mcp-');
const db = path.join(work, 'coord.db');
const env = { PATH: process.env.PATH, HOME: work };
const inbox = path.join(bin, 'inbox');

const run = (...args) => spawnSync(inbox, ['--db', db, ...args], { env, encoding: 'utf8' });
const sent = JSON.parse(run('send', '--from', 'lead', '--to', 'w', '--subject', 'bench', '--body', 'x'.repeat(200), '--json').stdout);
const thread = sent.data.thread.thread_id;
for (let i = 0; i < 20; i++) {
  const r = run('reply', '--thread', thread, '--from', 'w', '--to', 'lead', '--kind', 'progress', '--summary', `note ${i}`);
  if (r.status !== 0) throw new Error(r.stderr);
}

let start = clock();
for (let i = 0; i < calls; i++) {
  const r = run('show', '--thread', thread, '--json');
  if (r.status !== 0) throw new Error(r.stderr);
}
const processMs = msSince(start);

const mcp = await startMcp(inbox, ['--db', db, 'mcp'], { env });
start = clock();
for (let i = 1; i <= calls; i++) await mcp.call('tools/call', { name: 'show', arguments: { thread } });
const serverMs = msSince(start);
await mcp.close();

const per = (ms) => (ms / calls).toFixed(3).padStart(8);
console.log(`${calls} show calls (thread of 21 messages)      per call     total`);
console.log(`inbox show, one process each          ${per(processMs)} ms ${processMs.toFixed(0).padStart(7)} ms`);
console.log(`show tool, one inbox mcp server       ${per(serverMs)} ms ${serverMs.toFixed(0).padStart(7)} ms`);
console.log(`the server is ${(processMs / serverMs).toFixed(1)}x faster per call`);
