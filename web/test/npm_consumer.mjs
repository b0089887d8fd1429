// A program of a project that installed viewer-engine from its tarball:
// imports the package by name and replays scripts on worlds.
//   node npm_consumer.mjs JOBS.json
// JOBS.json: [{world, script, shading, out}]; writes each run's frames, 64000 bytes
// each, one after the other into out.
import createEngine from 'viewer-engine';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const engine = await createEngine();
for (const { world, script, shading, out } of JSON.parse(readFileSync(process.argv[2], 'utf8'))) {
  engine.loadFiles(new Map(readdirSync(world).map((name) => [name, readFileSync(path.join(world, name))])));
  engine.setShading(shading);
  const frames = [];
  for (const line of readFileSync(script, 'latin1').split('\n')) {
    if (line.trim() === '' || line.startsWith('#')) continue;
    const [key, dx, dy, buttons] = line.trim().split(/\s+/).map(Number);
    engine.input(key, dx, dy, buttons);
    frames.push(engine.render());
  }
  writeFileSync(out, Buffer.concat(frames));
}
engine.close();
