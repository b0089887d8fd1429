// viewer-engine for browsers, workers and bundlers: the ES module build of
// the glue, which finds viewer-engine.wasm beside itself (or where
// options.locateFile says).
import instantiate from './viewer-engine.js';
import { engineFactory } from './engine.js';

export { WIDTH, HEIGHT } from './engine.js';
export const createEngine = engineFactory(instantiate);
export default createEngine;
