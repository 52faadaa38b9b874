// The built program's Asyncify code is where it should be and nowhere else:
// the functions that read Asyncify's state are exactly those of the chain
// from main to the loop's sleep and to the yield after a pass (those the optimizer left standing), so the
// pass and the busy pause carry none of it, and no link of the chain is
// missing. A name missing from the build's list, or one too many, fails
// silently otherwise, or slows the pass.
// usage: node asyncify_test.mjs WASM SYMBOLS   (wasm-dis on PATH)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [wasm, symbols] = process.argv.slice(2);
const chain = ['main', 'toolkit::ProgramMain()',
  'toolkit::(anonymous namespace)::WebForm::Show(toolkit::FormEvents&)',
  'toolkit::(anonymous namespace)::WebForm::TickDone()',
  'toolkit::RunEventLoop(toolkit::LoopBackend&, toolkit::FormEvents&, toolkit::FormSettings::Timer const&)',
  'toolkit::(anonymous namespace)::WebForm::Sleep(long long, long long)'];
const text = execFileSync('wasm-dis', [wasm], { maxBuffer: 1 << 28 }).toString();
// The symbol map numbers imports first, then the module's own functions.
const names = new Map(readFileSync(symbols, 'utf8').trim().split('\n').map((line) => {
  const at = line.indexOf(':');
  return [Number(line.slice(0, at)),
          line.slice(at + 1).replace(/\\([0-9a-f]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)))];
}));
const imports = (text.match(/^ \(import .*\(func /gm) ?? []).length;
const bodies = new Map();
for (const part of text.split(/^ \(func \$/m).slice(1)) {
  const index = Number(part.slice(0, part.search(/\D/)));
  bodies.set(names.get(index + imports), part);
}
const getter = bodies.get('asyncify_get_state')?.match(/global\.get (\$\S+?)\)/)?.[1];
if (!getter) {
  console.log('FAIL the module has no asyncify_get_state');
  process.exit(1);
}
const reading = [...bodies].filter(([name, body]) => !name.startsWith('asyncify_') &&
  body.includes(`global.get ${getter})`)).map(([name]) => name).sort();
const standing = chain.filter((name) => bodies.has(name)).sort();
const ok = JSON.stringify(reading) === JSON.stringify(standing) && standing.includes(chain[0]) &&
  standing.includes(chain.at(-1));
console.log(`${ok ? 'ok  ' : 'FAIL'} the functions that read Asyncify's state: ${reading.join(' | ')}` +
            `${ok ? '' : `; the chain to the sleep: ${standing.join(' | ')}`}`);
// Every function that calls the sleep is instrumented: one that is not (a
// thunk the compiler made with its own copy of the call) would run again,
// when the stack is rewound, whatever it did before the sleep.
const sleepImport = text.match(/^ \(import "env" "lorventi_sleep" \(func (\$\S+)/m)?.[1];
const callers = [...bodies].filter(([, body]) => sleepImport && body.includes(`call ${sleepImport}\n`))
  .map(([name]) => name).sort();
const alone = callers.filter((name) => !reading.includes(name));
const callersOk = sleepImport && callers.length > 0 && alone.length === 0;
console.log(`${callersOk ? 'ok  ' : 'FAIL'} every caller of the sleep is instrumented: ` +
            `${callers.join(' | ')}${alone.length ? `; not: ${alone.join(' | ')}` : ''}`);
process.exit(ok && callersOk ? 0 : 1);
