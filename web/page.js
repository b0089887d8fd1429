// The page around the web build of the viewer: picks the world (built-in
// sample, ?world=PATH on this site, dropped or chosen files), runs the viewer
// on it in a fresh module instance, shows its console transcript and errors,
// and offers Save PNG, full screen and Run again. window.viewerPage is the
// page's interface for its tests.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const stage = $('stage');
  const consoleView = $('console');
  const WORLD = '/world';
  // Options of the viewer that the page offers as a choice when the build has them.
  const OPTIONAL_CHOICES = ['--shading'];
  const choices = [];  // {flag, select}
  let current = null;  // the running instance: {module, exited, done}
  let lastWorld = null;  // Map of file name -> bytes
  let shotNumber = 1;

  const api = {
    onPresent: null,  // test hook: (display, dac) at every present
    lastExit: null,
    lastFiles: () => lastWorld,
  };
  window.viewerPage = api;

  // ---- layout: the 4:3 frame letterboxed in the stage ----
  function fit() {
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    let cw = w;
    let ch = Math.floor((w * 3) / 4);
    if (ch > h) {
      ch = h;
      cw = Math.floor((h * 4) / 3);
    }
    Object.assign(canvas.style, {
      width: `${cw}px`, height: `${ch}px`, left: `${(w - cw) >> 1}px`, top: `${(h - ch) >> 1}px`,
    });
  }
  new ResizeObserver(fit).observe(stage);
  fit();

  // ---- console and messages ----
  function print(text, cls) {
    const span = document.createElement('span');
    if (cls) span.className = cls;
    span.textContent = `${text}\n`;
    consoleView.appendChild(span);
    consoleView.scrollTop = consoleView.scrollHeight;
  }
  function showError(text) {
    $('error').textContent = text;
    $('error').hidden = false;
  }
  // A setting changed by its key (Ctrl+F6): the note, and the page's choice
  // of that setting follows, so Run again keeps it.
  function showNote(text) {
    $('note').textContent = text;
    $('note').hidden = false;
    for (const choice of choices) {
      const value = [...choice.select.options].map((o) => o.value).find((v) => text.startsWith(v));
      if (value) choice.select.value = value;
    }
  }
  function consoleLines() {
    return consoleView.textContent.split('\n').filter((line) => line !== '');
  }

  // ---- page actions ----
  function savePng() {
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `shot${String(shotNumber++).padStart(4, '0')}.png`;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }
  $('save-png').addEventListener('click', savePng);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // Ctrl+F5 saves the frame whether or not a run takes keys right now.
  document.addEventListener('keydown', (event) => {
    // The canvas host takes it (and prevents the default) while it shows a frame.
    if (event.ctrlKey && event.code === 'F5' && !event.defaultPrevented) {
      event.preventDefault();
      if (!event.repeat) savePng();
    }
  });

  // ---- arguments of every run, in one place: page choices, then ?args= ----
  function runArguments(extra) {
    const args = ['-C', WORLD];
    for (const choice of choices) args.push(choice.flag, choice.select.value);
    const fromUrl = new URLSearchParams(location.search).get('args');
    if (fromUrl) args.push(...fromUrl.split(/\s+/).filter(Boolean));
    return args.concat(extra || []);
  }

  // ---- runs ----
  function moduleSettings(handlers) {
    return Object.assign({
      stdin: () => null,  // the console's standard input is at its end
      savePng,
      toggleFullscreen,
      onPresent: (display, dac) => { if (api.onPresent) api.onPresent(display, dac); },
    }, handlers);
  }

  // Runs `viewer --help` once and offers the optional choices it lists.
  async function probeOptions() {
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
      select.addEventListener('change', () => { if (lastWorld) start(lastWorld); });
      label.appendChild(select);
      $('choices').appendChild(label);
      choices.push({ flag, select });
    }
  }

  async function stop() {
    if (!current) return;
    const run = current;
    current = null;
    if (!run.done && run.module.requestQuit) {
      run.module.requestQuit();
      await Promise.race([run.exited, new Promise((resolve) => setTimeout(resolve, 3000))]);
    }
  }

  // Starts the viewer on a world (Map of file name -> bytes); resolves with
  // the exit status when the run ends.
  async function start(files, extraArgs) {
    await stop();
    lastWorld = files;
    $('error').hidden = true;
    $('result').hidden = true;
    $('note').hidden = true;
    $('run-again').hidden = true;
    $('prompt').hidden = true;
    consoleView.textContent = '';
    let finish;
    const exited = new Promise((resolve) => { finish = resolve; });
    let errorShown = false;
    const module = await createViewer(moduleSettings({
      print: (t) => print(t),
      printErr: (t) => {
        print(t, 'err');
        if (!errorShown && t.startsWith('viewer: ')) {
          errorShown = true;
          showError(t);
        }
      },
      onWaitKey: (waiting) => { $('prompt').hidden = !waiting; },
      onNote: showNote,
      onViewerExit: (status) => finish(status),
      onAbort: () => finish(1),
    }));
    const run = { module, exited, done: false };
    current = run;
    module.FS.mkdir(WORLD);
    for (const [name, bytes] of files) module.FS.writeFile(`${WORLD}/${name}`, bytes);
    try {
      module.callMain(runArguments(extraArgs));
    } catch (e) {
      finish(1);
    }
    const status = await exited;
    run.done = true;
    if (current === run) finished(status, errorShown);
    return status;
  }

  function finished(status, errorShown) {
    api.lastExit = status;
    const lines = consoleLines();
    if (status !== 0 && !errorShown && lines.length) showError(lines[lines.length - 1]);
    const fps = lines.filter((line) => line.startsWith('fps=')).pop();
    $('result').textContent = fps || `exit status ${status}`;
    $('result').hidden = false;
    $('run-again').hidden = false;
  }
  $('run-again').addEventListener('click', () => { if (lastWorld) start(lastWorld); });

  // ---- worlds ----
  // Object file names of a world database: the first N names after
  // "objects = N". Only plain names in the world's own folder are kept.
  function objectFileNames(bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const count = text.match(/objects\s*=\s*(\d+)/);
    if (!count) return [];
    const rest = text.slice(count.index + count[0].length);
    const names = [];
    for (const m of rest.matchAll(/(\S+)\s+=/g)) {
      if (names.length >= Number(count[1])) break;
      names.push(m[1]);
    }
    return names.filter(safeName);
  }
  function safeName(name) {
    return name !== '.' && name !== '..' && !/[/\\\0]/.test(name);
  }

  async function fetchBytes(url) {
    try {
      const response = await fetch(url);
      return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
    } catch (e) {
      return null;
    }
  }

  // A world folder on this site: world.wdb names every other file.
  async function fetchWorld(path) {
    const base = new URL(path.endsWith('/') ? path : `${path}/`, location.href);
    if (base.origin !== location.origin) throw new Error(`viewer: ${path}: not a folder of this site`);
    const files = new Map();
    const world = await fetchBytes(new URL('world.wdb', base));
    if (!world) return files;  // the viewer reports the missing world
    files.set('world.wdb', world);
    const names = ['bitmap.raw', 'bitmap.pal', ...objectFileNames(world)];
    await Promise.all(names.map(async (name) => {
      const bytes = await fetchBytes(new URL(encodeURIComponent(name), base));
      if (bytes) files.set(name, bytes);
    }));
    return files;
  }

  // Chosen or dropped files; from a folder dialog only the folder's own
  // files, not those of folders inside it (which may reuse the names).
  async function filesToWorld(fileList) {
    const files = new Map();
    for (const file of fileList) {
      const inSubfolder = (file.webkitRelativePath || '').split('/').length > 2;
      if (safeName(file.name) && !inSubfolder) files.set(file.name, new Uint8Array(await file.arrayBuffer()));
    }
    return files;
  }

  // Dropped items: files, or a folder whose own files make the world.
  async function droppedWorld(transfer) {
    const entries = [...(transfer.items || [])]
      .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
      .filter(Boolean);
    if (entries.length === 0) return filesToWorld(transfer.files);
    const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
    const list = [];
    for (const entry of entries) {
      if (entry.isFile) {
        list.push(await fileOf(entry));
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const child of batch) if (child.isFile) list.push(await fileOf(child));
        }
      }
    }
    return filesToWorld(list);
  }

  const cover = $('drop-cover');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    cover.hidden = false;
  });
  document.addEventListener('dragleave', (event) => { if (!event.relatedTarget) cover.hidden = true; });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    cover.hidden = true;
    start(await droppedWorld(event.dataTransfer));
  });
  for (const id of ['pick-files', 'pick-folder']) {
    $(id).addEventListener('change', async (event) => {
      const input = event.target;
      if (input.files.length) start(await filesToWorld(input.files));
      input.value = '';
    });
  }

  // The built-in sample: inside the page when it is one file, else beside it.
  async function sampleWorld() {
    if (window.VIEWER_SAMPLE) {
      const files = new Map();
      for (const [name, base64] of Object.entries(window.VIEWER_SAMPLE)) {
        files.set(name, Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      }
      return files;
    }
    return fetchWorld('sample/');
  }

  api.start = (files, extraArgs) => start(files instanceof Map ? files : new Map(Object.entries(files)), extraArgs);
  api.stop = stop;
  api.sampleWorld = sampleWorld;
  api.fetchWorld = fetchWorld;
  api.readFile = (path) => current.module.FS.readFile(path);
  api.running = () => current;

  async function boot() {
    await probeOptions();
    const asked = new URLSearchParams(location.search).get('world');
    let files;
    try {
      files = asked ? await fetchWorld(asked) : await sampleWorld();
    } catch (e) {
      showError(e.message);
      return;
    }
    api.ready = true;
    if (new URLSearchParams(location.search).get('autostart') !== '0') start(files);
  }
  api.booted = boot();
})();
