// The recorder dialog of the Your velto section with the application stubbed out and the page on
// Playwright's clock: the guided connect (old pairing, switch, hold, search, pick, confirm), the
// hold button, the busy retries of a scan, late answers dropped, Escape on every step, the Bluetooth
// and not-found steps, the old-pairing failures, the hand-over (QR code, clipboard, six digits,
// waitPhone, Erase and connect) and the give. Screenshots of every screen, light and dark.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { openStubbedHome } from "./support/stubbed_home.mjs";
import { shots, startServedPages, stopSuite } from "./support/suite.mjs";

let pages;
let browser;

before(async () => {
  ({ pages, browser } = await startServedPages());
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pages.origin });
});
after(() => stopSuite({ pages, browser }));

const CARD = { mac12: "A1B2C3D4E5F6", name: "Ann's velto", connected: false, phase: "notConnected", replaced: false, colour: "navy" };
const FOUND = { address: "A1B2C3D4E5F6", name: "velto E5F6", tail: "C3D4E5F6AB" };
const OK_BT = { ok: true, radio: { state: "ok", opens: null }, access: { state: "ok", opens: null } };
const LAYER = { signedIn: true, userId: "u1", name: "Ann", hasWebApp: true, yourVeltoPage: true };
const view = (screen, more = {}) => ({ screen, failure: null, tryAgain: false, address: FOUND.address, name: "Ann's velto", bluetoothName: null, confirm: null, refusal: null, cards: [CARD], ...more });
// A small QR-like pattern: three finder squares of a 21-module code.
const QR = Array.from({ length: 21 }, (_, r) =>
  Array.from({ length: 21 }, (_, c) => {
    const inFinder = (r < 7 && c < 7) || (r < 7 && c > 13) || (r > 13 && c < 7);
    return inFinder ? (Math.max(Math.abs((r % 14) - 3), Math.abs((c % 14) - 3)) % 2 === 0 || (r % 14 === 3 && c % 14 === 3) ? "1" : "0") : (r * c) % 3 === 0 ? "1" : "0";
  }).join(""),
);

// The QR rows the application's encoder gives for "VELTO-HANDOVER-CODE-1" (25 modules, level M).
const REAL_QR = [
  "1111111011011001101111111",
  "1000001010110000101000001",
  "1011101000111101001011101",
  "1011101010000010001011101",
  "1011101000110010101011101",
  "1000001000011110001000001",
  "1111111010101010101111111",
  "0000000011111001000000000",
  "1011011101110000101001011",
  "0011010111000101101100101",
  "1001111000000000100000000",
  "1110100110100110000011110",
  "1000111101111100011000011",
  "0001110110011001010111010",
  "0100111011010100111000110",
  "1011000100110010010000000",
  "0001011011001010111110000",
  "0000000010000001100011010",
  "1111111010100111101010111",
  "1000001010110111100010000",
  "1011101000100110111110010",
  "1011101011000000011000111",
  "1011101011100011000111010",
  "1000001000111110110101100",
  "1111111010110000000011011",
];

async function open(cards = [CARD], more = {}) {
  const h = await openStubbedHome(
    browser,
    pages.origin,
    LAYER,
    {
      get_settings: {},
      velto_view: { shown: true },
      velto_flow_state: { on: true, server: "live", refusal: null, liveAs: null, cards },
      velto_move_state: [],
      velto_flow_link: cards,
      velto_import_automatic: { shown: true, on: true, removeOnceSaved: false, removeAnswered: true, removeWaiting: 0 },
      velto_flow_old_pairings: [],
      velto_bt_check: OK_BT,
      velto_flow_found: [FOUND],
      ...more,
    },
    { clock: true },
  );
  await h.page.setViewportSize({ width: 760, height: 900 });
  await h.page.waitForSelector(cards.length ? "#velto-cards .velto-card" : "#velto-none");
  // The page's time moves only when a test runs it on, so what a test counts after a step holds
  // however slowly the machine runs the test.
  await h.page.clock.pauseAt(await h.page.evaluate(() => Date.now() + 1000));
  const title = () => h.page.textContent("#velto-dialog-title");
  const titled = (key, vars) =>
    h.text(key, vars).then((want) => h.page.waitForFunction((w) => document.getElementById("velto-dialog-title").textContent === w && document.getElementById("velto-dialog").open, want));
  const press = (label) => h.page.click(`#velto-dialog-actions button:text-is("${label}")`);
  const pressKey = async (key, vars) => press(await h.text(key, vars));
  const count = async (name) => (await h.calls(name)).length;
  const order = () => h.page.evaluate(() => window.__calls.map((c) => c[0]));
  return { ...h, title, titled, press, pressKey, count, order };
}

