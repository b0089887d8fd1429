// The arguments of every run, in one place: the page's own options (the
// world folder, its choices), then ?args=, then those of the caller. An
// option of ?args= replaces the page's own, unless the user has set it in
// the page since.
import { WORLD, choices, setInPage } from './state.js';

export const urlArguments = () =>
  (new URLSearchParams(location.search).get('args') || '').split(/\s+/).filter(Boolean);
const names = (args, flag) => args.some((a) => a === flag || a.startsWith(`${flag}=`));

// args without `flag VALUE` and `flag=VALUE`.
function withoutOption(args, flag) {
  const kept = [];
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === flag) ++i;
    else if (!args[i].startsWith(`${flag}=`)) kept.push(args[i]);
  }
  return kept;
}

// The value of the last `flag VALUE` or `flag=VALUE` in args, else null.
export function optionValue(args, flag) {
  let value = null;
  args.forEach((a, i) => {
    if (a === flag && i + 1 < args.length) value = args[i + 1];
    else if (a.startsWith(`${flag}=`)) value = a.slice(flag.length + 1);
  });
  return value;
}

export function runArguments(extra) {
  let fromUrl = urlArguments();
  for (const flag of setInPage) fromUrl = withoutOption(fromUrl, flag);
  const own = [['-C', WORLD], ...choices.map((c) => [c.flag, c.select.value])];
  const args = [];
  for (const [flag, value] of own) if (!names(fromUrl, flag)) args.push(flag, value);
  return args.concat(fromUrl, extra || []);
}
