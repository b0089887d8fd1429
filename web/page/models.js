// Models, imported in the page and then run as a world. The importer
// (assimp for WebAssembly, the conversion, the quantiser: web/dist/import/)
// is loaded once, when the first model comes; the one-file page has none.
// ModelImport (model_import.js) walks the importer's scene.
import { $ } from './dom.js';
import { fetchBytes } from './files.js';
import { loadFailed, showLoading } from './messages.js';
import { defaultShading, start, stop } from './run.js';

export const canImport = !window.VIEWER_SAMPLE;
const IMPORT_DIR = 'import/';
let scripts = null;  // Promise: the importer's scripts loaded
let importer = null;  // Promise of {assimp, converter, imageq}: instances of the importer
let opens = 0;  // counts openFiles() calls: a later one supersedes an earlier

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
    if (!scripts) {
      scripts = Promise.all([loadScript(at('assimpjs.js')), loadScript(at('convert.js'))]);
      scripts.catch(() => { scripts = null; });
    }
    importer = scripts
      .then(() => Promise.all([assimpjs({ locateFile: at }), createConverter({ locateFile: at }), import(at('image-q.js'))]))
      .then(([assimp, converter, imageq]) => ({ assimp, converter, imageq }));
    importer.catch(() => { importer = null; });
  }
  return importer;
}

// Bytes of the importer's WebAssembly heaps (0 with none): a heap grows
// and never shrinks, so a failed import drops its instances.
export async function importerMemory() {
  if (!importer) return 0;
  const { assimp, converter } = await importer;
  return [assimp, converter].reduce((sum, m) => sum + (m.HEAPU8 ? m.HEAPU8.length : 0), 0);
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

const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Opens files (Map path -> bytes): the world among them, or the model
// they hold, imported first. fetchMore(names) fetches files a model on
// the site names; folder is the name of the folder the files are, if any.
// Resolves as start does, or with null when the import failed.
export async function openFiles(files, fetchMore = null, folder = null) {
  const open = ++opens;
  const own = new Map([...files].filter(([path]) => !path.includes('/')));
  const main = own.has('world.wdb') ? null
    : ModelImport.modelName([...own.keys()]) || ModelImport.modelName([...files.keys()]);
  if (!main) {
    showLoading('');
    defaultShading(false);
    return start(own, undefined, folder ? { subject: `the world ${folder}`, label: folder } : {});
  }
  if (!canImport) {
    loadFailed(`viewer: ${main}: this one-file page opens worlds only: open the served page to import a model`);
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
    defaultShading(true);
    const report = result.report.map((line) => `${main}: ${line}`);
    return start(result.files, undefined, {
      subject: `the model ${main}`, label: main, intro: report,
      untextured: report.filter((line) => line.endsWith('its triangles are shaded as untextured')),
    });
  } catch (e) {
    if (open !== opens) return null;
    importer = null;  // a fresh importer for the next model: this one's heaps go with it
    showLoading('');
    loadFailed(e.message);
    return null;
  }
}

// A model on this site: the file, and what it names fetched beside it.
export async function fetchModel(path) {
  const url = new URL(path, location.href);
  if (url.origin !== location.origin) throw new Error(`viewer: ${path}: not a file of this site`);
  const bytes = await fetchBytes(url);
  if (!bytes) throw new Error(`viewer: ${path}: cannot be fetched`);
  const fetchMore = async (wanted) => {
    const found = new Map();
    await Promise.all(wanted.map(async (name) => {
      let at = null;
      try {
        at = new URL(name.split('/').map(encodeURIComponent).join('/'), url);
      } catch (e) {
        return;  // not a name of a file (//a:b/x.png): not found, as natively
      }
      const more = at.origin === location.origin ? await fetchBytes(at) : null;
      if (more) found.set(name, more);
    }));
    return found;
  };
  return { files: new Map([[decodeURIComponent(url.pathname.split('/').pop()), bytes]]), fetchMore };
}
