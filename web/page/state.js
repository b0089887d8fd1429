// What the page's modules share: the running instance, the world it runs,
// the page's option choices, and window.viewerPage, the page's interface
// for its tests.

export const WORLD = '/world';  // the world's folder in a module's file system
export const MAX_SELECTABLE = 14;  // objects A .. N

export const page = {
  current: null,  // the running instance: {module, exited, done, showing}
  lastWorld: null,  // Map of file name -> bytes
  lastShown: {},  // what the page says of it (start's shown)
  sampleFiles: null,  // the built-in sample, whose poster comes with the page
};

// Options of the viewer the page offers as a choice: {flag, select}.
export const choices = [];
// Options the user set in the page since it loaded (the shading choice,
// Ctrl+F6): they win over the same options of ?args=.
export const setInPage = new Set();

export const api = {
  onPresent: null,  // test hook: (display, dac, shown) at every present
  lastExit: null,
  lastFiles: () => page.lastWorld,
};
