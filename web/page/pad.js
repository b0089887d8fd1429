// Touch buttons: the keys of the loop. A button gives its key as a keydown
// event of the document, the same event the keyboard gives, so the host
// turns it into the same key code: the next object, the camera steps, Help
// (F1), Reset (Enter), Quit. The finger switch chooses what one finger does
// on the picture: orbit the camera, or turn the selected object as the
// mouse of the original program does.
import { $ } from './dom.js';
import { page } from './state.js';

const KEY_CODES = { Escape: 'Escape', F1: 'F1', Enter: 'Enter', 2: 'Digit2', 3: 'Digit3', 4: 'Digit4', 6: 'Digit6',
  8: 'Digit8', 9: 'Digit9' };
const REPEATING = new Set(['2', '3', '4', '6', '8', '9']);  // held, the camera steps repeat

// One finger turns the selected object (true) or orbits (false); it lasts
// from run to run.
let fingerTurnsObject = false;

// Tells the running instance what one finger does.
export function applyFingerMode() {
  const current = page.current;
  if (current && current.module && current.module._WebHostSetFingerTurnsObject) {
    current.module._WebHostSetFingerTurnsObject(fingerTurnsObject ? 1 : 0);
  }
}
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
    if (runShowing() && event.key === 'Enter' && !event.altKey) {
      selection.index = 0;  // Enter puts the selection back too
      updatePad();
    }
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
  const finger = $('finger-mode');
  finger.addEventListener('click', () => {
    fingerTurnsObject = !fingerTurnsObject;
    finger.setAttribute('aria-pressed', String(fingerTurnsObject));
    finger.textContent = fingerTurnsObject ? 'Finger turns object' : 'Finger orbits';
    applyFingerMode();
  });
  for (const button of document.querySelectorAll('#pad button[data-key]')) {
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
      if (!REPEATING.has(button.dataset.key)) return;
      timer = setTimeout(() => { timer = setInterval(() => padPress(button), REPEAT_MS); }, REPEAT_DELAY_MS);
    });
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, release);
    // Enter or Space on a focused button (a click with no pointer behind it).
    button.addEventListener('click', (event) => { if (event.detail === 0) padPress(button); });
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
}
