// A world file's object count and names, read by the viewer's own world
// decoder (WebWorldObjectNames of web/world_names.cpp, in viewer.wasm), so
// the page fetches and counts what the viewer will load.

let codec = null;  // Promise of a viewer module instance that never runs, for its decoder

function worldCodec() {
  if (!codec) {
    codec = createViewer({ print: () => {}, printErr: () => {} });
    codec.catch(() => { codec = null; });
  }
  return codec;
}

// {count: the declared object count, names: the object file names of the
// lines that decode}, from the bytes of a world file (none: no objects).
async function decodeWorld(bytes) {
  if (!bytes) return { count: 0, names: [] };
  const module = await worldCodec();
  const at = module._malloc(bytes.length + 1);
  module.HEAPU8.set(bytes, at);
  module.HEAPU8[at + bytes.length] = 0;
  const lines = module.UTF8ToString(module._WebWorldObjectNames(at, bytes.length)).split('\n');
  module._free(at);
  return { count: Number(lines[0]), names: lines.slice(1, -1) };
}

// A plain name of a file in its own folder.
export function safeName(name) {
  return name !== '.' && name !== '..' && !/[/\\\0]/.test(name);
}

// The object count a world file declares; 0 without one.
export async function objectCount(bytes) {
  return (await decodeWorld(bytes)).count;
}

// The object file names of a world file, only those plain names in the
// world's own folder.
export async function objectFileNames(bytes) {
  return (await decodeWorld(bytes)).names.filter(safeName);
}
