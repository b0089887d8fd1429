// The page in headless Chromium, driven through the DevTools protocol:
// replayed and live input give the native frames, worlds open from every
// source, models imported in the page give the native makeworld's worlds,
// errors show, Ctrl+F5 saves the frame. Skipped, with the reason,
// only where Chromium cannot start.
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { before, after, test } = require('node:test');
const { createServer } = require('../serve');
const S = require('./support');

const FPS_ROWS = [40, 48];  // the rate line: drawn on the display only, clock-dependent
const testWorld = S.makeTestWorld();
const models = writeModels(S.scratch('models'));
// The test world with its object count written in C base notation, as the
// viewer's world decoder reads it.
const hexWorld = S.makeTestWorld();
fs.writeFileSync(path.join(hexWorld, 'world.wdb'),
  fs.readFileSync(path.join(hexWorld, 'world.wdb'), 'latin1').replace('objects = 14', 'objects = 0xe'));
let browser;
let server;
let skip = false;

before(async () => {
  const launched = await S.launchBrowser();
  if (launched.skip) {
    skip = launched.skip;
    console.log(`# SKIP browser tests: ${skip}`);
    return;
  }
  browser = launched.browser;
  server = await S.serve({ '/': S.WEB_DIST, '/worlds/test/': testWorld, '/worlds/hex/': hexWorld,
    '/models/': models, '/assimp/': ASSIMP_MODELS });
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// A page with its test hooks: every presented display and DAC, kept in the
// page as frames with the rate rows masked.
async function openPage(t, query = '?autostart=0', url = null) {
  if (skip) {
    t.skip(skip);
    return null;
  }
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  t.after(async () => {
    await page.close();
    assert.deepEqual(errors, [], 'no script errors in the page');
  });
  await page.goto(url || `${server.url}/index.html${query}`);
  await page.evaluate(([low, high]) => {
    window.masked = (frame) => {
      const copy = Uint8Array.from(frame);
      copy.fill(0, low * 320, high * 320);
      return copy;
    };
    window.presents = [];
    window.viewerPage.onPresent = (display, dac, shown) => window.presents.push({ display, dac, shown });
    return window.viewerPage.booted;
  }, FPS_ROWS);
  return page;
}

const toBase64 = (files) => Object.fromEntries(Object.entries(files).map(([n, b]) => [n, b.toString('base64')]));

// Starts a run in the page on the given files (name -> Buffer), without waiting for its end.
async function startRun(page, files, args = []) {
  await page.evaluate((encoded, extra) => {
    const files = new Map(Object.entries(encoded).map(([n, b]) => [n, Uint8Array.from(atob(b), (c) => c.charCodeAt(0))]));
    window.presents = [];
    window.runEnded = window.viewerPage.start(files, extra);
  }, toBase64(files), args);
}

async function waitFor(page, predicate, what, ...args) {
  try {
    await page.waitForFunction(predicate, { timeout: 60000, polling: 50 }, ...args);
  } catch (e) {
    throw new Error(`timed out waiting for ${what}`);
  }
}

const waitForPrompt = (page) => waitFor(page, () => !document.getElementById('prompt').hidden, 'the start-up prompt');
const waitForEnd = (page) => page.evaluate(() => window.runEnded);

// Files of the dump folder in the page, in order.
async function pageDump(page, folder) {
  const encoded = await page.evaluate((dir) => {
    const fs = window.viewerPage.running().module.FS;
    return fs.readdir(dir).filter((n) => n.startsWith('frame-')).sort()
      .map((n) => btoa(String.fromCharCode.apply(null, fs.readFile(`${dir}/${n}`))));
  }, folder);
  return encoded.map((b) => Buffer.from(b, 'base64'));
}

const maskRows = (frame) => {
  const copy = Buffer.from(frame);
  copy.fill(0, FPS_ROWS[0] * 320, FPS_ROWS[1] * 320);
  return copy;
};

// The node build's frame 0 of a world with no input.
function firstFrame(world, args = []) {
  const dir = S.scratch('first');
  const run = S.runViewer([process.execPath, S.VIEWER_NODE], ['--headless', '-C', world, '--dump', dir, ...args], dir);
  assert.equal(run.status, 0, run.stderr);
  return S.dumpedFrames(dir)[0];
}

// The first presented display that is a rendered frame (the start-up
// picture comes before it), masked.
async function firstRenderedPresent(page, expected) {
  await waitFor(page, () => window.presents.length >= 3, 'two presented frames');
  const shown = await page.evaluate(() => btoa(String.fromCharCode.apply(null, window.masked(window.presents[1].display))));
  assert.equal(S.firstDifference(Buffer.from(shown, 'base64'), maskRows(expected)), -1, 'first presented frame');
}

// The poster behind the start-up prompt against a frame (palette indices)
// through the world's palette: null when it is that frame, else what is wrong.
async function posterMismatch(page, frame, palette) {
  return page.evaluate(async (frameB64, paletteB64) => {
    const poster = document.getElementById('poster');
    if (poster.hidden || !poster.getAttribute('src')) return 'no poster shown';
    await poster.decode();
    const a = poster.getBoundingClientRect();
    const b = document.getElementById('screen').getBoundingClientRect();
    if (['x', 'y', 'width', 'height'].some((k) => Math.abs(a[k] - b[k]) > 0.5)) return 'not over the canvas';
    const context = new OffscreenCanvas(320, 200).getContext('2d');
    context.drawImage(poster, 0, 0);
    const rgba = context.getImageData(0, 0, 320, 200).data;
    const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const indices = decode(frameB64);
    const levels = decode(paletteB64);
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    for (let i = 0; i < 64000; ++i) {
      for (let c = 0; c < 3; ++c) if (rgba[4 * i + c] !== widen(levels[3 * indices[i] + c])) return `pixel ${i}`;
    }
    return null;
  }, frame.toString('base64'), palette.toString('base64'));
}
const palette = (world) => fs.readFileSync(path.join(world, 'bitmap.pal'));

// Paced, the loop waits for every animation frame; uncapped it does not, and
// the canvas takes the latest frame at each animation frame.
for (const [pacing, extra] of [['paced', []], ['uncapped', ['--uncapped']]]) {
  test(`the golden script replayed in the page, ${pacing}, gives the golden frames`, async (t) => {
    const page = await openPage(t);
    if (!page) return;
    const files = S.readWorld(testWorld);
    files['script.txt'] = fs.readFileSync(path.join(S.SOURCE_DIR, 'tests/golden/script.txt'));
    await startRun(page, files, ['--script', '/world/script.txt', '--dump', '/dump', ...extra]);
    await waitForPrompt(page);
    await page.keyboard.press('Space');
    assert.equal(await waitForEnd(page), 0);
    const golden = S.goldenFrames();
    const frames = await pageDump(page, '/dump');
    assert.equal(frames.length, golden.length);
    frames.forEach((f, i) => assert.equal(S.firstDifference(f, golden[i]), -1, `frame ${i}`));
    // The page showed every frame but the last (the loop ends after it), after
    // the start-up picture, and ends with the rate line.
    const presented = await page.evaluate(() => window.presents.map((p) => btoa(String.fromCharCode.apply(null, window.masked(p.display)))));
    assert.equal(presented.length, golden.length, 'one present per iteration');
    presented.slice(1).forEach((f, i) => {
      assert.equal(S.firstDifference(Buffer.from(f, 'base64'), maskRows(golden[i])), -1, `presented frame ${i}`);
    });
    assert.match(await page.$eval('#result', (e) => e.textContent), /^fps=/);
    assert.equal(await page.$eval('#run-again', (e) => e.hidden), false);
    // The canvas shows the last presented display through its DAC, with
    // the notices of the run (the selections) over it.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const differs = await page.evaluate(() => {
      const last = window.presents[window.presents.length - 1];
      const shown = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
      const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
      for (let i = 0; i < 64000; ++i) {
        for (let c = 0; c < 3; ++c) if (shown[4 * i + c] !== widen(last.dac[3 * last.shown[i] + c])) return i;
      }
      return -1;
    });
    assert.equal(differs, -1, 'first pixel of the canvas that differs from the last present');
  });
}

