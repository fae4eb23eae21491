// The English and German texts of the local pages, checked against the rules every language's
// texts follow, and looked up through the page's own loader. Run without a browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const pages = fileURLToPath(new URL("../../pages/", import.meta.url));
const run = (context, file) => vm.runInContext(readFileSync(pages + file, "utf8"), context);

// The page as the home page loads it: the catalogue, the dictation texts, then the loader.
function homePage() {
  const window = { document: { documentElement: { setAttribute() {} } } };
  const context = vm.createContext({ window, Intl, Object, String, Number, Promise });
  for (const f of ["text-direction.js", "i18n.js", "i18n-dictation.js", "i18n-loader.js"]) run(context, f);
  return window;
}

const COUNTED = ["meeting.pending", "meeting.setAside", "meeting.onThisPc", "processing.waiting",
  "processing.waitingDictations", "velto.removeAsk", "setup.practice.inserted", "stats.dictationsN"];
const PLACEHOLDERS = new Set(["n", "name", "velto", "keys", "when", "size", "done", "x", "wpm", "address", "minutes",
  "seconds", "plan", "account", "v", "tail", "end", "current", "total", "max"]);
const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test("English and German hold the same keys in one order, split between the two files as fixed", () => {
  const w = homePage();
  const own = w.VELTO_I18N_DICTATION;
  for (const lang of ["en", "de"]) {
    const all = Object.keys(w.VELTO_I18N[lang]);
    const dictation = Object.keys(own[lang]);
    assert.equal(all.length, 595, lang);
    assert.equal(dictation.length, 138, lang);
    assert.deepEqual(all.slice(457), dictation, lang);
    assert.ok(dictation.every((k) => /^(setup|about|stats)\./.test(k)), lang);
    assert.ok(all.slice(0, 457).every((k) => !/^(setup|about|stats)\./.test(k)), lang);
    assert.ok(all.every((k) => /^[a-z][A-Za-z0-9]*(\.[a-z][A-Za-z0-9]*)*$/.test(k)), lang);
  }
  assert.deepEqual(Object.keys(w.VELTO_I18N.de), Object.keys(w.VELTO_I18N.en));
  assert.equal(Object.keys(w.VELTO_I18N.en).filter((k) => !k.includes(".")).length, 13);
});

test("texts are plain, never empty, and carry the same placeholders in both languages", () => {
  const { en, de } = homePage().VELTO_I18N;
  for (const [key, text] of Object.entries(en)) {
    for (const [lang, t] of [["en", text], ["de", de[key]]]) {
      assert.ok(t.length > 0 && t.trim() === t, `${lang} ${key}`);
      assert.ok(!/[\r\n]|<[a-zA-Z/!]/.test(t), `${lang} ${key}: no line break, no mark-up`);
      // Braces only in placeholders and, in the agree sentence alone, the two pairs of link marks.
      const bare = key === "signIn.agree" ? t.replace(/\{(\/?)(terms|privacy)\}/g, "") : t;
      assert.ok(!/[{}]/.test(bare.replace(/\{\w+\}/g, "")), `${lang} ${key}: a stray brace`);
      for (const p of placeholders(bare)) assert.ok(PLACEHOLDERS.has(p), `${lang} ${key}: {${p}}`);
    }
    if (key !== "velto.removeAsk.one") assert.deepEqual(placeholders(de[key]), placeholders(text), key);
  }
  assert.equal(en["velto.removeAsk.one"].startsWith("1 recording this PC already imported"), true);
  assert.deepEqual(placeholders(en["velto.removeAsk.one"]), []);
  for (const key of COUNTED) for (const lang of [en, de]) assert.ok(lang[`${key}.one`] && lang[key].includes("{n}"), key);
  assert.equal(de["velto.giveSend"], "Send the key");
  assert.equal(en["lang.other"], "Deutsch");
  assert.equal(de["lang.other"], "English");
  assert.equal(en["uiLanguage.auto"], "Same as Windows");
  // The eight families of device kinds: the "other" row names the device, the let-go rows the recorder.
  const families = ["moveStatusElsewhere", "moveNoteElsewhere", "moveStatusMoving", "moveNoteLetsGo", "moveStatusLetGo",
    "moveAsleep", "moveBusyRecording", "moveBusyOther"];
  for (const f of families)
    for (const kind of ["mac", "windows", "ipad", "iphone", "android", "androidTablet", "other"])
      for (const lang of [en, de]) {
        const t = lang[`velto.${f}.${kind}`];
        assert.ok(t, `${f}.${kind}`);
        assert.equal(t.includes("{name}"), kind === "other", `${f}.${kind}`);
        if (f === "moveStatusLetGo") assert.ok(t.includes("{velto}"), `${f}.${kind}`);
      }
  assert.equal(en["velto.moveStatusElsewhere.other"], "Connected to “{name}”");
  // German addresses the reader informally and calls a keyboard shortcut "Tastenkürzel".
  assert.ok(!Object.values(de).some((t) => /\b(Ihnen|Ihre?[nmrs]?)\b/.test(t)));
  assert.ok(de["settings.shortcut"].includes("Tastenkürzel"));
});

test("lookups in the built-in languages", () => {
  const w = homePage();
  const t = (lang, key, vars) => w.VELTO_I18N_TEXT(lang, key, vars);
  assert.equal(t("de", "meeting.foo"), "");
  assert.equal(t("en", "meeting.pending", { n: 1 }), "1 recording is kept on this PC and waits to upload.");
  assert.equal(t("en", "meeting.pending", { n: 2 }), "2 recordings are kept on this PC and wait to upload.");
  assert.equal(t("de", "meeting.pending", { n: 1 }), "1 Aufnahme liegt auf diesem PC und wartet auf den Upload.");
  assert.equal(t("de", "stats.dictationsN", { n: 0 }), "0 Diktate");
  assert.ok(t("en", "velto.removeAsk", { n: 1 }).startsWith("1 recording this PC already imported"));
  assert.equal(t("en", "setup.progress", { current: 2 }), "Step 2 of {total}");
  assert.equal(t("de", "version", { v: "$&1.0.4" }), "Version $&1.0.4");
  // French puts 0 with 1: the one form, whatever English would take.
  assert.equal(t("fr", "meeting.pending", { n: 0 }), "0 enregistrement est conservé sur ce PC et attend d’être envoyé.");
  assert.equal(t("de", "signIn.agree").includes("{terms}Nutzungsbedingungen{/terms}"), true);
});

test("the dictation texts also attach where there is no window, making the catalogue", () => {
  const context = vm.createContext({ Object });
  run(context, "i18n-dictation.js");
  assert.deepEqual(Object.keys(context.VELTO_I18N), ["de", "en", "fr", "es", "nl"]);
  assert.equal(Object.keys(context.VELTO_I18N.en).length, 138);
  assert.equal(Object.keys(context.VELTO_I18N.fr).length, 138);
});
