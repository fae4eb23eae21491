// The decisions of the Your velto section and its dialog, without a page: the end screen of every
// flow view, the old-pairing screens, the one not-found tip, the move words of a card by device
// kind, the hand-over and give steps, the QR modules and the remove question.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const L = createRequire(import.meta.url)("../../pages/velto-flow-logic.js");
const keys = (items) => (items || []).map((i) => (i.text !== undefined ? i.text : (i.prefix || "") + i.key));
const labels = (screen) => screen.actions.map((a) => a.label.key || a.label.text);
const doing = (screen) => screen.actions.map((a) => `${a.does}:${a.kind}`);

test("every screen of the end table", () => {
  const cases = [
    // screen, failure, tryAgain, end, title, lines, buttons
    ["connected", null, false, "connected", "Ann's velto", ["velto.connected"], ["velto.done"]],
    ["card", null, false, "close"],
    ["confirm", null, false, "confirm"],
    ["bluetooth", null, false, "bluetooth"],
    ["handover", null, false, "handover"],
    ["otherAccount", null, false, "screen", "velto.otherAccount", ["velto.otherAccountBody"], ["dictation.tryAgain", "legal.help", "velto.notNow"]],
    ["setUpOnPhone", null, false, "screen", "velto.onPhoneFirst", [], ["dictation.tryAgain", "legal.help", "velto.notNow"]],
    ["refused", null, false, "screen", "The recorder has no server", ["no test server", "Nothing was sent."], ["velto.notNow"]],
    ["failed", "couldNotConnect", true, "screen", "velto.couldNotConnect", ["velto.couldNotConnectBody"], ["dictation.tryAgain", "legal.help", "velto.notNow"]],
    ["failed", "couldNotConnect", false, "screen", "velto.couldNotConnect", ["velto.couldNotConnectBody"], ["legal.help", "velto.notNow"]],
    ["failed", "holdButton", true, "screen", "velto.connectName", ["velto.holdButton"], ["dictation.tryAgain", "velto.notNow"]],
    ["failed", "holdButton", false, "screen", "velto.connectName", ["velto.holdButton"], ["velto.notNow"]],
    ["failed", "signedOut", false, "screen", "velto.couldNotAdd", ["velto.signedOut"], ["velto.notNow"]],
    ["failed", "unreachable", true, "screen", "velto.couldNotAdd", ["velto.unreachable"], ["dictation.tryAgain", "velto.notNow"]],
    ["failed", "keysUnreadable", false, "screen", "velto.couldNotAdd", ["velto.keysUnreadable"], ["velto.notNow"]],
    ["failed", "keyReplaced", false, "screen", "velto.couldNotAdd", ["velto.keyReplaced"], ["velto.notNow"]],
    ["failed", "otherAccountKey", true, "screen", "velto.couldNotAdd", ["velto.otherAccountKey"], ["legal.help", "velto.notNow"]],
    ["failed", "keyRefused", false, "screen", "velto.couldNotAdd", ["velto.contactUs"], ["legal.help", "velto.notNow"]],
    ["failed", "somethingNew", false, "screen", "velto.couldNotAdd", ["velto.contactUs"], ["legal.help", "velto.notNow"]],
    ["failed", null, false, "screen", "velto.couldNotAdd", ["velto.contactUs"], ["legal.help", "velto.notNow"]],
  ];
  for (const [screen, failure, tryAgain, end, title, lines, buttons] of cases) {
    const view = { screen, failure, tryAgain, address: "AA", name: "Ann's velto", refusal: "no test server", cards: [] };
    const r = L.viewEnd(view, {});
    const what = `${screen}/${failure}/${tryAgain}`;
    assert.equal(r.end, end, what);
    if (!title) continue;
    assert.equal(r.screen.title.key || r.screen.title.text, title, what);
    assert.deepEqual(keys(r.screen.lines), lines, what);
    assert.deepEqual(labels(r.screen), buttons, what);
    assert.equal(r.oldShown, undefined, what);
  }
  // A recorder that refused a key is never sent one again: its details say so in the page's language
  // (a text of every language, no protocol words), and no retry is offered.
  const refused = L.viewEnd({ screen: "failed", failure: "keyRefused", tryAgain: false, name: "velto" }, {}).screen;
  assert.deepEqual(keys(refused.more.lines), ["velto.keyRefusedMore"]);
  // The try again of "holdButton" is the flow's try again; the others pick again.
  assert.deepEqual(doing(L.viewEnd({ screen: "failed", failure: "holdButton", tryAgain: true }).screen), ["tryAgain:primary", "leave:quiet"]);
  assert.deepEqual(doing(L.viewEnd({ screen: "failed", failure: "unreachable", tryAgain: true }).screen), ["again:primary", "leave:quiet"]);
});

