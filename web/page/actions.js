// The page's own actions: Save PNG (also Ctrl+F5) and full screen.
import { $ } from './dom.js';

let shotNumber = 1;

export function savePng() {
  $('screen').toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `shot${String(shotNumber++).padStart(4, '0')}.png`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
}

export function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $('stage').requestFullscreen().catch(() => {});
}

export function setupActions() {
  $('save-png').addEventListener('click', savePng);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // Ctrl+F5 saves the frame whether or not a run takes keys right now.
  document.addEventListener('keydown', (event) => {
    // The canvas host takes it (and prevents the default) while it shows a frame.
    if (event.ctrlKey && event.code === 'F5' && !event.defaultPrevented) {
      event.preventDefault();
      if (!event.repeat) savePng();
    }
  });
}
