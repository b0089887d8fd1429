// Worlds and files from outside the page: fetched from this site, chosen in
// the file dialogs or dropped, and the built-in sample.
import { $ } from './dom.js';
import { objectFileNames, safeName } from './world.js';

// Dropped folders are read this many levels down (a model's textures).
const FOLDER_DEPTH = 3;

// The bytes at url on this site, null when they cannot be fetched.
export async function fetchBytes(url) {
  try {
    const response = await fetch(url);
    return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
  } catch (e) {
    return null;
  }
}

// A world folder on this site: world.wdb names every other file.
export async function fetchWorld(path) {
  const base = new URL(path.endsWith('/') ? path : `${path}/`, location.href);
  if (base.origin !== location.origin) throw new Error(`viewer: ${path}: not a folder of this site`);
  const files = new Map();
  const world = await fetchBytes(new URL('world.wdb', base));
  if (!world) return files;  // the viewer reports the missing world
  files.set('world.wdb', world);
  const names = ['bitmap.raw', 'bitmap.pal', ...(await objectFileNames(world))];
  await Promise.all(names.map(async (name) => {
    const bytes = await fetchBytes(new URL(encodeURIComponent(name), base));
    if (bytes) files.set(name, bytes);
  }));
  return files;
}

// The built-in sample: inside the page when it is one file, else beside it.
export async function sampleWorld() {
  if (window.VIEWER_SAMPLE) {
    const files = new Map();
    for (const [name, base64] of Object.entries(window.VIEWER_SAMPLE)) {
      files.set(name, Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    }
    return files;
  }
  return fetchWorld('sample/');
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

// The name of a world folder on this site: the last of its path.
export const folderName = (path) => path.split('/').filter(Boolean).pop() || '';

// From a folder dialog the paths start with the folder's own name.
const pickedEntries = (fileList) => [...fileList].map((file) => ({
  file, path: file.webkitRelativePath ? file.webkitRelativePath.split('/').slice(1).join('/') : file.name,
}));
const pickedFolder = (fileList) => (fileList[0].webkitRelativePath || '').split('/').slice(0, -1)[0] || null;

// The items of a drop as file system entries.
const droppedItems = (transfer) => [...(transfer.items || [])]
  .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
  .filter(Boolean);

// Dropped items: files, or a folder with its files and those of the
// folders inside it (FOLDER_DEPTH levels down).
async function droppedEntries(items, transfer) {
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

// Dropped files and those of the file dialogs go to openFiles(Map path ->
// bytes, null, the name of the folder they are, when they are one).
export function setupOpening(openFiles) {
  const cover = $('drop-cover');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    cover.hidden = false;
  });
  document.addEventListener('dragleave', (event) => { if (!event.relatedTarget) cover.hidden = true; });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    cover.hidden = true;
    const items = droppedItems(event.dataTransfer);
    const folder = items.length === 1 && items[0].isDirectory ? items[0].name : null;
    openFiles(await readFiles(await droppedEntries(items, event.dataTransfer)), null, folder);
  });
  for (const id of ['pick-files', 'pick-folder']) {
    $(id).addEventListener('change', async (event) => {
      const input = event.target;
      if (input.files.length) openFiles(await readFiles(pickedEntries(input.files)), null, pickedFolder(input.files));
      input.value = '';
    });
  }
}
