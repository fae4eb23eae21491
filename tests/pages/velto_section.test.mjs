// The Your velto section of the home page with the application stubbed out: it shows only in the
// recorder layer and only when the application says so, draws each card with its move words, the
// forget rows, the import switches and the remove question; only the newest link read writes, and no
// read of the import values draws over a save of their switches.
// Screenshots of the cards in each move state, light and dark, go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { openStubbedHome } from "./support/stubbed_home.mjs";
import { shots, startServedPages, stopSuite } from "./support/suite.mjs";

let pages;
let browser;

before(async () => ({ pages, browser } = await startServedPages()));
after(() => stopSuite({ pages, browser }));

export const CARD = { mac12: "A1B2C3D4E5F6", name: "Ann's velto", connected: false, phase: "notConnected", replaced: false, colour: "navy" };
const IMPORT = { shown: true, on: true, removeOnceSaved: false, removeAnswered: true, removeWaiting: 0 };
const LAYER = { signedIn: true, userId: "u1", name: "Ann", hasWebApp: true, yourVeltoPage: true };

function answers(cards, more = {}) {
  return {
    get_settings: {},
    velto_view: { shown: true },
    velto_flow_state: { on: true, server: "live", refusal: null, liveAs: null, cards },
    velto_move_state: [],
    velto_flow_link: cards,
    velto_import_automatic: IMPORT,
    ...more,
  };
}
const open = (cards, more, status = {}) => openStubbedHome(browser, pages.origin, { ...LAYER, ...status }, answers(cards, more));
const cardTexts = (page) =>
  page.$$eval("#velto-cards .velto-card", (cards) =>
    cards.map((c) => ({
      name: c.querySelector(".velto-name").textContent,
      state: c.querySelector(".velto-state").textContent,
      words: c.querySelector(".velto-words")?.textContent ?? null,
      buttons: [...c.querySelectorAll("button")].map((b) => `${b.textContent}|${b.classList.contains("primary") ? "primary" : "outline"}`),
      picture: c.querySelector("img").getAttribute("src"),
    })),
  );