// Served with the isolation headers (web/serve.js), the page runs the
// threaded viewer; on a plain static host, the single-threaded one. The
// frames are the golden ones for every thread count either way.
test('cross-origin isolated, the page runs the threaded viewer: golden frames for 1, 2 and 4 threads', async (t) => {
  if (skip) {
    t.skip(skip);
    return;
  }
  const isolated = createServer({ '/': S.WEB_DIST, '/worlds/test/': testWorld });
  await new Promise((resolve) => isolated.listen(0, '127.0.0.1', resolve));
  t.after(() => isolated.close());
  const url = `http://127.0.0.1:${isolated.address().port}`;
  const headers = await new Promise((resolve, reject) => {
    http.get(`${url}/viewer-threads.worker.js`, (response) => {
      response.resume();
      resolve(response.headers);
    }).on('error', reject);
  });
  assert.equal(headers['cross-origin-opener-policy'], 'same-origin');
  assert.equal(headers['cross-origin-embedder-policy'], 'require-corp');
  assert.match(fs.readFileSync(path.join(S.WEB_DIST, '_headers'), 'utf8'),
    /^\/\*\n {2}Cross-Origin-Opener-Policy: same-origin\n {2}Cross-Origin-Embedder-Policy: require-corp\n/);

  const page = await openPage(t, '', `${url}/index.html?autostart=0`);
  const said = [];
  page.on('console', (message) => said.push(message.text()));
  assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
  const files = S.readWorld(testWorld);
  files['script.txt'] = fs.readFileSync(path.join(S.SOURCE_DIR, 'tests/golden/script.txt'));
  const golden = S.goldenFrames();
  for (const threads of ['1', '2', '4']) {
    await startRun(page, files, ['--headless', '--benchmark', '--threads', threads, '--script', '/world/script.txt',
      '--dump', '/dump']);
    assert.equal(await waitForEnd(page), 0);
    const frames = await pageDump(page, '/dump');
    assert.equal(frames.length, golden.length);
    frames.forEach((f, i) => assert.equal(S.firstDifference(f, golden[i]), -1, `${threads} threads, frame ${i}`));
    assert.match(await page.$eval('#console', (e) => e.textContent), new RegExp(`^frame threads: ${threads}$`, 'm'));
  }
  assert.ok(said.some((line) => /^viewer: threaded/.test(line)), `the console says threaded: ${said.join(' | ')}`);
});

test('not isolated, the page runs single-threaded and says so', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const said = [];
  page.on('console', (message) => said.push(message.text()));
  assert.equal(await page.evaluate(() => self.crossOriginIsolated), false);
  const files = S.readWorld(testWorld);
  await startRun(page, files, ['--headless', '--benchmark', '--threads', '4', '--frames', '3']);
  assert.equal(await waitForEnd(page), 0);
  assert.match(await page.$eval('#console', (e) => e.textContent), /^frame threads: 1$/m);
  assert.ok(said.some((line) => /^viewer: single-threaded \(the page is not cross-origin isolated/.test(line)),
    `the console says single-threaded: ${said.join(' | ')}`);
});

test('live keys and pointer-locked mouse moves, recorded, replay to the same frames', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const files = S.readWorld(testWorld);
  await startRun(page, files, ['--record', '/world/recorded.txt']);
  await waitForPrompt(page);
  const box = await (await page.$('#screen')).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.click(cx, cy);  // the start-up click: the mouse stays free
  await waitFor(page, () => window.presents.length >= 2, 'a presented frame');
  assert.equal(await page.evaluate(() => document.pointerLockElement), null, 'captured by a single click');
  await page.mouse.click(cx, cy, { count: 2 });  // a double-click captures it
  await waitFor(page, () => document.pointerLockElement === document.getElementById('screen'), 'pointer lock');
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (let i = 1; i <= 6; ++i) {
    await page.mouse.move(cx + i * 9, cy - i * 5);
    await pause(40);
  }
  for (const key of ['b', '4', 'ArrowUp', 'Numpad8', 'c']) {
    await page.keyboard.press(key);
    await pause(40);
  }
  await page.mouse.down();
  for (let i = 1; i <= 4; ++i) {
    await page.mouse.move(cx + 60 - i * 7, cy - 30 + i * 11);
    await pause(40);
  }
  await page.mouse.up();
  await pause(40);
  await page.keyboard.press('Escape');  // releases the mouse only
  await waitFor(page, () => document.pointerLockElement === null, 'pointer lock released');
  await pause(400);
  assert.equal(await page.evaluate(() => window.viewerPage.running().done), false, 'still running after the first Escape');
  await page.keyboard.press('Escape');
  assert.equal(await waitForEnd(page), 0);
  const recorded = Buffer.from(await page.evaluate(() => Array.from(window.viewerPage.readFile('/world/recorded.txt'))));
  const lines = recorded.toString().split('\n').filter((l) => l && !l.startsWith('#'));
  const live = await page.evaluate(() => window.presents.slice(1).map((p) => btoa(String.fromCharCode.apply(null, window.masked(p.display)))));
  // The recording saw the keys (extended ones as 0 then the scan code) and the motion.
  const keys = lines.map((l) => Number(l.split(' ')[0])).filter((k) => k >= 0);
  assert.deepEqual(keys, [98, 52, 0, 72, 56, 99, 27]);
  assert.ok(lines.some((l) => l.split(' ')[1] !== '0'), 'motion was recorded');
  assert.ok(lines.some((l) => l.endsWith(' 1')), 'the held button was recorded');
  // The end shows the rate line and Run again, which starts the world afresh.
  assert.match(await page.$eval('#result', (e) => e.textContent), /^fps=/);
  await page.evaluate(() => { window.endedRun = window.viewerPage.running(); });
  await page.click('#run-again');
  await waitFor(page, () => ![null, window.endedRun].includes(window.viewerPage.running()), 'a new run');
  await waitForPrompt(page);
  assert.equal(await page.$eval('#result', (e) => e.hidden), true);

  files['recorded.txt'] = recorded;
  await startRun(page, files, ['--script', '/world/recorded.txt', '--dump', '/replay']);
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  assert.equal(await waitForEnd(page), 0);
  const replayed = await pageDump(page, '/replay');
  assert.equal(replayed.length, lines.length);
  // Every iteration was presented, but for the last (the loop ends after it).
  assert.equal(live.length, lines.length - 1);
  live.forEach((frame, i) => {
    assert.equal(S.firstDifference(Buffer.from(frame, 'base64'), maskRows(replayed[i])), -1, `frame ${i}`);
  });
  // And the native viewer replays the recording to the same frames.
  if (fs.existsSync(S.VIEWER_NATIVE)) {
    const dir = S.scratch('native-replay');
    fs.writeFileSync(path.join(dir, 'recorded.txt'), recorded);
    const run = S.runViewer([S.VIEWER_NATIVE], ['--headless', '-C', testWorld, '--script', 'recorded.txt', '--dump', 'frames'], dir);
    assert.equal(run.status, 0, run.stderr);
    S.dumpedFrames(path.join(dir, 'frames')).forEach((f, i) => assert.equal(S.firstDifference(f, replayed[i]), -1, `native frame ${i}`));
  }
});

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The record's lines (comments left out) of a run in the page.
async function pageRecord(page, file) {
  const text = Buffer.from(await page.evaluate((f) => Array.from(window.viewerPage.readFile(f)), file)).toString();
  return { text, lines: text.split('\n').filter((l) => l && !l.startsWith('#')) };
}

