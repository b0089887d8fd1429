// Node programs built with emscripten see the host's folders at the same
// paths (so command-line paths mean what they mean natively) and start in
// the folder node was started in. The terminal stays emscripten's own, on
// the process's standard input, for the start-up key.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  var fs = require('fs');
  // The runtime starts with a file-creation mask of 0777: take the process's.
  Module['_umask'](process.umask());
  fs.readdirSync('/').forEach(function(name) {
    if (name === 'dev' || name === 'proc' || name === 'sys') return;
    var path = '/' + name;
    try {
      if (!fs.statSync(path).isDirectory()) return;
    } catch (e) {
      return;
    }
    try {
      FS.mkdir(path);
    } catch (e) {
      // already there (/tmp, /home): mounted over
    }
    FS.mount(NODEFS, {root: path}, path);
  });
  FS.chdir(process.cwd());
});
