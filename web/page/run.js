// Runs: the viewer on a world in a fresh module instance, its console and
// errors, its end (the rate line, Run again), and the option choices the
// page offers from the viewer's own help.
import { optionValue, runArguments, urlArguments } from './arguments.js';
import { $ } from './dom.js';
import { moduleSettings } from './instance.js';
import { consoleLines, inPageWords, openConsole, print, showError, showNote, showUntextured, showWhatRuns } from './messages.js';
import { applyFingerMode, selection, updatePad } from './pad.js';
import { posterAt, posterFor } from './poster.js';
import { MAX_SELECTABLE, WORLD, api, choices, page, setInPage } from './state.js';
import { objectCount } from './world.js';

// Options of the viewer that the page offers as a choice when the build has them.
const OPTIONAL_CHOICES = ['--shading'];
let starts = 0;  // counts start() calls: a later one supersedes an earlier

// The viewer a run uses: the threaded build (viewer-threads.js, its frame
// workers as web workers over shared memory) where the page is
// cross-origin isolated, else the single-threaded one, the same frames
// either way; the console says which, once.
let runViewerFactory = null;
function runViewer() {
  if (runViewerFactory) return runViewerFactory;
  const single = (why) => {
    console.info(`viewer: single-threaded (${why})`);
    return createViewer;
  };
  if (!self.crossOriginIsolated) {
    runViewerFactory = Promise.resolve(single('the page is not cross-origin isolated, so it has no shared memory'));
    return runViewerFactory;
  }
  runViewerFactory = new Promise((resolve) => {
    const script = document.createElement('script');
    script.src = 'viewer-threads.js';
    script.onload = () => {
      console.info(`viewer: threaded, up to ${navigator.hardwareConcurrency || 1} frame threads (cross-origin isolated)`);
      resolve(self.createThreadedViewer);
    };
    script.onerror = () => resolve(single('viewer-threads.js could not be loaded'));
    document.head.appendChild(script);
  });
  return runViewerFactory;
}

// Runs `viewer --help` once and offers the optional choices it lists.
export async function probeOptions() {
  const lines = [];
  const module = await createViewer(moduleSettings({ print: (t) => lines.push(t), printErr: () => {} }));
  try {
    module.callMain(['--help']);
  } catch (e) {
    // the exit of --help
  }
  const help = lines.join('\n');
  for (const flag of OPTIONAL_CHOICES) {
    // The values as the help shows them: "--flag a|b" or "--flag TEXT:{a,b}", the default first.
    const match = help.match(new RegExp(`${flag}\\s+(?:\\S*\\{([^}]*)\\}|([\\w|-]+\\|[\\w|-]+))`));
    if (!match) continue;
    const values = (match[1] ? match[1].split(',') : match[2].split('|')).map((v) => v.trim()).filter(Boolean);
    const label = document.createElement('label');
    label.textContent = `${flag.replace(/^--/, '')} `;
    const select = document.createElement('select');
    for (const v of values) select.add(new Option(v, v));
    const asked = optionValue(urlArguments(), flag);
    if (values.includes(asked)) select.value = asked;
    select.addEventListener('change', () => {
      setInPage.add(flag);
      if (page.lastWorld) start(page.lastWorld, undefined, page.lastShown);
    });
    label.appendChild(select);
    $('choices').appendChild(label);
    choices.push({ flag, select });
  }
}

// The shading a run starts in when neither the user in the page nor ?args=
// chose one: lit for a model (a solid under the viewer's light), the
// viewer's own default (the menu's first entry) for a world.
export function defaultShading(model) {
  const choice = choices.find((c) => c.flag === '--shading');
  if (!choice || setInPage.has('--shading') || optionValue(urlArguments(), '--shading') !== null) return;
  const values = [...choice.select.options].map((o) => o.value);
  choice.select.value = model && values.includes('lit') ? 'lit' : values[0];
}

