// The fuzzy match of the quick-open list: the typed characters must appear in the
// path in the same order (case does not matter). A match scores higher when its
// characters follow one another, when they start a word of the path, and when they
// all fall in the file's name rather than in its folders.

const BASE = 1;
const CONSECUTIVE = 5;
const WORD_START = 3;
const NAME_BONUS = 10;

const isWordStart = (text, index) => index === 0 || '/\\_-. '.includes(text[index - 1]);

// The best score of `query` (lower case) as a subsequence of `text`, trying each
// place where its first character occurs and matching greedily from there; null
// when the characters do not all appear in order.
function subsequenceScore(query, text) {
  const lower = text.toLowerCase();
  let best = null;
  for (let start = lower.indexOf(query[0]); start >= 0; start = lower.indexOf(query[0], start + 1)) {
    let score = 0;
    let previous = -2;
    let at = start;
    let matched = 0;
    for (; matched < query.length; matched++) {
      at = lower.indexOf(query[matched], matched === 0 ? start : previous + 1);
      if (at < 0) break;
      score += BASE;
      if (at === previous + 1) score += CONSECUTIVE;
      if (isWordStart(text, at)) score += WORD_START;
      previous = at;
    }
    if (matched < query.length) break; // a later start cannot match either
    if (best === null || score > best) best = score;
  }
  return best;
}

// The score of `query` against the relative `path`, or null when it does not match.
// The empty query matches everything with 0.
export function fuzzyScore(query, path) {
  const wanted = String(query).toLowerCase().replace(/\s+/g, '');
  if (wanted === '') return 0;
  const inPath = subsequenceScore(wanted, path);
  if (inPath === null) return null;
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const inName = cut < 0 ? inPath : subsequenceScore(wanted, path.slice(cut + 1));
  return inName === null ? inPath : Math.max(inPath, inName + NAME_BONUS);
}

// The paths that match `query`, best first (a shorter path first among equals),
// at most `limit` of them.
export function fuzzyFilter(query, paths, limit = 200) {
  const scored = [];
  for (const path of paths) {
    const score = fuzzyScore(query, path);
    if (score !== null) scored.push({ path, score });
  }
  scored.sort((a, b) => b.score - a.score || a.path.length - b.path.length || (a.path < b.path ? -1 : 1));
  return scored.slice(0, limit).map((entry) => entry.path);
}
