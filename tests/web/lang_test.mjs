// The page's lines in the browser's first language the page speaks, from
// texts.js (made from po/ at build time): Russian where Russian comes
// first, served and opened as a file; English where English comes before
// it, and where no language of the page's is asked for.
// usage: node lang_test.mjs chromium|firefox|webkit
// Needs LORVENTI_SITE (the built site).
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, serve } from './harness.mjs';

const [browserName] = process.argv.slice(2);
const site = process.env.LORVENTI_SITE;
if (!site) {
  console.error('lang_test.mjs: LORVENTI_SITE must be set');
  process.exit(2);
}
const WIDTH = 800, HEIGHT = 600;
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

const ENDED = {
  ru: 'Лорвенти завершил работу. Перезагрузите страницу, чтобы запустить его снова.',
  en: 'Lorventi has ended. Reload the page to start it again.',
};
const FILE_LINE = {
  ru: 'Лорвенти нужен веб-сервер: запустите python3 -m http.server в этой папке и откройте ' +
    'http://localhost:8000/.',
  en: 'Lorventi needs a web server: run python3 -m http.server in this folder and open ' +
    'http://localhost:8000/.',
};

const lines = (page) => page.evaluate(() => [...document.body.children]
  .map((e) => e.innerText.replace(/\s+/g, ' ').trim()));

// The program started, a left click, and the one line that it has ended.
async function ended(page, what, want) {
  const started = await page.waitFor(() => !!document.querySelector('canvas') &&
    document.body.style.background !== '', null, 20000).then(() => true, () => false);
  // The page asks to close its window, which the browser would do for a
  // test's window: it stays, to be read.
  await page.evaluate(() => { window.close = () => {}; });
  await page.click(WIDTH / 2, HEIGHT / 2);
  const gone = await page.waitFor(() => !document.querySelector('canvas'), null, 10000)
    .then(() => true, () => false);
  const said = await lines(page);
  check(started && gone && said.length === 1 && said[0] === want,
        `${what}: the ended line "${said.join(' | ')}"`);
}

// `languages`: the browser's, first the most wanted; `lang`: the page's
// language they make it speak.
async function run(languages, lang) {
  const browser = await launch(browserName, { languages });
  try {
    const asked = `${browserName} with ${languages.join(', ')}`;
    const server = await serve(site);
    const page = await browser.newPage({ width: WIDTH, height: HEIGHT });
    await page.goto(server.url);
    const seen = await page.evaluate(() => [navigator.languages.join(','), document.documentElement.lang]);
    check(seen[1] === lang, `${asked}: navigator.languages ${seen[0]}, the page's language ${seen[1]}`);
    await ended(page, `${asked}, served`, ENDED[lang]);
    await page.close();
    server.close();

    // From a file, Chromium and WebKit run no module: the page's line says
    // what to do. Firefox runs the page there.
    const file = await browser.newPage({ width: WIDTH, height: HEIGHT });
    await file.goto(pathToFileURL(join(site, 'index.html')).href);
    if (browserName === 'firefox') {
      await ended(file, `${asked}, from a file`, ENDED[lang]);
    } else {
      // The line shows half a second in, if no script has taken it away.
      await file.waitFor(() => {
        const line = document.getElementById('no-server');
        return line && getComputedStyle(line).visibility === 'visible';
      }, null, 10000).catch(() => {});
      const said = await lines(file);
      check(said.length === 1 && said[0] === FILE_LINE[lang], `${asked}, from a file: "${said.join(' | ')}"`);
    }
    await file.close();
  } finally {
    await browser.close();
  }
}

await run(['ru-RU', 'ru', 'en'], 'ru');
await run(['en-GB', 'ru'], 'en');
// A language the page does not speak passes to the next. (WebKitGTK takes
// one language, its locale's: there the list is not a setting to test.)
if (browserName !== 'webkit') await run(['de-DE', 'ru'], 'ru');
console.log(`${failures.length ? 'FAILED' : 'passed'}: ${failures.length} of the checks failed`);
process.exit(failures.length ? 1 : 0);
