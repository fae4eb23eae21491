// Every language of the local pages against English: the same keys in the same order, the plural
// forms each language needs, the same placeholders, plain text in the language's own script.
// Run without a browser: the built-in blocks and each file under pages/i18n/ run in a bare context.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const pages = fileURLToPath(new URL("../../pages/", import.meta.url));
const read = (file) => readFileSync(pages + file, "utf8");

const window = {};
const page = vm.createContext({ window, Intl, Object, String, Number, Promise });
for (const f of ["text-direction.js", "i18n.js", "i18n-dictation.js", "i18n-loader.js"]) vm.runInContext(read(f), page);
const BUILT_IN = ["de", "en", "fr", "es", "nl"];
const FILES = [...window.VELTO_I18N_FILES];
const EN = window.VELTO_I18N.en;

// A language file on its own: where there is no window it makes the catalogue on the global object.
function fileBlock(code) {
  const context = vm.createContext({});
  vm.runInContext(read(`i18n/${code}.js`), context);
  assert.deepEqual(Object.keys(context.VELTO_I18N), [code]);
  return context.VELTO_I18N[code];
}
const blocks = Object.fromEntries([...BUILT_IN.map((c) => [c, window.VELTO_I18N[c]]), ...FILES.map((c) => [c, fileBlock(c)])]);

const COUNTED = ["meeting.pending", "meeting.setAside", "meeting.onThisPc", "processing.waiting",
  "processing.waitingDictations", "velto.removeAsk", "setup.practice.inserted", "stats.dictationsN"];