// Ends the running instance, if any: asks it to quit and waits up to 3 s.
export async function stop() {
  if (!page.current) return;
  const run = page.current;
  page.current = null;
  if (!run.done && run.module.requestQuit) {
    run.module.requestQuit();
    await Promise.race([run.exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
  }
}

// Starts the viewer on a world (Map of file name -> bytes). shown: what
// the page says of it: subject (its name in the page's text, "the world"
// when not given), label (its name alone, for the title), intro (the
// console's first lines), untextured (lines on the parts of a model left
// untextured). Resolves with the exit status when the run ends (null when
// a later start took over before it began).
export async function start(files, extraArgs, shown = {}) {
  const token = ++starts;
  await stop();
  if (token !== starts) return null;
  const count = await objectCount(files.get('world.wdb'));
  if (token !== starts) return null;
  page.lastWorld = files;
  page.lastShown = shown;
  showWhatRuns(shown.subject || 'the world', shown.label);
  showUntextured(shown.untextured || []);
  selection.count = Math.min(count, MAX_SELECTABLE);
  selection.index = 0;
  const transcript = $('transcript');
  const canvas = $('screen');
  const poster = $('poster');
  $('error').hidden = true;
  $('result').hidden = true;
  $('note').hidden = true;
  $('run-again').hidden = true;
  $('prompt').hidden = true;
  if (transcript.dataset.opened) {
    transcript.open = false;
    delete transcript.dataset.opened;
  }
  $('console').textContent = '';
  for (const line of shown.intro || []) print(line);
  canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
  const args = runArguments(extraArgs);
  if (files !== page.sampleFiles || poster.hidden) posterAt(null);
  const picture = await posterFor(files, args);
  if (token !== starts) return null;
  posterAt(picture);
  let finish;
  const exited = new Promise((resolve) => { finish = resolve; });
  let errorShown = false;
  const run = { module: null, exited, done: false, showing: false };
  const create = await runViewer();
  if (token !== starts) return null;
  const module = await create(moduleSettings({
    print: (t) => print(t),
    printErr: (t) => {
      const line = inPageWords(t);
      print(line, 'err');
      if (!errorShown && line.startsWith('viewer: ')) {
        errorShown = true;
        showError(line);
      }
    },
    onWaitKey: (waiting) => { $('prompt').hidden = !waiting; },
    onNote: showNote,
    // The poster gives way to the first picture the run shows.
    onPresent: (display, dac, shown) => {
      if (!run.showing && display.some((v) => v !== 0)) {
        run.showing = true;
        poster.hidden = true;
      }
      if (api.onPresent) api.onPresent(display, dac, shown);
    },
    onViewerExit: (status) => finish(status),
    onAbort: () => finish(1),
  }));
  if (token !== starts) return null;
  run.module = module;
  page.current = run;
  updatePad();
  applyFingerMode();
  module.FS.mkdir(WORLD);
  for (const [name, bytes] of files) module.FS.writeFile(`${WORLD}/${name}`, bytes);
  try {
    module.callMain(args);
  } catch (e) {
    finish(1);
  }
  const status = await exited;
  run.done = true;
  // The threaded build's workers end with the run (its frame threads have joined).
  if (module.PThread) module.PThread.terminateAllThreads();
  if (page.current === run) finished(status, errorShown);
  return status;
}

function finished(status, errorShown) {
  api.lastExit = status;
  const lines = consoleLines();
  if (status !== 0 && !errorShown && lines.length) showError(lines[lines.length - 1]);
  // A run that failed shows its transcript.
  if (status !== 0) openConsole();
  const fps = lines.filter((line) => line.startsWith('fps=')).pop();
  $('result').textContent = fps || `exit status ${status}`;
  $('result').classList.toggle('failed', status !== 0);
  $('result').hidden = false;
  $('run-again').hidden = false;
  updatePad();
}

// Restarts the last world.
export function runAgain() {
  if (page.lastWorld) start(page.lastWorld, undefined, page.lastShown);
}
