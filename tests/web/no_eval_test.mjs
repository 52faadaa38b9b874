// The site's scripts make no code from strings: no eval, no Function
// constructor (WebAssembly.Function, which makes none, aside), no string
// given to setTimeout or setInterval. The page's Content-Security-Policy
// forbids them on the page, but the worker (lorventi.js) takes its policy
// from its own response's headers, none on a plain host: there only the build
// (-sDYNAMIC_EXECUTION=0) keeps them out.
// usage: node no_eval_test.mjs SITE
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const [site] = process.argv.slice(2);
const rules = [
  ['eval', /\beval\b/g],
  ['the Function constructor', /(?<![.\w$])Function\s*\(/g],
  ['a string run by a timer', /\bset(?:Timeout|Interval)\s*\(\s*["'`]/g],
];
let failed = false;
const scripts = readdirSync(site).filter((name) => name.endsWith('.js')).sort();
for (const name of scripts) {
  const text = readFileSync(join(site, name), 'utf8');
  const found = rules.flatMap(([what, rule]) => [...text.matchAll(rule)].map((m) =>
    `${what} at ${m.index}: …${text.slice(Math.max(0, m.index - 30), m.index + 30)}…`));
  if (found.length) failed = true;
  console.log(`${found.length ? 'FAIL' : 'ok  '} ${name} makes no code from strings${found.length ? `: ${found.join('; ')}` : ''}`);
}
if (!scripts.includes('lorventi.js')) {
  console.log('FAIL the site has no lorventi.js');
  failed = true;
}
process.exit(failed ? 1 : 0);
