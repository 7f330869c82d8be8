// What the scripts that drive the real programs share: waiting with a time-out, a free loopback
// port, a small HTTP GET, commands run for their output, and process records that a cleanup can
// trust (see scripts/lib/pids.sh).
'use strict';
const path = require('path');
const fs = require('fs');
const net = require('net');
const http = require('http');
const { execFileSync } = require('child_process');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function sh(cmd, argv, opts = {}) {
  return execFileSync(cmd, argv, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });
}

// Calls fn until it gives something truthy; after timeoutMs, fails with what it last saw.
async function waitFor(what, fn, timeoutMs = 20000, intervalMs = 200) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) { last = e.message; }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (last seen: ${String(last).slice(0, 400)})` : ''}`);
    await sleep(intervalMs);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on('error', reject);
  });
}

function httpGet(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => { let d = ''; res.on('data', (c) => (d += c)); res.on('end', () => resolve(d)); }).on('error', reject);
  });
}

// Writes "PID START" (START from /proc/PID/stat) to DIR/pids/NAME, so that a cleanup never signals
// a later process that was handed the same number.
function recordPid(dir, name, pid) {
  let start = '';
  try { const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); start = s.slice(s.lastIndexOf(')') + 2).split(' ')[19]; } catch {}
  fs.writeFileSync(path.join(dir, 'pids', name), `${pid} ${start}\n`);
}

function alive(pid) { try { process.kill(pid, 0); return true; } catch { return false; } }

module.exports = { sleep, sh, waitFor, freePort, httpGet, recordPid, alive };
