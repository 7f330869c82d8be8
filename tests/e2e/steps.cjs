// Walks the control app through its real UI over the DevTools protocol, one numbered step at a
// time, and checks what the window system shows. A failing step names itself and what it saw.
'use strict';
const path = require('path');
const fs = require('fs');
const net = require('net');
const { spawn } = require('child_process');
const { sleep, sh, waitFor, freePort, httpGet, alive, recordPid: recordPidIn } = require('../lib/driver.cjs');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = require(path.join(args.root, 'tools/node_modules/puppeteer-core'));

const out = args.out;
const state = args.state;
const recordPid = (name, pid) => recordPidIn(state, name, pid);
const home = path.join(state, 'home');

function log(...m) { console.log('e2e:', ...m); }

function screenshot(name, crop) {
  const file = path.join(out, `${name}.png`);
  const a = ['-window', 'root'];
  if (crop) a.push('-crop', crop, '+repage');
  a.push(file);
  try { sh('import', a); } catch (e) { log(`screenshot ${name} failed: ${e.message}`); }
  return file;
}

// Share of the pixels of an image that are near a colour.
function colourShare(file, colour) {
  const v = sh('convert', [file, '-alpha', 'off', '-fuzz', '12%', '-fill', 'white', '-opaque', colour,
    '-fill', 'black', '+opaque', 'white', '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:']);
  return parseFloat(v);
}

// Top-level windows whose _NET_WM_PID is pid, with their geometry.
function windowsOf(pid) {
  let ids = [];
  try { ids = sh('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '']).split('\n').filter(Boolean); } catch { return []; }
  return ids.filter((id) => {
    try { return sh('xprop', ['-id', id, '_NET_WM_PID']).trim().endsWith(`= ${pid}`); } catch { return false; }
  }).map((id) => {
    const g = sh('xdotool', ['getwindowgeometry', '--shell', id]);
    const o = { id };
    for (const line of g.split('\n')) { const [k, v] = line.split('='); if (k) o[k] = Number(v); }
    return o;
  }).filter((w) => w.WIDTH > 1 && w.HEIGHT > 1);
}

function pointer() {
  const o = {};
  for (const line of sh('xdotool', ['getmouselocation', '--shell']).split('\n')) { const [k, v] = line.split('='); if (k) o[k] = Number(v); }
  return o;
}

class App {
  constructor(n) { this.n = n; }
  async start() {
    this.port = await freePort();
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      QUOR_RUN_USER_ROOT: path.join(state, 'run'),
      QUOR_VELDRA_DEVTOOLS_PORT: String(this.port),
      // The update check stays on loopback: a closed port, so it finds nothing.
      QUOR_VELDRA_UPDATE_URL: 'http://127.0.0.1:9/',
    };
    // The user's run folder exists, so both programs put the socket in it.
    const runDir = path.join(env.QUOR_RUN_USER_ROOT, String(process.getuid()));
    for (const d of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, runDir]) fs.mkdirSync(d, { recursive: true });
    this.stdoutFile = path.join(out, `app-${this.n}.out`);
    const fd = fs.openSync(this.stdoutFile, 'a');
    this.proc = spawn(args.app, [], { env, stdio: ['ignore', fd, fd], cwd: home });
    fs.closeSync(fd);
    this.pid = this.proc.pid;
    recordPid(`app-${this.n}`, this.pid);
    this.exited = false;
    this.proc.on('exit', () => { this.exited = true; });
    this.proc.on('error', (e) => { this.exited = true; log('cannot start the control app: ' + e.message); });
    await waitFor('the web view\'s DevTools endpoint', async () => {
      if (this.exited) throw new Error('the control app ended; see ' + this.stdoutFile);
      return JSON.parse(await httpGet(`http://127.0.0.1:${this.port}/json/version`));
    }, 30000, 300);
    this.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null });
    this.page = await waitFor('the app\'s page', async () => (await this.browser.pages())[0], 20000);
  }
  async text() { return this.page.evaluate(() => document.body ? document.body.innerText : ''); }
  async waitText(t, timeoutMs = 20000) {
    return waitFor(`the text "${t}" on the page`, async () => { const s = await this.text(); return s.includes(t) ? s : false; }, timeoutMs)
      .catch(async (e) => { throw new Error(`${e.message.split(' (last seen')[0]}; page shows: ${JSON.stringify((await this.text().catch(() => '')).slice(0, 600))}`); });
  }
  async waitNoText(t, timeoutMs = 20000) {
    return waitFor(`the text "${t}" to leave the page`, async () => !(await this.text()).includes(t), timeoutMs);
  }
  // Clicks the button (or element) whose own text matches, innermost first.
  async click(label, { exact = false, last = false, selector = 'button, a, [role=button]' } = {}) {
    const ok = await this.page.evaluate((label, exact, last, selector) => {
      const all = [...document.querySelectorAll(selector)].filter((b) => { const t = b.textContent.trim(); return exact ? t === label : t.includes(label); });
      const hit = last ? all[all.length - 1] : all[0];
      if (!hit) return false;
      hit.click();
      return true;
    }, label, exact, last, selector);
    if (!ok) throw new Error(`no button "${label}"; page shows: ${JSON.stringify((await this.text()).slice(0, 600))}`);
  }
  async chooserEntries() {
    return this.page.evaluate(() => [...document.querySelectorAll('button')].map((b) => b.textContent.trim()).filter((t) => t.startsWith('Select: ')));
  }
  renderers() {
    let lines = '';
    try { lines = sh('ps', ['-e', '-o', 'pid=,ppid=,args=']); } catch { return []; }
    return lines.split('\n').map((l) => l.trim().split(/\s+/)).filter((p) => p.length > 2 && Number(p[1]) === this.pid && /quor_tavrik/.test(p[2])).map((p) => Number(p[0]));
  }
  async stop(signal = 'SIGTERM') {
    if (this.browser) { try { this.browser.disconnect(); } catch {} this.browser = null; }
    if (!this.exited) { try { process.kill(this.pid, signal); } catch {} }
    await waitFor('the control app to end', () => this.exited, 15000).catch(() => { try { process.kill(this.pid, 'SIGKILL'); } catch {} });
  }
}