test("a stale pairing and a replaced card's couldNotConnect give the old-pairing screen, the second one saying it is still not connected", () => {
  const stale = { screen: "failed", failure: "stalePairing", tryAgain: true, name: "Ann's velto", bluetoothName: "velto 1A2B" };
  const first = L.viewEnd(stale, {});
  assert.equal(first.oldShown, true);
  assert.equal(first.screen.picture, "bluetooth");
  assert.deepEqual(first.screen.title, { key: "velto.connectAgainTitle", vars: { name: "Ann's velto" } });
  assert.deepEqual(keys(first.screen.lines), [
    "velto.stalePairingIntro", "1. velto.stalePairingOpen", "2. velto.stalePairingName", "3. velto.holdForWhite",
  ]);
  assert.deepEqual(first.screen.lines[2].vars, { name: "velto 1A2B" });
  assert.deepEqual(labels(first.screen), ["velto.connectAgain", "meeting.openSettings", "velto.close"]);

  const again = L.viewEnd(stale, { oldShown: true });
  assert.deepEqual(keys(again.screen.lines), ["velto.stillNotConnected", "1. velto.stalePairingOpen", "2. velto.stalePairingName"]);

  // Without a Bluetooth name the product word; without the retry no Connect again.
  const bare = L.viewEnd({ ...stale, bluetoothName: null, tryAgain: false }, {});
  assert.deepEqual(bare.screen.lines[2].vars, { name: "velto" });
  assert.deepEqual(labels(bare.screen), ["meeting.openSettings", "velto.close"]);

  const replaced = L.viewEnd({ screen: "failed", failure: "couldNotConnect", tryAgain: true, name: "" }, { replaced: true, foundName: "velto 9Z", oldShown: true });
  assert.equal(replaced.oldShown, true);
  assert.equal(replaced.screen.lines[0].key, "velto.stillNotConnected");
  assert.deepEqual(replaced.screen.lines[2].vars, { name: "velto 9Z" });
  assert.deepEqual(replaced.screen.title.vars, { name: "velto 9Z" });
});

test("the one not-found tip: the old pairing, then the hold, the switch from the second miss", () => {
  assert.equal(L.notFoundTip(1, false), "velto.holdUntilWhite");
  assert.equal(L.notFoundTip(2, false), "velto.switchUp");
  assert.equal(L.notFoundTip(5, false), "velto.switchUp");
  assert.equal(L.notFoundTip(1, true), "velto.oldRemove");
  assert.equal(L.notFoundTip(3, true), "velto.oldRemove");
  const names = (list) => list.map((a) => a.does);
  assert.deepEqual(names(L.notFoundActions(1, false)), ["search", "leave"]);
  assert.deepEqual(names(L.notFoundActions(2, false)), ["search", "help", "leave"]);
  assert.deepEqual(names(L.notFoundActions(1, true)), ["search", "settings", "leave"]);
});

