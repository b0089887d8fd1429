// Touch buttons: the keys of the loop. A button gives its key as a keydown
// event of the document, the same event the keyboard gives, so the host
// turns it into the same key code.
import { $ } from './dom.js';
import { page } from './state.js';

const KEY_CODES = { Escape: 'Escape', 2: 'Digit2', 3: 'Digit3', 4: 'Digit4', 6: 'Digit6', 8: 'Digit8', 9: 'Digit9' };
// Held, a camera step repeats as a held key does.
const REPEAT_DELAY_MS = 400;
const REPEAT_MS = 80;

// The selected object as the loop knows it: A .. N select, up to the
// world's object count.
export const selection = { index: 0, count: 0 };

function pressKey(key, code) {
  document.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true }));
}
const runShowing = () => page.current && page.current.showing && !page.current.done;

export function updatePad() {
  const ended = !page.current || page.current.done;
  $('quit').textContent = ended ? 'Run again' : 'Quit';
  $('next-object').disabled = !selection.count;
  $('object-number').textContent = selection.count ? `${selection.index + 1}/${selection.count}` : '';
}

// runAgain() restarts the last world (Quit turns into Run again at the end).
export function setupPad(runAgain) {
  document.addEventListener('keydown', (event) => {
    if (!runShowing() || event.ctrlKey || event.altKey || event.metaKey || event.key.length !== 1) return;
    const index = event.key.toLowerCase().charCodeAt(0) - 97;
    if (index >= 0 && index < selection.count) selection.index = index;
    updatePad();
  });
  function padPress(button) {
    const key = button.dataset.key;
    if (key === 'next') {
      if (!selection.count) return;
      const letter = String.fromCharCode(97 + ((selection.index + 1) % selection.count));
      pressKey(letter, `Key${letter.toUpperCase()}`);
    } else if (key === 'Escape') {
      const current = page.current;
      if (!current || current.done) runAgain();
      else if (runShowing()) pressKey('Escape', 'Escape');
      else current.module.requestQuit();  // at the start-up prompt any key would start the run
    } else {
      pressKey(key, KEY_CODES[key]);
    }
  }
  for (const button of document.querySelectorAll('#pad button')) {
    let timer = 0;
    const release = () => {
      clearTimeout(timer);
      clearInterval(timer);
      timer = 0;
    };
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      release();
      padPress(button);
      if (!KEY_CODES[button.dataset.key] || button.dataset.key === 'Escape') return;  // camera steps only
      timer = setTimeout(() => { timer = setInterval(() => padPress(button), REPEAT_MS); }, REPEAT_DELAY_MS);
    });
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, release);
    // Enter or Space on a focused button (a click with no pointer behind it).
    button.addEventListener('click', (event) => { if (event.detail === 0) padPress(button); });
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
}
