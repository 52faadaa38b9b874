// The processes of a browser, for the web benchmarks: a process's parent,
// the processes below some, what each is, and its memory; and how fast a
// memory figure grows.
import { readFileSync, readdirSync } from 'node:fs';

export function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return -1;
  }
}
function processes() {
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
}
export function descendants(roots) {
  const all = processes(), parent = new Map(all.map((p) => [p, parentOf(p)]));
  const inside = new Set(roots);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!inside.has(p) && inside.has(parent.get(p))) {
        inside.add(p);
        grew = true;
      }
    }
  }
  return [...inside].filter((p) => parent.has(p));
}
// What a process is: its program and, for a browser's helpers, their kind.
export function label(pid) {
  try {
    // Chromium's helpers rewrite their command line as one string.
    const args = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split(/[\0 ]/).filter(Boolean);
    const program = readFileSync(`/proc/${pid}/comm`, 'latin1').trim();
    const type = args.find((a) => a.startsWith('--type='));
    if (type) return `${program} ${type.slice(7)}`;
    if (args.includes('-contentproc')) return `${program} ${args.at(-1)}`;
    return program;
  } catch {
    return '?';
  }
}
// Resident and proportional set sizes in MB.
export function memory(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
    const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? NaN);
    return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
  } catch {
    return null;
  }
}

// The least-squares slope of [x, y] points (NaN for fewer than two), and a
// figure with its sign.
export function slope(points) {
  const n = points.length;
  if (n < 2) return NaN;
  const mx = points.reduce((a, p) => a + p[0], 0) / n, my = points.reduce((a, p) => a + p[1], 0) / n;
  const sxy = points.reduce((a, p) => a + (p[0] - mx) * (p[1] - my), 0);
  const sxx = points.reduce((a, p) => a + (p[0] - mx) ** 2, 0);
  return sxy / sxx;
}
export const signed = (v) => (v === undefined || Number.isNaN(v) ? 'n/a' : `${v >= 0 ? '+' : ''}${v.toFixed(1)}`);