const SIX = COUNTED.filter((k) => k !== "meeting.setAside" && k !== "setup.practice.inserted");
const forms = (keys, ...categories) => keys.flatMap((k) => categories.map((c) => `${k}.${c}`));
const EXTRA = {
  ar: forms(COUNTED, "zero", "two", "few", "many"),
  he: forms(COUNTED, "two"),
  sl: forms(SIX, "two", "few"),
  hr: forms(SIX, "few"),
  sk: forms(SIX, "few"),
  ro: forms(COUNTED.filter((k) => k !== "setup.practice.inserted" && k !== "stats.dictationsN"), "few"),
  lt: forms(["velto.removeAsk"], "few", "many"),
  pl: forms(["velto.removeAsk"], "few", "many"),
  ru: forms(["velto.removeAsk"], "few", "many"),
  uk: forms(["velto.removeAsk"], "few", "many"),
  cs: forms(["velto.removeAsk"], "few"),
  sr: forms(["velto.removeAsk"], "few"),
  lv: forms(["velto.removeAsk"], "zero"),
};
const SCRIPT = {
  ar: /\p{Script=Arabic}/u, fa: /\p{Script=Arabic}/u, ur: /\p{Script=Arabic}/u, he: /\p{Script=Hebrew}/u,
  bg: /\p{Script=Cyrillic}/u, ru: /\p{Script=Cyrillic}/u, uk: /\p{Script=Cyrillic}/u, sr: /\p{Script=Cyrillic}/u,
  el: /\p{Script=Greek}/u, hi: /\p{Script=Devanagari}/u, mr: /\p{Script=Devanagari}/u, bn: /\p{Script=Bengali}/u,
  gu: /\p{Script=Gujarati}/u, pa: /\p{Script=Gurmukhi}/u, kn: /\p{Script=Kannada}/u, ml: /\p{Script=Malayalam}/u,
  ta: /\p{Script=Tamil}/u, te: /\p{Script=Telugu}/u, th: /\p{Script=Thai}/u, ko: /\p{Script=Hangul}/u,
  ja: /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u, zh: /\p{Script=Han}/u,
};
const placeholders = (text) => [...text.replace(/\{\/?(terms|privacy)\}/g, "").matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

// The English text whose placeholders a language's key must carry.
function englishFor(code, key) {
  if (EXTRA[code]?.includes(key)) return EN[key.replace(/\.(zero|two|few|many)$/, "")];
  if (key === "velto.removeAsk.one" && code !== "en") return EN["velto.removeAsk"];
  return EN[key];
}

test("every language holds English's keys in English's order, with its own extra plural forms after the one form", () => {
  const english = Object.keys(EN);
  for (const [code, block] of Object.entries(blocks)) {
    const extra = EXTRA[code] ?? [];
    const expected = english.flatMap((k) =>
      k.endsWith(".one") ? [k, ...["zero", "two", "few", "many"].map((c) => `${k.slice(0, -4)}.${c}`).filter((x) => extra.includes(x))] : [k]);
    assert.deepEqual(Object.keys(block), expected, code);
  }
});

test("texts are plain, in the language, and keep English's placeholders", () => {
  for (const [code, block] of Object.entries(blocks)) {
    for (const [key, text] of Object.entries(block)) {
      const where = `${code} ${key}`;
      assert.ok(text.trim().length > 0 && text.trim() === text, `${where}: blank or padded`);
      assert.ok(!/[\r\n]|<[a-zA-Z/!]/.test(text), `${where}: no line break, no mark-up`);
      const bare = key === "signIn.agree" ? text.replace(/\{(terms|privacy)\}[^{}]+\{\/\1\}/g, "") : text;
      assert.ok(!/[{}]/.test(bare.replace(/\{\w+\}/g, "")), `${where}: a stray brace`);
      // The one form of removeAsk may write the count as a word in Arabic and Hebrew, as may Arabic's two form.
      const free = (code === "ar" || code === "he") && key === "velto.removeAsk.one" || code === "ar" && key === "velto.removeAsk.two";
      if (!free) assert.deepEqual(placeholders(text), placeholders(englishFor(code, key)), where);
    }
    if (code !== "en") {
      assert.equal(block["lang.other"], "English", code);
      assert.equal(block["velto.giveSend"], "Send the key", code);
      const same = Object.keys(EN).filter((k) => block[k] === EN[k]);
      assert.ok(same.length < 40, `${code}: ${same.length} texts are the English ones`);
    }
    if (SCRIPT[code]) {
      const letters = Object.values(block).join(" ").replace(/\{\w+\}/g, "").match(/\p{L}/gu);
      const own = letters.filter((c) => SCRIPT[code].test(c)).length;
      assert.ok(own / letters.length > 0.6, `${code}: ${own} of ${letters.length} letters in its script`);
    }
  }
});

test("the four right-to-left languages read right to left, every other page language left to right", () => {
  const rtl = [...BUILT_IN, ...FILES].filter((code) => window.VELTO_DIR(code) === "rtl");
  assert.deepEqual(rtl.sort(), ["ar", "fa", "he", "ur"]);
  for (const code of rtl) {
    const text = blocks[code]["signIn.title"] + blocks[code]["settings"];
    assert.match(text, code === "he" ? /\p{Script=Hebrew}/u : /\p{Script=Arabic}/u, code);
  }
});

test("a file for each further language and nothing else under i18n/", () => {
  assert.equal(FILES.length, 45);
  assert.deepEqual(readdirSync(pages + "i18n").sort(), FILES.map((c) => `${c}.js`).sort());
});

test("plural forms as the page picks them in the shipped languages", () => {
  const catalogue = { ...window.VELTO_I18N, ...blocks };
  const context = vm.createContext({ window: { VELTO_I18N: catalogue }, Intl, Object, String, Number, Promise });
  vm.runInContext(read("i18n-loader.js"), context);
  const t = (code, key, n) => context.window.VELTO_I18N_TEXT(code, key, { n });
  assert.equal(t("fr", "stats.dictationsN", 0), blocks.fr["stats.dictationsN.one"].replace("{n}", "0"));
  assert.equal(t("fr", "stats.dictationsN", 2), blocks.fr["stats.dictationsN"].replace("{n}", "2"));
  if (blocks.ar) {
    for (const [n, form] of [[0, ".zero"], [1, ".one"], [2, ".two"], [3, ".few"], [11, ".many"], [100, ""]])
      assert.equal(t("ar", "stats.dictationsN", n), blocks.ar[`stats.dictationsN${form}`].replace("{n}", String(n)), `ar ${n}`);
  }
  if (blocks.ja) assert.equal(t("ja", "meeting.pending", 1), blocks.ja["meeting.pending"].replace("{n}", "1"));
  if (blocks.ru) {
    for (const [n, form] of [[21, ".one"], [3, ".few"], [5, ".many"]])
      assert.equal(t("ru", "velto.removeAsk", n), blocks.ru[`velto.removeAsk${form}`].replace("{n}", String(n)), `ru ${n}`);
    assert.equal(t("ru", "meeting.pending", 5), blocks.ru["meeting.pending"].replace("{n}", "5"));
  }
});