// The presents of a run (masked, each display as rendered) against the node
// build replaying the run's record: the same frame for every iteration but
// the last, which the loop ends after.
async function expectNodeReplay(page, record) {
  const live = await page.evaluate(() => window.presents.slice(1).map((p) => btoa(String.fromCharCode.apply(null, window.masked(p.display)))));
  const dir = S.scratch('node-replay');
  fs.writeFileSync(path.join(dir, 'recorded.txt'), record.text);
  const run = S.runViewer([process.execPath, S.VIEWER_NODE], ['--headless', '-C', testWorld, '--script', 'recorded.txt', '--dump', 'frames'], dir);
  assert.equal(run.status, 0, run.stderr);
  const replayed = S.dumpedFrames(path.join(dir, 'frames'));
  assert.equal(replayed.length, record.lines.length);
  assert.equal(live.length, record.lines.length - 1);
  live.forEach((frame, i) => {
    assert.equal(S.firstDifference(Buffer.from(frame, 'base64'), maskRows(replayed[i])), -1, `frame ${i}`);
  });
  return live;
}

// Rows where the help box is drawn: while the help is on, its text makes
// thousands of pixels there differ between the display as shown and
// display memory.
const HELP_ROWS = [52, 172];
function helpInLastPresent([low, high]) {
  const last = window.presents[window.presents.length - 1];
  let differ = 0;
  for (let i = low * 320; i < high * 320; ++i) differ += last.shown[i] !== last.display[i];
  return differ > 2000;
}
const helpShown = (page) => page.evaluate(helpInLastPresent, HELP_ROWS);

const items = (lines, word) => lines.filter((l) => l.split(' ').includes(word));

test('the free mouse orbits, zooms and pans; F1 shows the help, Enter the first view; the record replays in the node build', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  await startRun(page, S.readWorld(testWorld), ['--record', '/world/recorded.txt']);
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.presents.length >= 2, 'a presented frame');
  const box = await (await page.$('#screen')).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const drag = async (button, dx, dy) => {
    await page.mouse.move(cx, cy);
    await page.mouse.down({ button });
    for (let i = 1; i <= 4; ++i) {
      await page.mouse.move(cx + (i * dx) / 4, cy + (i * dy) / 4);
      await pause(40);
    }
    await page.mouse.up({ button });
    await pause(40);
  };
  await drag('left', 80, 30);
  await page.mouse.wheel({ deltaY: -100 });  // forward: nearer
  await pause(60);
  await page.mouse.wheel({ deltaY: -100 });
  await pause(60);
  await page.keyboard.down('Shift');
  await drag('left', 30, 0);
  await page.keyboard.up('Shift');
  await drag('middle', 0, -20);
  assert.equal(await page.evaluate(() => document.pointerLockElement), null, 'dragging captured the mouse');
  await page.keyboard.press('F1');
  await waitFor(page, helpInLastPresent, 'the help', HELP_ROWS);
  await page.keyboard.press('F1');
  await pause(100);
  assert.equal(await helpShown(page), false, 'F1 again hides the help');
  await page.keyboard.press('Enter');
  await pause(100);
  await page.keyboard.press('Escape');  // the mouse is free: this quits
  assert.equal(await waitForEnd(page), 0);
  const record = await pageRecord(page, '/world/recorded.txt');
  const keys = record.lines.map((l) => Number(l.split(' ')[0])).filter((k) => k >= 0);
  assert.deepEqual(keys, [0, 59, 0, 59, 13, 27]);
  assert.ok(record.lines.every((l) => l.split(' ').slice(1, 4).join(' ') === '0 0 0'), 'the free mouse reached the PC');
  assert.ok(items(record.lines, 'orbit').length > 0, 'no orbit recorded');
  const zoom = items(record.lines, 'zoom').reduce((sum, l) => sum + Number(l.split(' ')[l.split(' ').indexOf('zoom') + 1]), 0);
  assert.equal(zoom, 16, 'two notches forward');
  assert.ok(items(record.lines, 'pan').length >= 2, 'no pans recorded');
  const live = await expectNodeReplay(page, record);
  // Enter gave the first frame back.
  assert.equal(live[live.length - 1], live[0], 'the frame after Enter is not the first');
});

// Touch points through the DevTools protocol, as a touch screen gives them.
async function touches(client, type, points) {
  await client.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  await pause(40);
}

test('on a touch screen one finger orbits, two pinch and pan, a switch makes one finger turn the object, Help shows the controls', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  await startRun(page, S.readWorld(testWorld), ['--record', '/world/recorded.txt']);
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.presents.length >= 2, 'a presented frame');
  const box = await (await page.$('#screen')).boundingBox();
  const x = Math.round(box.x + 100);
  const y = Math.round(box.y + 100);
  const client = await page.createCDPSession();
  // One finger: orbit.
  await touches(client, 'touchStart', [[x, y]]);
  for (let i = 1; i <= 5; ++i) await touches(client, 'touchMove', [[x + i * 10, y + i * 4]]);
  await touches(client, 'touchEnd', []);
  // Two fingers moving apart: zoom in; then moving together: pan.
  await touches(client, 'touchStart', [[x - 20, y], [x + 20, y]]);
  for (let i = 1; i <= 4; ++i) await touches(client, 'touchMove', [[x - 20 - i * 10, y], [x + 20 + i * 10, y]]);
  for (let i = 1; i <= 4; ++i) await touches(client, 'touchMove', [[x - 60 + i * 8, y + i * 5], [x + 60 + i * 8, y + i * 5]]);
  await touches(client, 'touchEnd', []);
  const tap = (id) => page.evaluate((button) => {
    document.getElementById(button).dispatchEvent(new PointerEvent('pointerdown', { button: 0, bubbles: true, cancelable: true }));
  }, id);
  // Help shows the controls, and hides them again.
  await tap('help');
  await waitFor(page, helpInLastPresent, 'the help', HELP_ROWS);
  await tap('help');
  await pause(100);
  assert.equal(await helpShown(page), false, 'Help again hides the help');
  // The switch: one finger turns the selected object, as mouse motion.
  await page.evaluate(() => document.getElementById('finger-mode').click());
  assert.equal(await page.$eval('#finger-mode', (e) => e.getAttribute('aria-pressed')), 'true');
  // Iterations read so far, at most: one present each, after the start-up picture.
  const marker = (await page.evaluate(() => window.presents.length)) - 2;
  await pause(100);
  await touches(client, 'touchStart', [[x, y]]);
  for (let i = 1; i <= 5; ++i) await touches(client, 'touchMove', [[x + i * 10, y + i * 4]]);
  await touches(client, 'touchEnd', []);
  await pause(100);
  await page.keyboard.press('Escape');  // the mouse was never captured: this quits
  assert.equal(await waitForEnd(page), 0);
  const record = await pageRecord(page, '/world/recorded.txt');
  const before = record.lines.slice(0, marker);
  const after = record.lines.slice(marker);
  assert.ok(items(before, 'orbit').length > 0, 'one finger did not orbit');
  assert.ok(items(before, 'zoom').every((l) => Number(l.split(' ')[l.split(' ').indexOf('zoom') + 1]) > 0) &&
    items(before, 'zoom').length > 0, 'spreading two fingers did not zoom in');
  assert.ok(items(before, 'pan').length > 0, 'two fingers did not pan');
  assert.ok(before.every((l) => l.split(' ').slice(1, 3).join(' ') === '0 0'), 'a finger moved the PC mouse before the switch');
  assert.equal(items(after, 'orbit').length, 0, 'one finger orbited after the switch');
  const sum = after.reduce((a, l) => {
    const [, dx, dy, buttons] = l.split(' ').map(Number);
    assert.equal(buttons, 0);
    return [a[0] + dx, a[1] + dy];
  }, [0, 0]);
  assert.deepEqual(sum, [50, 20]);
  await expectNodeReplay(page, record);
  // The switch lasts into the next run.
  await page.evaluate(() => document.getElementById('finger-mode').click());
});

