// Adds virtual desktops through the control app's real UI, ends the app in each way a user can
// (closing the window, SIGTERM, SIGINT, SIGHUP, SIGKILL and a new start) and checks that only the
// display's own monitors and its framebuffer size remain. A failing check names itself.
'use strict';
const path = require('path');
const fs = require('fs');
const { spawn } = require('child_process');
const { sh, waitFor, freePort, httpGet, alive, recordPid: recordPidIn } = require('../lib/driver.cjs');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = require(path.join(args.root, 'tools/node_modules/puppeteer-core'));
const { out, state } = args;
const recordPid = (name, pid) => recordPidIn(state, name, pid);
const log = (...m) => console.log('app ends:', ...m);

function check(what, ok, seen) { if (!ok) throw new Error(`${what} (seen: ${JSON.stringify(seen)})`); }

// The monitors as xrandr lists them (names may hold blanks), the framebuffer and our records.
function monitors() {
  return sh('xrandr', ['--listmonitors']).split('\n').slice(1).map((l) => {
    const m = l.match(/^\s*\d+: [+*]*(.*?) \d+\/\d+x\d+\/\d+[+-]\d+[+-]\d+/);
    return m ? m[1] : null;
  }).filter(Boolean);
}
function framebuffer() { return sh('xrandr', []).match(/current (\d+) x (\d+)/).slice(1, 3).join('x'); }
function records() { return sh('xprop', ['-root']).split('\n').filter((l) => l.startsWith('_QUOR_VELDRA_DESKTOPS')); }
function screenshot(name) { try { sh('import', ['-window', 'root', path.join(out, `${name}.png`)]); } catch {} }

class App {
  constructor(name, home) { this.name = name; this.home = home; }
  async start() {
    this.port = await freePort();
    const home = this.home;
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      QUOR_RUN_USER_ROOT: path.join(args.run, path.basename(home)),
      QUOR_VELDRA_DEVTOOLS_PORT: String(this.port),
      QUOR_VELDRA_UPDATE_URL: 'http://127.0.0.1:9/',
    };
    this.socket = path.join(env.QUOR_RUN_USER_ROOT, String(process.getuid()), 'quorveldra.sock');
    for (const d of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.XDG_CACHE_HOME, path.join(env.QUOR_RUN_USER_ROOT, String(process.getuid()))])
      fs.mkdirSync(d, { recursive: true });
    this.stdoutFile = path.join(out, `${this.name}.out`);
    const fd = fs.openSync(this.stdoutFile, 'a');
    this.proc = spawn(args.app, [], { env, stdio: ['ignore', fd, fd], cwd: home });
    fs.closeSync(fd);
    this.pid = this.proc.pid;
    recordPid(this.name, this.pid);
    this.exited = false;
    this.proc.on('exit', () => { this.exited = true; });
    await waitFor(`${this.name}'s DevTools endpoint`, async () => {
      if (this.exited) throw new Error(`${this.name} ended; see ${this.stdoutFile}`);
      return JSON.parse(await httpGet(`http://127.0.0.1:${this.port}/json/version`));
    }, 30000, 300);
    this.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null });
    this.page = await waitFor(`${this.name}'s page`, async () => (await this.browser.pages())[0]);
  }
  output() { try { return fs.readFileSync(this.stdoutFile, 'utf8'); } catch { return ''; } }
  async text() { return this.page.evaluate(() => (document.body ? document.body.innerText : '')); }
  async waitText(t, timeoutMs = 20000) {
    return waitFor(`"${t}" on ${this.name}'s page`, async () => (await this.text()).includes(t), timeoutMs)
      .catch(async (e) => { throw new Error(`${e.message}; the page shows ${JSON.stringify((await this.text().catch(() => '')).slice(0, 400))}`); });
  }
  async click(label, { last = false } = {}) {
    const ok = await this.page.evaluate((label, last) => {
      const all = [...document.querySelectorAll('button')].filter((b) => b.textContent.trim().includes(label));
      const hit = last ? all[all.length - 1] : all[0];
      if (!hit) return false;
      hit.click();
      return true;
    }, label, last);
    if (!ok) throw new Error(`no button "${label}" on ${this.name}'s page: ${JSON.stringify((await this.text()).slice(0, 400))}`);
  }
  async removeButtons() { return this.page.evaluate(() => document.querySelectorAll('button.text-red-400').length); }
  // Try Without Glasses, DUMMY1 for the glasses, then one virtual desktop per name.
  async connectAndAdd(names) {
    await this.waitText('Try Without Glasses', 40000);
    await this.click('Try Without Glasses');
    await this.waitText('Choose Desktop to use for Smart Glasses');
    const entries = await this.page.evaluate(() => [...document.querySelectorAll('button')].map((b) => b.textContent.trim()).filter((t) => t.startsWith('Select: ')));
    check('the chooser names the outputs', JSON.stringify(entries) === JSON.stringify(['Select: DUMMY0 (1920x1080)', 'Select: DUMMY1 (1920x1080)']), entries);
    await this.click('Select: DUMMY1 (1920x1080)');
    await this.waitText('Extended Desktop: DUMMY1', 30000);
    await this.waitText('Desktops', 30000);
    for (const [i, name] of names.entries()) {
      await this.click('Add Desktop');
      await this.waitText('Add New Desktop');
      await this.page.evaluate((name) => {
        const input = document.querySelector('input[type=text]');
        input.value = name;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }, name);
      await waitFor('the typed name in the form', () => this.page.evaluate(() => document.querySelector('input[type=text]').value), 5000);
      await this.click('Add Desktop', { last: true });
      await waitFor(`the card of "${name}" with its remove button`, async () => (await this.removeButtons()) === i + 1, 30000);
    }
    const text = await this.text();
    for (const name of names) check(`the card shows "${name}"`, text.split('\n').includes(name), text);
    check('no card says "Unknown Display"', !text.includes('Unknown Display'), text);
    screenshot(`${this.name}-added`);
  }
  renderers() {
    let lines = '';
    try { lines = sh('ps', ['-e', '-o', 'pid=,ppid=,args=']); } catch { return []; }
    return lines.split('\n').map((l) => l.trim().split(/\s+/)).filter((p) => p.length > 2 && Number(p[1]) === this.pid && /quor_tavrik/.test(p[2])).map((p) => Number(p[0]));
  }
  disconnect() { if (this.browser) { try { this.browser.disconnect(); } catch {} this.browser = null; } }
  async ended(timeoutMs = 20000) { await waitFor(`${this.name} to end`, () => this.exited, timeoutMs); }
}

