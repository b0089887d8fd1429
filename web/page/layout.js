// Layout: the 4:3 frame letterboxed in the stage, the poster over it.
import { $ } from './dom.js';

export function setupLayout() {
  const stage = $('stage');
  const canvas = $('screen');
  const poster = $('poster');
  function fit() {
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    let cw = w;
    let ch = Math.floor((w * 3) / 4);
    if (ch > h) {
      ch = h;
      cw = Math.floor((h * 4) / 3);
    }
    const box = { width: `${cw}px`, height: `${ch}px`, left: `${(w - cw) >> 1}px`, top: `${(h - ch) >> 1}px` };
    Object.assign(canvas.style, box);
    Object.assign(poster.style, box);
  }
  new ResizeObserver(fit).observe(stage);
  fit();

  // A tap's mouse events do not reach the canvas host, which would take
  // them for a drag: on a touch screen the picture takes touches as touches.
  document.addEventListener('mousedown', (event) => {
    if (event.target === canvas && event.sourceCapabilities && event.sourceCapabilities.firesTouchEvents) {
      event.stopPropagation();
    }
  }, true);
}
