// Settings of every viewer module instance the page makes (createViewer of
// viewer.js): standard input at its end, the page's actions, the test hook.
import { savePng, toggleFullscreen } from './actions.js';
import { api } from './state.js';

export function moduleSettings(handlers) {
  return Object.assign({
    stdin: () => null,  // the console's standard input is at its end
    savePng,
    toggleFullscreen,
    onPresent: (display, dac, shown) => { if (api.onPresent) api.onPresent(display, dac, shown); },
  }, handlers);
}