async function shot(page, name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction(() => [...document.querySelectorAll("#velto-dialog img")].every((i) => i.complete));
    // The dialog in the top layer takes the theme a few frames after the page under it.
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(shots, `velto-dialog-${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

// Presses the hold button with the mouse for `ms` of the page's clock.
async function hold(h, ms) {
  const box = await h.page.locator(".velto-hold").boundingBox();
  await h.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await h.page.mouse.down();
  await h.page.clock.runFor(ms);
  await h.page.mouse.up();
}

test("Add a velto: switch, hold, search, is this yours, yes, hold to confirm, then the card", async () => {
  const h = await open([], { velto_flow_pick: view("confirm", { confirm: { word: "C3D4E5F6AB", takeover: false, kind: "setUp" }, cards: [] }) });
  await h.answer("velto_flow_old_pairings", "return new Promise((r) => (window.__old = r));");
  await h.page.click("#velto-add");
  await h.titled("velto.add");
  await shot(h.page, "adding");
  await h.page.evaluate(() => window.__old([]));
  await h.titled("velto.switchUp");
  assert.equal(await h.page.getAttribute(".velto-stage img:nth-child(1)", "src"), "img/velto-switch-down-light.webp");
  assert.equal(await h.page.evaluate(() => document.activeElement.textContent), await h.text("cancel"));
  await h.page.emulateMedia({ colorScheme: "dark" });
  await h.page.waitForFunction(() => document.querySelector(".velto-stage img").getAttribute("src") === "img/velto-switch-down-dark.webp");
  await h.page.emulateMedia({ colorScheme: "light" });
  await shot(h.page, "switch");
  await h.pressKey("velto.itsOn");
  await h.titled("velto.holdUntilWhite");
  await shot(h.page, "hold");
  await h.page.click(".velto-more-link");
  assert.equal(await h.page.getAttribute(".velto-more-link", "aria-expanded"), "true");
  assert.equal(await h.page.isVisible(`text=${await h.text("velto.aboutFive")}`), true);
  await shot(h.page, "hold-more");
  await h.answer("velto_flow_found", "return [];");
  await h.pressKey("velto.stepsReady");
  await h.page.waitForSelector(".velto-spinner");
  assert.equal(await h.title(), await h.text("velto.looking"));
  await shot(h.page, "looking");
  await h.page.clock.runFor(15500);
  await h.page.waitForSelector(`.velto-more-link:text-is("${await h.text("velto.notFinding")}")`);
  await shot(h.page, "looking-not-finding");
  await h.answer("velto_flow_found", `return [${JSON.stringify(FOUND)}];`);
  await h.page.clock.runFor(1100);
  await h.titled("velto.isThis");
  assert.equal(await h.page.textContent("#velto-dialog-body"), FOUND.name + (await h.text("velto.idEnds", { tail: FOUND.tail })));
  await shot(h.page, "is-this");
  await h.pressKey("velto.yesAdd");
  await h.titled("velto.eraseAll", { name: "Ann's velto" });
  assert.deepEqual(await h.calls("velto_flow_pick"), [{ address: FOUND.address }]);
  await shot(h.page, "confirm-set-up");

  // A click alone (or a screen reader's activate) does nothing; 4.9 s of holding sends nothing.
  await h.page.click(".velto-hold");
  await h.page.evaluate(() => document.querySelector(".velto-hold").click());
  await h.page.clock.runFor(6000);
  await hold(h, 4900);
  await h.page.clock.runFor(1000);
  assert.equal(await h.count("velto_flow_confirm"), 0);
  // Holding the whole 5 s sends it once.
  await h.answer("velto_flow_confirm", `return new Promise((r) => (window.__confirm = r));`);
  await hold(h, 5000);
  await h.titled("velto.connectingTo", { name: "Ann's velto" });
  assert.deepEqual(await h.calls("velto_flow_confirm"), [{ address: FOUND.address, typed: "C3D4E5F6AB" }]);
  await shot(h.page, "working");
  await h.page.clock.runFor(30500);
  await h.page.waitForSelector(`#velto-dialog-body .hint:text-is("${await h.text("velto.slow")}")`);
  await h.answer("velto_flow_link", `return [${JSON.stringify(CARD)}];`);
  await h.page.evaluate((v) => window.__confirm(v), view("card"));
  await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  await h.page.waitForSelector("#velto-cards .velto-card");
  assert.equal(await h.count("velto_flow_confirm"), 1);
  assert.deepEqual(h.errors, []);
  await h.page.close();
});

