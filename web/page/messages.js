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

// Opens the console; the next run that starts folds it again.
export function openConsole() {
  const transcript = $('transcript');
  if (transcript.open) return;
  transcript.open = true;
  transcript.dataset.opened = 'by the page';
}

// A load that failed before any run (a model the importer refused, a file
// of the site that cannot be fetched): its line as the error and in the
// console, which opens.
export function loadFailed(text) {
  showError(text);
  showUntextured([]);
  $('console').textContent = '';
  print(text, 'err');
  openConsole();
}

// The viewer's usage errors send the reader to `viewer --help`, a command
// nobody on the page can run: here they point at where the page's options
// come from.
const HELP_HINT = ' (viewer --help lists the options)';
export function inPageWords(line) {
  if (!line.endsWith(HELP_HINT)) return line;
  return `${line.slice(0, -HELP_HINT.length)} (from ?args= in the page's address; the README lists the options)`;
}

// Names what runs (the robot of the sample, the model or world opened) in
// the page's text, the poster's description and the title; label is the
// name alone for the title, none for the sample.
let pageTitle = null;  // the title as the page came
export function showWhatRuns(subject, label) {
  if (pageTitle === null) pageTitle = document.title;
  $('subject').textContent = subject;
  $('poster').alt = `The first frame of ${subject}`;
  document.title = label ? pageTitle.replace(/^viewer · /, `viewer · ${label} · `) : pageTitle;
}

// The parts of a model left untextured, each line saying why; none hides them.
export function showUntextured(lines) {
  $('untextured').textContent = lines.join('\n');
  $('untextured').hidden = lines.length === 0;
}

export function consoleLines() {
  return $('console').textContent.split('\n').filter((line) => line !== '');
}

export function showLoading(text) {
  $('loading').textContent = text;
  $('loading').hidden = !text;
}
