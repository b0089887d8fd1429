// The engine object of viewer-engine over the WebAssembly build of the C
// API (include/viewer/engine.h), whichever glue loaded it. Every
// createEngine has a module instance, and so a memory and tables, of its
// own: engines never share state, and any number may be open at once.

export const WIDTH = 320;
export const HEIGHT = 200;
const PIXELS = WIDTH * HEIGHT;
const RGBA_BYTES = 4 * PIXELS;
const PALETTE_BYTES = 768;
const FILE_RECORD = 12; // ve_file in wasm32: name, data, size
const SHADINGS = ['textured', 'flat', 'lit']; // VE_SHADING_TEXTURED, _FLAT, _LIT

// createEngine over one glue's module factory.
export function engineFactory(instantiate) {
  return async function createEngine(options = {}) {
    const settings = {};
    if (options.locateFile) settings.locateFile = options.locateFile;
    if (options.wasmBinary) settings.wasmBinary = options.wasmBinary;
    const module = await instantiate(settings);
    return new Engine(module);
  };
}

function outOfMemory() {
  return new Error('viewer-engine: out of memory');
}

// The bytes of a file given to loadFiles.
function bytesOf(name, data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError(`viewer-engine: ${name}: expected a Uint8Array, ArrayBuffer or typed array`);
}

class Engine {
  #m;
  #engine;
  #pixels; // 64000 bytes
  #rgba; // 256000 bytes
  #scratch; // 768 bytes: the palette, a camera, angles

  constructor(module) {
    const m = module;
    this.#m = m;
    this.#engine = m._ve_open();
    this.#pixels = m._malloc(PIXELS);
    this.#rgba = m._malloc(RGBA_BYTES);
    this.#scratch = m._malloc(PALETTE_BYTES);
    if (!this.#engine || !this.#pixels || !this.#rgba || !this.#scratch) {
      this.close();
      throw outOfMemory();
    }
  }

  #open() {
    if (!this.#engine) throw new Error('viewer-engine: the engine is closed');
    return this.#engine;
  }