test("a Connect from a card looks only for its ID; three busy refusals and then a scan go on after 3 s", async () => {
  const h = await open([CARD], { velto_flow_pick: view("connected") });
  await h.page.evaluate(() => {
    window.__scans = 0;
    window.__answers.velto_scan = () => {
      window.__scans += 1;
      if (window.__scans <= 3) throw "busy";
      return [];
    };
  });
  await h.answer("velto_flow_found", `return [{ address: "FFFFFFFFFFFF", name: "other", tail: "x" }, ${JSON.stringify({ ...FOUND, address: FOUND.address.toLowerCase() })}];`);
  await h.page.click(".velto-connect");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.page.waitForFunction(() => window.__scans === 1);
  await h.page.clock.runFor(2900);
  assert.equal(await h.page.evaluate(() => window.__scans), 3);
  await h.page.clock.runFor(200);
  await h.page.waitForFunction(() => window.__scans === 4);
  // The wanted card is picked at once, without a question.
  await h.page.waitForSelector(`#velto-dialog-title:text-is("Ann's velto")`);
  assert.deepEqual(await h.calls("velto_flow_pick"), [{ address: FOUND.address.toLowerCase() }]);
  assert.equal(await h.page.textContent("#velto-dialog-body"), await h.text("velto.connected"));
  await shot(h.page, "connected");
  await h.pressKey("velto.done");
  await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  await h.page.close();
});

test("a card's recorder that links by itself while it is looked for ends the search as connected, without a pick", async () => {
  const h = await open([CARD], { velto_flow_found: [] });
  const links = await h.count("velto_flow_link");
  await h.page.click(".velto-connect");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  const seen = (name, n) => h.page.waitForFunction(([c, k]) => window.__calls.filter((x) => x[0] === c).length >= k, [name, n]);
  // The first round ends by reading the link; the next one starts a second later.
  await seen("velto_scan", 1);
  await seen("velto_flow_link", links + 1);
  await h.page.clock.runFor(1100);
  await seen("velto_scan", 2);
  await h.answer("velto_flow_link", `return [${JSON.stringify({ ...CARD, connected: true, phase: "connected" })}];`);
  await h.page.clock.runFor(1100);
  await h.page.waitForSelector(`#velto-dialog-title:text-is("Ann's velto")`);
  assert.equal(await h.page.textContent("#velto-dialog-body"), await h.text("velto.connected"));
  assert.equal(await h.count("velto_flow_pick"), 0);
  await h.pressKey("velto.done");
  await h.page.waitForSelector(".velto-card .status-dot.ok");
  await h.page.close();
});

test("an answer of velto_flow_pick after Cancel is not shown and the flow is cancelled again", async () => {
  const h = await open([CARD]);
  await h.answer("velto_flow_pick", "return new Promise((r) => (window.__pick = r));");
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.titled("velto.isThis");
  await h.pressKey("velto.yesAdd");
  await h.titled("velto.connectingTo", { name: FOUND.name });
  await h.pressKey("cancel");
  await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  assert.equal(await h.count("velto_flow_cancel"), 1);
  await h.page.evaluate((v) => window.__pick(v), view("confirm", { confirm: { word: "W", takeover: false, kind: "setUp" } }));
  await h.page.waitForFunction(() => window.__calls.filter((c) => c[0] === "velto_flow_cancel").length === 2);
  assert.equal(await h.page.isVisible("#velto-dialog"), false);
  await h.page.close();
});

