// The dictation set-up's decisions without a page, loaded as a module.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const L = createRequire(import.meta.url)("../../pages/setup-logic.js");

test("steps, resuming and progress", () => {
  assert.equal(L.next("privacy"), "finish");
  assert.equal(L.next("finish"), null);
  assert.equal(L.next("privacyy"), null);
  assert.equal(L.previous("useCases"), "welcome");
  assert.equal(L.previous("welcome"), null);
  assert.equal(L.resumeStep("practice"), "practice");
  assert.equal(L.resumeStep("done"), "welcome");
  assert.equal(L.resumeStep(undefined), "welcome");
  assert.deepEqual(L.progress("useCases"), { current: 1, total: 6 });
  assert.deepEqual(L.progress("privacy"), { current: 6, total: 6 });
  assert.equal(L.progress("welcome"), null);
  assert.deepEqual(L.practiceVariants(["code", "email"]), ["email", "code"]);
  assert.deepEqual(L.practiceVariants(undefined), ["notes"]);
  assert.deepEqual(L.practiceVariants(["other"]), ["notes"]);
});

test("languages: normalising, the pick and the suggestions", () => {
  assert.deepEqual(L.sanitized(["de-AT", "DE", "fil", "no", "en_US", "xx", "fr"]), ["de", "nb", "en", "xx"]);
  assert.deepEqual(L.sanitized(null), []);
  assert.equal(L.normalized("pt_BR"), "pt");
  assert.equal(L.normalized("nn"), "nb");
  assert.equal(L.normalized(undefined), "");
  const defaults = [["de-CH", ["de", "en"]], ["en-GB", ["en"]], ["ro", ["en"]]];
  for (const [lang, want] of defaults) assert.deepEqual(L.defaultSelection(lang), want, lang);
  const four = ["de", "en", "fr", "it"];
  assert.equal(L.toggled("es", four), four);
  assert.deepEqual(L.toggled("en", four), ["de", "fr", "it"]);
  assert.deepEqual(L.toggled("es", ["de"]), ["de", "es"]);
  assert.deepEqual(L.suggestions(["de-CH", "en-US"], "CH", ["de"]), ["en", "fr", "it"]);
  assert.deepEqual(L.suggestions(["en"], "ch", [], 2), ["en", "de"]);
  assert.deepEqual(L.suggestions([], "ZZ", []), []);
  assert.equal(L.spokenHint(["de"]), "de");
  assert.equal(L.spokenHint([]), null);
  assert.equal(L.spokenHint(["de", "en"]), null);
});

test("questions about the person", () => {
  const profile = { role: "Other", workType: null, seniority: "", useCases: [] };
  assert.deepEqual(L.pagesToAsk(profile), ["workType", "industry", "useCases"]);
  assert.deepEqual(L.pagesToAsk(null), ["role", "workType", "industry", "seniority", "useCases"]);
  let answer = [];
  for (const v of ["Conferences", "Personal use", "Conferences"]) answer = L.choose("useCases", answer, v);
  assert.deepEqual(answer, ["Personal use"]);
  assert.equal(L.choose("role", "Other", "Engineering"), "Engineering");
  assert.equal(L.choose("colour", "x", "y"), "x");
  assert.deepEqual(L.answerValues("seniority", "Manager / Lead"), ["Manager / Lead"]);
  assert.equal(L.answerValues("seniority", "Boss"), null);
  assert.equal(L.answerValues("useCases", []), null);
  assert.deepEqual(L.answerValues("useCases", ["1:1s & coaching"]), ["1:1s & coaching"]);
  assert.equal(L.canContinue("role", ""), false);
  assert.equal(L.canContinue("colour", "x"), false);
  assert.equal(L.question("industry").options.length, 8);
  assert.equal(L.question("nope"), null);
});

test("practice: what a dictation put into the box", () => {
  const cases = [
    ["Hello", "Hello world", "world"],
    ["abc", "xabcy", "xy"],
    ["", "   ", null],
    ["same", "same", null],
    ["typed", "dictated text", "dictated text"],
  ];
  for (const [before, after, want] of cases) assert.equal(L.insertedText(before, after), want, `${before} → ${after}`);
  assert.equal(L.wordCount("  one\ntwo three "), 3);
  assert.equal(L.wordCount(undefined), 0);
  assert.deepEqual(L.practiceOutcome("a", "a two words", false), { phase: "inserted", words: 2 });
  assert.deepEqual(L.practiceOutcome("a", "a", true), { phase: "notInserted", words: 0 });
  assert.deepEqual(L.practiceOutcome("a", "a", false), { phase: "nothingHeard", words: 0 });
});

test("the finish checklist and the storage name", () => {
  assert.deepEqual(L.checklist({ shortcutTried: 1, languagesChosen: false }), [
    { kind: "shortcut", done: true },
    { kind: "languages", done: false },
    { kind: "firstDictation", done: false },
  ]);
  const key = "velto.setup.v1.7a91f9f91ac18c8d";
  assert.equal(L.storeKey("abc"), key);
  assert.equal(L.storeKey("  ABC "), key);
  for (const bad of ["", "   ", 5, null]) assert.equal(L.storeKey(bad), null);
});