async function shot(page, name) {
  await page.setViewportSize({ width: 760, height: 900 });
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    // The dialog in the top layer takes the theme a few frames after the page under it.
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(shots, `velto-${name}-${scheme}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

test("the section shows only in the recorder layer, and only when velto_view answers shown", async () => {
  const outside = await open([CARD], {}, { yourVeltoPage: false });
  await outside.page.waitForTimeout(300);
  assert.equal(await outside.page.isVisible("#your-velto"), false);
  assert.deepEqual(await outside.calls("velto_view"), []);
  assert.equal(await outside.page.evaluate(() => document.documentElement.classList.contains("velto-layer")), false);
  await outside.page.close();

  const failing = await openStubbedHome(browser, pages.origin, LAYER, { get_settings: {} });
  await failing.answer("velto_view", "throw 'refused'");
  await failing.refresh();
  await failing.page.waitForTimeout(300);
  assert.equal(await failing.page.isVisible("#your-velto"), false);
  assert.equal(await failing.page.isVisible("#meetings"), false);
  await failing.page.close();

  const { page, calls, errors } = await open([CARD]);
  await page.waitForSelector("#velto-cards .velto-card");
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("velto-layer")), true);
  assert.equal(await page.isVisible("#meetings"), false);
  assert.equal(await page.isVisible("#settings"), false);
  assert.equal(await page.isVisible("#velto-server"), false);
  assert.deepEqual((await calls("velto_move_state"))[0], { fresh: true });
  assert.equal(await page.isVisible("#velto-automatic"), true);
  assert.equal(await page.isChecked("#s-velto-auto-import"), true);
  assert.equal(await page.isVisible("#velto-remove-row"), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the cards in each move state, with their words and buttons", async () => {
  const ids = ["000000000001", "000000000002", "000000000003", "000000000004", "000000000005", "000000000006"];
  const cards = [
    { ...CARD, mac12: ids[0], name: "Connected one", connected: true, phase: "connected", colour: "red" },
    { ...CARD, mac12: ids[1], name: "On the Mac" },
    { ...CARD, mac12: ids[2], name: "Asleep", colour: "silver" },
    { ...CARD, mac12: ids[3], name: "Moving", colour: "lightblue" },
    { ...CARD, mac12: ids[4], name: "Replaced", replaced: true },
    { ...CARD, mac12: ids[5], name: "Reconnecting", phase: "reconnecting" },
  ];
  const moves = [
    { mac12: ids[0], state: "elsewhere", deviceKind: "mac" },
    { mac12: ids[1].toLowerCase(), state: "elsewhere", deviceKind: "mac" },
    { mac12: ids[2], state: "asleep", deviceKind: "iphone" },
    { mac12: ids[3], state: "moving", deviceKind: "android", deviceName: "Pixel" },
  ];
  const { page, text } = await open(cards, { velto_move_state: moves });
  await page.waitForSelector("#velto-cards .velto-card");
  const shown = await cardTexts(page);
  await shot(page, "cards");
  const connect = `${await text("velto.connect")}|primary`;
  const give = `${await text("velto.giveButton")}|outline`;
  assert.deepEqual(shown[0], {
    name: "Connected one", state: await text("velto.connected"), words: null, buttons: [give], picture: "img/velto-flat-lightblue.png",
  });
  assert.deepEqual(shown[1].buttons, [`${await text("velto.moveUseHere")}|primary`, give]);
  // One wording for "another device holds it", whatever the state there.
  assert.equal(shown[1].state, await text("velto.moveStatusLetGo.mac", { velto: shown[1].name }));
  assert.equal(shown[1].words, await text("velto.moveNoteElsewhere.mac"));
  assert.deepEqual(shown[2].buttons, [`${await text("dictation.tryAgain")}|outline`, connect, give]);
  assert.equal(shown[2].picture, "img/velto-flat-silver.png");
  assert.equal(shown[3].state, await text("velto.moveStatusMoving.other", { name: "Pixel" }));
  assert.deepEqual(shown[3].buttons, [give]);
  assert.deepEqual([shown[4].state, shown[4].words, shown[4].buttons], [await text("velto.notConnected"), await text("velto.keyReplaced"), [connect]]);
  assert.equal(shown[5].state, await text("velto.reconnecting"));

  // The other move states, each on a card of its own.
  const more = ["connecting", "letGo", "busy", "keyReplaced"].map((state, i) => ({
    card: { ...CARD, mac12: `00000000001${i}`, name: state, colour: ["navy", "silver", "lightblue", "navy"][i] },
    move: { mac12: `00000000001${i}`, state, deviceKind: "ipad" },
  }));
  const second = await open(more.map((m) => m.card), { velto_move_state: more.map((m) => m.move) });
  await second.page.waitForSelector("#velto-cards .velto-card");
  const others = await cardTexts(second.page);
  assert.deepEqual(others.map((c) => c.state), [
    await text("velto.connectingTo", { name: "connecting" }), await text("velto.moveStatusLetGo.ipad", { velto: "letGo" }),
    await text("velto.moveStatusLetGo.ipad", { velto: "busy" }), await text("velto.notConnected"),
  ]);
  assert.deepEqual(others.map((c) => c.buttons.length), [2, 2, 3, 0]);
  assert.equal(others[2].words, await text("velto.moveBusyOther.ipad"));
  assert.equal(
    await second.page.getAttribute("#velto-cards .velto-card:nth-child(3) .velto-connect", "aria-label"),
    await text("velto.connectName", { name: "busy" }),
  );
  // Several cards: each forget row names its card.
  const forgets = await second.page.$$eval("#velto-forgets .velto-forget-words", (rows) => rows.map((r) => r.textContent));
  assert.equal(forgets[1], `${await text("velto.forget")} · letGo`);
  await shot(second.page, "cards-more");
  await second.page.close();
  await page.close();

  const one = await open([CARD]);
  await one.page.waitForSelector("#velto-cards .velto-card");
  assert.deepEqual(await one.page.$$eval("#velto-forgets .velto-forget-words", (r) => r.map((x) => x.textContent)), [await one.text("velto.forget")]);
  await shot(one.page, "one-card");
  await one.page.close();

  const none = await open([]);
  await none.page.waitForSelector("#velto-none", { state: "visible" });
  assert.equal(await none.page.isVisible("#velto-automatic"), false);
  assert.equal(await none.page.isVisible("#velto-forgets"), false);
  await shot(none.page, "empty");
  await none.page.close();
});

test("a recorder not connected because another one holds this PC's link says so", async () => {
  const cards = [
    { ...CARD, mac12: "000000000021", name: "Desk velto", connected: true, phase: "connected" },
    { ...CARD, mac12: "000000000022", name: "Travel velto", colour: "silver" },
  ];
  const { page, text } = await open(cards);
  await page.waitForSelector("#velto-cards .velto-card .velto-words");
  const [linked, other] = await cardTexts(page);
  assert.deepEqual([linked.state, linked.words], [await text("velto.connected"), null]);
  assert.equal(other.state, await text("velto.notConnected"));
  assert.equal(other.words, await text("velto.oneAtATime", { name: "Desk velto" }));
  assert.equal(other.words, "This PC connects to one velto at a time: Desk velto is connected now.");
  assert.ok(other.buttons.includes(`${await text("velto.connect")}|primary`));
  await shot(page, "cards-one-link");
  await page.close();
});

test("an older link read that answers after a newer one changes nothing", async () => {
  const { page, answer } = await open([CARD]);
  await page.waitForSelector("#velto-cards .velto-card");
  // The first read waits for its answer; the second answers at once with the card connected.
  await page.evaluate(() => {
    window.__slow = [];
    window.__answers.velto_flow_link = () => new Promise((r) => window.__slow.push(r));
  });
  await page.evaluate(() => { window.VELTO_SECTION.readLink(); });
  await answer("velto_flow_link", `return [${JSON.stringify({ ...CARD, connected: true, phase: "connected" })}];`);
  await page.evaluate(() => { window.VELTO_SECTION.readLink(); });
  await page.waitForFunction(() => document.querySelector(".velto-state").textContent === "Connected");
  await page.evaluate((card) => window.__slow.forEach((r) => r([card])), CARD);
  await page.waitForTimeout(200);
  assert.equal(await page.textContent(".velto-state"), "Connected");
  // A read without cards keeps the cards.
  await answer("velto_flow_link", "throw 'refused'");
  await page.evaluate(() => { window.VELTO_SECTION.readLink(); });
  await page.waitForTimeout(100);
  assert.equal(await page.textContent(".velto-state"), "Connected");
  await page.close();
});

test("an import read begun before a switch's save never draws over it; the values are read again after the save", async () => {
  const { page, calls } = await open([CARD], {
    velto_import_automatic: { ...IMPORT, removeOnceSaved: true },
    velto_import_set_remove_once_saved: false,
  });
  const sw = "#s-velto-remove-once-saved";
  await page.waitForFunction((s) => document.querySelector(s).checked, sw);
  await page.evaluate(() => {
    window.__slow = [];
    window.__answers.velto_import_automatic = () => new Promise((r) => window.__slow.push(r));
  });
  const reads = (await calls("velto_import_automatic")).length;
  await page.evaluate(() => { window.VELTO_SECTION.readImport(); });
  // Ann turns the switch off while that read is on its way; the save answers first.
  await page.click(sw);
  await page.waitForFunction((s) => !document.querySelector(s).disabled && !document.querySelector(s).checked, sw);
  // The older read answers with what stood before the save: nothing changes.
  await page.evaluate((v) => window.__slow[0](v), { ...IMPORT, removeOnceSaved: true });
  await page.waitForTimeout(200);
  assert.equal(await page.isChecked(sw), false);
  // The values are read once more after the save, and that read draws.
  await page.waitForFunction(() => window.__slow.length === 2);
  assert.equal((await calls("velto_import_automatic")).length, reads + 2);
  await page.evaluate((v) => window.__slow[1](v), { ...IMPORT, removeOnceSaved: false, on: false });
  await page.waitForFunction(() => !document.querySelector("#s-velto-auto-import").checked);
  assert.equal(await page.isChecked(sw), false);
  await page.close();
});

test("the remove question: told without a question when nothing waits, asked when recordings wait, and a no turns it off", async () => {
  const due = { ...IMPORT, removeOnceSaved: true, removeAnswered: false };
  const quiet = await open([CARD], { velto_import_automatic: due, velto_import_set_remove_once_saved: true });
  await quiet.page.waitForSelector("#velto-cards .velto-card");
  await quiet.page.evaluate(() => window.VELTO_SECTION.readImport());
  await quiet.page.waitForTimeout(200);
  assert.deepEqual(await quiet.calls("velto_import_set_remove_once_saved"), [{ on: true, confirmed: false }]);
  assert.equal(await quiet.page.isVisible("#velto-dialog"), false);
  await quiet.page.close();

  const asked = await open([CARD], { velto_import_automatic: { ...due, removeWaiting: 1 }, velto_import_set_remove_once_saved: false });
  await asked.page.waitForSelector("#velto-dialog[open]");
  assert.equal(await asked.page.textContent("#velto-dialog-title"), await asked.text("velto.removeAskTitle"));
  assert.equal(await asked.page.textContent("#velto-dialog-body"), await asked.text("velto.removeAsk", { n: 1 }));
  assert.equal(await asked.page.evaluate(() => document.activeElement.textContent), await asked.text("cancel"));
  await shot(asked.page, "remove-question");
  await asked.page.click("#velto-dialog-actions button:last-child");
  await asked.page.waitForFunction(() => window.__calls.some((c) => c[0] === "velto_import_set_remove_once_saved"));
  assert.deepEqual(await asked.calls("velto_import_set_remove_once_saved"), [{ on: false, confirmed: false }]);
  assert.equal(await asked.page.isChecked("#s-velto-remove-once-saved"), false);
  assert.equal((await asked.calls("velto_flow_cancel")).length, 1);
  await asked.page.close();
});

test("the switches show what the service holds, and a failed save goes back and says so", async () => {
  const { page, calls, answer, text } = await open([CARD], { velto_import_set_automatic: false });
  await page.waitForSelector("#velto-automatic", { state: "visible" });
  await page.click("#s-velto-auto-import");
  await page.waitForFunction(() => !document.getElementById("s-velto-auto-import").disabled);
  assert.deepEqual(await calls("velto_import_set_automatic"), [{ on: false }]);
  assert.equal(await page.isChecked("#s-velto-auto-import"), false);
  await answer("velto_import_set_automatic", "throw 'offline'");
  await page.click("#s-velto-auto-import");
  await page.waitForSelector("#velto-note", { state: "visible" });
  assert.equal(await page.isChecked("#s-velto-auto-import"), false);
  assert.equal(await page.textContent("#velto-note"), await text("velto.unreachable"));
  // Turning the remove switch on when recordings wait: the application asks first, the page asks.
  await answer("velto_import_set_remove_once_saved", "throw 'ask first'");
  await answer("velto_import_automatic", `return ${JSON.stringify({ ...IMPORT, removeWaiting: 3 })};`);
  await page.click("#s-velto-remove-once-saved");
  await page.waitForSelector("#velto-dialog[open]");
  assert.equal(await page.isChecked("#s-velto-remove-once-saved"), false);
  assert.equal(await page.textContent("#velto-dialog-body"), await text("velto.removeAsk", { n: 3 }));
  // A no to the person's own "on" sends nothing more.
  await page.keyboard.press("Escape");
  await page.waitForSelector("#velto-dialog", { state: "hidden" });
  await page.waitForTimeout(100);
  assert.deepEqual(await calls("velto_import_set_remove_once_saved"), [{ on: true, confirmed: false }]);
  await page.close();
});

test("forget asks first, then draws the cards the application answers", async () => {
  const { page, calls, text } = await open([CARD], { velto_flow_forget: [] });
  await page.waitForSelector("#velto-cards .velto-card");
  await page.click("#velto-forgets button");
  await page.waitForSelector("#velto-dialog[open]");
  assert.equal(await page.textContent("#velto-dialog-title"), await text("velto.forgetTitle", { name: CARD.name }));
  await shot(page, "forget-question");
  await page.click("#velto-dialog-actions .primary");
  await page.waitForSelector("#velto-none", { state: "visible" });
  assert.deepEqual(await calls("velto_flow_forget"), [{ mac12: CARD.mac12 }]);
  assert.equal(await page.isVisible("#velto-dialog"), false);
  await page.close();
});

test("Use on this PC asks the other device, then searches for the card without the recorder steps and says when it is here", async () => {
  const moves = [{ mac12: CARD.mac12, state: "elsewhere", deviceKind: "windows" }];
  const { page, calls, answer, text } = await open([CARD], { velto_move_state: moves, velto_move_ask: "busyRecording" });
  await page.waitForSelector(".velto-use-here");
  await answer("velto_move_state", `return [${JSON.stringify({ ...moves[0], state: "busy" })}];`);
  await page.click(".velto-use-here");
  await page.waitForFunction(() => document.querySelector(".velto-words")?.textContent.includes("recording"));
  assert.equal(await page.textContent(".velto-words"), await text("velto.moveBusyRecording.windows"));
  assert.equal(await page.isVisible("#velto-dialog"), false);
  await answer("velto_move_ask", "return 'released';");
  await page.click(".velto-use-here");
  await page.waitForSelector("#velto-dialog[open]");
  // The other device let it go: nothing to do on the recorder, the search begins at once.
  const looking = await text("velto.looking");
  await page.waitForFunction((w) => document.getElementById("velto-dialog-title").textContent.startsWith(w), looking);
  await shot(page, "use-here-searches");
  assert.deepEqual(await calls("velto_move_ask"), [{ mac12: CARD.mac12 }, { mac12: CARD.mac12 }]);
  // The person leaves the dialog; the link then says the card is here.
  await answer("velto_flow_link", `return [${JSON.stringify({ ...CARD, connected: true, phase: "connected" })}];`);
  await page.keyboard.press("Escape");
  await page.waitForSelector("#velto-note", { state: "visible" });
  assert.equal(await page.textContent("#velto-note"), await text("velto.moveIsHere", { velto: CARD.name }));
  await page.close();
});

test("the back button and Escape close the layer", async () => {
  const { page, calls } = await open([CARD]);
  await page.waitForSelector("#velto-cards .velto-card");
  await page.click("#velto-back");
  await page.keyboard.press("Escape");
  await page.waitForTimeout(100);
  assert.equal((await calls("close_your_velto_layer")).length, 2);
  await page.close();
});

test("another person signed in: a read still on its way for the one before writes nothing, and the section is read anew", async () => {
  const { page, answer, refresh } = await open([CARD]);
  await page.waitForSelector("#velto-cards .velto-card");
  await page.evaluate(() => {
    window.__slow = [];
    window.__answers.velto_flow_link = () => new Promise((r) => window.__slow.push(r));
  });
  await page.evaluate(() => { window.VELTO_SECTION.readLink(); });
  const bens = { ...CARD, mac12: "0000000000BB", name: "Ben's velto" };
  await answer("velto_flow_state", `return ${JSON.stringify({ on: true, server: "live", refusal: null, liveAs: null, cards: [bens] })};`);
  await page.evaluate(() => Object.assign(window.__status, { userId: "u2", name: "Ben" }));
  await refresh();
  await page.waitForFunction(() => document.querySelector(".velto-name")?.textContent === "Ben's velto");
  await page.evaluate((card) => window.__slow.forEach((r) => r([card])), CARD);
  await page.waitForTimeout(200);
  assert.deepEqual(await page.$$eval(".velto-name", (n) => n.map((x) => x.textContent)), ["Ben's velto"]);
  await page.close();
});

test("a change of the page language draws the cards and the open dialog again", async () => {
  const { page, refresh } = await open([CARD]);
  await page.waitForSelector("#velto-cards .velto-card");
  await page.click(".velto-connect");
  await page.waitForFunction(() => document.getElementById("velto-dialog-title").textContent === "Slide the switch up.");
  await page.evaluate(() => (window.__status.language = "de"));
  await refresh();
  const de = (key) => page.evaluate((k) => window.VELTO_I18N_TEXT("de", k), key);
  await page.waitForFunction((w) => document.getElementById("velto-dialog-title").textContent === w, await de("velto.switchUp"));
  assert.equal(await page.textContent(".velto-connect"), await de("velto.connect"));
  assert.equal(await page.getAttribute("#velto-back", "aria-label"), await de("velto.close"));
  assert.notEqual(await de("velto.connect"), "Connect");
  await page.close();
});
