// A TypeScript program of a project that installed viewer-engine: the
// package's types, checked strictly with tsc (never run).
import createEngine, { WIDTH, HEIGHT, type Engine, type Shading } from 'viewer-engine';

const engine: Engine = await createEngine({ locateFile: (file: string, prefix: string) => prefix + file });
engine.loadFiles(new Map([['world.wdb', new Uint8Array(1)]]));
engine.loadFiles({ 'bitmap.pal': new ArrayBuffer(768) });
engine.input(-1, 3, -2, 1);
const frame: Uint8Array = engine.render();
const image: Uint8ClampedArray = engine.renderRGBA(new Uint8ClampedArray(4 * WIDTH * HEIGHT));
const levels: Uint8Array = engine.palette();
engine.setStatusLines(false);
const shading: Shading = engine.shading();
engine.setShading('lit');
const { position, focus } = engine.camera();
engine.setCamera({ position, focus: [focus[0], focus[1], 0] });
const angles: [number, number, number] = engine.angles(engine.selected());
const names: string[] = engine.objects();
const version: string = engine.version;
// @ts-expect-error: no such shading
engine.setShading('glossy');
// @ts-expect-error: the files are bytes
engine.loadFiles({ 'world.wdb': 'camera = 0' });
engine.close();
export { frame, image, levels, shading, angles, names, version };
