// Helpers the Node benchmark scripts share (bench-mcp.mjs,
// bench-dashboard.mjs and the client inside bench-mcp-show.sh): a temporary
// folder removed at exit, wall-clock readings in ms, the median of a list,
// and a client that talks to an `mcp` server over its standard input and
// output, one JSON-RPC line each way.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

// A new temporary folder, removed when the process exits.
export function makeWorkDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A reading of the monotonic clock, and the ms elapsed since one.
export const clock = () => process.hrtime.bigint();
export const msSince = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// The middle value of the list (the upper of the two middle ones when the
// count is even); sorts the list in place.
export function median(values) {
  values.sort((a, b) => a - b);
  return values[Math.floor(values.length / 2)];
}

// Starts `program ...args` (an mcp server) and sends it the initialize
// request. call(method, params) sends one request and resolves with its reply,
// throwing when the reply is an error or a failed tool call; close() ends the
// server's input and resolves when it exits. options go to spawn (env).
export async function startMcp(program, args, options = {}) {
  const server = spawn(program, args, { ...options, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: server.stdout })[Symbol.asyncIterator]();
  let id = 0;
  const call = async (method, params) => {
    const sent = ++id;
    server.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: sent, method, params }) + '\n');
    const { value } = await lines.next();
    const reply = JSON.parse(value);
    if (reply.id !== sent || reply.error || reply.result?.isError) throw new Error(value);
    return reply;
  };
  const close = async () => {
    server.stdin.end();
    if (server.exitCode === null && server.signalCode === null) await new Promise((r) => server.on('exit', r));
  };
  await call('initialize', { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  return { server, call, close };
}