const steps = [];
// A step marked left out is skipped unless QUOR_E2E_ALL=1 (for trying it while the app catches up).
function step(n, title, fn, leftOut) { steps.push({ n, title, fn, leftOut }); }
const ctx = {};

// The renderer's window on the glasses' display (its largest one that lies on DUMMY1).
function rendererWindow() {
  for (const pid of ctx.app.renderers()) {
    const w = windowsOf(pid).filter((g) => g.X >= 1920);
    if (w.length) return { pid, ...w[0] };
  }
  return null;
}
function rendererWindows() {
  return ctx.app.renderers().map((pid) => ({ pid, windows: windowsOf(pid) }));
}

// ---- the steps -------------------------------------------------------------------------------

step(1, 'home page with the not-connected view', async () => {
  ctx.app = new App(1);
  await ctx.app.start();
  await ctx.app.waitText('Waiting for smart glasses to connect...', 40000);
  await ctx.app.waitText('Try Without Glasses');
});

step(2, 'Try Without Glasses shows the chooser', async () => {
  await ctx.app.click('Try Without Glasses');
  await ctx.app.waitText('Virtual Device Connected');
  await ctx.app.waitText('Please select a desktop');
  await ctx.app.waitText('Choose Desktop to use for Smart Glasses');
  const entries = await waitFor('two desktops in the chooser', async () => {
    const e = await ctx.app.chooserEntries();
    return e.length === 2 ? e : false;
  });
  if (!entries.every((e) => e.endsWith('(1920x1080)'))) throw new Error(`chooser entries: ${JSON.stringify(entries)}`);
  // The glasses' display: by its output name when the window system gives one, else the one listed second.
  ctx.dummy1Label = entries.find((e) => e.includes('DUMMY1')) || entries[1];
  ctx.dummy0Name = (entries.find((e) => e !== ctx.dummy1Label) || '').replace(/^Select: /, '').replace(/ \(\d+x\d+\)$/, '');
});

