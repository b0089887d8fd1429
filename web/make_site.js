#!/usr/bin/env node
// Writes the site: the page (its modules in WEBDIR/page/ bundled by esbuild
// into page.js), its glue, the viewer (viewer.js + viewer.wasm),
// the sample world and its poster (the first frame, poster.png, made by the
// node build) into OUT, the model importer into OUT/import (assimp for
// WebAssembly and the quantiser from WEBDIR/node_modules, the conversion
// convert.js + convert.wasm), and OUT/viewer.html, the same page as one
// self-contained file (viewer, sample world, poster and style inside) that
// opens from disk and opens worlds only (the importer is some megabytes).
// Usage: make_site.js --out OUT --page WEBDIR --viewer viewer.js --single viewer_single.js --sample DIR
//                     --node-viewer viewer-node.js --converter convert.js --esbuild ESBUILD
//                     [--threaded-viewer viewer-threads.js]
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['out', 'page', 'viewer', 'single', 'sample', 'node-viewer', 'converter', 'esbuild']) {
  if (!args[key]) {
    console.error(`make_site: missing --${key}`);
    process.exit(2);
  }
}

// Writes beside the target, then renames, so no half-written file is left.
function write(target, data) {
  const temporary = `${target}.tmp-${process.pid}`;
  fs.writeFileSync(temporary, data);
  fs.renameSync(temporary, target);
}

const out = args.out;
fs.mkdirSync(path.join(out, 'sample'), { recursive: true });
for (const name of ['index.html', 'page.css', 'model_import.js']) write(path.join(out, name), fs.readFileSync(path.join(args.page, name)));

// The page's ES modules as one classic script, for the served page and the
// one-file page alike (a page opened from disk cannot load modules).
const bundle = spawnSync(args.esbuild, ['page/main.js', '--bundle', '--format=iife', '--charset=utf8',
  '--log-level=warning'], { cwd: args.page, encoding: 'utf8', maxBuffer: 16 << 20 });
if (bundle.status !== 0) throw new Error(`make_site: esbuild failed: ${bundle.stderr || bundle.error}`);
if (bundle.stderr) process.stderr.write(bundle.stderr);
const pageScript = bundle.stdout;
write(path.join(out, 'page.js'), pageScript);
const viewerDir = path.dirname(args.viewer);
for (const name of ['viewer.js', 'viewer.wasm']) write(path.join(out, name), fs.readFileSync(path.join(viewerDir, name)));
// The threaded viewer, which the page loads where it is cross-origin
// isolated, and the headers that isolate it for hosts that read a
// _headers file (web/serve.js sends the same).
if (args['threaded-viewer']) {
  const threadedDir = path.dirname(args['threaded-viewer']);
  for (const name of ['viewer-threads.js', 'viewer-threads.wasm', 'viewer-threads.worker.js']) {
    write(path.join(out, name), fs.readFileSync(path.join(threadedDir, name)));
  }
}
write(path.join(out, '_headers'),
  '/*\n  Cross-Origin-Opener-Policy: same-origin\n  Cross-Origin-Embedder-Policy: require-corp\n');

// The importer: each file with the licence that comes with it.
fs.mkdirSync(path.join(out, 'import'), { recursive: true });
const modules = path.join(args.page, 'node_modules');
const imports = {
  'assimpjs.js': 'assimpjs/dist/assimpjs.js', 'assimpjs.wasm': 'assimpjs/dist/assimpjs.wasm',
  'LICENSE.assimp.txt': 'assimpjs/dist/license.assimp.txt', 'LICENSE.assimpjs.txt': 'assimpjs/dist/license.assimpjs.txt',
  'image-q.js': 'image-q/dist/esm/image-q.mjs', 'LICENSE.image-q.txt': 'image-q/LICENSE',
};
for (const [name, from] of Object.entries(imports)) {
  const source = path.join(modules, from);
  if (!fs.existsSync(source)) throw new Error(`make_site: no ${source} (run ./setup.sh --web)`);
  write(path.join(out, 'import', name), fs.readFileSync(source));
}
for (const name of ['convert.js', 'convert.wasm']) {
  write(path.join(out, 'import', name), fs.readFileSync(path.join(path.dirname(args.converter), name)));
}

const sample = {};
for (const name of fs.readdirSync(args.sample).sort()) {
  const bytes = fs.readFileSync(path.join(args.sample, name));
  write(path.join(out, 'sample', name), bytes);
  sample[name] = bytes.toString('base64');
}

// ---- the poster: the sample's first frame as an indexed PNG ----
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
// width x height palette indices, 256 colours of 6-bit DAC levels widened
// to 8 bits as the canvas shows them.
function indexedPng(pixels, width, height, levels6) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per index
  header[9] = 3;  // indexed colour
  const palette = Buffer.from(levels6.subarray(0, 768).map((v) => ((v & 63) << 2) | ((v & 63) >> 4)));
  const rows = Buffer.alloc((width + 1) * height);  // each row: filter 0, then its indices
  for (let y = 0; y < height; ++y) pixels.copy(rows, y * (width + 1) + 1, y * width, (y + 1) * width);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header),
    pngChunk('PLTE', palette), pngChunk('IDAT', zlib.deflateSync(rows, { level: 9 })), pngChunk('IEND', Buffer.alloc(0))]);
}

// Frame 0 of the sample as the node build renders it without input.
const frames = fs.mkdtempSync(path.join(os.tmpdir(), 'make-site-'));
let posterPng;
try {
  const run = spawnSync(process.execPath, [args['node-viewer'], '--headless', '-C', path.resolve(args.sample),
    '--frames', '1', '--dump', frames], { input: '', encoding: 'latin1' });
  if (run.status !== 0) throw new Error(`make_site: the poster run failed: ${run.stderr || run.error}`);
  const frame = fs.readFileSync(path.join(frames, 'frame-00000.raw'));
  posterPng = indexedPng(frame, 320, 200, fs.readFileSync(path.join(args.sample, 'bitmap.pal')));
} finally {
  fs.rmSync(frames, { recursive: true, force: true });
}
write(path.join(out, 'poster.png'), posterPng);

// One file: every script and the style inline, the sample world as base64.
// "</script" can appear in none of them (the wasm is base64 too).
const inline = (text) => {
  if (/<\/script/i.test(text)) throw new Error('make_site: a script holds "</script"');
  return text;
};
let html = fs.readFileSync(path.join(args.page, 'index.html'), 'utf8');
const parts = {
  style: `<style>\n${fs.readFileSync(path.join(args.page, 'page.css'), 'utf8')}</style>`,
  viewer: `<script>\n${inline(fs.readFileSync(args.single, 'utf8'))}</script>`,
  sample: `<script>window.VIEWER_SAMPLE = ${JSON.stringify(sample)};</script>`,
  page: `<script>\n${inline(pageScript)}</script>`,
  models: `<script>\n${inline(fs.readFileSync(path.join(args.page, 'model_import.js'), 'utf8'))}</script>`,
};
const replaceOnce = (from, to) => {
  if (!html.includes(from)) throw new Error(`make_site: index.html has no ${from}`);
  html = html.replace(from, () => to);
};
replaceOnce('<link rel="stylesheet" href="page.css">', parts.style);
replaceOnce('<script src="viewer.js"></script>', `${parts.viewer}\n${parts.sample}`);
replaceOnce('<script src="model_import.js"></script>', parts.models);
replaceOnce('<script src="page.js"></script>', parts.page);
replaceOnce('src="poster.png"', `src="data:image/png;base64,${posterPng.toString('base64')}"`);
write(path.join(out, 'viewer.html'), html);