test("Escape on any step cancels the flow in the application and then reads the link", async () => {
  const h = await open([CARD], {
    velto_flow_pick: view("confirm", { confirm: { word: "W", takeover: true, kind: "takeover" } }),
    velto_handover_start: { step: "code", code: "VELTO-CODE", qr: QR, codeDidNotMatch: false },
    velto_handover_wait: { step: "digits" },
  });
  const steps = [
    ["switch", async () => h.page.click("#velto-add-more")],
    ["hold", async () => { await h.page.click("#velto-add-more"); await h.pressKey("velto.itsOn"); }],
    ["search", async () => {
      await h.answer("velto_flow_found", "return [];");
      await h.page.click("#velto-add-more"); await h.pressKey("velto.itsOn"); await h.pressKey("velto.stepsReady");
      await h.page.waitForSelector(".velto-spinner");
    }],
    ["confirm", async () => {
      await h.answer("velto_flow_found", `return [${JSON.stringify(FOUND)}];`);
      await h.page.click("#velto-add-more"); await h.pressKey("velto.itsOn"); await h.pressKey("velto.stepsReady");
      await h.pressKey("velto.yesAdd"); await h.titled("velto.takeoverTitle");
    }],
    ["digits", async () => {
      await h.answer("velto_flow_pick", `return ${JSON.stringify(view("handover"))};`);
      await h.page.click("#velto-add-more"); await h.pressKey("velto.itsOn"); await h.pressKey("velto.stepsReady");
      await h.pressKey("velto.yesAdd"); await h.titled("velto.handoverDigits");
    }],
    ["give", async () => { await h.page.click(".velto-give"); await h.titled("velto.giveTitle", { name: CARD.name }); }],
  ];
  for (const [name, reach] of steps) {
    await reach();
    const before = (await h.order()).length;
    await h.page.keyboard.press("Escape");
    await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
    await h.page.waitForFunction((n) => window.__calls.slice(n).some((c) => c[0] === "velto_flow_link"), before);
    const after = (await h.order()).slice(before);
    assert.ok(after.indexOf("velto_flow_cancel") >= 0 && after.indexOf("velto_flow_cancel") < after.indexOf("velto_flow_link"), `${name}: ${after}`);
    if (name === "give") assert.ok(after.includes("velto_give_cancel"), name);
  }
  await h.page.close();
});

test("an old pairing in the way: its step, then the switch by itself once it is gone", async () => {
  const h = await open([CARD], { velto_flow_old_pairings: ["velto 1A2B", "velto 9Z"] });
  await h.page.click(".velto-connect");
  await h.titled("velto.connectAgainTitle", { name: CARD.name });
  const body = await h.page.textContent("#velto-dialog-body");
  assert.ok(body.includes(`2. ${await h.text("velto.stalePairingName", { name: "velto 1A2B, velto 9Z" })}`), body);
  // Two steps, not the removal twice: the one that names the pairing, then the button.
  assert.ok(body.includes(`3. ${await h.text("velto.holdForWhite")}`), body);
  assert.ok(!body.includes("4. "), body);
  await shot(h.page, "old-pairing");
  await h.pressKey("meeting.openSettings");
  assert.deepEqual(await h.calls("velto_bt_open_settings"), [{ page: "bluetooth" }]);
  await h.answer("velto_flow_old_pairings", "return [];");
  await h.page.clock.runFor(3100);
  await h.titled("velto.switchUp");
  await h.page.close();

  // "Add a velto" with an old pairing in the way: the title names the recorder as velto does, never
  // the raw name Windows keeps (that is in the step that says what to remove).
  const add = await open([CARD], { velto_flow_old_pairings: ["VELTO_SLV_C0A1B2C3D4"] });
  await add.page.click("#velto-add-more");
  await add.titled("velto.connectAgainTitle", { name: "velto" });
  const steps = await add.page.textContent("#velto-dialog-body");
  assert.ok(steps.includes(await add.text("velto.stalePairingName", { name: "VELTO_SLV_C0A1B2C3D4" })), steps);
  await shot(add.page, "old-pairing-add");
  await add.page.close();
});

test("nothing found: the not-found step with one tip, Help from the second miss", async () => {
  const h = await open([CARD], { velto_flow_found: [] });
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.page.clock.runFor(31000);
  await h.titled("velto.couldNotFind");
  const actions = () => h.page.$$eval("#velto-dialog-actions button", (b) => b.map((x) => x.textContent));
  assert.deepEqual(await actions(), [await h.text("dictation.tryAgain"), await h.text("velto.notNow")]);
  await h.page.click(".velto-more-link");
  assert.ok((await h.page.textContent(".velto-more-panel")) === (await h.text("velto.holdUntilWhite")));
  await shot(h.page, "not-found");
  const scans = await h.count("velto_scan");
  assert.ok(scans >= 20 && scans <= 32, String(scans));
  await h.pressKey("dictation.tryAgain");
  await h.page.clock.runFor(31000);
  await h.titled("velto.couldNotFind");
  assert.deepEqual(await actions(), [await h.text("dictation.tryAgain"), await h.text("legal.help"), await h.text("velto.notNow")]);
  await h.page.click(".velto-more-link");
  assert.equal(await h.page.textContent(".velto-more-panel"), await h.text("velto.switchUp"));
  await shot(h.page, "not-found-again");
  await h.pressKey("legal.help");
  assert.deepEqual(await h.calls("open_legal"), [{ kind: "help" }]);
  await h.page.close();
});