step(3, 'choosing DUMMY1 starts the renderer full screen there, showing DUMMY0', async () => {
  await ctx.app.click(ctx.dummy1Label, { exact: true });
  await ctx.app.waitText('Extended Desktop: ' + ctx.dummy1Label.replace(/^Select: /, '').replace(/ \(\d+x\d+\)$/, ''));
  await waitFor('the renderer\'s window', () => ctx.app.renderers().length > 0, 30000);
  await waitFor('the renderer\'s window full screen on DUMMY1', () => {
    const g = rendererWindow();
    return g && g.X === 1920 && g.Y === 0 && g.WIDTH === 1920 && g.HEIGHT === 1080 ? g : false;
  }, 20000).catch((e) => { throw new Error(`${e.message}; windows: ${JSON.stringify(rendererWindows())}`); });
  await ctx.app.waitText('Desktops', 30000);
  await ctx.app.waitText(ctx.dummy0Name);
  ctx.rendererPid = rendererWindow().pid;
  ctx.rendererArgv = fs.readFileSync(`/proc/${ctx.rendererPid}/cmdline`, 'utf8').split('\0').filter((a, i, all) => i < all.length - 1 || a);
  const activated = await waitLog('of DUMMY0 activated', /\[stdout\] Activating Monitor: RenderingWindow \{ id: (\d+),[^\n]*monitor_handle_name: "DUMMY0"/, 0);
  ctx.dummy0Id = activated.match(/id: (\d+)/)[1];
  recordPid('renderer-1', ctx.rendererPid);
  // DUMMY0's pattern seen on the glasses' display.
  await waitFor('DUMMY0\'s pattern on DUMMY1', () => {
    const f = screenshot('03-dummy1', '1920x1080+1920+0');
    const shares = ['#ff00ff', '#00ffff', '#ffff00', '#00ff00'].map((c) => colourShare(f, c));
    return shares.every((s) => s > 0.005) ? shares : false;
  }, 20000, 1000);
});

function logFile() { return path.join(home, '.config/quor_veldra/log/quor_veldra_rCURRENT.log'); }
function logText() { try { return fs.readFileSync(logFile(), 'utf8'); } catch { return ''; } }
// Waits for a log line matching re that was written after the mark (a length of the log).
async function waitLog(what, re, mark, timeoutMs = 20000) {
  return waitFor(`the log line ${what}`, () => { const t = logText().slice(mark); const m = t.match(re); return m ? m[0] : false; }, timeoutMs)
    .catch((e) => { throw new Error(`${e.message.split(' (last seen')[0]}; log since then ends with: ${JSON.stringify(logText().slice(mark).slice(-800))}`); });
}
const patternColours = ['#ff00ff', '#00ffff', '#ffff00', '#00ff00'];
function patternOnDummy1(name) {
  const f = screenshot(name, '1920x1080+1920+0');
  return patternColours.map((c) => colourShare(f, c));
}
async function waitPattern(name, shown) {
  return waitFor(shown ? 'DUMMY0\'s pattern on DUMMY1' : 'DUMMY0\'s pattern to leave DUMMY1', () => {
    const shares = patternOnDummy1(name);
    return (shown ? shares.every((v) => v > 0.005) : shares.every((v) => v < 0.0005)) ? shares : false;
  }, 20000, 1000);
}
// The card of a desktop: the element holding its switch and its name.
async function cardSwitch(name) {
  return ctx.app.page.evaluateHandle((name) => [...document.querySelectorAll('[role=switch]')].find((sw) => {
    const title = sw.parentElement; return title && title.textContent.trim() === name; }), name);
}

step(4, 'switching DUMMY0 off and on, then capturing it at 720p', async () => {
  const id = ctx.dummy0Id;
  let mark = logText().length;
  let sw = await cardSwitch(ctx.dummy0Name);
  if (!(await sw.evaluate((e) => !!e))) throw new Error(`no switch on the card of ${ctx.dummy0Name}`);
  await sw.evaluate((e) => e.click());
  await waitLog('Monitor Deactivated', new RegExp(`\\[stdout\\] Monitor Deactivated: ${id}`), mark);
  await waitPattern('04-dummy0-off', false);
  mark = logText().length;
  sw = await cardSwitch(ctx.dummy0Name);
  await sw.evaluate((e) => e.click());
  await waitLog('Activating Monitor', new RegExp(`\\[stdout\\] Activating Monitor: RenderingWindow \\{ id: ${id},.*enabled: true`), mark);
  await waitPattern('04-dummy0-on', true);
  mark = logText().length;
  await ctx.app.click('1080p', { exact: true, last: true, selector: 'div' });
  await ctx.app.waitText('720p');
  await ctx.app.click('720p', { exact: true, last: true, selector: 'div' });
  await waitLog('of the screen re-created at 720p', new RegExp(`\\[stdout\\] Activating Monitor: RenderingWindow \\{ id: ${id},.*capture_resolution: R720p`), mark);
  await waitPattern('04-dummy0-720p', true);
});

step(5, 'adding a virtual desktop and removing it', async () => {
  let mark = logText().length;
  await ctx.app.click('Add Desktop');
  await ctx.app.waitText('Add New Desktop');
  await ctx.app.click('Add Desktop', { last: true });
  const line = await waitLog('of a virtual desktop activated', /\[stdout\] Activating Monitor: RenderingWindow \{ id: (\d+),[^\n]*is_virtual: true/, mark, 30000);
  const vid = line.match(/id: (\d+)/)[1];
  await waitLog('of the second screen placed right of the first', /\[stdout\] Rightmost Monitor/, mark);
  const cards = await waitFor('a card with a remove button', async () =>
    (await ctx.app.page.evaluate(() => document.querySelectorAll('button.text-red-400').length)) === 1, 20000);
  screenshot('05-virtual-added');
  mark = logText().length;
  await ctx.app.page.evaluate(() => document.querySelector('button.text-red-400').click());
  await waitLog('of the virtual desktop deactivated', new RegExp(`\\[stdout\\] Monitor Deactivated: ${vid}`), mark);
  await waitFor('the virtual desktop\'s card to go', async () =>
    (await ctx.app.page.evaluate(() => document.querySelectorAll('button.text-red-400').length)) === 0, 20000);
  void cards;
});

step(6, 'Enter Tavrik, the middle button and Control+E put the pointer on DUMMY1, a click on the screen back on DUMMY0', async () => {
  const centreOf = (x) => async () => { const p = pointer(); return Math.abs(p.X - x) <= 1 && Math.abs(p.Y - 540) <= 1 ? p : false; };
  const away = () => sh('xdotool', ['mousemove', '300', '700']);
  away();
  await ctx.app.click('Enter Tavrik');
  await waitFor('the pointer at the centre of DUMMY1 after Enter Tavrik', centreOf(2880), 10000).catch((e) => { throw new Error(`${e.message}; pointer: ${JSON.stringify(pointer())}`); });
  screenshot('06-enter-tavrik');
  away();
  await sleep(300);
  sh('xdotool', ['click', '2']);
  await waitFor('the pointer at the centre of DUMMY1 after a middle click on DUMMY0', centreOf(2880), 10000).catch((e) => { throw new Error(`${e.message}; pointer: ${JSON.stringify(pointer())}`); });
  away();
  await sleep(300);
  sh('xdotool', ['key', 'ctrl+e']);
  await waitFor('the pointer at the centre of DUMMY1 after Control+E', centreOf(2880), 10000).catch((e) => { throw new Error(`${e.message}; pointer: ${JSON.stringify(pointer())}`); });
  // A short click on the screen in the 3D view (it lies at the view's centre).
  sh('xdotool', ['click', '1']);
  await waitFor('the pointer at the centre of DUMMY0 after a click on its screen', centreOf(960), 10000).catch((e) => { throw new Error(`${e.message}; pointer: ${JSON.stringify(pointer())}`); });
});

step(7, 'the pen button stops the renderer and shows the chooser; choosing DUMMY1 again restarts it', async () => {
  const old = ctx.rendererPid;
  await ctx.app.page.evaluate(() => {
    const row = [...document.querySelectorAll('p')].find((p) => p.textContent.startsWith('Extended Desktop: '));
    row.parentElement.querySelector('button').click();
  });
  await waitFor('the renderer to end', () => !alive(old), 15000);
  await ctx.app.waitText('Choose Desktop to use for Smart Glasses');
  await ctx.app.waitNoText('Extended Desktop: ');
  screenshot('07-chooser-again');
  await ctx.app.click(ctx.dummy1Label, { exact: true });
  await ctx.app.waitText('Extended Desktop: ');
  const w = await waitFor('a new renderer full screen on DUMMY1', () => {
    const g = rendererWindow();
    return g && g.pid !== old && g.X === 1920 && g.WIDTH === 1920 && g.HEIGHT === 1080 ? g : false;
  }, 30000).catch((e) => { throw new Error(`${e.message}; renderers and windows: ${JSON.stringify(rendererWindows())}`); });
  ctx.rendererPid = w.pid;
  recordPid('renderer-2', w.pid);
  await ctx.app.waitText('Desktops', 30000);
  await waitPattern('07-dummy1', true);
});

step(8, 'Disconnect stops the renderer; after a restart of the app the chosen desktop is kept', async () => {
  const old = ctx.rendererPid;
  await ctx.app.click('Disconnect', { exact: true });
  await waitFor('the renderer to end', () => !alive(old), 15000);
  await ctx.app.waitText('Try Without Glasses');
  await ctx.app.stop();
  ctx.app = new App(2);
  await ctx.app.start();
  await ctx.app.waitText('Try Without Glasses', 40000);
  await ctx.app.click('Try Without Glasses');
  await ctx.app.waitText('Extended Desktop: ');
  const w = await waitFor('the renderer full screen on DUMMY1 without choosing', () => {
    const g = rendererWindow();
    return g && g.X === 1920 && g.WIDTH === 1920 && g.HEIGHT === 1080 ? g : false;
  }, 30000);
  ctx.rendererPid = w.pid;
  recordPid('renderer-3', w.pid);
  const s = await ctx.app.text();
  if (s.includes('Choose Desktop to use for Smart Glasses')) throw new Error('the chooser was shown again');
  await ctx.app.waitText('Desktops', 30000);
});

step(9, 'a click on the tray icon moves the main window by the tray rule', async () => {
  const tray = await waitFor('the tray host with the icon', () => {
    let ids = [];
    try { ids = sh('xdotool', ['search', '--class', 'trayer']).split('\n').filter(Boolean); } catch { return false; }
    for (const id of ids) {
      const g = {}; for (const l of sh('xdotool', ['getwindowgeometry', '--shell', id]).split('\n')) { const [k, v] = l.split('='); if (k) g[k] = Number(v); }
      // The panel at the bottom edge of the display.
      if (g.WIDTH >= 8 && g.HEIGHT >= 8 && g.HEIGHT <= 64 && g.Y >= 1000) return g;
    }
    return false;
  }, 20000);
  const cx = tray.X + Math.floor(Math.min(tray.WIDTH, 24) / 2);
  const cy = tray.Y + Math.floor(tray.HEIGHT / 2);
  const mark = logText().length;
  sh('xdotool', ['mousemove', String(cx), String(cy), 'click', '1']);
  const line = await waitLog('with the new position', /New Position: [^\n]*/, mark, 15000);
  const [x, y] = (line.match(/-?\d+(\.\d+)?/g) || []).map(Number);
  // The rule on DUMMY0 (0,0 1920x1080), with the window's outer size as the window system reports it.
  const main = windowsOf(ctx.app.pid).sort((a, b) => b.WIDTH * b.HEIGHT - a.WIDTH * a.HEIGHT)[0];
  fs.writeFileSync(path.join(out, '09-tray.txt'), JSON.stringify({ tray, click: [cx, cy], line, main }, null, 2));
  // The window's outer (framed) size and place, as the window manager frames it.
  const extents = (id) => (sh('xprop', ['-id', id, '_NET_FRAME_EXTENTS']).match(/\d+/g) || [0, 0, 0, 0]).slice(-4).map(Number);
  const [l, r, t, b] = extents(main.id);
  const w = main.WIDTH + l + r, h = main.HEIGHT + t + b;
  // Inside the window manager's work area on DUMMY0: centred on the click, pulled back at the right
  // and bottom when the window is larger than the room after the click, and kept off the top and left.
  const area = (sh('xprop', ['-root', '_NET_WORKAREA']).match(/\d+/g) || []).map(Number);
  const [wx, wy, ww, wh] = area.length >= 4 ? area.slice(0, 4) : [0, 0, 1920, 1080];
  const ax = Math.max(wx, 0), ay = Math.max(wy, 0);
  const aw = Math.min(wx + ww, 1920) - ax, ah = Math.min(wy + wh, 1080) - ay;
  const dx = cx - ax, dy = cy - ay;
  let ex = dx < 0 ? ax : cx - w * 0.5, ey = dy < 0 ? ay : cy - h * 0.5;
  if (w > aw - dx) ex = ax + aw - w;
  if (h > ah - dy) ey = ay + ah - h;
  ex = Math.max(ex, ax);
  ey = Math.max(ey, ay);
  if (Math.abs(x - ex) > 1 || Math.abs(y - ey) > 1) throw new Error(`${line}; expected (${ex}, ${ey}) for a click at (${cx}, ${cy}) and an outer size of ${w}x${h}`);
  // The client area lies within one frame's width of the placed corner (how the window manager
  // applies the frame to a program's move is its own business).
  await waitFor('the main window at the new position', () => {
    const m = windowsOf(ctx.app.pid).find((g) => g.id === main.id);
    return m && m.X >= x && m.X - x <= l + r + 1 && m.Y >= y && m.Y - y <= t + b + t + 1 ? m : false;
  }, 10000).catch((e) => { throw new Error(`${e.message}; ${line}; frame ${[l, r, t, b]}; windows: ${JSON.stringify(windowsOf(ctx.app.pid))}`); });
});

step(11, 'SIGKILL of the connected renderer shows Disconnected; Connect starts it again', async () => {
  process.kill(ctx.rendererPid, 'SIGKILL');
  await ctx.app.waitText('Disconnected', 20000);
  await ctx.app.click('Connect', { exact: true });
  const w = await waitFor('a new renderer full screen on DUMMY1', () => {
    const g = rendererWindow();
    return g && g.pid !== ctx.rendererPid && g.X === 1920 && g.WIDTH === 1920 ? g : false;
  }, 30000);
  ctx.rendererPid = w.pid;
  recordPid('renderer-4', w.pid);
  await ctx.app.waitText('Desktops', 30000);
});

step(12, 'DUMMY1 switched off closes the renderer\'s window; on again opens a new one there', async () => {
  const before = rendererWindow();
  sh(path.join(args.root, 'scripts/test-display'), ['remove-output', 'DUMMY1']);
  try {
    await waitFor('the renderer\'s window to close', () => !windowsOf(ctx.rendererPid).some((g) => g.id === before.id), 15000);
    screenshot('12-dummy1-off');
    if (!alive(ctx.rendererPid)) throw new Error('the renderer ended');
  } finally {
    sh(path.join(args.root, 'scripts/test-display'), ['add-output', 'DUMMY1', '1920x1080', '1920', '0']);
  }
  await waitFor('a new renderer window on DUMMY1', () => {
    const g = rendererWindow();
    return g && g.X === 1920 && g.WIDTH === 1920 && g.HEIGHT === 1080 ? g : false;
  }, 20000).catch((e) => { throw new Error(`${e.message}; renderer alive: ${alive(ctx.rendererPid)}; windows: ${JSON.stringify(rendererWindows())}`); });
  await waitPattern('12-dummy1-on', true);
});

step(10, 'the control app\'s log holds the renderer\'s lines', async () => {
  const t = logText();
  for (const want of ['INFO: [stdout] Starting QuorVeldra', 'INFO: [stderr] GlassesError: Glasses not found']) {
    if (!t.includes(want)) throw new Error(`the log file ${logFile()} lacks "${want}"`);
  }
});

step(13, 'killing the control app ends the renderer by itself', async () => {
  const r = ctx.rendererPid;
  await ctx.app.stop('SIGKILL');
  await waitFor('the renderer to end', () => !alive(r), 15000);
});

step(14, '1000 control messages leave the renderer running with the screens the last ones ask for', async () => {
  const runDir = path.join(state, 'run', String(process.getuid()));
  const sock = path.join(runDir, 'quorveldra.sock');
  try { fs.unlinkSync(sock); } catch {}
  const jsonAt = ctx.rendererArgv.indexOf('--json');
  const cli = JSON.parse(ctx.rendererArgv[jsonAt + 1]);
  const desktop = cli.initial_rendering_monitors.find((w) => w.monitor_handle_name === 'DUMMY0');
  if (!desktop) throw new Error(`no DUMMY0 in the renderer's command line: ${ctx.rendererArgv[jsonAt + 1]}`);
  const activate = JSON.stringify({ Activate: desktop });
  const deactivate = JSON.stringify({ Deactivate: desktop });
  let conn = null;
  const server = net.createServer((c) => { conn = c; c.on('error', () => {}); c.on('data', () => {}); });
  await new Promise((r) => server.listen(sock, r));
  const outFile = path.join(out, 'renderer-load.out');
  const fd = fs.openSync(outFile, 'w');
  const env = { ...process.env, QUOR_RUN_USER_ROOT: path.join(state, 'run'), HOME: home };
  const r = spawn(ctx.rendererArgv[0], ctx.rendererArgv.slice(1), { env, stdio: ['ignore', fd, fd] });
  fs.closeSync(fd);
  recordPid('renderer-load', r.pid);
  let ended = false;
  r.on('exit', () => { ended = true; });
  const rOut = () => { try { return fs.readFileSync(outFile, 'utf8'); } catch { return ''; } };
  try {
    await waitFor('the renderer to connect to the test server', () => conn, 30000);
    await waitPattern('14-start', true);
    const write = (t) => new Promise((res) => conn.write(t, res));
    const mix = [];
    for (let i = 0; i < 1000; ++i) {
      const m = i % 2 ? activate : deactivate;
      switch (i % 10) {
        case 3: mix.push(m + m); break;                                // two in one write
        case 5: mix.push(m.slice(0, 40)); mix.push(m.slice(40)); break; // one split over two writes
        case 7: mix.push(i % 20 === 7 ? '{"Activate":null}' : '{"Bogus":{"id":1}}'); break; // invalid
        case 9: mix.push('not json at all'); break;                     // invalid
        default: mix.push(m);
      }
    }
    for (const t of mix) await write(t);
    // Then the last valid messages, one at a time, each seen by the renderer before the next.
    await sleep(1500);
    for (const [m, seen] of [[deactivate, 'Got message: Deactivate'], [activate, 'Got message: Activate'], [deactivate, 'Got message: Deactivate']]) {
      const mark = rOut().length;
      await write(m);
      await waitFor(`"${seen}" from the renderer`, () => rOut().slice(mark).includes(seen), 15000);
    }
    if (ended) throw new Error('the renderer ended under the load');
    await waitPattern('14-after-deactivate', false);
    const mark = rOut().length;
    await write(activate);
    await waitFor('"Got message: Activate" from the renderer', () => rOut().slice(mark).includes('Got message: Activate'), 15000);
    await waitPattern('14-after-activate', true);
    if (!rOut().includes('Got invalid message')) throw new Error('the renderer reported no invalid message');
    // The end of the stream ends the renderer.
    conn.end();
    await waitFor('the renderer to end at the end of the stream', () => ended, 15000);
  } catch (e) {
    if (!ended && process.env.QUOR_E2E_DEBUG === '1') {
      try { fs.writeFileSync(path.join(out, 'renderer-load.bt'), sh('gdb', ['-p', String(r.pid), '-batch', '-ex', 'thread apply all bt 12'])); } catch {}
    }
    throw e;
  } finally {
    if (!ended) r.kill('SIGKILL');
    server.close();
  }
});

// ---- runner ----------------------------------------------------------------------------------

(async () => {
  let failed = null;
  for (const s of steps) {
    const tag = String(s.n).padStart(2, '0');
    if (s.leftOut && process.env.QUOR_E2E_ALL !== '1') { log(`step ${s.n}: left out (${s.leftOut})`); continue; }
    log(`step ${s.n}: ${s.title}`);
    try {
      await s.fn();
      screenshot(`${tag}-step`);
      log(`step ${s.n}: passed`);
    } catch (e) {
      screenshot(`${tag}-step-failed`);
      failed = `step ${s.n} (${s.title}) failed: ${e.message}`;
      break;
    }
  }
  if (ctx.app) await ctx.app.stop().catch(() => {});
  if (failed) { console.error('e2e: ' + failed); process.exit(1); }
  process.exit(0);
})().catch((e) => { console.error('e2e: harness error: ' + (e.stack || e)); process.exit(2); });
