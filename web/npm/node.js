// viewer-engine for node: the same engine on the CommonJS build of the glue.
// The module's bytes are read here (this glue would fetch a path).
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { engineFactory } from './engine.js';

const instantiate = createRequire(import.meta.url)('./viewer-engine.cjs');
const create = engineFactory(instantiate);
const folder = fileURLToPath(new URL('.', import.meta.url));

export { WIDTH, HEIGHT } from './engine.js';
export async function createEngine(options = {}) {
  if (options.wasmBinary) return create(options);
  const file = options.locateFile ? options.locateFile('viewer-engine.wasm', folder) : `${folder}viewer-engine.wasm`;
  return create({ wasmBinary: await readFile(file) });
}
export default createEngine;
