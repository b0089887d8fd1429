// Shared helpers of the web tests: the paths of the builds, a static file
// server on the loopback address, headless Chromium, the test world and
// frame comparisons.
'use strict';
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const SOURCE_DIR = process.env.SOURCE_DIR || path.resolve(__dirname, '../..');
const WEB_DIST = process.env.WEB_DIST || path.join(SOURCE_DIR, 'web/dist');
const VIEWER_NODE = process.env.VIEWER_NODE || path.join(SOURCE_DIR, 'build-web/web/viewer-node.js');
// The node build with the frame workers as wasm threads.
const VIEWER_NODE_THREADS =
  process.env.VIEWER_NODE_THREADS || path.join(SOURCE_DIR, 'build-web/threads/web/viewer-node.js');
const MAKE_TEST_WORLD = process.env.MAKE_TEST_WORLD || path.join(SOURCE_DIR, 'build-web/web/make_test_world.js');
const SAMPLE_DIR = process.env.SAMPLE_DIR || path.join(SOURCE_DIR, 'build-web/sample');
// The native viewer the web frames are compared with.
const VIEWER_NATIVE = process.env.VIEWER_NATIVE || path.join(SOURCE_DIR, 'build/viewer');
// The native world maker the page's model import is compared with.
const MAKEWORLD_NATIVE = process.env.MAKEWORLD_NATIVE || path.join(path.dirname(VIEWER_NATIVE), 'tools/makeworld');
const GOLDEN_DIR = path.join(SOURCE_DIR, 'tests/golden');
const FRAME_BYTES = 64000;

// A new folder, removed when the process exits.
const scratchDirs = [];
process.on('exit', () => { for (const dir of scratchDirs) fs.rmSync(dir, { recursive: true, force: true }); });
function scratch(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `viewer-web-${name}-`));
  scratchDirs.push(dir);
  return dir;
}

// The 14-box test world of the golden frames, written into a new folder.
function makeTestWorld() {
  const dir = path.join(scratch('world'), 'world');
  execFileSync(process.execPath, [MAKE_TEST_WORLD, dir]);
  return dir;
}

function readWorld(dir) {
  const files = {};
  for (const name of fs.readdirSync(dir)) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

function goldenFrames() {
  return fs.readdirSync(GOLDEN_DIR).filter((n) => n.endsWith('.raw.gz')).sort()
    .map((n) => zlib.gunzipSync(fs.readFileSync(path.join(GOLDEN_DIR, n))));
}

function dumpedFrames(dir) {
  return fs.readdirSync(dir).filter((n) => /^frame-\d+\.raw$/.test(n)).sort()
    .map((n) => fs.readFileSync(path.join(dir, n)));
}

// Runs a viewer (node build: [node, script], native: [binary]) headless with
// standard input at its end; returns {status, stdout, stderr}.
function runViewer(command, args, cwd) {
  const [program, ...first] = command;
  const result = spawnSync(program, [...first, ...args], {
    cwd, input: '', encoding: 'latin1', timeout: 300000, maxBuffer: 64 << 20,
  });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// Index of the first differing byte of two frames, -1 when equal.
function firstDifference(a, b) {
  if (a.length !== b.length) return 0;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}

// ---- a static server of a few folders, on 127.0.0.1 ----
const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
};

// mounts: {'/': dir, '/worlds/test/': dir2}; resolves with {url, close()}.
function serve(mounts) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = http.createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const prefix = prefixes.find((p) => urlPath.startsWith(p));
    const root = prefix && path.resolve(mounts[prefix]);
    let file = root && path.resolve(root, `./${urlPath.slice(prefix.length)}`);
    if (file && !file.startsWith(root)) file = null;
    if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!file || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() });
    });
  });
}

// ---- headless Chromium ----
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const candidate = path.join(dir, name);
      if (dir && fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// Resolves with {browser} or {skip: reason} when Chromium cannot start here.
// A missing puppeteer-core is a setup fault, not a reason to skip: it throws.
async function launchBrowser() {
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    throw new Error('puppeteer-core is not installed (run ./setup.sh --web)');
  }
  const executablePath = findChromium();
  if (!executablePath) return { skip: 'no Chromium on PATH (set CHROMIUM or run ./setup.sh --web)' };
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${scratch('profile')}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  try {
    const browser = await puppeteer.launch({
      // The flags above are the whole story: --headless is among them.
      executablePath, headless: false, args, defaultViewport: { width: 1280, height: 800 }, protocolTimeout: 120000,
    });
    return { browser };
  } catch (e) {
    return { skip: `Chromium cannot start: ${String(e.message).split('\n')[0]}` };
  }
}

module.exports = {
  SOURCE_DIR, WEB_DIST, VIEWER_NODE, VIEWER_NODE_THREADS, VIEWER_NATIVE, MAKEWORLD_NATIVE, SAMPLE_DIR, FRAME_BYTES,
  scratch, makeTestWorld, readWorld, goldenFrames, dumpedFrames, runViewer, firstDifference, serve, launchBrowser,
};