test("several recorders found: one button each; Bluetooth not allowed and not ready", async () => {
  const two = [FOUND, { address: "0011223344FF", name: "velto 44FF", tail: "223344FF00" }];
  const h = await open([CARD], { velto_flow_found: two, velto_flow_pick: view("connected") });
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.titled("velto.which");
  const found = await h.page.$$eval("#velto-dialog-actions .velto-found", (b) => b.map((x) => x.textContent));
  assert.deepEqual(found, [`velto E5F6 · ${await h.text("velto.idEnds", { tail: FOUND.tail })}`, `velto 44FF · ${await h.text("velto.idEnds", { tail: "223344FF00" })}`]);
  await shot(h.page, "which");
  await h.page.click("#velto-dialog-actions .velto-found >> nth=1");
  await h.page.waitForFunction(() => window.__calls.some((c) => c[0] === "velto_flow_pick"));
  assert.deepEqual(await h.calls("velto_flow_pick"), [{ address: "0011223344FF" }]);
  await h.page.keyboard.press("Escape");
  for (const [name, check, title] of [
    ["bluetooth-not-allowed", { ok: false, radio: { state: "ok" }, access: { state: "problem", opens: "privacy" } }, "velto.btNotAllowed"],
    ["bluetooth-not-ready", { ok: false, radio: { state: "unknown" }, access: { state: "unknown" } }, "velto.btNotReady"],
  ]) {
    await h.answer("velto_bt_check", `return ${JSON.stringify(check)};`);
    await h.page.click("#velto-add-more");
    await h.pressKey("velto.itsOn");
    await h.pressKey("velto.stepsReady");
    await h.titled(title);
    await shot(h.page, name);
    if (name === "bluetooth-not-allowed") {
      await h.pressKey("meeting.openSettings");
      assert.deepEqual((await h.calls("velto_bt_open_settings")).pop(), { page: "privacy" });
    }
    await h.page.keyboard.press("Escape");
    await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  }
  await h.page.close();
});

test("Bluetooth off: its step, checked every 2 s, and the search goes on by itself", async () => {
  const h = await open([CARD], { velto_bt_check: { ok: false, radio: { state: "problem", opens: "bluetooth" }, access: { state: "ok", opens: null } } });
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.titled("velto.btOff");
  assert.equal(await h.page.isVisible(".velto-rune"), true);
  await shot(h.page, "bluetooth-off");
  assert.equal(await h.count("velto_scan"), 0);
  await h.answer("velto_bt_check", `return ${JSON.stringify(OK_BT)};`);
  await h.page.clock.runFor(2100);
  await h.titled("velto.isThis");
  await h.page.close();
});

test("a second stale pairing in one dialog says it is still not connected, without the hold line", async () => {
  const stale = view("failed", { failure: "stalePairing", tryAgain: true, bluetoothName: "velto 1A2B" });
  const h = await open([CARD], { velto_flow_pick: stale });
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.pressKey("velto.yesAdd");
  await h.titled("velto.connectAgainTitle", { name: "Ann's velto" });
  const first = await h.page.$$eval("#velto-dialog-body p", (p) => p.map((x) => x.textContent));
  assert.equal(first[0], await h.text("velto.stalePairingIntro"));
  assert.equal(first.length, 4);
  await shot(h.page, "stale-pairing");
  await h.pressKey("velto.connectAgain");
  await h.page.waitForFunction(() => window.__calls.filter((c) => c[0] === "velto_flow_pick").length === 2);
  await h.page.waitForFunction((w) => document.querySelector("#velto-dialog-body p")?.textContent === w, await h.text("velto.stillNotConnected"));
  const second = await h.page.$$eval("#velto-dialog-body p", (p) => p.map((x) => x.textContent));
  assert.equal(second.length, 3);
  await shot(h.page, "stale-pairing-again");
  await h.page.close();
});