// Every way to open a world shows its first frame.
const OPENERS = {
  'dropped files': async (page, world) => {
    await page.evaluate((encoded) => {
      const transfer = new DataTransfer();
      for (const [name, b] of Object.entries(encoded)) {
        transfer.items.add(new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], name));
      }
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, toBase64(S.readWorld(world)));
  },
  'the file dialog': async (page, world) => {
    const input = await page.$('#pick-files');
    await input.uploadFile(...fs.readdirSync(world).map((n) => path.join(world, n)));
  },
  // The folder holds a folder with a broken world.wdb of its own: only the
  // folder's own files make the world.
  'the folder dialog': async (page, world) => {
    const folder = S.scratch('picked');
    for (const name of fs.readdirSync(world)) fs.copyFileSync(path.join(world, name), path.join(folder, name));
    fs.mkdirSync(path.join(folder, 'older'));
    fs.writeFileSync(path.join(folder, 'older', 'world.wdb'), 'objects = x\n');
    const input = await page.$('#pick-folder');
    await input.uploadFile(folder);
  },
  '?world= on the same site': null,
};

// The page opens with the sample world, waiting at its prompt or running.
for (const [how, open] of Object.entries(OPENERS)) {
  for (const during of open ? ['prompt', 'run'] : [null]) {
    const when = during ? `, the sample at its ${during},` : '';
    test(`a world from ${how}${when} loads and shows its first frame`, async (t) => {
      const page = await openPage(t, open ? '' : '?world=/worlds/test/');
      if (!page) return;
      if (open) {
        await waitForPrompt(page);
        if (during === 'run') {
          await page.keyboard.press('Space');
          await waitFor(page, () => window.presents.length >= 2, 'the sample running');
        }
        await page.evaluate(() => { window.sampleRun = window.viewerPage.running(); });
        await open(page, testWorld);
        await waitFor(page, () => ![null, window.sampleRun].includes(window.viewerPage.running()), 'a new run');
        assert.equal(await page.evaluate(() => window.sampleRun.done), true, 'the sample run ended');
      }
      await waitForPrompt(page);
      // Behind the prompt, the new world's first frame.
      const first = firstFrame(testWorld);
      assert.equal(await posterMismatch(page, first, palette(testWorld)), null);
      await page.evaluate(() => { window.presents = []; });
      await page.keyboard.press('Space');
      await firstRenderedPresent(page, first);
      assert.equal(await page.$eval('#poster', (e) => e.hidden), true, 'the poster gave way to the run');
    });
  }
}

// The page learns the object files and count through the viewer's own
// world decoder: what the viewer loads is what the page fetched.
test('?world= fetches the objects of a count in C base notation and selects among them all', async (t) => {
  const page = await openPage(t, '?world=/worlds/hex/');
  if (!page) return;
  const fetched = await page.evaluate(async () => [...(await window.viewerPage.fetchWorld('/worlds/hex/')).keys()]);
  assert.deepEqual(fetched.sort(), fs.readdirSync(hexWorld).sort());
  await waitForPrompt(page);
  assert.equal(await page.$eval('#object-number', (e) => e.textContent), '1/14');
  assert.equal(await posterMismatch(page, firstFrame(hexWorld), palette(hexWorld)), null);
});

test('a dropped broken world shows the one-line error and the page keeps working', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const broken = S.scratch('broken');
  for (const name of fs.readdirSync(testWorld)) fs.copyFileSync(path.join(testWorld, name), path.join(broken, name));
  fs.writeFileSync(path.join(broken, 'world.wdb'), 'camera = 0 0 -100 0 0 0 7\nobjects = 2\nbox.zaf = 1 2 3 4 5\n');
  const expected = S.runViewer([process.execPath, S.VIEWER_NODE], ['--headless', '-C', broken], broken).stderr.trim();
  assert.match(expected, /^viewer: world\.wdb:\d+: /);
  await OPENERS['dropped files'](page, broken);
  await waitFor(page, () => !document.getElementById('run-again').hidden, 'the end of the broken run');
  assert.equal(await page.evaluate(() => window.viewerPage.lastExit), 1);
  assert.equal(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), expected);
  assert.equal(await page.$eval('#transcript', (e) => e.open), true, 'the failed load shows its transcript');
  await OPENERS['dropped files'](page, testWorld);
  await waitForPrompt(page);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  assert.equal(await page.$eval('#transcript', (e) => e.open), false, 'a good load folds it again');
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, firstFrame(testWorld));
});

// Without input every frame of a run shows the same picture but for the rate line.
test('the shading choice of the page and Ctrl+F6 give the native flat, lit and textured frames', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const select = '#choices select';
  assert.deepEqual(await page.$$eval(`${select} option`, (o) => o.map((e) => e.value)), ['textured', 'flat', 'lit']);
  const textured = firstFrame(testWorld);
  const flat = firstFrame(testWorld, ['--shading', 'flat']);
  const lit = firstFrame(testWorld, ['--shading', 'lit']);
  assert.notEqual(S.firstDifference(maskRows(textured), maskRows(flat)), -1, 'flat differs from textured');
  assert.notEqual(S.firstDifference(maskRows(textured), maskRows(lit)), -1, 'lit differs from textured');
  await page.select(select, 'flat');
  await startRun(page, S.readWorld(testWorld));
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, flat);
  await page.keyboard.down('Control');
  await page.keyboard.press('F6');
  await page.keyboard.up('Control');
  await waitFor(page, () => !document.getElementById('note').hidden, 'the shading note');
  assert.match(await page.$eval('#note', (e) => e.textContent), /^lit/);
  assert.equal(await page.$eval(select, (e) => e.value), 'lit', 'the choice follows the key');
  await waitFor(page, (expected) => {
    const last = window.presents[window.presents.length - 1];
    return btoa(String.fromCharCode.apply(null, window.masked(last.display))) === expected;
  }, 'a lit frame after Ctrl+F6', maskRows(lit).toString('base64'));
  assert.equal(await page.evaluate(() => window.viewerPage.running().done), false, 'the run goes on');
});

test('Ctrl+F5 saves the frame shown as a PNG download; the full-screen button and Alt+Enter', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const downloads = S.scratch('downloads');
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await startRun(page, S.readWorld(testWorld));
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.presents.length >= 3, 'presented frames');
  await page.evaluate(() => {
    document.addEventListener('keydown', (e) => {
      if (e.code === 'F5') window.atSave = window.presents[window.presents.length - 1];
    }, true);
  });
  await page.keyboard.down('Control');
  await page.keyboard.press('F5');
  await page.keyboard.up('Control');
  const file = path.join(downloads, 'shot0001.png');
  for (let i = 0; i < 200 && !fs.existsSync(file); ++i) await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(fs.existsSync(file), 'shot0001.png downloaded');
  assert.equal(await page.evaluate(() => window.viewerPage.running().done), false, 'the run goes on');
  // Decoded in the page, the PNG is the display of that moment through the DAC.
  const same = await page.evaluate(async (png) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const { display, dac } = window.atSave;
    const widen = (v) => ((v << 2) | (v >> 4)) & 255;
    if (bitmap.width !== 320 || bitmap.height !== 200) return `size ${bitmap.width}x${bitmap.height}`;
    for (let i = 0; i < 64000; ++i) {
      const c = display[i] * 3;
      const want = [widen(dac[c]), widen(dac[c + 1]), widen(dac[c + 2]), 255];
      for (let k = 0; k < 4; ++k) if (rgba[i * 4 + k] !== want[k]) return `pixel ${i}`;
    }
    return 'same';
  }, fs.readFileSync(file).toString('base64'));
  assert.equal(same, 'same');
  // Full screen from the page's button; Alt+Enter, as in the window, leaves it.
  await page.click('#fullscreen');
  await waitFor(page, () => document.fullscreenElement === document.getElementById('stage'), 'full screen');
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  await waitFor(page, () => document.fullscreenElement === null, 'full screen left');
  assert.equal(await page.evaluate(() => window.viewerPage.running().done), false, 'the run goes on');
});

