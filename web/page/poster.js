// The poster: the world's first frame behind the start-up prompt. The
// sample's comes with the page (made by the build); any other world's, or
// the sample's with other options, is made here by a headless run of one
// frame in a module of its own, on the same files and shading.
import { optionValue } from './arguments.js';
import { $ } from './dom.js';
import { moduleSettings } from './instance.js';
import { WORLD, page } from './state.js';

const POSTER_DUMP = '/poster';
let builtPoster = null;  // the build's poster of the sample, as the page came

// Notes the build's poster; called once, before any other poster is shown.
export function setupPoster() {
  builtPoster = $('poster').getAttribute('src');
}

// Shows src as the poster, or none when src is null.
export function posterAt(src) {
  const poster = $('poster');
  if (src) poster.src = src;
  poster.hidden = !src;
}

async function firstFrameImage(files, args) {
  let finish;
  const exited = new Promise((resolve) => { finish = resolve; });
  const module = await createViewer(moduleSettings({
    print: () => {}, printErr: () => {}, onViewerExit: (status) => finish(status), onAbort: () => finish(1),
  }));
  module.FS.mkdir(WORLD);
  for (const [name, bytes] of files) module.FS.writeFile(`${WORLD}/${name}`, bytes);
  const shading = optionValue(args, '--shading');
  try {
    module.callMain(['--headless', '-C', WORLD, '--frames', '1', '--dump', POSTER_DUMP,
      ...(shading ? ['--shading', shading] : [])]);
  } catch (e) {
    finish(1);
  }
  if ((await exited) !== 0) return null;
  const name = module.FS.readdir(POSTER_DUMP).filter((n) => n.startsWith('frame-')).sort()[0];
  const frame = module.FS.readFile(`${POSTER_DUMP}/${name}`);
  const levels = files.get('bitmap.pal');
  const image = new ImageData(320, 200);
  const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);  // 6-bit DAC level to 8 bits
  for (let i = 0; i < 64000; ++i) {
    for (let c = 0; c < 3; ++c) image.data[4 * i + c] = widen(levels[3 * frame[i] + c]);
    image.data[4 * i + 3] = 255;
  }
  const picture = document.createElement('canvas');
  picture.width = 320;
  picture.height = 200;
  picture.getContext('2d').putImageData(image, 0, 0);
  return picture.toDataURL('image/png');
}

// The poster of a world run with args: a URL, or null when it has none.
export async function posterFor(files, args) {
  const shading = optionValue(args, '--shading');
  if (files === page.sampleFiles && builtPoster && (!shading || shading === 'textured')) return builtPoster;
  try {
    return await firstFrameImage(files, args);
  } catch (e) {
    return null;
  }
}