test("the failure screens and the take-over and use-here confirms", async () => {
  const h = await open([CARD]);
  const cases = [
    ["could-not-connect", view("failed", { failure: "couldNotConnect", tryAgain: true }), "velto.couldNotConnect", { name: "Ann's velto" }],
    ["hold-button", view("failed", { failure: "holdButton", tryAgain: true }), "velto.connectName", { name: "Ann's velto" }],
    ["other-account", view("otherAccount"), "velto.otherAccount", {}],
    ["set-up-on-phone", view("setUpOnPhone"), "velto.onPhoneFirst", {}],
    ["other-account-key", view("failed", { failure: "otherAccountKey" }), "velto.couldNotAdd", {}],
    ["contact-us", view("failed", { failure: null }), "velto.couldNotAdd", {}],
    ["refused", view("refused", { refusal: "The test server is not set." }), null, {}],
    ["takeover", view("confirm", { confirm: { word: "C3D4E5F6AB", takeover: true, kind: "takeover" } }), "velto.takeoverTitle", {}],
    ["use-here", view("confirm", { confirm: { word: "C3D4E5F6AB", takeover: false, kind: "useHere" } }), "velto.eraseThis", {}],
  ];
  for (const [name, answer, titleKey, vars] of cases) {
    await h.answer("velto_flow_pick", `return ${JSON.stringify(answer)};`);
    await h.page.click("#velto-add-more");
    await h.pressKey("velto.itsOn");
    await h.pressKey("velto.stepsReady");
    await h.pressKey("velto.yesAdd");
    if (titleKey) await h.titled(titleKey, vars);
    else await h.page.waitForSelector(`#velto-dialog-title:text-is("The recorder has no server")`);
    await shot(h.page, name);
    if (name === "hold-button") {
      await h.pressKey("dictation.tryAgain");
      await h.page.waitForFunction(() => window.__calls.some((c) => c[0] === "velto_flow_try_again"));
      assert.deepEqual(await h.calls("velto_flow_try_again"), [{ address: FOUND.address }]);
    }
    await h.page.keyboard.press("Escape");
    await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  }
  // A busy refusal of the pick offers Try again; another failure says nothing was sent.
  await h.answer("velto_flow_pick", "throw 'busy';");
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.pressKey("velto.yesAdd");
  await h.titled("velto.couldNotConnect", { name: FOUND.name });
  assert.equal(await h.page.isVisible(`#velto-dialog-actions button:text-is("${await h.text("dictation.tryAgain")}")`), true);
  await h.page.close();
});

