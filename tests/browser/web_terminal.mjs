// The web terminal in a real browser: the real server (quillmere serve on
// free ports of 127.0.0.1) and Debian's chromium, headless, driven by
// puppeteer-core as a caller would use the page.
//
//   node web_terminal.mjs --program PATH/quillmere SCENARIO [--out FILE]
//
// Scenarios:
//   board          log on as the sysop, make a sub-board, post a message,
//                  read it back, log off, see the closed line
//   resize-origin  the terminal's size reaching the connection's facts
//                  (the server's log) as the window changes; a WebSocket
//                  from another origin refused with 403
//   screenshot     the board in the page, written as a PNG to --out
//
// Exit code 0 when every step was seen; otherwise the step that failed and
// the server's output. The browser is never downloaded: CHROMIUM names it
// (default /usr/bin/chromium).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const puppeteer = require('puppeteer-core');

const SYSOP_PASSWORD = 'browser-sysop-7';
const SYSTEM_NAME = 'Quillmere <Web> & "Friends"';
const STEP_TIME = 20000;
const CLOSED_LINE = 'Connection closed. Reload to call again.';
// Accented letters CP437 holds, typed and read back in the page.
const TYPED_TEXT = 'Caf\u00e9 na\u00efve, typed in Chromium.';

function fail(why) {
  throw new Error(why);
}

function parseArguments(argv) {
  const options = { program: '', scenario: '', out: '' };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--program') options.program = argv[++i];
    else if (argv[i] === '--out') options.out = argv[++i];
    else options.scenario = argv[i];
  }
  if (!options.program || !options.scenario) {
    fail('usage: web_terminal.mjs --program PATH SCENARIO [--out FILE]');
  }
  return options;
}

// ---- The server -----------------------------------------------------------

class Server {
  constructor(program, root) {
    this.program = program;
    this.home = path.join(root, 'home');
    this.output = '';
  }

  // A new home with `settings` ({name: TOML value}) in place of the
  // shipped lines of the same names, or before them.
  init(settings) {
    const made = spawnSync(this.program, ['init', '--home', this.home], {
      encoding: 'utf8',
    });
    if (made.status !== 0) fail('quillmere init failed: ' + made.stderr);
    const file = path.join(this.home, 'quillmere.toml');
    let text = fs.readFileSync(file, 'utf8');
    for (const [name, value] of Object.entries(settings)) {
      const line = new RegExp('^' + name + ' = .*$', 'm');
      const setting = name + ' = ' + value;
      // Before the shipped text when it is not there: after [[modules]] a
      // setting would belong to the table.
      text = line.test(text) ? text.replace(line, () => setting)
                             : setting + '\n' + text;
    }
    fs.writeFileSync(file, text);
  }

  // Starts the server and waits for its web terminal's address.
  async start() {
    this.process = spawn(
      this.program,
      ['serve', '--home', this.home, '--listen', '127.0.0.1:0',
       '--ssh-listen', '127.0.0.1:0', '--web-listen', '127.0.0.1:0'],
      { env: { ...process.env, QUILLMERE_SYSOP_PASSWORD: SYSOP_PASSWORD } });
    const gather = (data) => { this.output += data.toString(); };
    this.process.stdout.on('data', gather);
    this.process.stderr.on('data', gather);
    const line = await this.waitFor(/Web terminal on (http:\/\/[0-9.]+:\d+\/)/);
    this.url = line[1];
    return this.url;
  }

  // Waits until the output matches `pattern`; the match.
  async waitFor(pattern, limit = STEP_TIME) {
    const deadline = Date.now() + limit;
    for (;;) {
      const match = this.output.match(pattern);
      if (match) return match;
      if (this.process.exitCode !== null) {
        fail('the server stopped while waiting for ' + pattern);
      }
      if (Date.now() > deadline) fail('the server never logged ' + pattern);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  async stop() {
    if (!this.process || this.process.exitCode !== null) return;
    const exited = new Promise((resolve) => this.process.on('exit', resolve));
    this.process.kill('SIGTERM');
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
    await exited;
    clearTimeout(timer);
  }
}

// ---- The browser ----------------------------------------------------------

async function launchBrowser(root) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(root, 'profile-'));
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args,
    defaultViewport: { width: 1000, height: 640 },
  });
}

