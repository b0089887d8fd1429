// The npm package viewer-engine (web/dist/npm): packed and installed from
// its tarball into a new project outside the tree, offline, it renders the
// native viewer's frames; its API in node; the ES module in headless
// Chromium (skipped, with the reason, only where Chromium cannot start).
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const { test } = require('node:test');
const S = require('./support');

const PACKAGE = process.env.NPM_PACKAGE || path.join(S.WEB_DIST, 'npm');
const NPM = process.env.NPM || 'npm';
const haveNative = fs.existsSync(S.VIEWER_NATIVE);
const noNative = haveNative ? false : `no native viewer at ${S.VIEWER_NATIVE} (build the default preset)`;
const testWorld = S.makeTestWorld();
const sampleWorld = S.SAMPLE_DIR;
const GOLDEN_SCRIPT = path.join(S.SOURCE_DIR, 'tests/golden/script.txt');
// Selection, camera steps, turns with and without the button, large counts.
const SESSION = `${['-1 0 0 0', '-1 14 -6 0', '66 40 -40 0', '-1 -30 20 1', '52 0 0 0', '56 3 3 0', '-1 9 9 1',
  '65 0 0 0', '-1 300 -200 0', '54 -30000 30000 1', '-1 -5 7 1'].join('\n')}\n`;

function sessionScript() {
  const file = path.join(S.scratch('session'), 'script.txt');
  fs.writeFileSync(file, SESSION);
  return file;
}

function assertSameFrames(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: frame count`);
  actual.forEach((frame, i) => assert.equal(S.firstDifference(frame, expected[i]), -1, `${what}: frame ${i} differs`));
}

const framesOf = (bytes) => Array.from({ length: bytes.length / S.FRAME_BYTES },
  (_, i) => bytes.subarray(i * S.FRAME_BYTES, (i + 1) * S.FRAME_BYTES));

function nativeFrames(world, script, shading) {
  const dir = S.scratch('native');
  const run = S.runViewer([S.VIEWER_NATIVE], ['--headless', '-C', world, '--script', script, '--shading', shading,
    '--dump', path.join(dir, 'frames')], dir);
  assert.equal(run.status, 0, run.stderr);
  return S.dumpedFrames(path.join(dir, 'frames'));
}

const loadPackage = () => import(pathToFileURL(path.join(PACKAGE, 'node.js')).href);

// The package packed and installed from its tarball into a new project
// outside the tree, offline: {project, files} (the files the tarball holds).
let installed = null;
function installedProject() {
  if (installed) return installed;
  const packed = S.scratch('pack');
  const cache = S.scratch('npm-cache');
  const npm = (args, cwd) => execFileSync(NPM, [...args, '--cache', cache, '--no-audit', '--no-fund',
    '--no-update-notifier', '--loglevel=error'], { cwd, encoding: 'utf8' });
  const [info] = JSON.parse(npm(['pack', '--json', '--pack-destination', packed], PACKAGE));
  assert.equal(info.name, 'viewer-engine');
  const project = path.join(S.scratch('consumer'), 'project');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
  npm(['install', '--offline', path.join(packed, info.filename)], project);
  installed = { project, files: info.files.map((f) => f.path).sort() };
  return installed;
}

test('npm pack, installed offline into a new project, renders the golden frames and the native ones in every shading', () => {
  const { project, files } = installedProject();
  assert.deepEqual(files, ['LICENSE', 'README.md', 'engine.js', 'index.d.ts', 'index.js', 'node.js', 'package.json',
    'viewer-engine.cjs', 'viewer-engine.js', 'viewer-engine.wasm']);
  fs.copyFileSync(path.join(__dirname, 'npm_consumer.mjs'), path.join(project, 'render.mjs'));
  const session = sessionScript();
  const jobs = [{ world: testWorld, script: GOLDEN_SCRIPT, shading: 'textured', out: path.join(project, 'golden.raw') }];
  if (haveNative) {
    for (const shading of ['textured', 'flat', 'lit']) {
      jobs.push({ world: sampleWorld, script: session, shading, out: path.join(project, `sample-${shading}.raw`) });
    }
  }
  fs.writeFileSync(path.join(project, 'jobs.json'), JSON.stringify(jobs));
  execFileSync(process.execPath, ['render.mjs', 'jobs.json'], { cwd: project, stdio: ['ignore', 'inherit', 'inherit'] });

  assertSameFrames(framesOf(fs.readFileSync(jobs[0].out)), S.goldenFrames(), 'golden');
  if (!haveNative) {
    console.log(`# SKIP the sample world against native frames: ${noNative}`);
    return;
  }
  for (const { shading, out } of jobs.slice(1)) {
    assertSameFrames(framesOf(fs.readFileSync(out)), nativeFrames(sampleWorld, session, shading), `sample world, ${shading}`);
  }
});

