// The shortcut choices without a page: clashes, blocked options, the settled voice-edit choice
// and the key words.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

runInThisContext(readFileSync(new URL("../../pages/shortcuts.js", import.meta.url), "utf8"));
const S = globalThis.VELTO_SHORTCUTS;
const LISTS = {
  dictation: ["Ctrl+Win", "Right Alt", "Ctrl+Shift+Space", "Right Ctrl"],
  voiceEdit: ["", "Ctrl+Win", "Ctrl+Shift+Space", "Right Ctrl"],
  pasteLast: ["Win+Alt+V", "Ctrl+Alt+Shift+V", "Off"],
};

test("keys are the trimmed pieces between the plus signs", () => {
  assert.deepEqual(S.keysOf(" Ctrl + Win+ "), ["Ctrl", "Win"]);
  assert.deepEqual(S.keysOf(null), []);
});

test("clashes follow the key sides and the keys each paste-last choice holds", () => {
  const cases = [
    ["Ctrl+Win", "Right Ctrl", "Off", "shortcut.conflictVoiceEdit"],
    ["Ctrl+Win", "Ctrl+Win", "Off", "shortcut.conflictVoiceEdit"],
    ["Ctrl+Win", "Ctrl+Shift+Space", "Off", null],
    ["Right Alt", "Ctrl+Win", "Win+Alt+V", null],
    // Right Alt is never the Alt of a letter shortcut.
    ["Right Alt", null, "Win+Alt+V", null],
    ["Win+Alt", null, "Win+Alt+V", "shortcut.conflictPasteLast"],
    ["Right Alt", "Ctrl+Shift", "Ctrl+Alt+Shift+V", "shortcut.conflictPasteLast"],
    ["Right Alt", "Ctrl+Shift", "Off", null],
    ["Win+Alt", null, undefined, null],
  ];
  for (const [dictation, voiceEdit, paste, expected] of cases)
    assert.equal(S.conflict(dictation, voiceEdit, paste), expected, `${dictation} / ${voiceEdit} / ${paste}`);
});

test("blocked options per dictation choice, with voice editing on and off", () => {
  const blockedVoice = (dictation) => S.blocked({ dictation, voiceEdit: "", voiceEditOn: true, pasteLast: "Win+Alt+V" }, LISTS).voiceEdit;
  assert.deepEqual(blockedVoice("Ctrl+Win"), ["Ctrl+Win", "Right Ctrl"]);
  assert.deepEqual(blockedVoice("Ctrl+Shift+Space"), ["Ctrl+Shift+Space", "Right Ctrl"]);
  assert.deepEqual(blockedVoice("Right Alt"), []);
  // A chosen voice-edit choice blocks dictation choices only while voice editing is on.
  const values = { dictation: "Right Alt", voiceEdit: "Right Ctrl", pasteLast: "Off" };
  assert.deepEqual(S.blocked({ ...values, voiceEditOn: true }, LISTS).dictation, ["Ctrl+Win", "Ctrl+Shift+Space", "Right Ctrl"]);
  assert.deepEqual(S.blocked({ ...values, voiceEditOn: false }, LISTS).dictation, []);
  assert.deepEqual(S.blocked({ ...values, voiceEditOn: true }, LISTS).pasteLast, []);
  assert.deepEqual(S.blocked({ dictation: "Win+Alt", voiceEditOn: false, pasteLast: "Off" }, LISTS).pasteLast, ["Win+Alt+V"]);
});

test("a voice-edit choice the new dictation keys would press goes back to the default", () => {
  assert.equal(S.settledVoiceEdit("Ctrl+Win", "Right Ctrl"), "");
  assert.equal(S.settledVoiceEdit("Right Alt", "Right Ctrl"), "Right Ctrl");
  assert.equal(S.settledVoiceEdit("Ctrl+Win", ""), "");
  assert.equal(S.settledVoiceEdit("Ctrl+Win", null), "");
});

test("key words: 49 complete rows, English and unknown languages as stored", () => {
  const rows = Object.entries(S.KEY_WORDS);
  assert.equal(rows.length, 49);
  for (const [lang, words] of rows) {
    assert.deepEqual(Object.keys(words).sort(), ["Ctrl", "Right Alt", "Right Ctrl", "Shift", "Space"], lang);
    for (const w of Object.values(words)) assert.ok(typeof w === "string" && w.trim() === w && w !== "", lang);
    if (!["de", "fr", "es", "nl", "ja", "zh"].includes(lang)) assert.equal(words["Right Alt"], "Alt Gr", lang);
  }
  assert.equal(S.keyWords("Ctrl+Shift+Space", "de"), "Strg + Umschalt + Leertaste");
  assert.equal(S.keyWords("Ctrl+Shift+Space", "en"), "Ctrl + Shift + Space");
  assert.equal(S.keyWords("Right Ctrl", "xx"), "Right Ctrl");
  assert.equal(S.keyWords("Ctrl+Shift+Space", "it"), "Ctrl + Maiusc + Spazio");
  assert.equal(S.keyWords("Right Alt+Win", "fr"), "Alt Gr + Win");
});