// A caller at the page: types lines and waits for what the board shows,
// reading xterm.js's own buffer (everything written, scrolled off or not).
class Caller {
  constructor(page) {
    this.page = page;
  }

  async screenText() {
    return this.page.evaluate(() => {
      const buffer = window.quillmere.terminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; ++i) {
        lines.push(buffer.getLine(i).translateToString(true));
      }
      return lines.join('\n');
    });
  }

  static count(text, part) {
    return text.split(part).length - 1;
  }

  // Waits until `text` is shown more often than `before` times.
  async see(text, before = 0) {
    const deadline = Date.now() + STEP_TIME;
    for (;;) {
      const screen = await this.screenText();
      if (Caller.count(screen, text) > before) return screen;
      if (Date.now() > deadline) {
        fail('timed out waiting for "' + text + '"; the screen:\n' + screen);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // Types `line` and Enter, then waits for a new `text`.
  async answer(line, text) {
    const before = Caller.count(await this.screenText(), text);
    await this.page.keyboard.type(line);
    await this.page.keyboard.press('Enter');
    return this.see(text, before);
  }
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('requestfailed', (request) => {
    errors.push('request failed: ' + request.url());
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.quillmere !== undefined);
  return { page, errors };
}

// ---- Scenarios ------------------------------------------------------------

async function logOn(caller) {
  await caller.see('User-ID (or NEW): ');
  // A typing slip erased with Backspace, as a caller would.
  await caller.page.keyboard.type('Sysx');
  await caller.page.keyboard.press('Backspace');
  await caller.answer('op', 'Password: ');
  const screen = await caller.answer(SYSOP_PASSWORD, 'Select: ');
  if (screen.includes(SYSOP_PASSWORD)) fail('the password was echoed');
  if (!screen.includes('Sysop')) fail('the erased slip reached the screen');
}

// The sysop makes sub-board 5, posts to it and reads the posting back.
async function useBoard(caller) {
  const steps = [
    ['1', 'Your choice:'],
    ['o', 'Your choice:'],
    ['c', 'Number of the new sub-board'],
    ['5', 'Topic of the new sub-board'],
    ['Poems', 'Number of its first message'],
    ['1', 'To (Enter for All users)'],
    ['', 'Subject:'],
    ['About poems', '1: '],
    ['Verses and rhymes.', '2: '],
    ['/s', 'stored as number 0'],
    ['x', '(S Q O X ?)'],
    ['s', 'Sub-board number'],
    ['5', 'S5/Poems'],
    ['w', 'To (Enter for All users)'],
    ['', 'Subject:'],
    ['From a browser', '1: '],
    [TYPED_TEXT, '2: '],
    ['/s', 'stored as number 1'],
    ['r', 'Read Options'],
  ];
  for (const [line, text] of steps) await caller.answer(line, text);
  const before = Caller.count(await caller.screenText(), TYPED_TEXT);
  await caller.answer('1', 'From a browser');
  // Typed as UTF-8, stored in CP437, shown as typed.
  await caller.see(TYPED_TEXT, before);
}

async function logOff(caller) {
  for (const [line, text] of [
    ['x', '(R W M D O S X ?)'],
    ['x', '(S Q O X ?)'],
    ['x', 'Select: '],
    ['g', 'Goodbye'],
  ]) {
    await caller.answer(line, text);
  }
  await caller.see(CLOSED_LINE);
  const status = await caller.page.$eval('#status', (e) => e.textContent);
  if (status !== CLOSED_LINE) fail('the status line says "' + status + '"');
}

async function boardScenario(browser, server) {
  const { page, errors } = await openPage(browser, server.url);
  const title = await page.title();
  const heading = await page.$eval('h1', (e) => e.textContent);
  if (title !== SYSTEM_NAME || heading !== SYSTEM_NAME) {
    fail('title "' + title + '", heading "' + heading + '"');
  }
  // The default renderer draws into the DOM: no WebGL is needed.
  const caller = new Caller(page);
  await logOn(caller);
  // The renderer draws on the next animation frame, which a loaded machine
  // may delay past the buffer's update: wait for it.
  const drawn = await page
    .waitForFunction(
      () => document.querySelector('.xterm-rows')?.textContent.includes('Select:'),
      { timeout: STEP_TIME },
    )
    .then(() => true, () => false);
  if (!drawn) fail('the DOM renderer shows no board');
  await useBoard(caller);
  await logOff(caller);
  if (errors.length > 0) fail('the page reported: ' + errors.join('; '));
}

// The size the page's terminal has now, and the server's log line for it.
async function expectSize(page, server) {
  const size = await page.evaluate(() => [
    window.quillmere.terminal.cols, window.quillmere.terminal.rows,
  ]);
  await server.waitFor(new RegExp(
    'web connection \\d+: terminal xterm-256color ' + size[0] + 'x' +
    size[1] + ' UTF-8'));
  return size;
}

// A raw WebSocket upgrade from node with `origin`; the HTTP status.
function upgradeStatus(url, origin) {
  return new Promise((resolve, reject) => {
    const request = http.request(new URL('ws', url), {
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', Origin: origin,
        'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
      },
    });
    request.on('upgrade', (response, socket) => {
      socket.destroy();
      resolve(response.statusCode);
    });
    request.on('response', (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on('error', reject);
    request.end();
  });
}

// A page of another origin: a plain HTTP server on a free port.
function foreignSite() {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><title>Elsewhere</title><p>Elsewhere');
    });
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: 'http://127.0.0.1:' + server.address().port + '/' });
    });
  });
}

