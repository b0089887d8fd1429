// The page in headless Chromium, driven through the DevTools protocol:
// replayed and live input give the native frames, worlds open from every
// source, errors show, Ctrl+F5 saves the frame. Skipped, with the reason,
// only where Chromium cannot start.
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { before, after, test } = require('node:test');
const S = require('./support');

const FPS_ROWS = [40, 48];  // the rate line: drawn on the display only, clock-dependent
const testWorld = S.makeTestWorld();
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
  server = await S.serve({ '/': S.WEB_DIST, '/worlds/test/': testWorld });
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
    window.viewerPage.onPresent = (display, dac) => window.presents.push({ display, dac });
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
    // The canvas shows the last presented display through its DAC.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const differs = await page.evaluate(() => {
      const last = window.presents[window.presents.length - 1];
      const shown = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
      const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
      for (let i = 0; i < 64000; ++i) {
        for (let c = 0; c < 3; ++c) if (shown[4 * i + c] !== widen(last.dac[3 * last.display[i] + c])) return i;
      }
      return -1;
    });
    assert.equal(differs, -1, 'first pixel of the canvas that differs from the last present');
  });
}

test('live keys and pointer-locked mouse moves, recorded, replay to the same frames', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const files = S.readWorld(testWorld);
  await startRun(page, files, ['--record', '/world/recorded.txt']);
  await waitForPrompt(page);
  const box = await (await page.$('#screen')).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.click(cx, cy);  // the start-up click, which also captures the mouse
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

test('dragging on a touch screen turns the object like mouse motion', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  await startRun(page, S.readWorld(testWorld), ['--record', '/world/recorded.txt']);
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.presents.length >= 2, 'a presented frame');
  const box = await (await page.$('#screen')).boundingBox();
  const x = Math.round(box.x + 100);
  const y = Math.round(box.y + 100);
  await page.touchscreen.touchStart(x, y);
  for (let i = 1; i <= 5; ++i) {
    await page.touchscreen.touchMove(x + i * 10, y + i * 4);
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  await page.touchscreen.touchEnd();
  await new Promise((resolve) => setTimeout(resolve, 100));
  await page.keyboard.press('Escape');  // the mouse was never captured: this quits
  assert.equal(await waitForEnd(page), 0);
  const lines = Buffer.from(await page.evaluate(() => Array.from(window.viewerPage.readFile('/world/recorded.txt'))))
    .toString().split('\n').filter((l) => l && !l.startsWith('#'));
  const sum = lines.reduce((a, l) => {
    const [, dx, dy, buttons] = l.split(' ').map(Number);
    assert.equal(buttons, 0);
    return [a[0] + dx, a[1] + dy];
  }, [0, 0]);
  assert.deepEqual(sum, [50, 20]);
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
      await page.evaluate(() => { window.presents = []; });
      await page.keyboard.press('Space');
      await firstRenderedPresent(page, firstFrame(testWorld));
    });
  }
}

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
  await OPENERS['dropped files'](page, testWorld);
  await waitForPrompt(page);
  assert.equal(await page.$eval('#error', (e) => e.hidden), true);
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, firstFrame(testWorld));
});

// Without input every frame of a run shows the same picture but for the rate line.
test('the shading choice of the page and Ctrl+F6 give the native flat and textured frames', async (t) => {
  const page = await openPage(t);
  if (!page) return;
  const select = '#choices select';
  assert.deepEqual(await page.$$eval(`${select} option`, (o) => o.map((e) => e.value)), ['textured', 'flat']);
  const textured = firstFrame(testWorld);
  const flat = firstFrame(testWorld, ['--shading', 'flat']);
  assert.notEqual(S.firstDifference(maskRows(textured), maskRows(flat)), -1, 'flat differs from textured');
  await page.select(select, 'flat');
  await startRun(page, S.readWorld(testWorld));
  await waitForPrompt(page);
  await page.keyboard.press('Space');
  await firstRenderedPresent(page, flat);
  await page.keyboard.down('Control');
  await page.keyboard.press('F6');
  await page.keyboard.up('Control');
  await waitFor(page, () => !document.getElementById('note').hidden, 'the shading note');
  assert.match(await page.$eval('#note', (e) => e.textContent), /^textured/);
  assert.equal(await page.$eval(select, (e) => e.value), 'textured', 'the choice follows the key');
  await waitFor(page, (expected) => {
    const last = window.presents[window.presents.length - 1];
    return btoa(String.fromCharCode.apply(null, window.masked(last.display))) === expected;
  }, 'a textured frame after Ctrl+F6', maskRows(textured).toString('base64'));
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
