// What the text-on-this-PC row shows for an answer, without a page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const O = createRequire(import.meta.url)("../../pages/ondevice-logic.js");

test("the row shows only for enabled given as JSON true", () => {
  for (const enabled of [1, "true", false, null]) assert.equal(O.rowShown({ enabled, models: [] }), false, String(enabled));
  assert.equal(O.rowShown(null), false);
  assert.equal(O.hintKey({ enabled: "true" }), null);
  assert.deepEqual(O.modelRows({ enabled: false, models: [{ id: "x" }] }), []);
  assert.equal(O.rowShown({ enabled: true }), true);
});

test("model lines over their states", () => {
  const cases = [
    [{ id: "whisper-tiny-int8", sizeMb: 75, installed: true, error: "space" }, "ondevice.light", ["delete"], null, null],
    [{ id: "whisper-small-int8", sizeMb: 104, downloading: true, doneMb: 150 }, "ondevice.accurate", ["cancel"], { doneMb: 104, sizeMb: 104 }, null],
    [{ id: "other", sizeMb: 50, downloading: true, doneMb: -3 }, "ondevice.model", ["cancel"], { doneMb: 0, sizeMb: 50 }, null],
    [{ id: "other", sizeMb: 50, doneMb: 20, error: "checksum" }, "ondevice.model", ["download", "delete"], { doneMb: 20, sizeMb: 50 }, "ondevice.error.checksum"],
    [{ id: "other", sizeMb: "50", doneMb: 0, error: "notOffered" }, "ondevice.model", ["download"], null, "ondevice.error.notOffered"],
    [{ id: "other", sizeMb: 50, error: "disk on fire" }, "ondevice.model", ["download"], null, null],
  ];
  for (const [model, nameKey, buttons, progress, errorKey] of cases) {
    const line = O.modelRow(model);
    assert.deepEqual(line, { id: model.id, nameKey, sizeMb: typeof model.sizeMb === "number" ? model.sizeMb : 0, buttons, progress, errorKey }, JSON.stringify(model));
  }
});

test("engine choices, the shown choice, the hint and the poll", () => {
  const view = (extra) => ({ enabled: true, engine: "model", pcModel: false, models: [], ...extra });
  // A saved "model" with no model list shows "auto", and the hint follows the "auto" rule.
  assert.deepEqual(O.engineOptions(view()), ["auto", "pc"]);
  assert.equal(O.shownEngine(view()), "auto");
  assert.equal(O.hintKey(view()), "ondevice.needsModel");
  assert.equal(O.hintKey(view({ pcModel: true })), "ondevice.hint");
  const models = [{ id: "whisper-tiny-int8", sizeMb: 75 }];
  assert.deepEqual(O.engineOptions(view({ models })), ["auto", "pc", "model"]);
  assert.equal(O.hintKey(view({ models })), "ondevice.needsModel");
  assert.equal(O.hintKey(view({ models: [{ ...models[0], installed: true }] })), "ondevice.hint");
  assert.equal(O.hintKey(view({ engine: "pc", models })), "ondevice.noPcModel");
  assert.equal(O.polls(view({ models })), false);
  assert.equal(O.polls(view({ models: [{ ...models[0], downloading: true }] })), true);
  assert.equal(O.polls(view({ enabled: false, models: [{ ...models[0], downloading: true }] })), false);
});
