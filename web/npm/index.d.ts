// viewer-engine: a small real-time software 3D renderer (16.16 fixed point,
// 320x200 pixels of 256 palette colours) as WebAssembly.

/** Frame width in pixels. */
export declare const WIDTH: 320;
/** Frame height in pixels. */
export declare const HEIGHT: 200;

export interface EngineOptions {
  /** Where the module file is: called with "viewer-engine.wasm" and the glue's folder (for bundlers that move it). */
  locateFile?: (path: string, prefix: string) => string;
  /** The module's bytes, when the page has them already (then nothing is fetched). */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

/**
 * A world's files by name: "world.wdb", the object files by the names the world gives
 * (compared byte for byte), "bitmap.raw" and "bitmap.pal".
 */
export type WorldFiles =
  | Map<string, Uint8Array | ArrayBuffer | ArrayBufferView>
  | Record<string, Uint8Array | ArrayBuffer | ArrayBufferView>;

export type Shading = 'textured' | 'flat' | 'lit';

/** Camera position and the focus point it looks at, 16.16 fixed point (65536 is one world unit). */
export interface Camera {
  position: [number, number, number];
  focus: [number, number, number];
}

export interface Engine {
  /** The engine library's version, "MAJOR.MINOR.PATCH". */
  readonly version: string;
  /**
   * Loads a world, replacing the previous one and starting afresh (camera from the world, object 0
   * selected). Synchronous; throws an Error with the engine's message ("world.wdb:3: ...") when it
   * cannot, and then no world is loaded.
   */
  loadFiles(files: WorldFiles): void;
  /** The lines the viewer prints while it loads the world, "\n" after each. */
  transcript(): string;
  /**
   * One loop iteration's input, as the viewer's script line "KEY DX DY BUTTONS": key -1 for none or a
   * key code 0..255 (A..N select objects 0..13; 2 3 4 6 8 9 step the camera), dx and dy the mouse
   * counts (half of each turns the selected object), buttons bit 0 the left button (vertical motion
   * then also turns about z).
   */
  input(key?: number, dx?: number, dy?: number, buttons?: number): void;
  /** One frame: 64000 palette indices, 320 a row, top row first; into target when given. */
  render(target?: Uint8Array): Uint8Array;
  /** The frame as 8-bit RGBA for an ImageData's data (256000 bytes); into target when given. */
  renderRGBA<T extends Uint8Array | Uint8ClampedArray = Uint8ClampedArray>(target?: T): T;
  /** The palette: 768 levels, red, green, blue of each index, each 0..63. */
  palette(): Uint8Array;
  /** The status lines (polygons drawn, camera and focus) in the frame; on by default. */
  setStatusLines(on: boolean): void;
  setShading(shading: Shading): void;
  shading(): Shading;
  camera(): Camera;
  setCamera(camera: Camera): void;
  /** The object file names of the world, in world-file order. */
  objects(): string[];
  /** The object the mouse turns. */
  selected(): number;
  select(object: number): void;
  /** An object's angles about x, y, z: 0..1023, 1024 to the full turn. */
  angles(object: number): [number, number, number];
  setAngles(object: number, angles: [number, number, number]): void;
  /** Frees the engine; any later call but close throws. */
  close(): void;
}

/** A new engine, with a WebAssembly instance of its own. */
export declare function createEngine(options?: EngineOptions): Promise<Engine>;
export default createEngine;
