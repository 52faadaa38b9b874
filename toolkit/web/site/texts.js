// The page's texts in the first of the browser's languages
// (navigator.languages) that the page speaks, English if none is. The
// build writes the translations in from po/ (catalog). A classic script, as
// it runs where the page is opened as a file too (Chromium and WebKit run no
// module script from a file): it puts the line for that case into the
// language, and leaves text() for page.js in globalThis.lorventiTexts.
'use strict';
(() => {
  const catalogues = /* @CATALOGUES@ */ {};

  function pick(languages) {
    for (const tag of languages) {
      const language = String(tag).toLowerCase().split('-')[0];
      if (language === 'en') return 'en';
      if (Object.hasOwn(catalogues, language)) return language;
    }
    return 'en';
  }
  const language = pick(navigator.languages?.length ? navigator.languages : [navigator.language]);
  const table = catalogues[language] ?? {};

  // The text's form in the language, cut at its %s (in order) and %1$s,
  // %2$s... (by number), each replaced by its argument (a string or a node);
  // %% is a %.
  function parts(english, args) {
    const form = Object.hasOwn(table, english) ? table[english] : english;
    const out = [];
    let next = 0;
    let last = 0;
    for (const m of form.matchAll(/%(?:(\d+)\$)?s|%%/g)) {
      out.push(form.slice(last, m.index));
      if (m[0] === '%%') out.push('%');
      else out.push(args[m[1] ? Number(m[1]) - 1 : next++] ?? '');
      last = m.index + m[0].length;
    }
    out.push(form.slice(last));
    return out.filter((part) => part !== '');
  }
  const text = (english, ...args) => parts(english, args).join('');
  globalThis.lorventiTexts = { language, text };
  if (language === 'en') return;
  document.documentElement.lang = language;
  // The line for a page opened as a file: its command and its address stay
  // as they are, the words round them are the language's.
  const line = document.getElementById('no-server');
  const command = line?.querySelector('code');
  const address = line?.querySelector('a');
  if (command && address) {
    line.replaceChildren(...parts('Lorventi needs a web server: run %1$s in this folder and open %2$s.',
                                  [command, address]));
  }
})();