const TSC = process.env.TSC;
test('the TypeScript types: a program using the whole API checks strictly', {
  skip: TSC ? false : 'no tsc (Debian node-typescript; ./setup.sh --web installs it)',
}, () => {
  const { project } = installedProject();
  fs.copyFileSync(path.join(__dirname, 'npm_types.ts'), path.join(project, 'check.ts'));
  fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { module: 'node16', moduleResolution: 'node16', target: 'es2022', lib: ['es2022', 'dom'],
      strict: true, noEmit: true, types: [] },
    files: ['check.ts'],
  }));
  const run = spawnSync(TSC, ['-p', '.'], { cwd: project, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});

test('the engine in node: palette, RGBA, status lines, Map or object, engines side by side', async (t) => {
  const { createEngine, WIDTH, HEIGHT } = await loadPackage();
  assert.equal(WIDTH * HEIGHT, S.FRAME_BYTES);
  const sample = S.readWorld(sampleWorld);
  const test = S.readWorld(testWorld);
  const [a, b] = await Promise.all([createEngine(), createEngine()]);
  t.after(() => { a.close(); b.close(); });
  a.loadFiles(new Map(Object.entries(sample)));
  b.loadFiles(test);
  assert.match(a.transcript(), /^world\.wdb world database file opened\n/);
  assert.deepEqual(a.objects(), fs.readFileSync(path.join(sampleWorld, 'world.wdb'), 'latin1')
    .split('\n').filter((l) => /^\S+\.zaf = /.test(l)).map((l) => l.split(' ')[0]));

  // Two engines are two instances: loading and turning one leaves the other's frames alone.
  const first = a.render();
  b.input(-1, 40, 20, 1);
  b.render();
  assert.equal(S.firstDifference(a.render(), first), -1, 'a frame changed by the other engine');

  const levels = a.palette();
  assert.equal(S.firstDifference(levels, sample['bitmap.pal'].map((v) => v & 63)), -1, 'palette');
  const image = new Uint8ClampedArray(4 * S.FRAME_BYTES);
  assert.equal(a.renderRGBA(image), image);
  const widen = (v) => (v << 2) | (v >> 4);
  let wrong = -1;
  for (let i = 0; i < S.FRAME_BYTES && wrong < 0; ++i) {
    for (let c = 0; c < 3; ++c) if (image[4 * i + c] !== widen(levels[3 * first[i] + c])) wrong = i;
    if (image[4 * i + 3] !== 255) wrong = i;
  }
  assert.equal(wrong, -1, 'first pixel of the RGBA frame that is not the widened palette frame');
  assert.throws(() => a.renderRGBA(new Uint8ClampedArray(100)), RangeError);

  // Status lines off: the same picture but in the rows of their text.
  a.setStatusLines(false);
  const bare = a.render(new Uint8Array(S.FRAME_BYTES));
  a.setStatusLines(true);
  let outside = true;
  let gone = false;
  for (let y = 0; y < HEIGHT; ++y) {
    const textRow = y < 8 || (y >= 182 && y < 198);
    for (let x = 0; x < WIDTH; ++x) {
      const differs = bare[y * WIDTH + x] !== first[y * WIDTH + x];
      if (textRow) gone = gone || differs;
      else outside = outside && !differs;
    }
  }
  assert.ok(outside && gone, 'status lines off: changed outside their rows or left in place');

  // The camera, angles and shading reach the frame as the keys and mouse do.
  const camera = a.camera();
  a.input(52, 0, 0, 0); // 4: the camera 50 units along +x
  assert.deepEqual(a.camera().position, [camera.position[0] + 50 * 65536, ...camera.position.slice(1)]);
  const stepped = a.render();
  a.setCamera(camera);
  assert.equal(S.firstDifference(a.render(), first), -1, 'setCamera back to the start');
  a.setCamera(a.camera());
  a.input(52, 0, 0, 0);
  assert.equal(S.firstDifference(a.render(), stepped), -1);
  a.setShading('flat');
  assert.equal(a.shading(), 'flat');
  assert.notEqual(S.firstDifference(a.render(), stepped), -1, 'flat shading draws another frame');
  assert.throws(() => a.setShading('glossy'), RangeError);
  a.select(3);
  assert.equal(a.selected(), 3);
  a.setAngles(3, [1, 2, 3]);
  assert.deepEqual(a.angles(3), [1, 2, 3]);
  assert.throws(() => a.setAngles(3, [1024, 0, 0]), RangeError);
  assert.throws(() => a.select(14), RangeError);

  // A reload starts afresh, as a new run of the viewer: the first frame again.
  a.setShading('textured');
  a.loadFiles(sample);
  assert.equal(S.firstDifference(a.render(), first), -1, 'reload');
});

