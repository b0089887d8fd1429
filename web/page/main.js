// The page around the web build of the viewer: picks the world (built-in
// sample, ?world=PATH on this site, dropped or chosen files, or a model
// imported in the page from ?model=PATH or dropped or chosen files), runs
// the viewer on it in a fresh module instance, shows the world's first
// frame behind the start-up prompt, its console transcript and errors,
// touch buttons for the keys, and offers Save PNG, full screen and Run
// again. window.viewerPage is the page's interface for its tests.
//
// The modules, by job: layout.js (the frame in the stage), messages.js
// (console, error, note, loading line), actions.js (Save PNG, full screen),
// arguments.js (each run's options), instance.js (module settings),
// poster.js (the first frame behind the prompt), run.js (runs and the
// option choices), pad.js (touch buttons), world.js (world files through
// the viewer's decoder), files.js (fetched, chosen and dropped files),
// models.js (the importer). make_site.js bundles them into page.js.
import { setupActions } from './actions.js';
import { $ } from './dom.js';
import { fetchWorld, folderName, sampleWorld, setupOpening } from './files.js';
import { setupLayout } from './layout.js';
import { loadFailed } from './messages.js';
import { canImport, fetchModel, importerMemory, openFiles } from './models.js';
import { setupPad, updatePad } from './pad.js';
import { posterAt, setupPoster } from './poster.js';
import { probeOptions, runAgain, start, stop } from './run.js';
import { api, page } from './state.js';

// The world to boot: ?model=, else ?world=, else the sample; autostart=0
// leaves it for the tests to start.
async function boot(params) {
  await probeOptions();
  const model = params.get('model');
  if (model) {
    api.ready = true;
    try {
      const { files, fetchMore } = await fetchModel(model);
      openFiles(files, fetchMore);
    } catch (e) {
      loadFailed(e.message);
    }
    return;
  }
  const asked = params.get('world');
  let files;
  try {
    files = asked ? await fetchWorld(asked) : await sampleWorld();
    if (!asked) page.sampleFiles = files;
  } catch (e) {
    loadFailed(e.message);
    return;
  }
  api.ready = true;
  const name = asked && folderName(asked);
  const shown = asked ? { subject: name ? `the world ${name}` : 'the world', label: name } : { subject: 'the robot' };
  if (params.get('autostart') !== '0') start(files, undefined, shown);
}

function main() {
  // Opened from disk, only the one-file page has its viewer and sample inside.
  if (location.protocol === 'file:' && !window.VIEWER_SAMPLE) {
    $('served').hidden = false;
    document.querySelector('main').hidden = true;
    return;
  }
  window.viewerPage = api;
  setupLayout();
  setupActions();
  setupPoster();
  $('run-again').addEventListener('click', runAgain);
  setupPad(runAgain);
  setupOpening(openFiles);

  api.start = (files, extraArgs) => start(files instanceof Map ? files : new Map(Object.entries(files)), extraArgs);
  api.stop = stop;
  api.openFiles = (files) => openFiles(files instanceof Map ? files : new Map(Object.entries(files)));
  api.sampleWorld = sampleWorld;
  api.fetchWorld = fetchWorld;
  api.readFile = (path) => page.current.module.FS.readFile(path);
  api.running = () => page.current;
  api.importerMemory = importerMemory;

  // What the page opens, named once (in the description).
  $('drop-cover').textContent = `Drop ${$('what-opens').textContent} here`;
  if (window.VIEWER_SAMPLE) $('one-file').hidden = true;
  if (!canImport) $('models-served').hidden = false;
  const params = new URLSearchParams(location.search);
  if (params.get('world') || params.get('model')) posterAt(null);
  updatePad();
  api.booted = boot(params);
}

main();