async function resizeOriginScenario(browser, server) {
  const { page } = await openPage(browser, server.url);
  const caller = new Caller(page);
  await caller.see('User-ID (or NEW): ');
  const first = await expectSize(page, server);
  await page.setViewport({ width: 1400, height: 900 });
  await page.waitForFunction(
    (cols) => window.quillmere.terminal.cols !== cols, {}, first[0]);
  const second = await expectSize(page, server);
  if (second[0] <= first[0] || second[1] <= first[1]) {
    fail('the terminal did not grow with the window: ' + first + ' to ' +
         second);
  }
  // Another site's page (served from another port, so another origin):
  // the browser's WebSocket to the board is refused by the board.
  const site = await foreignSite();
  try {
    const other = await browser.newPage();
    await other.goto(site.url);
    const outcome = await other.evaluate((target) => new Promise((resolve) => {
      const socket = new WebSocket(target);
      socket.onopen = () => resolve('opened');
      socket.onerror = () => resolve('refused');
    }), server.url.replace('http:', 'ws:') + 'ws');
    if (outcome !== 'refused') fail('a foreign page opened the terminal');
    const origin = site.url.replace(/\/$/, '').replaceAll('.', '\\.');
    await server.waitFor(new RegExp(
      'refused a request from 127\\.0\\.0\\.1 with origin ' + origin));
  } finally {
    site.server.close();
  }
  const foreign = await upgradeStatus(server.url, 'http://evil.example');
  if (foreign !== 403) fail('a foreign origin got ' + foreign);
  const own = await upgradeStatus(server.url, server.url.replace(/\/$/, ''));
  if (own !== 101) fail('the page\'s own origin got ' + own);
}

async function screenshotScenario(browser, server, out) {
  if (!out) fail('screenshot needs --out FILE');
  const { page } = await openPage(browser, server.url);
  const caller = new Caller(page);
  await logOn(caller);
  await useBoard(caller);
  await page.screenshot({ path: out });
  console.log('wrote ' + out);
}

// ---- Main -----------------------------------------------------------------

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-web-'));
  const server = new Server(options.program, root);
  let browser;
  let failed = false;
  try {
    // The tests' name needs escaping in the page; the picture shows the
    // board as shipped.
    const screenshot = options.scenario === 'screenshot';
    server.init({
      system_name: JSON.stringify(screenshot ? 'Quillmere' : SYSTEM_NAME),
      logon_delay_seconds: '0',
    });
    await server.start();
    browser = await launchBrowser(root);
    if (options.scenario === 'board') {
      await boardScenario(browser, server);
    } else if (options.scenario === 'resize-origin') {
      await resizeOriginScenario(browser, server);
    } else if (options.scenario === 'screenshot') {
      await screenshotScenario(browser, server, options.out);
    } else {
      fail('unknown scenario ' + options.scenario);
    }
    console.log('BROWSER TEST PASSED: ' + options.scenario);
  } catch (error) {
    failed = true;
    console.log('BROWSER TEST FAILED: ' + error.message);
  } finally {
    if (browser) await browser.close().catch(() => {});
    await server.stop();
    if (failed) console.log('---- server output ----\n' + server.output);
    fs.rmSync(root, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

main();