test('failing loads throw the native message and leave no world; a closed engine refuses calls', async (t) => {
  const { createEngine } = await loadPackage();
  const engine = await createEngine();
  const world = S.readWorld(testWorld);
  const objectName = Object.keys(world).find((n) => n.endsWith('.zaf'));
  const broken = { 'world.wdb': Buffer.from('camera = 0 0 0 0 0 0 7\nobjects = x\n') };
  const badObject = { ...world, [objectName]: world[objectName].subarray(0, 7) };
  const malformed = [[broken, /^world\.wdb:2: /], [badObject, new RegExp(`^${objectName.replace('.', '\\.')}: `)]];
  engine.loadFiles(world);
  for (const [files, message] of malformed) {
    assert.throws(() => engine.loadFiles(files), (e) => e instanceof Error && message.test(e.message));
    assert.ok(engine.render().every((v) => v === 0), 'a failed load leaves no world');
    assert.equal(engine.objects().length, 0);
  }
  const missing = { ...world };
  delete missing[objectName];
  assert.throws(() => engine.loadFiles(missing), { message: `${objectName}: cannot open: not among the files given` });
  assert.throws(() => engine.loadFiles({ 'world.wdb': 'camera = 0' }), TypeError);
  assert.throws(() => engine.loadFiles(null), TypeError);
  engine.close();
  engine.close();
  for (const call of [() => engine.render(), () => engine.transcript(), () => engine.input(), () => engine.version,
    () => engine.loadFiles(world)]) {
    assert.throws(call, { message: 'viewer-engine: the engine is closed' });
  }
  if (!haveNative) return t.diagnostic(`not compared with the viewer's messages: ${noNative}`);
  // The viewer's own line for the same files, but for its "viewer: " in front.
  for (const [files] of malformed) {
    const dir = S.scratch('broken');
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    const native = S.runViewer([S.VIEWER_NATIVE], ['--headless', '-C', dir], dir);
    assert.equal(native.status, 1);
    const again = await createEngine();
    assert.throws(() => again.loadFiles(files), { message: native.stderr.replace(/^viewer: /, '').trimEnd() });
    again.close();
  }
});

test('options.locateFile finds the module moved elsewhere; a missing one rejects', async () => {
  const { createEngine } = await loadPackage();
  const moved = S.scratch('moved');
  fs.copyFileSync(path.join(PACKAGE, 'viewer-engine.wasm'), path.join(moved, 'renamed.wasm'));
  const asked = [];
  const engine = await createEngine({ locateFile: (file, prefix) => { asked.push(file); return path.join(moved, 'renamed.wasm'); } });
  assert.deepEqual(asked, ['viewer-engine.wasm']);
  engine.loadFiles(S.readWorld(testWorld));
  assert.equal(S.firstDifference(engine.render(), S.goldenFrames()[0]), -1);
  engine.close();
  await assert.rejects(createEngine({ locateFile: () => path.join(moved, 'none.wasm') }), /ENOENT/);
});