test("the move words of a card by state and device kind", () => {
  const card = { mac12: "A1B2C3D4E5F6", name: "Ann's velto", connected: false, phase: "notConnected", replaced: false };
  const rows = [
    // state, pill, line, button, connect, give
    ["elsewhere", "velto.moveStatusLetGo.K", "velto.moveNoteElsewhere.K", "velto.moveUseHere", false, true],
    ["moving", "velto.moveStatusMoving.K", "velto.moveNoteLetsGo.K", null, false, true],
    ["movingWithKey", "velto.moveStatusMoving.K", "velto.moveNoteLetsGo.K", null, false, true],
    ["connecting", "velto.connectingTo", null, null, true, true],
    ["letGo", "velto.moveStatusLetGo.K", null, "velto.moveUseHere", false, true],
    ["asleep", "velto.moveStatusLetGo.K", "velto.moveAsleep.K", "dictation.tryAgain", true, true],
    ["busy", "velto.moveStatusLetGo.K", "velto.moveBusyOther.K", "dictation.tryAgain", true, true],
    ["keyReplaced", "velto.notConnected", "velto.keyReplaced", null, false, false],
  ];
  for (const kind of [...L.KINDS, "tv", undefined]) {
    const K = L.KINDS.includes(kind) ? kind : "other";
    for (const [state, pill, line, button, connect, give] of rows) {
      const w = L.cardWords(card, { mac12: card.mac12, state, deviceKind: kind }, false);
      const what = `${state}/${kind}`;
      assert.equal(w.state.key, pill.replace(".K", "." + K), what);
      assert.equal(w.line ? w.line.key : null, line && line.replace(".K", "." + K), what);
      assert.equal(w.button ? w.button.key : null, button, what);
      assert.equal(w.connect, connect, what);
      assert.equal(w.give, give, what);
    }
  }
  // A named device (two of one kind) reads ".other" with its name; "…" without one.
  const named = L.cardWords(card, { state: "elsewhere", deviceKind: "mac", deviceName: "Work Mac" });
  assert.equal(named.state.key, "velto.moveStatusLetGo.other");
  assert.deepEqual(named.state.vars, { name: "Work Mac", velto: "Ann's velto" });
  assert.equal(L.cardWords(card, { state: "letGo", deviceKind: "tv" }).state.vars.name, "…");
  assert.equal(L.cardWords(card, { state: "connecting" }).state.vars.name, "Ann's velto");
  assert.equal(L.cardWords(card, { state: "busy", deviceKind: "ipad" }, true).line.key, "velto.moveBusyRecording.ipad");
  // No words: a connected card, an unknown state, no move.
  assert.equal(L.cardWords({ ...card, connected: true }, { state: "elsewhere", deviceKind: "mac" }), null);
  assert.equal(L.cardWords(card, { state: "somethingNew" }), null);
  assert.equal(L.cardWords(card, null), null);
  // A replaced card: not connected, the key line, Connect and no give, whatever the move.
  const replaced = L.cardLook({ ...card, replaced: true }, { state: "elsewhere", deviceKind: "mac" });
  assert.deepEqual([replaced.state.key, replaced.line.key, replaced.connect, replaced.give], ["velto.notConnected", "velto.keyReplaced", true, false]);
});

test("the card's pill and buttons", () => {
  const card = { mac12: "A1", name: "v", connected: false, phase: "notConnected" };
  const look = (c, m) => L.cardLook({ ...card, ...c }, m);
  assert.deepEqual([look({ connected: true }).state.key, look({ connected: true }).dot, look({ connected: true }).connect], ["velto.connected", true, false]);
  assert.equal(look({ phase: "reconnecting" }).state.key, "velto.reconnecting");
  assert.deepEqual([look({}).state.key, look({}).connect, look({}).give, look({}).useHere], ["velto.notConnected", true, true, null]);
  assert.equal(look({}).line, null);
  // Another recorder holds this PC's one link: the card says so, and Connect stays.
  const other = L.cardLook(card, null, false, "Desk velto");
  assert.deepEqual([other.state.key, other.line.key, other.line.vars, other.connect, other.give],
    ["velto.notConnected", "velto.oneAtATime", { name: "Desk velto" }, true, true]);
  assert.equal(L.cardLook({ ...card, connected: true }, null, false, "Desk velto").line, null);
  assert.equal(L.cardLook({ ...card, phase: "reconnecting" }, null, false, "Desk velto").state.key, "velto.reconnecting");
  // Asleep: Try again in outline beside the primary Connect; elsewhere: Use it here is the main one.
  const asleep = look({}, { state: "asleep", deviceKind: "mac" });
  assert.deepEqual([asleep.useHere.key, asleep.useHereLook, asleep.connect], ["dictation.tryAgain", "outline", true]);
  const elsewhere = look({}, { state: "elsewhere", deviceKind: "mac" });
  assert.deepEqual([elsewhere.useHere.key, elsewhere.useHereLook, elsewhere.connect], ["velto.moveUseHere", "primary", false]);
  // Any colour outside the three is light blue.
  assert.deepEqual(L.flatPicture({ colour: "red" }), { src: "img/velto-flat-lightblue.png", src2x: "img/velto-flat-lightblue@2x.png" });
  assert.equal(L.flatPicture({ colour: "navy" }).src, "img/velto-flat-navy.png");
  assert.equal(L.flatPicture({}).src, "img/velto-flat-lightblue.png");
});