const ownMonitors = ['DUMMY0', 'DUMMY1'];
let startFramebuffer = '';
function checkOnlyOwn(when) {
  const m = monitors();
  check(`${when}: only the display's own monitors`, JSON.stringify(m) === JSON.stringify(ownMonitors), m);
  check(`${when}: the starting framebuffer`, framebuffer() === startFramebuffer, framebuffer());
  check(`${when}: no record of virtual desktops`, records().length === 0, records());
}

// Ends the app in one way; then the display is as it started and the renderer ends by itself.
async function endOneWay(way, end) {
  log(`ending the app by ${way}`);
  const app = new App(way.replace(/\W+/g, '-'), path.join(state, `home-${way.replace(/\W+/g, '-')}`));
  await app.start();
  const names = [`Work Desk ${way}`, `Side Desk ${way}`];
  await app.connectAndAdd(names);
  for (const n of names) check(`"${n}" is an X monitor`, monitors().includes(n), monitors());
  const renderers = app.renderers();
  check('a renderer runs', renderers.length === 1, renderers);
  check('the app serves its socket', fs.existsSync(app.socket), app.socket);
  app.disconnect();
  await end(app);
  await app.ended();
  checkOnlyOwn(`after ${way}`);
  check(`after ${way}: no socket file is left`, !fs.existsSync(app.socket), app.socket);
  await waitFor('the renderer to end by itself', () => renderers.every((r) => !alive(r)), 15000);
  check('the app did not stop the renderer', !/Drop Called|terminated via shutdown signal/.test(app.output()), app.output().slice(-400));
}

function closeWindow(app) {
  const id = sh('xdotool', ['search', '--pid', String(app.pid), '--name', '^QuorVeldra$']).split('\n').filter(Boolean)[0];
  check('the app has its window', !!id, id);
  sh('xdotool', ['windowactivate', '--sync', id]);
  sh('xdotool', ['key', '--clearmodifiers', 'alt+F4']);  // the window manager's close
}

(async () => {
  startFramebuffer = framebuffer();
  checkOnlyOwn('at the start');
  await endOneWay('window close', async (app) => closeWindow(app));
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) await endOneWay(signal, async (app) => process.kill(app.pid, signal));

  // SIGKILL leaves them to the server; the next start removes them, and says so.
  log('killing the app, then starting it again');
  const home = path.join(state, 'home-killed');
  const killed = new App('killed', home);
  await killed.start();
  await killed.connectAndAdd(['Work Desk killed', 'Side Desk killed']);
  killed.disconnect();
  process.kill(killed.pid, 'SIGKILL');
  await killed.ended();
  check('the server keeps what a killed app made', monitors().includes('Work Desk killed') && monitors().includes('Side Desk killed'), monitors());
  const again = new App('restarted', home);
  await again.start();
  await again.waitText('Try Without Glasses', 40000);
  for (const n of ['Work Desk killed', 'Side Desk killed'])
    check(`the new start logs the removal of "${n}"`, again.output().includes(`INFO: Removed virtual desktop "${n}"`), again.output().slice(-800));
  checkOnlyOwn('after the new start');
  again.disconnect();
  process.kill(again.pid, 'SIGTERM');
  await again.ended();
  checkOnlyOwn('after the new start ended');

  // A start next to a running app leaves that app's desktops alone.
  log('a second app next to a running one');
  const first = new App('first', path.join(state, 'home-first'));
  await first.start();
  await first.connectAndAdd(['Kept Desk']);
  const second = new App('second', path.join(state, 'home-second'));
  await second.start().catch(() => {});  // a single-instance check may end it at once
  if (!second.exited) await second.waitText('Try Without Glasses', 40000);
  check('a start keeps the desktops of an app that runs', monitors().includes('Kept Desk'), monitors());
  check('and removes nothing', !second.output().includes('Removed virtual desktop'), second.output().slice(-400));
  second.disconnect();
  if (!second.exited) process.kill(second.pid, 'SIGTERM');
  await second.ended();
  check('the second app\'s end keeps them too', monitors().includes('Kept Desk'), monitors());
  first.disconnect();
  process.kill(first.pid, 'SIGTERM');
  await first.ended();
  checkOnlyOwn('after both ended');
  process.exit(0);
})().catch((e) => {
  screenshot('failed');
  console.error('app ends: ' + e.message);
  process.exit(1);
});
