// The protocol's glob patterns for watched files: `*` and `?` within one path segment,
// `**` across segments, `{a,b}` alternatives and `[...]` character ranges. A relative
// pattern ({ baseUri, pattern }) matches under its base folder; a plain pattern
// without a leading `**/` or `/` matches under the project folder.
import { uriToPath } from './convert.js';

function globToRegExp(glob) {
  let source = '';
  let depth = 0;
  for (let index = 0; index < glob.length; index++) {
    const char = glob[index];
    if (char === '*') {
      if (glob[index + 1] === '*') {
        index += 1;
        if (glob[index + 1] === '/') {
          index += 1;
          source += '(?:.*/)?';
        } else {
          source += '.*';
        }
      } else {
        source += '[^/]*';
      }
    } else if (char === '?') source += '[^/]';
    else if (char === '{') {
      depth += 1;
      source += '(?:';
    } else if (char === '}' && depth > 0) {
      depth -= 1;
      source += ')';
    } else if (char === ',' && depth > 0) source += '|';
    else if (char === '[') {
      const end = glob.indexOf(']', index + 1);
      if (end < 0) source += '\\[';
      else {
        source += `[${glob.slice(index + 1, end).replace(/^!/, '^').replace(/\\/g, '\\\\')}]`;
        index = end;
      }
    } else source += char.replace(/[.+^$()|\\\]]/g, '\\$&');
  }
  return new RegExp(`^${source}$`);
}

const slashed = (path) => String(path).replaceAll('\\', '/');

// A function telling whether a path matches `pattern`.
export function globMatcher(pattern, root) {
  const relative = typeof pattern === 'object' && pattern !== null;
  const text = relative ? String(pattern.pattern ?? '') : String(pattern ?? '');
  const base = relative
    ? uriToPath(typeof pattern.baseUri === 'string' ? pattern.baseUri : pattern.baseUri?.uri) ?? root
    : root;
  const expression = globToRegExp(text);
  const prefix = slashed(base).replace(/\/$/, '');
  return (path) => {
    const full = slashed(path);
    if (!relative && text.startsWith('/')) return expression.test(full);
    if (!relative && text.startsWith('**/') && expression.test(full)) return true;
    if (prefix === '' || !full.startsWith(`${prefix}/`)) return expression.test(full);
    return expression.test(full.slice(prefix.length + 1));
  };
}