test('the one-file page opens from disk with the sample world inside', async (t) => {
  const page = await openPage(t, '', `file://${path.join(S.WEB_DIST, 'viewer.html')}`);
  if (!page) return;
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, firstFrame(S.SAMPLE_DIR));
});

test('the page says what it is and shows the sample at once, the console folded away', async (t) => {
  const page = await openPage(t, '');
  if (!page) return;
  assert.match(await page.title(), /^viewer · .*3D/);
  const visibleText = (selector) => page.$eval(selector, (e) => (e.checkVisibility() ? e.innerText.trim() : ''));
  assert.match(await visibleText('main h1'), /^viewer/);
  assert.match(await visibleText('#about'), /3D.*browser.*with the mouse, or drop a world folder or a model/s);
  // The desktop keeps its keyboard: no touch buttons, the keys explained.
  assert.equal(await page.$eval('#pad', (e) => e.checkVisibility()), false);
  assert.match(await visibleText('#hint'), /Escape/);
  await waitForPrompt(page);
  // Before any key: the sample's first frame, not black, behind the prompt.
  const first = firstFrame(S.SAMPLE_DIR);
  assert.ok(first.filter((v) => v !== 0).length > 5000, 'the first frame is not black');
  assert.equal(await posterMismatch(page, first, palette(S.SAMPLE_DIR)), null);
  assert.equal(await page.$eval('#poster', (e) => e.getAttribute('src')), 'poster.png', 'the poster made by the build');
  assert.deepEqual(await page.$eval('#transcript', (e) => [e.open, e.querySelector('summary').checkVisibility()]), [false, true]);
  assert.match(await page.$eval('#console', (e) => e.textContent), /LoadWorldDatabase\.\.\.done/);
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, first);
});

// The page's text and title name what runs.
test('the page names what it runs: the robot, a model, a world folder of the site', async (t) => {
  const page = await openPage(t, '');
  if (!page) return;
  const about = () => page.$eval('#about', (e) => e.innerText);
  assert.match(await about(), /Turn the robot with the mouse/);
  const sampleTitle = await page.title();
  for (const [query, subject, label] of [['?model=/models/pyramid.obj', 'the model pyramid.obj', 'pyramid.obj'],
    ['?world=/worlds/test/', 'the world test', 'test']]) {
    await page.goto(`${server.url}/index.html${query}`);
    await waitForPrompt(page);
    assert.match(await about(), new RegExp(`Turn ${subject.replace('.', '\\.')} with the mouse, or drop`));
    assert.equal(await page.title(), sampleTitle.replace('viewer · ', `viewer · ${label} · `));
    assert.equal(await page.$eval('#poster', (e) => e.alt), `The first frame of ${subject}`);
  }
});

// The start-up prompt is read whole on any screen: it wraps within the
// picture rather than running past it.
test('the start-up prompt fits within the picture at every width down to 320 px, with and without touch', async (t) => {
  const page = await openPage(t, '');
  if (!page) return;
  for (const [width, touch] of [[320, false], [390, false], [600, false], [1280, false], [320, true], [390, true]]) {
    await page.setViewport({ width, height: 800, hasTouch: touch, isMobile: touch });
    await page.reload();
    await waitForPrompt(page);
    const fit = await page.$eval('#prompt', (prompt) => {
      const shown = [...prompt.children].find((e) => e.checkVisibility());
      const p = prompt.getBoundingClientRect();
      const s = document.getElementById('screen').getBoundingClientRect();
      return { text: shown.innerText, inside: p.left >= s.left && p.right <= s.right && p.top >= s.top && p.bottom <= s.bottom,
        whole: prompt.scrollWidth <= prompt.clientWidth && prompt.scrollHeight <= prompt.clientHeight };
    });
    assert.deepEqual(fit, { text: touch ? 'Tap the picture to start' : 'Press any key, or click the picture, to start',
      inside: true, whole: true }, `${width} px${touch ? ' with touch' : ''}`);
  }
});

// ?args= options replace the page's own; their usage errors read as natively.
test('?args= replaces the page\'s shading: --shading flat runs flat, and a usage error shows its one line', async (t) => {
  const page = await openPage(t, '?args=--shading%20flat');
  if (!page) return;
  await waitForPrompt(page);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  assert.equal(await page.$eval('#choices select', (e) => e.value), 'flat', 'the choice shows it');
  const flat = firstFrame(S.SAMPLE_DIR, ['--shading', 'flat']);
  assert.notEqual(S.firstDifference(maskRows(flat), maskRows(firstFrame(S.SAMPLE_DIR))), -1, 'flat differs from textured');
  assert.equal(await posterMismatch(page, flat, palette(S.SAMPLE_DIR)), null, 'the poster is flat too');
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, flat);

  for (const args of [['--shading', 'bogus'], ['--frames', '0', '--uncapped'], ['--shading']]) {
    const expected = S.runViewer([process.execPath, S.VIEWER_NODE], ['--headless', '-C', S.SAMPLE_DIR, ...args],
      S.SAMPLE_DIR).stderr.trim();
    assert.match(expected, /^viewer: [^\n]+ \(viewer --help lists the options\)$/);
    await page.goto(`${server.url}/index.html?args=${encodeURIComponent(args.join(' '))}`);
    await waitFor(page, () => !document.getElementById('error').hidden, `the usage error of ${args.join(' ')}`);
    // The native line, but for the command a page user cannot run.
    assert.equal(await page.$eval('#error', (e) => e.textContent), expected.replace(/ \(viewer --help lists the options\)$/,
      ' (from ?args= in the page\'s address; the README lists the options)'));
    assert.equal(await page.$eval('#transcript', (e) => e.open), true);
  }
});

test('index.html from disk says it must be served and links the one-file page', async (t) => {
  if (skip) {
    t.skip(skip);
    return;
  }
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  t.after(() => page.close());
  await page.goto(`file://${path.join(S.WEB_DIST, 'index.html')}`);
  const shown = await page.$eval('#served', (e) => (e.checkVisibility() ? e.innerText : ''));
  assert.match(shown, /must be served|has to be served/);
  assert.match(shown, /viewer\.html/);
  assert.equal(await page.$eval('#served a', (e) => e.getAttribute('href')), 'viewer.html');
  assert.equal(await page.$eval('main', (e) => e.checkVisibility()), false);
  assert.deepEqual(errors, []);
});

