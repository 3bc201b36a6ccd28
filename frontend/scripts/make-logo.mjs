// Draws the application logo (an emerald "K" on a dark rounded tile, transparent
// corners) as a 1024x1024 RGBA PNG. The artwork is computed from signed distance
// functions so the edges are anti-aliased without any image library.
// Usage: node scripts/make-logo.mjs [output.png]
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const SIZE = 1024;
const out = process.argv[2] ?? new URL('../src/assets/logo.png', import.meta.url).pathname;

const EMERALD = [0x50, 0xc8, 0x78];
const TILE = [0x15, 0x15, 0x15];

// Distance from (px,py) to a rounded box centred at (cx,cy) with half sizes hx,hy and corner radius r.
function roundedBox(px, py, cx, cy, hx, hy, r) {
  const qx = Math.abs(px - cx) - hx + r;
  const qy = Math.abs(py - cy) - hy + r;
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - r;
}

// Distance from (px,py) to a capsule (a thick segment with round ends).
function capsule(px, py, ax, ay, bx, by, r) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy) - r;
}

const coverage = (d) => Math.max(0, Math.min(1, 0.5 - d));

function pixel(x, y) {
  const px = x + 0.5, py = y + 0.5;
  const tile = roundedBox(px, py, 512, 512, 470, 470, 180);
  const ring = Math.abs(roundedBox(px, py, 512, 512, 440, 440, 155)) - 14;
  const k = Math.min(
    capsule(px, py, 360, 250, 360, 774, 62),
    capsule(px, py, 392, 560, 690, 250, 62),
    capsule(px, py, 500, 470, 700, 774, 62),
  );
  const tileA = coverage(tile);
  const markA = Math.max(coverage(ring), coverage(k)) * tileA;
  const rgb = TILE.map((c, i) => c + (EMERALD[i] - c) * markA);
  return [...rgb.map(Math.round), Math.round(tileA * 255)];
}

// Each scan line starts with filter byte 0 (none).
const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let y = 0; y < SIZE; y++) {
  const row = y * (SIZE * 4 + 1);
  for (let x = 0; x < SIZE; x++) raw.set(pixel(x, y), row + 1 + x * 4);
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header[8] = 8; // bit depth
header[9] = 6; // colour type: RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header),
  chunk('IDAT', deflateSync(raw, { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);
writeFileSync(out, png);
console.log(`wrote ${out} (${png.length} bytes)`);
