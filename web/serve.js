#!/usr/bin/env node
// Serves the site (web/dist by default) on the loopback address with the
// headers that make the page cross-origin isolated, so that it runs the
// threaded viewer: Cross-Origin-Opener-Policy same-origin and
// Cross-Origin-Embedder-Policy require-corp on every answer, each file with
// its type (.wasm as application/wasm).
// Usage: node web/serve.js [DIR] [--port N]   (port 8000 by default; 0: any free one)
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json', '.txt': 'text/plain; charset=utf-8',
};
const ISOLATION = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

// A server of the files under each mount (URL prefix -> folder), isolated
// unless isolated is false (the tests' plain static host).
function createServer(mounts, { isolated = true } = {}) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  return http.createServer((request, response) => {
    const headers = isolated ? { ...ISOLATION } : {};
    let urlPath;
    try {
      urlPath = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch (e) {
      response.writeHead(400, headers).end();
      return;
    }
    const prefix = prefixes.find((p) => urlPath.startsWith(p));
    const root = prefix && path.resolve(mounts[prefix]);
    let file = root && path.resolve(root, `./${urlPath.slice(prefix.length)}`);
    if (file && file !== root && !file.startsWith(root + path.sep)) file = null;
    if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, headers).end();
      return;
    }
    headers['Content-Type'] = TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : fs.readFileSync(file));
  });
}

module.exports = { createServer, ISOLATION };

if (require.main === module) {
  const argv = process.argv.slice(2);
  let port = 8000;
  let dir = path.join(__dirname, 'dist');
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--port' && i + 1 < argv.length) port = Number(argv[++i]);
    else if (argv[i] === '-h' || argv[i] === '--help') {
      console.log('Usage: node web/serve.js [DIR] [--port N]');
      process.exit(0);
    } else dir = argv[i];
  }
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve: no index.html in ${dir} (build the web preset first)`);
    process.exit(1);
  }
  const server = createServer({ '/': dir });
  server.listen(port, '127.0.0.1', () => {
    console.log(`serving ${dir} at http://127.0.0.1:${server.address().port}/ (cross-origin isolated)`);
  });
}
