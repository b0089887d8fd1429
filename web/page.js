// The page around the web build of the viewer: picks the world (built-in
// sample, ?world=PATH on this site, dropped or chosen files, or a model
// imported in the page from ?model=PATH or dropped or chosen files), runs the viewer
// on it in a fresh module instance, shows the world's first frame behind the
// start-up prompt, its console transcript and errors, touch buttons for the
// keys, and offers Save PNG, full screen and Run again. window.viewerPage is
// the page's interface for its tests.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  // Opened from disk, only the one-file page has its viewer and sample inside.
  if (location.protocol === 'file:' && !window.VIEWER_SAMPLE) {
    $('served').hidden = false;
    document.querySelector('main').hidden = true;
    return;
  }
  const canvas = $('screen');
  const stage = $('stage');
  const poster = $('poster');
  const consoleView = $('console');
  const transcript = $('transcript');
  const WORLD = '/world';
  const POSTER_DUMP = '/poster';
  const MAX_SELECTABLE = 14;  // objects A .. N
  // Options of the viewer that the page offers as a choice when the build has them.
  const OPTIONAL_CHOICES = ['--shading'];
  const choices = [];  // {flag, select}
  let current = null;  // the running instance: {module, exited, done}
  let lastWorld = null;  // Map of file name -> bytes
  let sampleFiles = null;  // the built-in sample, whose poster comes with the page
  let starts = 0;  // counts start() calls: a later one supersedes an earlier
  let shotNumber = 1;
  // Options the user set in the page since it loaded (the shading choice,
  // Ctrl+F6): they win over the same options of ?args=.
  const setInPage = new Set();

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
    const box = { width: `${cw}px`, height: `${ch}px`, left: `${(w - cw) >> 1}px`, top: `${(h - ch) >> 1}px` };
    Object.assign(canvas.style, box);
    Object.assign(poster.style, box);
  }
  new ResizeObserver(fit).observe(stage);
  fit();

  // A tap's mouse events do not reach the canvas host, which would capture
  // the mouse: on a touch screen the picture takes touches as touches.
  document.addEventListener('mousedown', (event) => {
    if (event.target === canvas && event.sourceCapabilities && event.sourceCapabilities.firesTouchEvents) {
      event.stopPropagation();
    }
  }, true);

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
      if (value) {
        choice.select.value = value;
        setInPage.add(choice.flag);
      }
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

  // ---- arguments of every run, in one place ----
  // The page's own options (the world folder, its choices), then ?args=,
  // then those of the caller. An option of ?args= replaces the page's own,
  // unless the user has set it in the page since.
  const urlArguments = () => (new URLSearchParams(location.search).get('args') || '').split(/\s+/).filter(Boolean);
  const names = (args, flag) => args.some((a) => a === flag || a.startsWith(`${flag}=`));
  // args without `flag VALUE` and `flag=VALUE`.
  function withoutOption(args, flag) {
    const kept = [];
    for (let i = 0; i < args.length; ++i) {
      if (args[i] === flag) ++i;
      else if (!args[i].startsWith(`${flag}=`)) kept.push(args[i]);
    }
    return kept;
  }
  // The value of the last `flag VALUE` or `flag=VALUE` in args, else null.
  function optionValue(args, flag) {
    let value = null;
    args.forEach((a, i) => {
      if (a === flag && i + 1 < args.length) value = args[i + 1];
      else if (a.startsWith(`${flag}=`)) value = a.slice(flag.length + 1);
    });
    return value;
  }
  function runArguments(extra) {
    let fromUrl = urlArguments();
    for (const flag of setInPage) fromUrl = withoutOption(fromUrl, flag);
    const own = [['-C', WORLD], ...choices.map((c) => [c.flag, c.select.value])];
    const args = [];
    for (const [flag, value] of own) if (!names(fromUrl, flag)) args.push(flag, value);
    return args.concat(fromUrl, extra || []);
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
      const asked = optionValue(urlArguments(), flag);
      if (values.includes(asked)) select.value = asked;
      select.addEventListener('change', () => {
        setInPage.add(flag);
        if (lastWorld) start(lastWorld);
      });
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

  // ---- the poster: the world's first frame behind the start-up prompt ----
  // The sample's comes with the page (made by the build); any other world's,
  // or the sample's with other options, is made here by a headless run of
  // one frame in a module of its own, on the same files and shading.
  const builtPoster = poster.getAttribute('src');
  const posterAt = (src) => {
    if (src) poster.src = src;
    poster.hidden = !src;
  };
  async function firstFrameImage(files, args) {
    let finish;
    const exited = new Promise((resolve) => { finish = resolve; });
    const module = await createViewer(moduleSettings({
      print: () => {}, printErr: () => {}, onViewerExit: (status) => finish(status), onAbort: () => finish(1),
    }));
    module.FS.mkdir(WORLD);
    for (const [name, bytes] of files) module.FS.writeFile(`${WORLD}/${name}`, bytes);
    const shading = optionValue(args, '--shading');
    try {
      module.callMain(['--headless', '-C', WORLD, '--frames', '1', '--dump', POSTER_DUMP,
        ...(shading ? ['--shading', shading] : [])]);
    } catch (e) {
      finish(1);
    }
    if ((await exited) !== 0) return null;
    const name = module.FS.readdir(POSTER_DUMP).filter((n) => n.startsWith('frame-')).sort()[0];
    const frame = module.FS.readFile(`${POSTER_DUMP}/${name}`);
    const levels = files.get('bitmap.pal');
    const image = new ImageData(320, 200);
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);  // 6-bit DAC level to 8 bits
    for (let i = 0; i < 64000; ++i) {
      for (let c = 0; c < 3; ++c) image.data[4 * i + c] = widen(levels[3 * frame[i] + c]);
      image.data[4 * i + 3] = 255;
    }
    const picture = document.createElement('canvas');
    picture.width = 320;
    picture.height = 200;
    picture.getContext('2d').putImageData(image, 0, 0);
    return picture.toDataURL('image/png');
  }
  async function posterFor(files, args) {
    const shading = optionValue(args, '--shading');
    if (files === sampleFiles && builtPoster && (!shading || shading === 'textured')) return builtPoster;
    try {
      return await firstFrameImage(files, args);
    } catch (e) {
      return null;
    }
  }

  // Starts the viewer on a world (Map of file name -> bytes), the console
  // beginning with the lines of intro; resolves with the exit status when
  // the run ends (null when a later start took over before it began).
  async function start(files, extraArgs, intro = []) {
    const token = ++starts;
    await stop();
    if (token !== starts) return null;
    lastWorld = files;
    selection.count = Math.min(objectCount(files.get('world.wdb')), MAX_SELECTABLE);
    selection.index = 0;
    $('error').hidden = true;
    $('result').hidden = true;
    $('note').hidden = true;
    $('run-again').hidden = true;
    $('prompt').hidden = true;
    if (transcript.dataset.opened) {
      transcript.open = false;
      delete transcript.dataset.opened;
    }
    consoleView.textContent = '';
    for (const line of intro) print(line);
    canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
    const args = runArguments(extraArgs);
    if (files !== sampleFiles || poster.hidden) posterAt(null);
    const picture = await posterFor(files, args);
    if (token !== starts) return null;
    posterAt(picture);
    let finish;
    const exited = new Promise((resolve) => { finish = resolve; });
    let errorShown = false;
    const run = { module: null, exited, done: false, showing: false };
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
      // The poster gives way to the first picture the run shows.
      onPresent: (display, dac) => {
        if (!run.showing && display.some((v) => v !== 0)) {
          run.showing = true;
          poster.hidden = true;
        }
        if (api.onPresent) api.onPresent(display, dac);
      },
      onViewerExit: (status) => finish(status),
      onAbort: () => finish(1),
    }));
    if (token !== starts) return null;
    run.module = module;
    current = run;
    updatePad();
    module.FS.mkdir(WORLD);
    for (const [name, bytes] of files) module.FS.writeFile(`${WORLD}/${name}`, bytes);
    try {
      module.callMain(args);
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
    // A run that failed shows its transcript.
    if (status !== 0 && !transcript.open) {
      transcript.open = true;
      transcript.dataset.opened = 'by the page';
    }
    const fps = lines.filter((line) => line.startsWith('fps=')).pop();
    $('result').textContent = fps || `exit status ${status}`;
    $('result').classList.toggle('failed', status !== 0);
    $('result').hidden = false;
    $('run-again').hidden = false;
    updatePad();
  }
  const runAgain = () => { if (lastWorld) start(lastWorld); };
  $('run-again').addEventListener('click', runAgain);

  // ---- touch buttons: the keys of the loop ----
  // A button gives its key as a keydown event of the document, the same
  // event the keyboard gives, so the host turns it into the same key code.
  const KEY_CODES = { Escape: 'Escape', 2: 'Digit2', 3: 'Digit3', 4: 'Digit4', 6: 'Digit6', 8: 'Digit8', 9: 'Digit9' };
  function pressKey(key, code) {
    document.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true }));
  }
  // The selected object as the loop knows it: A .. N select, up to the
  // world's object count.
  const selection = { index: 0, count: 0 };
  const runShowing = () => current && current.showing && !current.done;
  document.addEventListener('keydown', (event) => {
    if (!runShowing() || event.ctrlKey || event.altKey || event.metaKey || event.key.length !== 1) return;
    const index = event.key.toLowerCase().charCodeAt(0) - 97;
    if (index >= 0 && index < selection.count) selection.index = index;
    updatePad();
  });
  function padPress(button) {
    const key = button.dataset.key;
    if (key === 'next') {
      if (!selection.count) return;
      const letter = String.fromCharCode(97 + ((selection.index + 1) % selection.count));
      pressKey(letter, `Key${letter.toUpperCase()}`);
    } else if (key === 'Escape') {
      if (!current || current.done) runAgain();
      else if (runShowing()) pressKey('Escape', 'Escape');
      else current.module.requestQuit();  // at the start-up prompt any key would start the run
    } else {
      pressKey(key, KEY_CODES[key]);
    }
  }
  function updatePad() {
    const ended = !current || current.done;
    $('quit').textContent = ended ? 'Run again' : 'Quit';
    $('next-object').disabled = !selection.count;
    $('object-number').textContent = selection.count ? `${selection.index + 1}/${selection.count}` : '';
  }
  // Held, a camera step repeats as a held key does.
  const REPEAT_DELAY_MS = 400;
  const REPEAT_MS = 80;
  for (const button of document.querySelectorAll('#pad button')) {
    let timer = 0;
    const release = () => {
      clearTimeout(timer);
      clearInterval(timer);
      timer = 0;
    };
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      release();
      padPress(button);
      if (!KEY_CODES[button.dataset.key] || button.dataset.key === 'Escape') return;  // camera steps only
      timer = setTimeout(() => { timer = setInterval(() => padPress(button), REPEAT_MS); }, REPEAT_DELAY_MS);
    });
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, release);
    // Enter or Space on a focused button (a click with no pointer behind it).
    button.addEventListener('click', (event) => { if (event.detail === 0) padPress(button); });
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // ---- worlds ----
  // N of "objects = N" in a world database; 0 without one.
  function objectCount(bytes) {
    const count = bytes && new TextDecoder('latin1').decode(bytes).match(/objects\s*=\s*(\d+)/);
    return count ? Number(count[1]) : 0;
  }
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

  // Chosen or dropped files as a Map of path -> bytes, the path relative to
  // the chosen or dropped folder ("name" for its own files, "sub/name" for
  // those of a folder inside it).
  async function readFiles(entries) {
    const files = new Map();
    for (const { path, file } of entries) {
      if (path.split('/').every(safeName)) files.set(path, new Uint8Array(await file.arrayBuffer()));
    }
    return files;
  }
  // From a folder dialog the paths start with the folder's own name.
  const pickedEntries = (fileList) => [...fileList].map((file) => ({
    file, path: file.webkitRelativePath ? file.webkitRelativePath.split('/').slice(1).join('/') : file.name,
  }));

  // Dropped items: files, or a folder with its files and those of the
  // folders inside it (a few levels down, for a model's textures).
  const FOLDER_DEPTH = 3;
  async function droppedEntries(transfer) {
    const items = [...(transfer.items || [])]
      .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
      .filter(Boolean);
    if (items.length === 0) return [...transfer.files].map((file) => ({ file, path: file.name }));
    const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
    const list = [];
    const walk = async (folder, prefix, depth) => {
      const reader = folder.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) {
          if (child.isFile) list.push({ file: await fileOf(child), path: prefix + child.name });
          else if (child.isDirectory && depth < FOLDER_DEPTH) await walk(child, `${prefix}${child.name}/`, depth + 1);
        }
      }
    };
    for (const entry of items) {
      if (entry.isFile) list.push({ file: await fileOf(entry), path: entry.name });
      else if (entry.isDirectory) await walk(entry, '', 0);
    }
    return list;
  }

  // ---- models: imported in the page, then run as a world ----
  // The importer (assimp for WebAssembly, the conversion, the quantiser)
  // is loaded once, when the first model comes; the one-file page has none.
  const canImport = !window.VIEWER_SAMPLE;
  const IMPORT_DIR = 'import/';
  let importer = null;
  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src}: cannot be loaded`));
      document.head.appendChild(script);
    });
  }
  function loadImporter() {
    if (!importer) {
      const at = (name) => new URL(IMPORT_DIR + name, location.href).href;
      importer = Promise.all([loadScript(at('assimpjs.js')), loadScript(at('convert.js'))])
        .then(() => Promise.all([assimpjs({ locateFile: at }), createConverter({ locateFile: at }), import(at('image-q.js'))]))
        .then(([assimp, converter, imageq]) => ({ assimp, converter, imageq }));
      importer.catch(() => { importer = null; });
    }
    return importer;
  }
  // A picture as RGBA, decoded by the browser as it is stored (no colour
  // management); TGA, which browsers do not read, by the importer.
  async function decodePicture(bytes, name) {
    if (/\.tga$/i.test(name)) return ModelImport.decodeTga(bytes);
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch (e) {
      const tga = ModelImport.decodeTga(bytes);
      if (tga) return tga;
      throw new Error('not a picture the browser reads');
    }
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, rgba: new Uint8Array(rgba.buffer) };
  }
  // Import options from the address: ?up=AXIS (x, -y, +z, ...), ?split=1, ?flip=1, ?dither=1.
  function modelOptions() {
    const params = new URLSearchParams(location.search);
    const up = (params.get('up') || '').trim().toLowerCase();
    const axis = ModelImport.AXES.indexOf(/^[xyz]$/.test(up) ? `+${up}` : up);
    return { up: axis >= 0 ? axis : undefined, split: params.get('split') === '1', flip: params.get('flip') === '1',
      dither: params.get('dither') === '1' };
  }
  const showLoading = (text) => {
    $('loading').textContent = text;
    $('loading').hidden = !text;
  };
  const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  // Opens files (Map path -> bytes): the world among them, or the model
  // they hold, imported first. fetchMore(names) fetches files a model on
  // the site names. Resolves as start does, or with null when the import failed.
  let opens = 0;
  async function openFiles(files, fetchMore = null) {
    const open = ++opens;
    const own = new Map([...files].filter(([path]) => !path.includes('/')));
    const main = own.has('world.wdb') ? null
      : ModelImport.modelName([...own.keys()]) || ModelImport.modelName([...files.keys()]);
    if (!main) {
      showLoading('');
      return start(own);
    }
    if (!canImport) {
      showError(`viewer: ${main}: this one-file page opens worlds only: open the served page to import a model`);
      return null;
    }
    await stop();
    $('error').hidden = true;
    try {
      if (!importer) {
        showLoading('Loading the model importer…');
        await nextPaint();
      }
      const tools = await loadImporter();
      if (open !== opens) return null;
      showLoading(`Importing ${main}…`);
      await nextPaint();
      const result = await ModelImport.importModel(files, main, Object.assign({ decodePicture, fetchMore }, tools),
        modelOptions());
      if (open !== opens) return null;
      showLoading('');
      return start(result.files, undefined, result.report.map((line) => `${main}: ${line}`));
    } catch (e) {
      if (open !== opens) return null;
      showLoading('');
      showError(e.message);
      return null;
    }
  }

  // A model on this site: the file, and what it names fetched beside it.
  async function fetchModel(path) {
    const url = new URL(path, location.href);
    if (url.origin !== location.origin) throw new Error(`viewer: ${path}: not a file of this site`);
    const bytes = await fetchBytes(url);
    if (!bytes) throw new Error(`viewer: ${path}: cannot be fetched`);
    const fetchMore = async (wanted) => {
      const found = new Map();
      await Promise.all(wanted.map(async (name) => {
        const at = new URL(name.split('/').map(encodeURIComponent).join('/'), url);
        const more = at.origin === location.origin ? await fetchBytes(at) : null;
        if (more) found.set(name, more);
      }));
      return found;
    };
    return { files: new Map([[decodeURIComponent(url.pathname.split('/').pop()), bytes]]), fetchMore };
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
    openFiles(await readFiles(await droppedEntries(event.dataTransfer)));
  });
  for (const id of ['pick-files', 'pick-folder']) {
    $(id).addEventListener('change', async (event) => {
      const input = event.target;
      if (input.files.length) openFiles(await readFiles(pickedEntries(input.files)));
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
  api.openFiles = (files) => openFiles(files instanceof Map ? files : new Map(Object.entries(files)));
  api.sampleWorld = sampleWorld;
  api.fetchWorld = fetchWorld;
  api.readFile = (path) => current.module.FS.readFile(path);
  api.running = () => current;

  // What the page opens, named once (in the description).
  $('drop-cover').textContent = `Drop ${$('what-opens').textContent} here`;
  if (window.VIEWER_SAMPLE) $('one-file').hidden = true;
  if (!canImport) $('models-served').hidden = false;
  const params = new URLSearchParams(location.search);
  if (params.get('world') || params.get('model')) posterAt(null);
  updatePad();

  async function boot() {
    await probeOptions();
    const model = params.get('model');
    if (model) {
      api.ready = true;
      try {
        const { files, fetchMore } = await fetchModel(model);
        openFiles(files, fetchMore);
      } catch (e) {
        showError(e.message);
      }
      return;
    }
    const asked = params.get('world');
    let files;
    try {
      files = asked ? await fetchWorld(asked) : await sampleWorld();
      if (!asked) sampleFiles = files;
    } catch (e) {
      showError(e.message);
      return;
    }
    api.ready = true;
    if (new URLSearchParams(location.search).get('autostart') !== '0') start(files);
  }
  api.booted = boot();
})();