test("the search counts only recorders not rejected and, for a card, only its ID in any letter case", () => {
  const found = [{ address: "A1B2C3D4E5F6", name: "a" }, { address: "0011223344FF", name: "b" }, { name: "no address" }];
  assert.deepEqual(L.counting(found, [], null).map((r) => r.name), ["a", "b"]);
  assert.deepEqual(L.counting(found, ["a1b2c3d4e5f6"], null).map((r) => r.name), ["b"]);
  assert.deepEqual(L.counting(found, [], "0011223344ff").map((r) => r.name), ["b"]);
  assert.deepEqual(L.counting(found, [], "FFFFFFFFFFFF"), []);
  assert.deepEqual(L.counting(null, [], null), []);
});

test("the Bluetooth step and the server line", () => {
  const off = L.bluetoothScreen({ ok: false, radio: { state: "problem", opens: "bluetooth" }, access: { state: "ok" } });
  assert.equal(off.title.key, "velto.btOff");
  assert.deepEqual(off.actions.map((a) => [a.does, a.page, a.kind]), [["open", "bluetooth", "primary"], ["leave", undefined, "quiet"]]);
  const denied = L.bluetoothScreen({ ok: false, radio: { state: "ok" }, access: { state: "problem", opens: "privacy" } });
  assert.equal(denied.title.key, "velto.btNotAllowed");
  assert.equal(denied.actions[0].page, "privacy");
  const other = L.bluetoothScreen({ ok: false, radio: { state: "unknown" }, access: { state: "unknown" } });
  assert.deepEqual([other.title.key, other.lines[0].key, other.actions.length], ["velto.btNotReady", "velto.btNotReadyBody", 1]);
  assert.equal(L.serverLine({ server: "live" }), null);
  assert.equal(L.serverLine({ server: "test" }), "Test server");
  assert.equal(L.serverLine({ server: "refused", refusal: "no service" }), "The recorder has no server: no service");
});

