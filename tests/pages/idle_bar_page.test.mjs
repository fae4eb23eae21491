// The idle bar's page with the application stubbed out: every `idle_bar` call is written down and
// answered with the words the test sets. The pointer opens and closes the bar; tooltips come after
// a rest on a button. Screenshots of its looks go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { shots, startServedPages, stopSuite } from "./support/suite.mjs";

let pages;
let browser;

before(async () => ({ pages, browser } = await startServedPages()));
after(() => stopSuite({ pages, browser }));

const ENGLISH = { language: "en", dictateKeys: ["Ctrl", "Win"], meetingKeys: ["Win", "Alt", "M"], dictation: false };

// The stub: `idle_bar` answers window.__answer (a failure while it is null); calls go to window.__calls.
function stub(answer) {
  window.__calls = [];
  window.__answer = answer;
  window.__VELTO__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      return window.__answer === null ? Promise.reject("refused") : Promise.resolve(window.__answer);
    },
    listen() {},
    emit() { return Promise.resolve(); },
  };
}

async function open({ answer = ENGLISH, scheme = "light", contrast = false, width = 360, height = 84 } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme, forcedColors: contrast ? "active" : "none", reducedMotion: "reduce" });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(stub, answer);
  await page.goto(pages.origin + "/idle-bar.html");
  // A page in front gets its frames: the fades run.
  await page.bringToFront();
  await page.waitForFunction(() => window.__calls.length > 0);
  const actions = () => page.evaluate(() => window.__calls.map(([c, a]) => `${c}:${a.action}`));
  const answer_ = (a) => page.evaluate((x) => (window.__answer = x), a);
  const enter = () => page.mouse.move(width / 2, height - 20);
  const leave = () => page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent("mouseleave")));
  const tip = (slot) => page.evaluate((s) => {
    const t = document.querySelector(`#${s} .tip`);
    return getComputedStyle(t).display === "none" ? null : [...t.children].map((c) => `${c.className}:${c.textContent}`);
  }, slot);
  return { page, errors, actions, answer: answer_, enter, leave, tip };
}

