// Node programs built with emscripten use the host's files directly
// (NODERAWFS), in the folder node was started in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  // The runtime starts with a file-creation mask of 0777: take the process's.
  Module['_umask'](process.umask());
  // A descriptor keeps the path it was opened with, and the *at calls take
  // theirs relative to it: make it absolute, so that a folder opened as "."
  // stays that folder after a change of folder.
  var openAsGiven = FS.open;
  FS.open = function(path) {
    var args = Array.prototype.slice.call(arguments);
    if (typeof path === 'string') args[0] = require('path').resolve(path);
    return openAsGiven.apply(this, args);
  };
  // The runtime drops O_NONBLOCK before opening, so an open of a FIFO
  // without a writer would wait for ever instead of returning at once, as
  // the programs' readers rely on (they refuse what is not a regular file).
  var O_NONBLOCK = 2048;  // the same in the runtime and on Linux
  var withoutNonblock = NODEFS.flagsForNode;
  NODEFS.flagsForNode = function(flags) {
    var nodeFlags = withoutNonblock(flags);
    return flags & O_NONBLOCK ? nodeFlags | require('fs').constants.O_NONBLOCK : nodeFlags;
  };
});