test("the hand-over steps", () => {
  const ctx = { replaced: true, moveStatus: { key: "velto.moveStatusElsewhere.iphone" }, eraseOffered: true, name: "v" };
  const code = L.handoverStep({ step: "code", code: "VELTO-1234", qr: ["101", "010", "101"], codeDidNotMatch: true }, ctx);
  assert.equal(code.end, "wait");
  assert.deepEqual(keys(code.screen.lines), ["velto.handoverNewCode", "velto.scanCode"]);
  assert.deepEqual(keys(code.screen.more.lines), ["velto.keyReplaced", "velto.moveStatusElsewhere.iphone", "velto.handoverOpenPhone", "velto.handoverPcWaiting"]);
  assert.deepEqual(code.screen.actions.map((a) => a.does), ["copy", "erase", "leave"]);
  assert.equal(code.screen.code, "VELTO-1234");
  const plain = L.handoverStep({ step: "code", code: "c", qr: [] }, { eraseOffered: false });
  assert.deepEqual(keys(plain.screen.lines), ["velto.scanCode"]);
  assert.deepEqual(keys(plain.screen.more.lines), ["velto.handoverOpenPhone", "velto.handoverPcWaiting"]);
  assert.deepEqual(plain.screen.actions.map((a) => a.does), ["copy", "leave"]);

  const steps = [
    ["digits", "screen", "velto.handoverDigits", [], ["leave"]],
    ["wrongDigits", "screen", "velto.handoverDigits", ["velto.handoverWrong"], ["startAgain", "erase", "leave"]],
    ["waitPhone", "restart", "velto.bringToPc", ["velto.keyReplaced", "velto.handoverWaitPhone"], ["erase", "leave"]],
    ["expired", "screen", "velto.bringToPc", ["velto.handoverExpired"], ["startAgain", "erase", "leave"]],
    ["what", "screen", "velto.couldNotAdd", ["velto.contactUs"], ["help", "leave"]],
  ];
  for (const [step, end, title, lines, does] of steps) {
    const r = L.handoverStep({ step }, ctx);
    assert.equal(r.end, end, step);
    assert.equal(r.screen.title.key, title, step);
    assert.deepEqual(keys(r.screen.lines), lines, step);
    assert.deepEqual(r.screen.actions.map((a) => a.does), does, step);
  }
  assert.equal(L.handoverStep({ step: "digits" }, ctx).screen.digits, true);
  assert.equal(L.handoverStep(null, ctx).screen.title.key, "velto.couldNotAdd");
  assert.deepEqual(L.handoverStep({ step: "end", view: { screen: "card" } }, ctx), { end: "view", view: { screen: "card" } });
  assert.equal(L.handoverStep({ step: "cancelled" }, ctx).end, "leave");
  assert.deepEqual(["badCode", "failed", "what", undefined].map((s) => L.giveEndLine(s).key), [
    "velto.giveBadCode", "velto.giveFailed", "velto.giveNothingSent", "velto.giveNothingSent",
  ]);
});

test("the QR modules sit inside a quiet zone of four", () => {
  const q = L.qrModules(["10", "01"]);
  assert.equal(q.side, 10);
  assert.deepEqual(q.cells, [[4, 4], [5, 5]]);
  assert.deepEqual(L.qrModules(null), { side: 8, cells: [] });
});

test("the import values and the remove question", () => {
  assert.deepEqual(L.importShown({ shown: true, on: false }), { read: true, remove: false });
  assert.deepEqual(L.importShown({ shown: true, on: true, removeOnceSaved: false }), { read: true, remove: true });
  assert.deepEqual(L.importShown({ shown: false, on: true, removeOnceSaved: true }), { read: false, remove: false });
  assert.deepEqual(L.importShown(null), { read: false, remove: false });
  const values = { shown: true, on: true, removeOnceSaved: true, removeAnswered: false, removeWaiting: 0 };
  const ready = { asked: false, hasCard: true, dialogOpen: false, onScreen: true };
  assert.equal(L.removeQuestion(values, ready), "tell");
  assert.equal(L.removeQuestion({ ...values, removeWaiting: 2 }, ready), "ask");
  assert.equal(L.removeQuestion({ ...values, removeAnswered: true }, ready), null);
  assert.equal(L.removeQuestion({ ...values, removeOnceSaved: false }, ready), null);
  for (const change of [{ asked: true }, { hasCard: false }, { dialogOpen: true }, { onScreen: false }])
    assert.equal(L.removeQuestion(values, { ...ready, ...change }), null, JSON.stringify(change));
});

test("the frames of a picture, light or dark", () => {
  assert.deepEqual(L.frames("switch", false), ["img/velto-switch-down-light.webp", "img/velto-switch-up-light.webp"]);
  assert.deepEqual(L.frames("hold", true), ["img/velto-light-off-dark.webp", "img/velto-light-white-dark.webp"]);
  assert.deepEqual(L.frames("looking", true), ["img/velto-looking-dark.webp"]);
  assert.deepEqual(L.frames("bluetooth", true), []);
});