// A phone: the picture on top at the full width, the touch buttons on the
// first screen, and what they do is what the keys do, to the frame.
test('at 390x844 with touch: the picture on top, the touch buttons visible and giving the keys\' frames', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  await page.setViewport({ width: 390, height: 844, hasTouch: true, isMobile: true });
  await page.reload();
  await page.evaluate(() => {
    window.masked = (frame) => { const copy = Uint8Array.from(frame); copy.fill(0, 40 * 320, 48 * 320); return copy; };
    window.presents = [];
    window.viewerPage.onPresent = (display) => window.presents.push({ display });
    return window.viewerPage.booted;
  });
  const canvas = await (await page.$('#screen')).boundingBox();
  assert.deepEqual([canvas.x, canvas.y, canvas.width], [0, 0, 390], 'the canvas at the top, full width');
  assert.ok(Math.abs(canvas.height - 292.5) <= 1, `4:3, not ${canvas.height} high`);
  const buttons = await page.$$eval('#pad button', (list) => list.map((b) => {
    const r = b.getBoundingClientRect();
    return { key: b.dataset.key, visible: b.checkVisibility(), inside: r.top >= 0 && r.bottom <= innerHeight && r.width >= 40 };
  }));
  assert.deepEqual(buttons.map((b) => b.key), ['next', 'Escape', undefined, 'Enter', 'F1', '4', '6', '8', '2', '9', '3']);
  for (const b of buttons) assert.deepEqual([b.key, b.visible, b.inside], [b.key, true, true]);
  // The texts speak of touch, not of keys.
  assert.match(await page.$eval('#about', (e) => e.innerText), /with a finger, or open a world folder or a model/);
  assert.equal(await page.$eval('#hint .keys', (e) => e.checkVisibility()), false);

  const files = S.readWorld(testWorld);
  await startRun(page, files, ['--record', '/world/recorded.txt']);
  await waitForPrompt(page);
  assert.equal(await page.$eval('#prompt', (e) => e.innerText), 'Tap the picture to start');
  await page.tap('#screen');
  await waitFor(page, () => window.presents.length >= 3, 'the run showing frames');
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const latest = () => page.evaluate(() => btoa(String.fromCharCode.apply(null, window.masked(window.presents[window.presents.length - 1].display))));
  const before = await latest();
  await page.tap('#pad [data-key="4"]');
  await waitFor(page, (shown) => {
    const last = window.presents[window.presents.length - 1];
    return btoa(String.fromCharCode.apply(null, window.masked(last.display))) !== shown;
  }, 'a new picture after a camera step', before);
  for (const key of ['8', 'next', '9', 'next']) {
    await page.tap(`#pad [data-key="${key}"]`);
    await pause(40);
  }
  assert.equal(await page.$eval('#object-number', (e) => e.textContent), '3/14');
  // A finger on the picture orbits the camera.
  const x = Math.round(canvas.x + 150);
  const y = Math.round(canvas.y + 150);
  await page.touchscreen.touchStart(x, y);
  for (let i = 1; i <= 3; ++i) {
    await page.touchscreen.touchMove(x + i * 12, y - i * 6);
    await pause(40);
  }
  await page.touchscreen.touchEnd();
  await pause(60);
  await page.tap('#quit');
  assert.equal(await waitForEnd(page), 0);
  const recorded = Buffer.from(await page.evaluate(() => Array.from(window.viewerPage.readFile('/world/recorded.txt'))));
  const lines = recorded.toString().split('\n').filter((l) => l && !l.startsWith('#'));
  assert.deepEqual(lines.map((l) => Number(l.split(' ')[0])).filter((k) => k >= 0), [52, 56, 98, 57, 99, 27]);
  assert.deepEqual(lines.reduce((a, l) => [a[0] + Number(l.split(' ')[1]), a[1] + Number(l.split(' ')[2])], [0, 0]), [0, 0]);
  assert.ok(lines.some((l) => l.split(' ').includes('orbit')), 'the finger did not orbit');
  // The frames shown are the frames of the recording replayed by the node build.
  const live = await page.evaluate(() => window.presents.slice(1).map((p) => btoa(String.fromCharCode.apply(null, window.masked(p.display)))));
  const dir = S.scratch('touch-replay');
  fs.writeFileSync(path.join(dir, 'recorded.txt'), recorded);
  const run = S.runViewer([process.execPath, S.VIEWER_NODE], ['--headless', '-C', testWorld, '--script', 'recorded.txt', '--dump', 'frames'], dir);
  assert.equal(run.status, 0, run.stderr);
  const replayed = S.dumpedFrames(path.join(dir, 'frames'));
  assert.equal(live.length, replayed.length - 1);
  live.forEach((f, i) => assert.equal(S.firstDifference(Buffer.from(f, 'base64'), maskRows(replayed[i])), -1, `frame ${i}`));
  // Quit became Run again.
  assert.equal(await page.$eval('#quit', (e) => e.textContent), 'Run again');
  await page.evaluate(() => { window.endedRun = window.viewerPage.running(); });
  await page.tap('#quit');
  await waitFor(page, () => ![null, window.endedRun].includes(window.viewerPage.running()), 'a new run');
  await waitForPrompt(page);
  assert.equal(await page.$eval('#quit', (e) => e.textContent), 'Quit');
});

// ---- models imported in the page ----
// Small models written here: a pyramid as OBJ (its base a quad), a
// tetrahedron as binary STL, and a quad with a checkerboard picture (OBJ,
// MTL and BMP, the picture two colours that any quantiser keeps exactly).
function writeModels(dir) {
  fs.writeFileSync(path.join(dir, 'pyramid.obj'), ['v -1 0 -1', 'v 1 0 -1', 'v 1 0 1', 'v -1 0 1', 'v 0.1 1.7 0.2',
    'f 1 2 3 4', 'f 1 5 2', 'f 2 5 3', 'f 3 5 4', 'f 4 5 1', ''].join('\n'));
  const corners = [[0, 0, 0], [1, 0.1, 0], [0.3, 1.2, 0.1], [0.4, 0.3, 0.9]];
  const faces = [[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]];
  const stl = Buffer.alloc(84 + 50 * faces.length);
  stl.writeUInt32LE(faces.length, 80);
  faces.forEach((face, i) => face.forEach((c, k) => corners[c].forEach((v, a) => stl.writeFloatLE(v, 84 + 50 * i + 12 + 12 * k + 4 * a))));
  fs.writeFileSync(path.join(dir, 'tetra.stl'), stl);
  const quad = path.join(dir, 'quad');
  fs.mkdirSync(quad);
  fs.writeFileSync(path.join(quad, 'quad.obj'), ['mtllib quad.mtl', 'v -1 -1 0', 'v 1 -1 0', 'v 1 1 0', 'v -1 1 0',
    'vt 0 0', 'vt 1 0', 'vt 1 1', 'vt 0 1', 'usemtl board', 'f 1/1 2/2 3/3 4/4', ''].join('\n'));
  fs.writeFileSync(path.join(quad, 'quad.mtl'), 'newmtl board\nKd 1 1 1\nmap_Kd board.bmp\n');
  const side = 8;
  const bmp = Buffer.alloc(54 + side * side * 3);
  bmp.write('BM', 0, 'latin1');
  [[2, bmp.length], [10, 54], [14, 40], [18, side], [22, side], [34, side * side * 3]].forEach(([at, v]) => bmp.writeUInt32LE(v, at));
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  for (let i = 0; i < side * side; ++i) bmp.fill(((i % side) >> 1) % 2 === ((i / side) >> 1) % 2 ? 255 : 0, 54 + 3 * i, 57 + 3 * i);
  fs.writeFileSync(path.join(quad, 'board.bmp'), bmp);
  // The quad again: its picture a name that is no file (as an address, not
  // one at all), and with one huge texture coordinate.
  const bad = path.join(dir, 'bad');
  fs.mkdirSync(bad);
  fs.copyFileSync(path.join(quad, 'quad.obj'), path.join(bad, 'quad.obj'));
  fs.writeFileSync(path.join(bad, 'quad.mtl'), 'newmtl board\nKd 1 1 1\nmap_Kd //a:b/x.png\n');
  const huge = path.join(dir, 'huge');
  fs.mkdirSync(huge);
  fs.writeFileSync(path.join(huge, 'huge.obj'), fs.readFileSync(path.join(quad, 'quad.obj'), 'latin1')
    .replace('mtllib quad.mtl', 'mtllib huge.mtl').replace('vt 1 0', 'vt 3e16 0'));
  fs.copyFileSync(path.join(quad, 'quad.mtl'), path.join(huge, 'huge.mtl'));
  fs.copyFileSync(path.join(quad, 'board.bmp'), path.join(huge, 'board.bmp'));
  // A triangle under 20,000 nested nodes.
  const nodes = Array.from({ length: 20000 }, (_, i) => (i < 19999 ? { children: [i + 1] } : { mesh: 0 }));
  const triangle = Buffer.alloc(36);
  [1, 0, 0, 0, 1, 0].forEach((v, i) => triangle.writeFloatLE(v, 12 + 4 * i));
  fs.writeFileSync(path.join(dir, 'deep.gltf'), JSON.stringify({
    asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: [0] }], nodes,
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
    bufferViews: [{ buffer: 0, byteLength: 36 }],
    buffers: [{ byteLength: 36, uri: `data:application/octet-stream;base64,${triangle.toString('base64')}` }],
  }));
  return dir;
}