// The ES module as a page imports it: served as it is packed, the module
// found through options.locateFile, frames into a canvas's ImageData; and in
// a module worker with the defaults.
test('in headless Chromium the ES module gives the golden frames, RGBA for a canvas, and a worker\'s frame', async (t) => {
  const launched = await S.launchBrowser();
  if (launched.skip) {
    console.log(`# SKIP browser tests: ${launched.skip}`);
    return t.skip(launched.skip);
  }
  const { browser } = launched;
  const site = S.scratch('npm-page');
  fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><meta charset="utf-8"><canvas width="320" height="200"></canvas>');
  // A module worker: the engine with its defaults, the module found beside the glue.
  fs.writeFileSync(path.join(site, 'worker.js'), `import createEngine from '/node_modules/viewer-engine/index.js';
onmessage = async ({ data: files }) => {
  const engine = await createEngine();
  engine.loadFiles(files);
  engine.input(-1, 0, 0, 0);
  postMessage(engine.render());
  engine.close();
};
`);
  const server = await S.serve({ '/': site, '/node_modules/viewer-engine/': PACKAGE, '/world/': testWorld });
  t.after(async () => {
    await browser.close();
    server.close();
  });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}/index.html`);
  const script = fs.readFileSync(GOLDEN_SCRIPT, 'latin1');
  const result = await page.evaluate(async (names, scriptText) => {
    const { default: createEngine } = await import('/node_modules/viewer-engine/index.js');
    const asked = [];
    const engine = await createEngine({
      locateFile: (file, prefix) => { asked.push(file); return `/node_modules/viewer-engine/${file}`; },
    });
    const files = {};
    for (const name of names) files[name] = new Uint8Array(await (await fetch(`/world/${name}`)).arrayBuffer());
    engine.loadFiles(files);
    const frames = [];
    for (const line of scriptText.split('\n')) {
      if (line.trim() === '' || line.startsWith('#')) continue;
      engine.input(...line.trim().split(/\s+/).map(Number));
      frames.push(btoa(String.fromCharCode(...engine.render())));
    }
    const context = document.querySelector('canvas').getContext('2d');
    const image = context.createImageData(320, 200);
    engine.renderRGBA(image.data);
    context.putImageData(image, 0, 0);
    const shown = context.getImageData(0, 0, 320, 200).data;
    const levels = engine.palette();
    const last = engine.render();
    let wrong = -1;
    const widen = (v) => (v << 2) | (v >> 4);
    for (let i = 0; i < 64000 && wrong < 0; ++i) {
      for (let c = 0; c < 3; ++c) if (shown[4 * i + c] !== widen(levels[3 * last[i] + c])) wrong = i;
    }
    let message = '';
    try {
      engine.loadFiles({ 'world.wdb': new TextEncoder().encode('objects = 1\n') });
    } catch (e) {
      message = e instanceof Error && e.message;
    }
    engine.close();
    const worker = new Worker('/worker.js', { type: 'module' });
    const fromWorker = await new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => resolve(btoa(String.fromCharCode(...data)));
      worker.onerror = (e) => reject(new Error(`worker: ${e.message}`));
      worker.postMessage(files);
    });
    return { asked, frames, wrong, message, fromWorker, isolated: window.crossOriginIsolated };
  }, Object.keys(S.readWorld(testWorld)), script);
  assert.deepEqual(result.asked, ['viewer-engine.wasm']);
  assertSameFrames(result.frames.map((f) => Buffer.from(f, 'base64')), S.goldenFrames(), 'golden in the browser');
  assert.equal(result.wrong, -1, 'first pixel of the canvas that is not the widened palette frame');
  assert.equal(S.firstDifference(Buffer.from(result.fromWorker, 'base64'), S.goldenFrames()[0]), -1, 'the worker\'s frame');
  assert.match(result.message, /^world\.wdb:1: /);
  assert.equal(result.isolated, false, 'the page ran without cross-origin isolation');
  assert.deepEqual(errors, []);
});
