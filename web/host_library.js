// The JavaScript half of the canvas host (app/platform/host_web.cpp):
// drawing into the canvas, the waits that Asyncify turns into returns to the
// browser, and the page actions the host asks for. The page (web/page/) may
// set on the module: onPresent(display, dac, shown) (test hook: display
// memory, the DAC, and the display as the canvas shows it, with the notices
// and the help), onWaitKey(waiting),
// onNote(text), savePng(), toggleFullscreen().
mergeInto(LibraryManager.library, {
  $ViewerWeb: {
    canvas: null,
    context: null,
    image: null,
    endWait: null,  // ends a pending start-up key wait (page quit)
    pixels: 0,      // uncapped: address of the frame the next animation frame draws
    drawQueued: false,
    wakeChannel: null,  // uncapped: a message wakes the loop once the page's events ran
    wake: null,
  },

  viewer_web_open__deps: ['$ViewerWeb'],
  viewer_web_open: function(selector) {
    if (typeof document == 'undefined') return 0;
    var canvas = document.querySelector(UTF8ToString(selector));
    if (!canvas || !canvas.getContext) return 0;
    canvas.width = 320;
    canvas.height = 200;
    ViewerWeb.canvas = canvas;
    ViewerWeb.context = canvas.getContext('2d');
    ViewerWeb.image = ViewerWeb.context.createImageData(320, 200);
    Module['requestQuit'] = function() {
      Module['_WebHostRequestQuit']();
      if (ViewerWeb.endWait) ViewerWeb.endWait();
    };
    return 1;
  },

  viewer_web_present__deps: ['$ViewerWeb'],
  viewer_web_present: function(rgba, display, dac, shown, uncapped) {
    return Asyncify.handleSleep(function(wakeUp) {
      function draw(pixels) {
        ViewerWeb.image.data.set(HEAPU8.subarray(pixels, pixels + 256000));
        ViewerWeb.context.putImageData(ViewerWeb.image, 0, 0);
      }
      if (Module['onPresent']) {
        Module['onPresent'](HEAPU8.slice(display, display + 64000), HEAPU8.slice(dac, dac + 768),
                            HEAPU8.slice(shown, shown + 64000));
      }
      if (!uncapped) {
        if (rgba) draw(rgba);
        requestAnimationFrame(function() { wakeUp(); });
        return;
      }
      // The host keeps converting into the same buffer: the animation frame
      // draws whatever it holds by then.
      if (rgba) ViewerWeb.pixels = rgba;
      if (ViewerWeb.pixels && !ViewerWeb.drawQueued) {
        ViewerWeb.drawQueued = true;
        requestAnimationFrame(function() {
          ViewerWeb.drawQueued = false;
          if (ViewerWeb.pixels) draw(ViewerWeb.pixels);
          ViewerWeb.pixels = 0;
        });
      }
      if (!ViewerWeb.wakeChannel) {
        ViewerWeb.wakeChannel = new MessageChannel();
        ViewerWeb.wakeChannel.port1.onmessage = function() { ViewerWeb.wake(); };
      }
      ViewerWeb.wake = wakeUp;
      ViewerWeb.wakeChannel.port2.postMessage(0);
    });
  },

  viewer_web_wait_key__deps: ['$ViewerWeb'],
  viewer_web_wait_key: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      function end() {
        document.removeEventListener('keydown', onKey, true);
        document.removeEventListener('mousedown', onClick, true);
        ViewerWeb.endWait = null;
        if (Module['onWaitKey']) Module['onWaitKey'](false);
        wakeUp();
      }
      function onKey(event) {
        if (event.repeat || ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return;
        event.preventDefault();
        end();
      }
      // A click in the page, not on its controls; the mouse stays free (a
      // double-click on the picture captures it).
      function onClick(event) {
        if (event.target.closest && event.target.closest('button, input, select, label, a')) return;
        end();
      }
      document.addEventListener('keydown', onKey, true);
      document.addEventListener('mousedown', onClick, true);
      ViewerWeb.endWait = end;
      if (Module['onWaitKey']) Module['onWaitKey'](true);
    });
  },

  viewer_web_exit_pointer_lock: function() {
    if (document.pointerLockElement) document.exitPointerLock();
  },

  viewer_web_toggle_fullscreen: function() {
    if (Module['toggleFullscreen']) Module['toggleFullscreen']();
  },

  viewer_web_save_png: function() {
    if (Module['savePng']) Module['savePng']();
  },

  viewer_web_note: function(text) {
    if (Module['onNote']) Module['onNote'](UTF8ToString(text));
  },

  viewer_web_close__deps: ['$ViewerWeb'],
  viewer_web_close: function() {
    ViewerWeb.endWait = null;
  },
});