// The native makeworld's world of a model, or null without the native build.
function nativeWorld(model) {
  if (!fs.existsSync(S.MAKEWORLD_NATIVE)) return null;
  const dir = path.join(S.scratch('native-model'), 'world');
  const run = S.runViewer([S.MAKEWORLD_NATIVE], [model, '-o', dir], path.dirname(model));
  assert.equal(run.status, 0, run.stderr);
  return dir;
}
const noMakeworld = fs.existsSync(S.MAKEWORLD_NATIVE) ? false : `no native makeworld at ${S.MAKEWORLD_NATIVE} (build the default preset)`;
// Debian's assimp-testmodels (setup.sh installs them).
const ASSIMP_MODELS = '/usr/share/assimp/models';
const noAssimpModels = noMakeworld || (fs.existsSync(ASSIMP_MODELS) ? false : `no ${ASSIMP_MODELS} (run ./setup.sh)`);

// An object file with its triangles' colour bytes zeroed.
function withoutColours(zaf) {
  const copy = Buffer.from(zaf);
  const vertices = copy.readUInt32LE(5);
  const at = 13 + 12 * vertices;
  const triangles = copy.readUInt32LE(9 + 12 * vertices);
  for (let t = 0; t < triangles; ++t) copy[at + 13 * t + 12] = 0;
  return copy;
}
// The world the page made of a textured model against the native one: the
// world file and the object files (vertices, triangles, texture
// coordinates) byte for byte but for the colour bytes, which like the
// palette and the texture come from another quantiser.
async function assertNativeGeometry(page, world) {
  const made = await page.evaluate(() => Object.fromEntries([...window.viewerPage.lastFiles()]
    .map(([n, b]) => [n, btoa(String.fromCharCode.apply(null, b))])));
  assert.deepEqual(Object.keys(made).sort(), fs.readdirSync(world).sort());
  for (const [name, b64] of Object.entries(made)) {
    if (name.startsWith('bitmap.')) continue;
    const [ours, native] = [Buffer.from(b64, 'base64'), fs.readFileSync(path.join(world, name))];
    const comparable = name.endsWith('.zaf') ? withoutColours : (b) => b;
    assert.equal(S.firstDifference(comparable(ours), comparable(native)), -1, name);
  }
}

// The world the page made of the model, against the native one: the same
// files, byte for byte, and the same first frame behind the prompt and
// when the run starts.
async function assertNativeWorld(page, world) {
  await waitForPrompt(page);
  const made = await page.evaluate(() => Object.fromEntries([...window.viewerPage.lastFiles()]
    .map(([n, b]) => [n, btoa(String.fromCharCode.apply(null, b))])));
  assert.deepEqual(Object.keys(made).sort(), fs.readdirSync(world).sort());
  for (const [name, b64] of Object.entries(made)) {
    assert.equal(S.firstDifference(Buffer.from(b64, 'base64'), fs.readFileSync(path.join(world, name))), -1, name);
  }
  const first = firstFrame(world, ['--shading', 'lit']);  // a model opens lit
  assert.ok(first.filter((v) => v !== 0).length > 500, 'the model shows, not a black frame');
  assert.equal(await posterMismatch(page, first, palette(world)), null);
  await page.evaluate(() => { window.presents = []; });
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, first);
}

// The texts the loading line shows, recorded as they come.
const watchLoading = (page) => page.evaluate(() => {
  window.loadingTexts = [];
  new MutationObserver(() => {
    const line = document.getElementById('loading');
    if (!line.hidden) window.loadingTexts.push(line.textContent);
  }).observe(document.getElementById('loading'), { attributes: true, childList: true, characterData: true, subtree: true });
});

for (const model of ['pyramid.obj', 'tetra.stl']) {
  test(`a model picked in the page (${model}) is imported to the native makeworld's world and shown`, { skip: noMakeworld }, async (t) => {
    const page = await openPage(t, '');
    if (!page) return;
    await waitForPrompt(page);
    await watchLoading(page);
    await page.evaluate(() => { window.sampleRun = window.viewerPage.running(); });
    await (await page.$('#pick-files')).uploadFile(path.join(models, model));
    await waitFor(page, () => ![null, window.sampleRun].includes(window.viewerPage.running()), 'the model\'s run');
    assert.equal(await page.$eval('#error', (e) => e.hidden), true);
    const texts = await page.evaluate(() => window.loadingTexts);
    assert.equal(texts[0], 'Loading the model importer…');
    assert.ok(texts.includes(`Importing ${model}…`), texts.join(' | '));
    assert.equal(await page.$eval('#loading', (e) => e.hidden), true, 'the loading line goes once the model runs');
    assert.match(await page.$eval('#console', (e) => e.textContent), new RegExp(`^${model.replace('.', '\\.')}: up axis \\+y`));
    await assertNativeWorld(page, nativeWorld(path.join(models, model)));
  });
}

// Blender and SMD files keep their tools' z up, in the page as natively.
for (const model of ['BLEND/Suzanne_248.blend', 'SMD/triangle.smd']) {
  test(`?model= of assimp's ${model} gives the native world, z up`, { skip: noAssimpModels }, async (t) => {
    const page = await openPage(t, `?model=/assimp/${model}`);
    if (!page) return;
    await waitFor(page, () => window.viewerPage.running() || !document.getElementById('error').hidden, 'the model\'s run');
    assert.equal(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), '');
    assert.match(await page.$eval('#console', (e) => e.textContent), /: up axis \+z: (Blender|SMD) files are z-up/);
    await assertNativeWorld(page, nativeWorld(path.join(ASSIMP_MODELS, model)));
  });
}

test('?model= opens a textured model of the site with its MTL and picture: the native world', { skip: noMakeworld }, async (t) => {
  const page = await openPage(t, '?model=/models/quad/quad.obj');
  if (!page) return;
  await waitFor(page, () => window.viewerPage.running(), 'the model\'s run');
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  assert.match(await page.$eval('#console', (e) => e.textContent), /picture board\.bmp: 8x8/);
  await assertNativeWorld(page, nativeWorld(path.join(models, 'quad', 'quad.obj')));
});

// assimpjs asks for the files a model names in lower case: the page finds
// them by their own names, among fetched, picked and dropped files alike.
const BOX = path.join(ASSIMP_MODELS, 'glTF/BoxTextured-glTF');
const MODEL_OPENERS = {
  '?model= on the same site': null,
  'the file dialog': async (page, dir) => {
    await (await page.$('#pick-files')).uploadFile(...fs.readdirSync(dir).map((n) => path.join(dir, n)));
  },
  'dropped files': (page, dir) => OPENERS['dropped files'](page, dir),
};
for (const [how, open] of Object.entries(MODEL_OPENERS)) {
  test(`a glTF model whose files have capitals (BoxTextured.gltf) opens from ${how}`, { skip: noAssimpModels }, async (t) => {
    const page = await openPage(t, open ? '' : '?model=/assimp/glTF/BoxTextured-glTF/BoxTextured.gltf');
    if (!page) return;
    if (open) {
      await waitForPrompt(page);
      await page.evaluate(() => { window.sampleRun = window.viewerPage.running(); });
      await open(page, BOX);
    }
    await waitFor(page, () => ![null, window.sampleRun].includes(window.viewerPage.running()) ||
      !document.getElementById('error').hidden, 'the model\'s run');
    assert.equal(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), '');
    assert.match(await page.$eval('#console', (e) => e.textContent), /picture CesiumLogoFlat\.png: 211x211, scaled/);
    await waitForPrompt(page);
    await assertNativeGeometry(page, nativeWorld(path.join(BOX, 'BoxTextured.gltf')));
  });
}

