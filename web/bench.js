#!/usr/bin/env node
// Frame rate of the web build beside the native one, in the same run: the
// node build and the page in headless Chromium (headless run inside the
// page, so nothing paces it) against the native viewer, in interleaved
// rounds on one core each; prints the median fps and the median of the
// paired ratios.
// Usage: node web/bench.js [--rounds N] [--threads N] WORLD_DIR[:SCRIPT] ...
//   a world without a script renders 10000 frames with no input; --threads
//   runs the native viewer and the threaded node build on N cores with N
//   frame threads, and the page served cross-origin isolated (web/serve.js),
//   so that it runs its threaded viewer with N frame threads
'use strict';
const fs = require('fs');
const path = require('path');
const { createServer } = require('./serve');
const S = require('./test/support');

async function main() {
  const argv = process.argv.slice(2);
  let rounds = 5;
  let threads = 0;
  while (argv[0] === '--rounds' || argv[0] === '--threads') {
    if (argv[0] === '--rounds') rounds = Number(argv[1]);
    else threads = Number(argv[1]);
    argv.splice(0, 2);
  }
  if (argv.length === 0) argv.push(S.SAMPLE_DIR);
  const worlds = argv.map((world) => {
    const [dir, script] = world.split(':');
    return { name: path.basename(path.resolve(dir)), dir: path.resolve(dir), script: script && path.resolve(script) };
  });
  const { browser, skip } = await S.launchBrowser();
  if (skip) console.log(`Chromium left out: ${skip}`);
  let server = null;
  if (browser && threads) {
    const isolated = createServer({ '/': S.WEB_DIST });
    await new Promise((resolve) => isolated.listen(0, '127.0.0.1', resolve));
    server = { url: `http://127.0.0.1:${isolated.address().port}`, close: () => isolated.close() };
  } else if (browser) {
    server = await S.serve({ '/': S.WEB_DIST });
  }
  const page = browser && (await browser.newPage());
  if (page) {
    await page.goto(`${server.url}/index.html?autostart=0`);
    await page.evaluate(() => window.viewerPage.booted);
  }

  const fpsOf = (text) => Number((text.match(/^benchmark: .* ([0-9.]+) fps$/m) || [])[1]);
  const args = (w, scriptPath) => ['--headless', '--benchmark', ...(threads ? ['--threads', String(threads)] : []),
    ...(w.script ? ['--script', scriptPath] : ['--frames', '10000'])];
  const cores = threads > 1 ? `1-${threads}` : '1';
  const nodeBuild = threads ? S.VIEWER_NODE_THREADS : S.VIEWER_NODE;
  const runners = {
    native: (w) => fpsOf(S.runViewer(['taskset', '-c', cores, S.VIEWER_NATIVE], ['-C', w.dir, ...args(w, w.script)], w.dir).stdout),
    node: (w) => fpsOf(S.runViewer(['taskset', '-c', cores, process.execPath, nodeBuild], ['-C', w.dir, ...args(w, w.script)], w.dir).stdout),
  };
  if (page) {
    runners.chromium = async (w) => {
      const files = S.readWorld(w.dir);
      if (w.script) files['script.txt'] = fs.readFileSync(w.script);
      const encoded = Object.fromEntries(Object.entries(files).map(([n, b]) => [n, b.toString('base64')]));
      await page.evaluate((e, a) => {
        const map = new Map(Object.entries(e).map(([n, b]) => [n, Uint8Array.from(atob(b), (c) => c.charCodeAt(0))]));
        return window.viewerPage.start(map, a.slice(0));
      }, encoded, args(w, '/world/script.txt'));
      return fpsOf(await page.$eval('#console', (e) => e.textContent));
    };
  }
  const median = (values) => {
    const v = [...values].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  for (const w of worlds) {
    const results = Object.fromEntries(Object.keys(runners).map((k) => [k, []]));
    for (let r = 0; r < rounds; ++r) {
      for (const [name, run] of Object.entries(runners)) results[name].push(await run(w));
    }
    const line = [`${w.name}:`];
    for (const [name, values] of Object.entries(results)) {
      line.push(`${name} ${median(values).toFixed(0)} fps`);
      if (name !== 'native') {
        line.push(`(${median(values.map((v, i) => v / results.native[i])).toFixed(2)}x native)`);
      }
    }
    console.log(line.join(' '));
  }
  if (browser) await browser.close();
  if (server) server.close();
}

main().catch((e) => {
  console.error(`bench: ${e.message}`);
  process.exit(1);
});