  // The module, once the engine is known to be open.
  #api() {
    this.#open();
    return this.#m;
  }

  // Memory growth replaces the buffer: take a view at each use.
  #heap() {
    return this.#m.HEAPU8;
  }

  #int32s(count) {
    return new Int32Array(this.#heap().buffer, this.#scratch, count);
  }

  // The library's version, "MAJOR.MINOR.PATCH".
  get version() {
    this.#open();
    return this.#m.UTF8ToString(this.#m._ve_version());
  }

  // Loads a world from named buffers (an object or a Map): "world.wdb", the
  // object files by the names the world gives, "bitmap.raw", "bitmap.pal".
  // Throws an Error with the engine's message when it cannot.
  loadFiles(files) {
    const engine = this.#open();
    if (files === null || typeof files !== 'object') throw new TypeError('viewer-engine: loadFiles takes an object or a Map');
    const entries = files instanceof Map ? [...files] : Object.entries(files);
    const m = this.#m;
    const encoder = new TextEncoder();
    const blocks = [];
    const allocate = (size) => {
      const at = m._malloc(Math.max(size, 1));
      if (!at) throw outOfMemory();
      blocks.push(at);
      return at;
    };
    try {
      const list = allocate(entries.length * FILE_RECORD);
      entries.forEach(([name, data], i) => {
        if (typeof name !== 'string') throw new TypeError('viewer-engine: a file name must be a string');
        const bytes = bytesOf(name, data);
        const nameBytes = encoder.encode(name);
        const nameAt = allocate(nameBytes.length + 1);
        const dataAt = allocate(bytes.length);
        const heap = this.#heap();
        heap.set(nameBytes, nameAt);
        heap[nameAt + nameBytes.length] = 0;
        heap.set(bytes, dataAt);
        new Uint32Array(heap.buffer, list + i * FILE_RECORD, 3).set([nameAt, dataAt, bytes.length]);
      });
      if (m._ve_load_files(engine, list, entries.length) !== 0) throw new Error(m.UTF8ToString(m._ve_error(engine)));
    } finally {
      for (const at of blocks) m._free(at);
    }
  }

  // The lines the viewer prints while it loads the world, "\n" after each.
  transcript() {
    const m = this.#api();
    return m.UTF8ToString(m._ve_transcript(this.#engine));
  }

  // One loop iteration's input, as a script line "KEY DX DY BUTTONS" of the
  // viewer: key -1 for none, dx and dy the mouse counts, buttons bit 0 the
  // left button.
  input(key = -1, dx = 0, dy = 0, buttons = 0) {
    this.#api()._ve_input(this.#engine, key, dx, dy, buttons);
  }

  // One frame: 320x200 palette indices, top row first; into target (at
  // least 64000 bytes) when given, else a new Uint8Array.
  render(target) {
    const out = target ?? new Uint8Array(PIXELS);
    if (out.length < PIXELS) throw new RangeError(`viewer-engine: render needs ${PIXELS} bytes, got ${out.length}`);
    this.#api()._ve_render(this.#engine, this.#pixels, WIDTH);
    out.set(this.#heap().subarray(this.#pixels, this.#pixels + PIXELS));
    return out;
  }

  // The frame as 8-bit RGBA (an ImageData's data, 256000 bytes), each 6-bit
  // level widened as (v << 2) | (v >> 4), alpha 255; into target when given,
  // else a new Uint8ClampedArray.
  renderRGBA(target) {
    const out = target ?? new Uint8ClampedArray(RGBA_BYTES);
    if (out.length < RGBA_BYTES) throw new RangeError(`viewer-engine: renderRGBA needs ${RGBA_BYTES} bytes, got ${out.length}`);
    this.#api()._ve_render_rgba(this.#engine, this.#rgba, 4 * WIDTH);
    out.set(this.#heap().subarray(this.#rgba, this.#rgba + RGBA_BYTES));
    return out;
  }

  // The palette: 256 entries of red, green, blue as 6-bit levels (0..63).
  palette() {
    this.#api()._ve_palette(this.#engine, this.#scratch);
    return this.#heap().slice(this.#scratch, this.#scratch + PALETTE_BYTES);
  }

  // The status lines (polygons drawn, camera and focus) in the frame: on by
  // default.
  setStatusLines(on) {
    this.#api()._ve_set_status_lines(this.#engine, on ? 1 : 0);
  }

  // 'textured' (the default), 'flat' (every triangle in its own colour) or
  // 'lit' (textured under a light that stays with the camera).
  setShading(shading) {
    const mode = SHADINGS.indexOf(shading);
    if (mode < 0 || this.#api()._ve_set_shading(this.#engine, mode) !== 0) {
      throw new RangeError(`viewer-engine: unknown shading ${JSON.stringify(shading)} (textured, flat or lit)`);
    }
  }

  shading() {
    return SHADINGS[this.#api()._ve_get_shading(this.#engine)];
  }

  // Camera and focus point, 16.16 fixed point (65536 is one world unit).
  camera() {
    this.#api()._ve_get_camera(this.#engine, this.#scratch);
    const v = [...this.#int32s(6)];
    return { position: v.slice(0, 3), focus: v.slice(3, 6) };
  }

  setCamera({ position, focus }) {
    const engine = this.#open();
    if (position?.length !== 3 || focus?.length !== 3) {
      throw new TypeError('viewer-engine: setCamera takes { position: [x, y, z], focus: [x, y, z] }');
    }
    this.#int32s(6).set([...position, ...focus]);
    this.#m._ve_set_camera(engine, this.#scratch);
  }

  // The object file names of the loaded world, in world-file order.
  objects() {
    const engine = this.#open();
    const names = [];
    for (let i = 0, n = this.#m._ve_object_count(engine); i < n; ++i) {
      names.push(this.#m.UTF8ToString(this.#m._ve_object_name(engine, i)));
    }
    return names;
  }

  // The object the mouse turns.
  selected() {
    return this.#api()._ve_selected(this.#engine);
  }

  select(object) {
    if (this.#api()._ve_select(this.#engine, object) !== 0) throw new RangeError(`viewer-engine: no object ${object}`);
  }

  // An object's angles about x, y, z: 0..1023, 1024 to the full turn.
  angles(object) {
    if (this.#api()._ve_get_angles(this.#engine, object, this.#scratch) !== 0) {
      throw new RangeError(`viewer-engine: no object ${object}`);
    }
    return [...this.#int32s(3)];
  }

  setAngles(object, angles) {
    const engine = this.#open();
    if (angles?.length !== 3) throw new TypeError('viewer-engine: setAngles takes [x, y, z]');
    this.#int32s(3).set(angles);
    if (this.#m._ve_set_angles(engine, object, this.#scratch) !== 0) {
      throw new RangeError(`viewer-engine: no object ${object}, or an angle outside 0..1023`);
    }
  }

  // Frees the engine and lets its instance go; any later call but close
  // throws.
  close() {
    const m = this.#m;
    if (!m) return;
    if (this.#engine) m._ve_close(this.#engine);
    for (const at of [this.#pixels, this.#rgba, this.#scratch]) if (at) m._free(at);
    this.#engine = this.#pixels = this.#rgba = this.#scratch = 0;
    this.#m = null;
  }
}