test('a model the importer refuses shows its one-line error in the opened console, then a dropped world opens', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  await page.evaluate(() => window.viewerPage.booted);
  await page.evaluate(() => window.viewerPage.openFiles({ 'broken.obj': new TextEncoder().encode('f 1 2 3\n') }));
  const error = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  assert.match(error, /^broken\.obj: /);
  assert.equal(await page.$eval('#loading', (e) => e.hidden), true);
  assert.equal(await page.$eval('#transcript', (e) => e.open), true, 'the failed load shows the console');
  assert.equal(await page.$eval('#console', (e) => e.textContent), `${error}\n`);
  await OPENERS['dropped files'](page, testWorld);
  await waitForPrompt(page);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  assert.equal(await page.$eval('#transcript', (e) => e.open), false, 'a good load folds it again');
});

// An MD2 model names a placeholder picture: its skin is the picture named
// after the model beside it, found among picked files (a numbered one too)
// and fetched alike.
const MD2 = path.join(ASSIMP_MODELS, 'MD2');
for (const [model, skin, how] of [['faerie.md2', 'faerie2.bmp', 'the file dialog'], ['sydney.md2', 'sydney.bmp', '?model=']]) {
  test(`the skin of ${model} (${skin}) from ${how} is found as natively`, { skip: noAssimpModels }, async (t) => {
    const page = await openPage(t, how === '?model=' ? `?model=/assimp/MD2/${model}` : '');
    if (!page) return;
    if (how !== '?model=') {
      await waitForPrompt(page);
      await page.evaluate(() => { window.sampleRun = window.viewerPage.running(); });
      await (await page.$('#pick-files')).uploadFile(path.join(MD2, model), path.join(MD2, skin));
    }
    await waitFor(page, () => ![null, window.sampleRun].includes(window.viewerPage.running()) ||
      !document.getElementById('error').hidden, 'the model\'s run');
    assert.equal(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), '');
    assert.match(await page.$eval('#console', (e) => e.textContent),
      new RegExp(`picture \\$texture_dummy\\.bmp \\(read from ${skin.replace('.', '\\.')}, the skin named after the model\\): \\d+x\\d+, scaled`));
    await waitForPrompt(page);
    await assertNativeGeometry(page, nativeWorld(path.join(MD2, model)));
  });
}

// A picture that cannot be had leaves its part untextured, and the page
// says so over the run, fetched or opened.
for (const how of ['?model=', 'the file dialog']) {
  test(`an MTL picture named //a:b/x.png, from ${how}, leaves the quad untextured and the page says why`, async (t) => {
    const page = await openPage(t, how === '?model=' ? '?model=/models/bad/quad.obj' : '');
    if (!page) return;
    if (how !== '?model=') {
      await waitForPrompt(page);
      await page.evaluate(() => { window.sampleRun = window.viewerPage.running(); });
      await MODEL_OPENERS['the file dialog'](page, path.join(models, 'bad'));
    }
    await waitFor(page, () => ![null, window.sampleRun].includes(window.viewerPage.running()) ||
      !document.getElementById('error').hidden, 'the model\'s run');
    assert.equal(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), '');
    await waitForPrompt(page);
    const why = how === '?model=' ? 'cannot be fetched' : 'not among the opened files';
    assert.equal(await page.$eval('#untextured', (e) => (e.checkVisibility() ? e.textContent : '')),
      `quad.obj: picture //a:b/x.png: could not be read (//a:b/x.png: ${why}); its triangles are shaded as untextured`);
    // A model whose pictures are all there says nothing of the kind.
    await page.goto(`${server.url}/index.html?model=/models/quad/quad.obj`);
    await waitForPrompt(page);
    assert.equal(await page.$eval('#untextured', (e) => e.hidden), true);
  });
}

// A coordinate far beyond the repeats either is clamped or makes the
// import fail with a message; either way the importer's heaps do not stay
// grown, and the next model opens.
test('a huge texture coordinate (vt 3e16 0) ends in a message or a clamped run, the importer\'s memory given back', async (t) => {
  const page = await openPage(t, '?model=/models/huge/huge.obj');
  if (!page) return;
  await waitFor(page, () => window.viewerPage.running() || !document.getElementById('error').hidden, 'the import');
  const error = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  if (error) {
    assert.equal(error, 'huge.obj: too large or malformed: the page\'s importer ran out of memory');
    assert.equal(await page.$eval('#transcript', (e) => e.open), true);
  } else {
    assert.match(await page.$eval('#console', (e) => e.textContent), /their texture coordinates were clamped/);
  }
  assert.ok(await page.evaluate(() => window.viewerPage.importerMemory()) < 256 << 20, 'the importer\'s heaps are small');
  await page.evaluate(() => { window.hugeRun = window.viewerPage.running(); });
  await (await page.$('#pick-files')).uploadFile(path.join(models, 'pyramid.obj'));
  await waitFor(page, () => ![null, window.hugeRun].includes(window.viewerPage.running()), 'the next model\'s run');
  await waitForPrompt(page);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
});

test('a model nested too deeply to import is a one-line message', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  await page.evaluate((text) => window.viewerPage.openFiles({ 'deep.gltf': new TextEncoder().encode(text) }),
    fs.readFileSync(path.join(models, 'deep.gltf'), 'latin1'));
  assert.equal(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), 'deep.gltf: nested too deeply to import');
  assert.equal(await page.$eval('#transcript', (e) => e.open), true);
  assert.equal(await page.evaluate(() => window.viewerPage.importerMemory()), 0, 'the failed importer was dropped');
});

// A conversion that runs out of its heap throws a C++ exception out of the
// WebAssembly (a number, not an Error): one line naming the model.
test('a conversion out of memory is a one-line message naming the model', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  // A model first, for the importer's scripts.
  await page.evaluate(() => { window.viewerPage.openFiles({ 'tri.obj': new TextEncoder().encode('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n') }); });
  await waitFor(page, () => window.viewerPage.running(), 'the model\'s run');
  const message = await page.evaluate(async () => {
    const assimp = await assimpjs({ locateFile: (name) => `import/${name}` });
    const converter = { _malloc: () => 8, _free: () => {}, HEAPU8: new Uint8Array(64), _ConvertModel: () => { throw 5261440; } };
    try {
      await ModelImport.importModel(new Map([['tri.obj', new TextEncoder().encode('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n')]]),
        'tri.obj', { assimp, converter, imageq: null, decodePicture: null });
      return 'imported';
    } catch (e) {
      return e.message;
    }
  });
  assert.equal(message, 'tri.obj: too large or malformed: the page\'s importer ran out of memory');
});

test('the one-file page opens worlds only and says to open the served page for a model', async (t) => {
  const page = await openPage(t, '', `file://${path.join(S.WEB_DIST, 'viewer.html')}`);
  if (!page) return;
  assert.match(await page.$eval('#models-served', (e) => (e.checkVisibility() ? e.textContent : '')), /open the served page to import a model/);
  await page.evaluate(() => window.viewerPage.openFiles({ 'pyramid.obj': new TextEncoder().encode('v 0 0 0\n') }));
  assert.match(await page.$eval('#error', (e) => e.textContent), /open the served page to import a model/);
});
