#!/usr/bin/env node
// Writes the site: the page, its glue, the viewer (viewer.js + viewer.wasm)
// and the sample world into OUT, and OUT/viewer.html, the same page as one
// self-contained file (viewer, sample world and style inside) that opens
// from disk.
// Usage: make_site.js --out OUT --page WEBDIR --viewer viewer.js --single viewer_single.js --sample DIR
'use strict';
const fs = require('fs');
const path = require('path');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['out', 'page', 'viewer', 'single', 'sample']) {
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
for (const name of ['index.html', 'page.js', 'page.css']) write(path.join(out, name), fs.readFileSync(path.join(args.page, name)));
const viewerDir = path.dirname(args.viewer);
for (const name of ['viewer.js', 'viewer.wasm']) write(path.join(out, name), fs.readFileSync(path.join(viewerDir, name)));

const sample = {};
for (const name of fs.readdirSync(args.sample).sort()) {
  const bytes = fs.readFileSync(path.join(args.sample, name));
  write(path.join(out, 'sample', name), bytes);
  sample[name] = bytes.toString('base64');
}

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
  page: `<script>\n${inline(fs.readFileSync(path.join(args.page, 'page.js'), 'utf8'))}</script>`,
};
const replaceOnce = (from, to) => {
  if (!html.includes(from)) throw new Error(`make_site: index.html has no ${from}`);
  html = html.replace(from, () => to);
};
replaceOnce('<link rel="stylesheet" href="page.css">', parts.style);
replaceOnce('<script src="viewer.js"></script>', `${parts.viewer}\n${parts.sample}`);
replaceOnce('<script src="page.js"></script>', parts.page);
write(path.join(out, 'viewer.html'), html);
