// The console transcript, the error line, the note of a setting changed by
// its key, and the loading line.
import { $ } from './dom.js';
import { choices, setInPage } from './state.js';

export function print(text, cls) {
  const consoleView = $('console');
  const span = document.createElement('span');
  if (cls) span.className = cls;
  span.textContent = `${text}\n`;
  consoleView.appendChild(span);
  consoleView.scrollTop = consoleView.scrollHeight;
}

export function showError(text) {
  $('error').textContent = text;
  $('error').hidden = false;
}

// A setting changed by its key (Ctrl+F6): the note, and the page's choice
// of that setting follows, so Run again keeps it.
export function showNote(text) {
  $('note').textContent = text;
  $('note').hidden = false;
  for (const choice of choices) {
    const value = [...choice.select.options].map((o) => o.value).find((v) => text.startsWith(v));
    if (value) {
      choice.select.value = value;
      setInPage.add(choice.flag);
    }
  }
}

export function consoleLines() {
  return $('console').textContent.split('\n').filter((line) => line !== '');
}

export function showLoading(text) {
  $('loading').textContent = text;
  $('loading').hidden = !text;
}