test("the hand-over: the QR code and the code, the clipboard cleared only while it holds that code, six digits", async () => {
  const h = await open([CARD], {
    velto_flow_pick: view("handover"),
    velto_move_state: [{ mac12: CARD.mac12, state: "elsewhere", deviceKind: "iphone" }],
  });
  await h.answer("velto_handover_start", `return ${JSON.stringify({ step: "code", code: "VELTO-CODE-1", qr: QR, codeDidNotMatch: false })};`);
  await h.answer("velto_handover_wait", "return new Promise((r) => (window.__wait = r));");
  const toCode = async () => {
    await h.page.click("#velto-add-more");
    await h.pressKey("velto.itsOn");
    await h.pressKey("velto.stepsReady");
    await h.pressKey("velto.yesAdd");
    await h.titled("velto.bringToPc");
    await h.page.waitForSelector(".velto-qr");
  };
  await toCode();
  assert.equal(await h.page.inputValue(".velto-code"), "VELTO-CODE-1");
  assert.equal(await h.page.getAttribute(".velto-qr", "aria-label"), await h.text("velto.handoverCopy"));
  assert.equal(await h.page.getAttribute(".velto-qr", "viewBox"), "0 0 29 29");
  await h.page.click(".velto-more-link");
  assert.ok((await h.page.textContent(".velto-more-panel")).startsWith(await h.text("velto.moveStatusLetGo.iphone", { velto: CARD.name })));
  await shot(h.page, "handover-code");
  // The code step's QR code stays black on white in the dark theme.
  await h.page.emulateMedia({ colorScheme: "dark" });
  assert.equal(await h.page.$eval(".velto-qr rect", (r) => r.getAttribute("fill")), "#ffffff");
  await h.page.emulateMedia({ colorScheme: "light" });
  const clip = () => h.page.evaluate(() => navigator.clipboard.readText());
  await h.pressKey("velto.handoverCopy");
  await h.page.waitForFunction(() => navigator.clipboard.readText().then((t) => t === "VELTO-CODE-1"));
  await h.pressKey("cancel");
  await h.page.waitForFunction(() => navigator.clipboard.readText().then((t) => t === ""));
  // Something else copied meanwhile stays.
  await toCode();
  await h.pressKey("velto.handoverCopy");
  await h.page.waitForFunction(() => navigator.clipboard.readText().then((t) => t === "VELTO-CODE-1"));
  await h.page.evaluate(() => navigator.clipboard.writeText("my own text"));
  await h.page.keyboard.press("Escape");
  await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  await h.page.clock.runFor(200);
  assert.equal(await clip(), "my own text");

  // The other device sent the key's set: six digits, five send nothing, the sixth sends.
  await toCode();
  await h.answer("velto_handover_digits", "return new Promise((r) => (window.__digits = r));");
  await h.page.evaluate(() => window.__wait({ step: "digits" }));
  await h.titled("velto.handoverDigits");
  assert.equal(await h.page.evaluate(() => document.activeElement.className), "field velto-digits");
  await shot(h.page, "handover-digits");
  await h.page.keyboard.type("12a345");
  assert.equal(await h.page.inputValue(".velto-digits"), "12345");
  assert.equal(await h.count("velto_handover_digits"), 0);
  await h.page.keyboard.type("6");
  await h.titled("velto.connectingTo", { name: "Ann's velto" });
  assert.deepEqual(await h.calls("velto_handover_digits"), [{ address: FOUND.address, digits: "123456" }]);
  assert.equal(await h.page.$(".velto-digits"), null);
  // Wrong digits: Start again, Erase and connect, Cancel.
  await h.page.evaluate(() => window.__digits({ step: "wrongDigits" }));
  await h.page.waitForSelector(`#velto-dialog-body p:text-is("${await h.text("velto.handoverWrong")}")`);
  await shot(h.page, "handover-wrong-digits");
  await h.answer("velto_handover_wait", "return { step: 'digits' };");
  await h.pressKey("velto.handoverStartAgain");
  await h.titled("velto.handoverDigits");
  await h.page.keyboard.type("654321");
  await h.page.waitForFunction(() => window.__calls.filter((c) => c[0] === "velto_handover_digits").length === 2);
  await h.answer("velto_handover_wait", "return new Promise((r) => (window.__wait = r));");
  // Wrong digits with a fresh code: the new-code line above the scan line, on the code step.
  await h.page.evaluate((qr) => window.__digits({ step: "code", code: "VELTO-CODE-2", qr, codeDidNotMatch: true }), QR);
  await h.page.waitForFunction(() => document.querySelector(".velto-code")?.value === "VELTO-CODE-2");
  const lines = await h.page.$$eval("#velto-dialog-body > p", (p) => p.map((x) => x.textContent));
  assert.deepEqual(lines.slice(0, 2), [await h.text("velto.handoverNewCode"), await h.text("velto.scanCode")]);
  await h.page.evaluate(() => window.__wait({ step: "end", view: { screen: "connected", name: "Ann's velto", cards: [] } }));
  await h.page.waitForSelector(`#velto-dialog-title:text-is("Ann's velto")`);
  await h.page.close();
});

test("waitPhone starts the hand-over again every 10 s; Erase and connect answered with the hand-over is not offered again", async () => {
  const h = await open([CARD], { velto_flow_pick: view("handover"), velto_handover_start: { step: "waitPhone" }, velto_own_erase: view("handover") });
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.pressKey("velto.yesAdd");
  await h.page.waitForSelector(`#velto-dialog-body p:text-is("${await h.text("velto.handoverWaitPhone")}")`);
  await shot(h.page, "handover-wait-phone");
  assert.equal(await h.count("velto_handover_start"), 1);
  await h.page.clock.runFor(10100);
  await h.page.waitForFunction(() => window.__calls.filter((c) => c[0] === "velto_handover_start").length === 2);
  await h.page.clock.runFor(10100);
  await h.page.waitForFunction(() => window.__calls.filter((c) => c[0] === "velto_handover_start").length === 3);
  const erase = await h.text("velto.eraseConnect");
  assert.equal(await h.page.isVisible(`#velto-dialog-actions button:text-is("${erase}")`), true);
  await h.press(erase);
  await h.page.waitForFunction(() => window.__calls.filter((c) => c[0] === "velto_handover_start").length === 4);
  assert.deepEqual(await h.calls("velto_own_erase"), [{ address: FOUND.address }]);
  await h.page.waitForSelector(`#velto-dialog-body p:text-is("${await h.text("velto.handoverWaitPhone")}")`);
  assert.equal(await h.page.isVisible(`#velto-dialog-actions button:text-is("${erase}")`), false);
  // Expired and the contact step.
  await h.answer("velto_handover_start", "return { step: 'expired' };");
  await h.page.clock.runFor(10100);
  await h.page.waitForSelector(`#velto-dialog-body p:text-is("${await h.text("velto.handoverExpired")}")`);
  await shot(h.page, "handover-expired");
  await h.answer("velto_handover_start", "throw 'failed';");
  await h.pressKey("velto.handoverStartAgain");
  await h.titled("velto.couldNotAdd", { name: FOUND.name });
  await h.page.close();
});

