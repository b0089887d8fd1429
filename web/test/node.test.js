// The node build of the web sources against the committed golden frames and
// against the native viewer: the same frames, transcript and messages.
'use strict';
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { test } = require('node:test');
const S = require('./support');

const NODE = [process.execPath, S.VIEWER_NODE];
const NATIVE = [S.VIEWER_NATIVE];
const haveNative = fs.existsSync(S.VIEWER_NATIVE);
const noNative = haveNative ? false : `no native viewer at ${S.VIEWER_NATIVE} (build the default preset)`;
const testWorld = S.makeTestWorld();
const sampleWorld = S.SAMPLE_DIR;

function assertSameFrames(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: frame count`);
  actual.forEach((frame, i) => {
    assert.equal(S.firstDifference(frame, expected[i]), -1, `${what}: frame ${i} differs`);
  });
}

// Replays a script with frame dumps; returns the frames and the run.
function replay(command, world, scriptText, extraArgs = []) {
  const dir = S.scratch('replay');
  const script = path.join(dir, 'script.txt');
  fs.writeFileSync(script, scriptText);
  const run = S.runViewer(command, ['--headless', '-C', world, '--script', script, '--dump', path.join(dir, 'frames'),
    ...extraArgs], dir);
  assert.equal(run.status, 0, `${command[command.length - 1]}: ${run.stderr}`);
  return { frames: S.dumpedFrames(path.join(dir, 'frames')), run };
}

test('the golden script gives the golden frames', () => {
  const script = fs.readFileSync(path.join(S.SOURCE_DIR, 'tests/golden/script.txt'), 'utf8');
  assertSameFrames(replay(NODE, testWorld, script).frames, S.goldenFrames(), 'golden');
});

// Scripts that reach every control: camera steps, selection, extended keys,
// mouse motion with and without the button, large counts.
const SESSIONS = {
  'turns and buttons': Array.from({ length: 40 }, (_, i) => `-1 ${(i * 7) % 23 - 11} ${(i * 5) % 19 - 9} ${i % 3 === 0 ? 1 : 0}`),
  'keys and camera': ['52 0 0 0', '56 3 3 0', '57 0 0 0', '66 40 -40 0', '0 0 0 0', '72 0 0 0', '99 9 9 1',
    '51 0 0 0', '54 -30000 30000 1', '50 0 0 0', '27 0 0 0'],
};

for (const [name, world] of [['test world', testWorld], ['sample world', sampleWorld]]) {
  for (const [session, lines] of Object.entries(SESSIONS)) {
    test(`${name}, ${session}: node frames equal native frames`, { skip: noNative }, () => {
      const script = `${lines.join('\n')}\n`;
      // --threads is accepted and means one thread; the native run picks its own count.
      const web = replay(NODE, world, script, ['--threads', '4']);
      const native = replay(NATIVE, world, script);
      assertSameFrames(web.frames, native.frames, `${name} ${session}`);
      // The transcript too, but for the rate (it depends on the clock).
      const withoutRate = (text) => text.replace(/^fps=.*$/m, 'fps=');
      assert.equal(withoutRate(web.run.stdout), withoutRate(native.run.stdout));
    });
    test(`${name}, ${session}: lit node frames equal native lit frames`, { skip: noNative }, () => {
      const script = `${lines.join('\n')}\n`;
      const web = replay(NODE, world, script, ['--shading', 'lit']);
      const native = replay(NATIVE, world, script, ['--shading', 'lit', '--threads', '3']);
      assertSameFrames(web.frames, native.frames, `${name} ${session} lit`);
    });
  }
}

// The threaded node build (the frame workers as wasm threads): every count
// gives the native frames, and --benchmark reports the count that ran.
const THREADED = S.VIEWER_NODE_THREADS && fs.existsSync(S.VIEWER_NODE_THREADS);
const noThreaded = noNative || (THREADED ? false : `no threaded node build at ${S.VIEWER_NODE_THREADS}`);
test('the threaded node build gives the native frames for 1, 2 and 4 threads', { skip: noThreaded }, () => {
  const uncapped = process.env.VIEWER_THREADS_UNCAPPED;
  process.env.VIEWER_THREADS_UNCAPPED = '1';  // the counts as given, whatever the CPUs
  try {
    const golden = fs.readFileSync(path.join(S.SOURCE_DIR, 'tests/golden/script.txt'), 'utf8');
    const turns = `${SESSIONS['turns and buttons'].join('\n')}\n`;
    const native = replay(NATIVE, sampleWorld, turns).frames;
    const nativeLit = replay(NATIVE, testWorld, turns, ['--shading', 'lit']).frames;
    for (const threads of ['1', '2', '4']) {
      const command = [process.execPath, S.VIEWER_NODE_THREADS];
      const args = ['--threads', threads, '--benchmark'];
      const run = replay(command, testWorld, golden, args);
      assertSameFrames(run.frames, S.goldenFrames(), `golden, ${threads} threads`);
      assert.match(run.run.stdout, new RegExp(`^frame threads: ${threads}$`, 'm'));
      assertSameFrames(replay(command, sampleWorld, turns, args).frames, native, `sample, ${threads} threads`);
      assertSameFrames(replay(command, testWorld, turns, [...args, '--shading', 'lit']).frames, nativeLit,
        `lit, ${threads} threads`);
    }
  } finally {
    if (uncapped === undefined) delete process.env.VIEWER_THREADS_UNCAPPED;
    else process.env.VIEWER_THREADS_UNCAPPED = uncapped;
  }
});

// The page's built-in sample is made by the generator built for node: it must
// write the very files of the native build (its shading uses floating point).
const nativeSample = path.join(path.dirname(S.VIEWER_NATIVE), 'sample');
test('the generator built for node writes the native sample world', {
  skip: fs.existsSync(path.join(nativeSample, 'world.wdb')) ? false : `no native sample world in ${nativeSample}`,
}, () => {
  // The world's own files (a screenshot saved in the folder is not one).
  const worldFiles = (dir) => fs.readdirSync(dir).filter((n) => /\.(wdb|zaf|raw|pal)$/.test(n)).sort();
  const names = worldFiles(sampleWorld);
  assert.deepEqual(names, worldFiles(nativeSample));
  for (const name of names) {
    assert.ok(fs.readFileSync(path.join(sampleWorld, name)).equals(fs.readFileSync(path.join(nativeSample, name))), name);
  }
});

// CLI11 reports through exceptions, which the web build must catch as the native one does.
test('the command line answers as the native one: help, version, usage errors', { skip: noNative }, () => {
  for (const args of [['--help'], ['--version'], ['--frames', 'abc'], ['--shading', 'glossy'], ['--no-such-option'],
    ['-C', testWorld, testWorld]]) {
    const web = S.runViewer(NODE, args, testWorld);
    const native = S.runViewer(NATIVE, args, testWorld);
    assert.deepEqual([web.status, web.stdout, web.stderr], [native.status, native.stdout, native.stderr], args.join(' '));
  }
});

test('load failures give the native one-line messages', { skip: noNative }, () => {
  const broken = S.scratch('broken');
  fs.writeFileSync(path.join(broken, 'world.wdb'), 'camera = 0 0 0 0 0 0 7\nobjects = x\n');
  const missingObject = S.scratch('missing');
  for (const name of fs.readdirSync(testWorld)) fs.copyFileSync(path.join(testWorld, name), path.join(missingObject, name));
  fs.rmSync(path.join(missingObject, fs.readdirSync(missingObject).find((n) => n.endsWith('.zaf'))));
  for (const world of [broken, missingObject, S.scratch('empty')]) {
    const web = S.runViewer(NODE, ['--headless', '-C', world], world);
    const native = S.runViewer(NATIVE, ['--headless', '-C', world], world);
    assert.equal(web.status, 1);
    assert.equal(web.status, native.status);
    assert.match(web.stderr, /^viewer: \S+/);
    assert.equal(web.stderr, native.stderr);
    assert.equal(web.stdout, native.stdout);
  }
});

// The node build reaches the host's own files: devices, /proc, FIFOs and
// symlink loops give the native outcome and words, and so does a NaN's sign.
test('odd paths and numbers give what the native viewer gives', { skip: noNative }, () => {
  // Each run in a folder of its own: what one run made is not there for the next.
  let fifo = true;
  const oddFolder = () => {
    const dir = S.scratch('odd');
    fs.symlinkSync('loop', path.join(dir, 'loop'));
    fifo = fifo && spawnSync('mkfifo', [path.join(dir, 'fifo')]).status === 0;
    return dir;
  };
  const nan = S.scratch('nan');
  for (const name of fs.readdirSync(testWorld)) fs.copyFileSync(path.join(testWorld, name), path.join(nan, name));
  const wdb = path.join(nan, 'world.wdb');
  fs.writeFileSync(wdb, fs.readFileSync(wdb, 'latin1').replace(/ 7\n/, ' -nan\n'));
  const cases = [['--dump', '/proc/x'], ['--record', '/proc/y.txt'], ['--record', '/dev/full'], ['--script', '/dev'],
    ['--script', '/proc'], ['--script', '/dev/zero'], ['--script', 'loop'], ['--record', 'loop'], ['-C', 'loop'],
    ['--dump', 'made/a/b'], ['-C', nan]];
  if (fifo) cases.push(['--script', 'fifo']);
  for (const args of cases) {
    const world = args[0] === '-C' ? [] : ['-C', testWorld];
    const web = S.runViewer(NODE, ['--headless', ...world, ...args], oddFolder());
    const native = S.runViewer(NATIVE, ['--headless', ...world, ...args], oddFolder());
    const withoutRate = (text) => text.replace(/^fps=.*$/m, 'fps=');
    assert.deepEqual([web.status, withoutRate(web.stdout), web.stderr],
      [native.status, withoutRate(native.stdout), native.stderr], args.join(' '));
  }
  assert.match(S.runViewer(NODE, ['--headless', nan], nan).stdout, /^camera = .* -nan$/m);
});

test('image writers are refused with a message, --headless is needed without a page', () => {
  for (const [option, file] of [['--screenshot', 'x.png'], ['--gif', 'x.gif']]) {
    const run = S.runViewer(NODE, ['--headless', '-C', testWorld, option, file], testWorld);
    assert.equal(run.status, 2, option);
    assert.match(run.stderr, new RegExp(`^viewer: ${option} is not available in the web build`));
    assert.ok(!fs.existsSync(path.join(testWorld, file)), `${option} wrote ${file}`);
  }
  const windowed = S.runViewer(NODE, ['-C', testWorld], testWorld);
  assert.equal(windowed.status, 1);
  assert.match(windowed.stderr, /run with --headless/);
  assert.equal(windowed.stdout, '');
});
