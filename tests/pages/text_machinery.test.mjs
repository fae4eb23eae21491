// The text lookup and the reading direction of the local pages, run without a browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const pages = fileURLToPath(new URL("../../pages/", import.meta.url));

// A page's global object with a document whose head collects script elements.
function pageWith(catalogue) {
  const scripts = [];
  const root = { attrs: {}, setAttribute(k, v) { this.attrs[k] = v; } };
  const document = {
    documentElement: root,
    head: { appendChild: (s) => scripts.push(s) },
    createElement: () => {
      const listeners = {};
      return { addEventListener: (e, f) => (listeners[e] = f), fire: (e) => listeners[e](), listeners };
    },
  };
  const window = { document, VELTO_I18N: catalogue };
  const context = vm.createContext({ window, Intl, Promise, Object, String, Number });
  for (const f of ["text-direction.js", "i18n-loader.js"]) vm.runInContext(readFileSync(pages + f, "utf8"), context);
  return { window, scripts, root };
}

const catalogue = () => ({
  en: {
    "meeting.pending": "{n} recordings wait.",
    "meeting.pending.one": "{n} recording waits.",
    "velto.removeAsk": "{n} recordings go.",
    "velto.removeAsk.one": "1 recording goes.",
    "setup.progress": "Step {current} of {total}",
    "copy.item": "Copy: {when}",
    "signIn.agree": "Agree to {terms}Terms{/terms}.",
  },
  de: { "meeting.pending": "{n} Aufnahmen warten.", "meeting.pending.one": "{n} Aufnahme wartet." },
  ru: {
    "velto.removeAsk": "ru other {n}",
    "velto.removeAsk.one": "ru one {n}",
    "velto.removeAsk.few": "ru few {n}",
    "velto.removeAsk.many": "ru many {n}",
    "meeting.pending": "ru plain: {n}",
  },
  ar: Object.fromEntries(["zero", "one", "two", "few", "many"].map((c) => [`stats.dictationsN.${c}`, c]).concat([["stats.dictationsN", "plain"]])),
  ja: { "meeting.pending": "ja {n}", "meeting.pending.one": "never" },
});

test("lookup falls back to English and never shows the key", () => {
  const { window: w } = pageWith(catalogue());
  assert.equal(w.VELTO_I18N_TEXT("de", "meeting.foo"), "");
  assert.equal(w.VELTO_I18N_TEXT("de", "copy.item", { when: "heute" }), "Copy: heute");
  assert.equal(w.VELTO_I18N_TEXT("pt-BR", "meeting.pending", { n: 1 }), "1 recording waits.");
  assert.equal(w.VELTO_I18N_TEXT("de", "signIn.agree"), "Agree to {terms}Terms{/terms}.");
});

test("counts pick the language's own plural form", () => {
  const { window: w } = pageWith(catalogue());
  const t = (lang, key, n) => w.VELTO_I18N_TEXT(lang, key, { n });
  assert.equal(t("en", "meeting.pending", 1), "1 recording waits.");
  assert.equal(t("en", "meeting.pending", 0), "0 recordings wait.");
  assert.equal(t("en", "meeting.pending", 2), "2 recordings wait.");
  assert.equal(t("en", "velto.removeAsk", 1), "1 recording goes.");
  assert.equal(t("ru", "velto.removeAsk", 21), "ru one 21");
  assert.equal(t("ru", "velto.removeAsk", 3), "ru few 3");
  assert.equal(t("ru", "velto.removeAsk", 5), "ru many 5");
  assert.equal(t("ru", "meeting.pending", 5), "ru plain: 5");
  assert.deepEqual([0, 1, 2, 3, 11, 100].map((n) => t("ar", "stats.dictationsN", n)), ["zero", "one", "two", "few", "many", "plain"]);
  assert.equal(t("ja", "meeting.pending", 1), "ja 1");
  assert.equal(t("en", "meeting.pending", "1"), "1 recording waits.");
  assert.equal(t("en", "meeting.pending", ""), " recordings wait.");
});

test("values are inserted as written and missing placeholders stay", () => {
  const { window: w } = pageWith(catalogue());
  for (const v of ["$", "$&", "$1 and $$", "a$'b"]) assert.equal(w.VELTO_I18N_TEXT("en", "copy.item", { when: v }), `Copy: ${v}`);
  assert.equal(w.VELTO_I18N_TEXT("en", "setup.progress", { current: 2 }), "Step 2 of {total}");
});

test("languages load once, on demand, and a failed file is tried again", async () => {
  const { window: w, scripts } = pageWith(catalogue());
  await w.VELTO_I18N_LOAD("de");
  await w.VELTO_I18N_LOAD("pt-BR");
  await w.VELTO_I18N_LOAD("JA");
  assert.equal(scripts.length, 0);
  const a = w.VELTO_I18N_LOAD("fi");
  const b = w.VELTO_I18N_LOAD("fi");
  assert.equal(a, b);
  assert.equal(scripts.length, 1);
  assert.equal(scripts[0].src, "i18n/fi.js");
  scripts[0].fire("error");
  await a;
  assert.equal(w.VELTO_I18N_TEXT("fi", "meeting.pending", { n: 1 }), "1 recording waits.");
  const again = w.VELTO_I18N_LOAD("fi");
  assert.equal(scripts.length, 2);
  w.VELTO_I18N.fi = { "meeting.pending": "fi {n}" };
  scripts[1].fire("load");
  await again;
  await w.VELTO_I18N_LOAD("fi");
  assert.equal(scripts.length, 2);
  assert.equal(w.VELTO_I18N_TEXT("fi", "meeting.pending", { n: 4 }), "fi 4");
});

test("reading direction follows the code's first part", () => {
  const { window: w, root } = pageWith(catalogue());
  for (const c of ["ar", "AR", "ar-EG", "fa_IR", "he", "ur"]) assert.equal(w.VELTO_DIR(c), "rtl", c);
  for (const c of ["en", "", undefined, null, "de-AT"]) assert.equal(w.VELTO_DIR(c), "ltr", String(c));
  w.VELTO_APPLY_LANG(w.document, "ar-EG");
  assert.deepEqual({ ...root.attrs }, { lang: "ar-EG", dir: "rtl" });
  assert.deepEqual([...w.VELTO_RTL], ["ar", "fa", "he", "ur"]);
});