test("the give: a bad code offers Try again at the paste step; a good one confirms and shows the digits", async () => {
  const h = await open([CARD], { velto_give_read: { step: "badCode" } });
  await h.page.click(".velto-give");
  await h.titled("velto.giveTitle", { name: CARD.name });
  const send = "#velto-dialog-actions .velto-paste-send";
  assert.equal(await h.page.isDisabled(send), true);
  assert.equal(await h.page.evaluate(() => document.activeElement.className), "field velto-paste");
  await h.page.keyboard.type("   ");
  assert.equal(await h.page.isDisabled(send), true);
  await h.page.keyboard.type("VELTO-LINK-7Q ");
  await shot(h.page, "give-paste");
  await h.page.click(send);
  await h.page.waitForSelector(`#velto-dialog-body p:text-is("${await h.text("velto.giveBadCode")}")`);
  assert.deepEqual(await h.calls("velto_give_read"), [{ mac12: CARD.mac12, code: "VELTO-LINK-7Q" }]);
  await shot(h.page, "give-bad-code");
  await h.pressKey("dictation.tryAgain");
  await h.page.waitForSelector(".velto-paste");
  await h.answer("velto_give_read", "return { step: 'confirm', linkEnd: '7Q' };");
  await h.answer("velto_give_send", "return { step: 'digits', digits: '482913' };");
  await h.page.fill(".velto-paste", "VELTO-LINK-7Q");
  await h.page.keyboard.press("Enter");
  await h.page.waitForSelector(`#velto-dialog-body p:text-is("${await h.text("velto.giveOnlyYours", { end: "7Q" })}")`);
  await shot(h.page, "give-confirm");
  await h.pressKey("velto.giveSend");
  await h.titled("velto.giveDigits");
  assert.equal(await h.page.inputValue(".velto-code"), "482913");
  assert.deepEqual(await h.calls("velto_give_send"), [{ mac12: CARD.mac12 }]);
  await shot(h.page, "give-digits");
  await h.pressKey("velto.close");
  await h.page.waitForSelector("#velto-dialog", { state: "hidden" });
  assert.equal(await h.count("velto_give_cancel"), 1);
  await h.page.close();
});

// What zbarimg reads in a picture, or null where the machine has no zbarimg.
function decoded(file) {
  try {
    return execFileSync("zbarimg", ["--quiet", "--raw", file], { encoding: "utf8" }).trim();
  } catch (e) {
    if (e.code === "ENOENT") return null;
    return "";
  }
}

test("the QR code the page draws from the application's rows reads back to the code, light and dark, 264 px and 160 px", async () => {
  const h = await open([CARD], {
    velto_flow_pick: view("handover"),
    velto_handover_start: { step: "code", code: "VELTO-HANDOVER-CODE-1", qr: REAL_QR, codeDidNotMatch: false },
  });
  await h.answer("velto_handover_wait", "return new Promise(() => {});");
  await h.page.click("#velto-add-more");
  await h.pressKey("velto.itsOn");
  await h.pressKey("velto.stepsReady");
  await h.pressKey("velto.yesAdd");
  await h.page.waitForSelector(".velto-qr");
  assert.equal(await h.page.getAttribute(".velto-qr", "viewBox"), "0 0 33 33");
  for (const [height, side] of [[900, 264], [600, 160]]) {
    await h.page.setViewportSize({ width: 760, height });
    const box = await h.page.locator(".velto-qr").boundingBox();
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [side, side]);
    for (const scheme of ["light", "dark"]) {
      await h.page.emulateMedia({ colorScheme: scheme });
      const file = join(shots, `velto-dialog-qr-${side}-${scheme}.png`);
      await h.page.screenshot({ path: file });
      const read = decoded(file);
      if (read !== null) assert.equal(read, "VELTO-HANDOVER-CODE-1", file);
    }
  }
  await h.page.close();
});
