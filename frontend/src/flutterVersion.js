// Turns the back end's version report into the text of the version indicator.
// A report such as "Flutter 3.24.0 • channel stable • ... • Dart 3.5.0" gives the
// first three-number version; without one, the text before the first bullet with
// the word "Flutter" taken out ("Flutter Unknown" gives "Unknown").
const VERSION_RUN = /[0-9]+\.[0-9]+\.[0-9]+/;

export function extractFlutterVersion(report) {
  const text = typeof report === 'string' ? report : String(report ?? '');
  const match = VERSION_RUN.exec(text);
  if (match) return match[0];
  const bullet = text.indexOf('\u2022');
  const head = bullet >= 0 ? text.slice(0, bullet) : text;
  return head.replace('Flutter', '').trim();
}