test("the words come with every answer: Dictate only when offered, German, English for the unknown", async () => {
  const { page, errors, actions, answer, enter } = await open();
  assert.deepEqual(await actions(), ["idle_bar:words"]);
  const names = () => page.evaluate(() => [...document.querySelectorAll(".slot")]
    .filter((s) => getComputedStyle(s).display !== "none").map((s) => s.querySelector("button").getAttribute("aria-label")));
  assert.deepEqual(await names(), ["Record note", "Recording options", "Quick note"]);
  assert.equal(await page.getAttribute("#options-slot button", "aria-haspopup"), "menu");

  await answer({ ...ENGLISH, dictation: true });
  await enter();
  await page.waitForFunction(() => window.__calls.length === 2);
  assert.deepEqual(await names(), ["Dictate", "Record note", "Recording options", "Quick note"]);
  await answer({ ...ENGLISH, dictation: "yes" });
  await page.click("#record-slot button");
  assert.deepEqual(await names(), ["Record note", "Recording options", "Quick note"], "only exactly true offers Dictate");

  await answer({ language: "de", dictateKeys: ["Strg", "Win"], meetingKeys: [], dictation: false });
  await page.click("#quick-slot button");
  assert.deepEqual(await names(), ["Notiz aufnehmen", "Aufnahmeoptionen", "Schnelle Notiz"]);
  assert.equal(await page.getAttribute("html", "lang"), "de");
  await answer({ language: "ur", dictation: false });
  await page.click("#options-slot button");
  assert.equal(await page.getAttribute("html", "dir"), "rtl");
  await answer({ language: "xx-unknown" });
  await page.click("#options-slot button");
  assert.deepEqual(await names(), ["Record note", "Recording options", "Quick note"]);
  assert.equal(await page.getAttribute("html", "lang"), "en");
  // A failed call changes nothing.
  await answer(null);
  await page.click("#options-slot button");
  assert.deepEqual(await names(), ["Record note", "Recording options", "Quick note"]);
  assert.deepEqual(await actions(), ["idle_bar:words", "idle_bar:open", "idle_bar:record", "idle_bar:quick-note",
    "idle_bar:options", "idle_bar:options", "idle_bar:options"]);

  const rows = await page.evaluate(() => window.VELTO_IDLE_BAR.ROWS);
  assert.equal(Object.keys(rows).length, 50);
  for (const [code, row] of Object.entries(rows)) {
    assert.equal(row.length, 4, code);
    for (const text of row) assert.ok(typeof text === "string" && text.trim().length > 0, code);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("the pointer opens and closes the bar; a tooltip after 350 ms with one cap per key", async () => {
  const { page, actions, enter, leave, tip } = await open();
  const capsuleShown = () => page.evaluate(() => getComputedStyle(document.querySelector(".capsule")).visibility === "visible");
  assert.equal(await capsuleShown(), false);
  await enter();
  await page.waitForFunction(() => window.__calls.length === 2);
  assert.equal(await capsuleShown(), true);

  // The rest is timed in the page, from the pointer's entering a button to its tooltip's showing:
  // a busy machine can only make it later.
  await page.evaluate(() => {
    window.__tipTimes = {};
    document.addEventListener("mouseenter", (e) => {
      const slot = e.target instanceof Element && e.target.matches("button") ? e.target.closest(".slot") : null;
      if (slot) window.__tipTimes[slot.id] = { entered: performance.now() };
    }, true);
    new MutationObserver((records) => {
      for (const r of records) {
        const times = window.__tipTimes[r.target.closest(".slot")?.id];
        if (times && times.shown === undefined && r.target.classList.contains("shown")) times.shown = performance.now();
      }
    }).observe(document.body, { attributes: true, attributeFilter: ["class"], subtree: true });
  });
  const shownAfter = async (slot) => {
    await page.waitForFunction((s) => window.__tipTimes[s]?.shown !== undefined, slot);
    return page.evaluate((s) => window.__tipTimes[s].shown - window.__tipTimes[s].entered, slot);
  };
  await page.hover("#record-slot button");
  assert.ok((await shownAfter("record-slot")) >= 349, "no tooltip before 350 ms");
  assert.deepEqual(await tip("record-slot"), ["word:Record note", "cap:Win", "cap:Alt", "cap:M"]);
  await page.hover("#quick-slot button");
  assert.equal(await tip("record-slot"), null);
  assert.ok((await shownAfter("quick-slot")) >= 349);
  assert.deepEqual(await tip("quick-slot"), ["word:Quick note"]);
  await page.click("#quick-slot button");
  assert.equal(await tip("quick-slot"), null, "a click hides the tooltip");
  await page.hover("#options-slot button");
  await page.waitForTimeout(450);
  assert.equal(await page.evaluate(() => document.querySelectorAll(".tip.shown").length), 0, "the chevron has none");

  await leave();
  assert.deepEqual((await actions()).slice(1), ["idle_bar:open", "idle_bar:quick-note", "idle_bar:close"]);
  // Hidden, and not pointable, once its fade ended.
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".capsule")).visibility === "hidden");
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".capsule")).pointerEvents), "none");
  await page.close();
});

test("screenshots of the bar's looks", async () => {
  const line = await open({ width: 76, height: 18 });
  await line.page.screenshot({ path: join(shots, "idle-bar-line.png") });
  await line.page.close();
  for (const [name, answer, scheme, contrast] of [
    ["open-light", ENGLISH, "light", false],
    ["open-dark", { ...ENGLISH, dictation: true }, "dark", false],
    ["german", { language: "de", dictateKeys: ["Strg", "Win"], meetingKeys: ["Strg", "Alt", "Umschalt", "M"], dictation: false }, "light", false],
    ["contrast", ENGLISH, "dark", true],
  ]) {
    const { page, errors, enter } = await open({ answer, scheme, contrast });
    await enter();
    await page.hover("#record-slot button");
    await page.waitForFunction(() => document.querySelector("#record-slot .tip.shown") &&
      getComputedStyle(document.querySelector(".capsule")).opacity === "1");
    await page.screenshot({ path: join(shots, `idle-bar-${name}.png`) });
    assert.deepEqual(errors, []);
    await page.close();
  }
});
