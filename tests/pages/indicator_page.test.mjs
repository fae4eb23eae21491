// The indicator pill's page with the application stubbed out: the page is served from a loopback
// server, its shell object writes down every command and event the page sends, and the test hands
// it "phase" states as the program would. Screenshots of its looks go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { servePages, startBrowser } from "./support/harness.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let pages;
let origin;
let browser;

before(async () => {
  mkdirSync(shots, { recursive: true });
  pages = await servePages();
  origin = pages.origin;
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await pages?.close();
});

// The stub: `status` answers {language}; a command in window.__hold waits until the test lets it go;
// every call goes to window.__calls and every emitted event to window.__emitted.
function stub({ language }) {
  window.__calls = [];
  window.__emitted = [];
  window.__hold = {};
  window.__listeners = {};
  window.__VELTO__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      if (command === "status") return Promise.resolve({ language: window.__language || language });
      if (window.__hold[command]) return new Promise((resolve) => window.__hold[command].push(resolve));
      return Promise.resolve(null);
    },
    listen(event, handler) {
      (window.__listeners[event] = window.__listeners[event] || []).push(handler);
    },
    emit(event, payload) {
      window.__emitted.push([event, payload]);
      return Promise.resolve();
    },
  };
}

async function open({ language = "en", scheme = "light", contrast = false, width = 480 } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height: 180 });
  await page.emulateMedia({ colorScheme: scheme, forcedColors: contrast ? "active" : "none", reducedMotion: "reduce" });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(stub, { language });
  await page.goto(origin + "/indicator.html");
  await page.waitForFunction(() => window.__calls.some(([c]) => c === "status"));
  const phase = (state) => page.evaluate((s) => window.__listeners.phase.forEach((h) => h({ event: "phase", payload: s })), state);
  const calls = (name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => a), name);
  const emitted = () => page.evaluate(() => window.__emitted.filter(([e]) => e === "pill-buttons").map(([, p]) => p));
  const said = () => page.evaluate(() => {
    const s = document.getElementById("say");
    return { text: s.textContent, role: s.getAttribute("role"), live: s.getAttribute("aria-live") };
  });
  return { page, errors, phase, calls, emitted, said };
}

test("the clock, the level bars, the hit area and every row of the word table", async () => {
  const { page, phase, errors } = await open();
  const clocks = await page.evaluate(() =>
    [undefined, null, NaN, Infinity, -3, 0, 0.4, 0.5, 9.4, 65, 545, 3599.6, 3723, 36000].map((v) => window.mirtPillClock(v)));
  assert.deepEqual(clocks, ["0:00", "0:00", "0:00", "0:00", "0:00", "0:00", "0:00", "0:01", "0:09", "1:05", "9:05", "1:00:00", "1:02:03", "10:00:00"]);

  const heights = async (level) => {
    await phase({ phase: "listening", level, handsFree: false });
    return page.evaluate(() => [...document.querySelectorAll(".bar")].map((b) => Math.round(parseFloat(b.style.height) * 100) / 100));
  };
  assert.deepEqual(await heights(0), [4, 4, 4, 4, 4]);
  assert.deepEqual(await heights(null), [4, 4, 4, 4, 4]);
  assert.deepEqual(await heights(1), [8.62, 10.72, 12.4, 10.72, 8.62]);
  assert.deepEqual(await heights(9), [8.62, 10.72, 12.4, 10.72, 8.62]);

  const area = await page.evaluate(() => window.mirtPillHitArea([
    { left: 10.5, top: 20.2, width: 100.2, height: 30 },
    { left: 1, top: 1, width: 0, height: 5 },
    { left: NaN, top: 1, width: 3, height: 5 },
  ]));
  assert.deepEqual(area, [{ x: 10, y: 20, w: 101, h: 31 }]);
  const takes = await page.evaluate((a) => [[10, 20], [110, 50], [111, 20], [9, 25]].map(([x, y]) => window.mirtPillTakesClick(a, x, y)), area);
  assert.deepEqual(takes, [true, true, false, false]);

  const rows = await page.evaluate(() => window.mirtPillWords);
  assert.equal(Object.keys(rows).length, 50);
  for (const [code, row] of Object.entries(rows)) {
    assert.equal(Object.keys(row).length, 15, code);
    for (const [key, text] of Object.entries(row)) assert.ok(typeof text === "string" && text.length > 0, `${code}.${key}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("one sentence per change, an alert for an error, and English for an unknown language", async () => {
  const { page, phase, said } = await open({ language: "xx" });
  await phase({ phase: "listening", level: 0.2, handsFree: true });
  assert.deepEqual(await said(), { text: "Listening, Hands-free", role: "status", live: "polite" });
  await page.evaluate(() => (document.getElementById("say").textContent = "read"));
  await phase({ phase: "listening", level: 0.6, handsFree: true });
  assert.equal((await said()).text, "read", "the same sentence is not said again");
  await phase({ phase: "error", message: "The microphone is not there." });
  assert.deepEqual(await said(), { text: "The microphone is not there.", role: "alert", live: "assertive" });
  await phase({ phase: "veltoPaused", seconds: 5, colour: "navy" });
  assert.equal((await said()).text, "velto, Paused");
  assert.equal(await page.getAttribute("html", "lang"), "en");

  const german = await open({ language: "de" });
  await german.phase({ phase: "done", copiedOnly: true });
  assert.equal(await german.page.textContent("#pill"), "✓Kopiert – mit Strg+V einfügen");
  await page.close();
  await german.page.close();
});

test("a change of the interface language shows at once in the pill that records, without a reload", async () => {
  const { page, phase, errors, said } = await open();
  await phase({ phase: "meeting", seconds: 3 });
  assert.equal(await page.textContent("#pill .info"), "Recording0:03");
  assert.equal(await page.textContent("#pill .pill-button.end"), "End");
  // The account's language becomes German; velto tells the pill's window.
  await page.evaluate(() => {
    window.__language = "de";
    window.__listeners["language-changed"].forEach((h) => h({ event: "language-changed", payload: null }));
  });
  const words = await page.evaluate(() => window.mirtPillWords.de);
  await page.waitForFunction((w) => document.querySelector("#pill .info").textContent === w + "0:03", words.meeting);
  assert.equal(await page.textContent("#pill .pill-button.end"), words.end);
  assert.equal(await page.getAttribute("#pill .pill-button.end", "aria-label"), words.endRecording);
  assert.equal(await page.getAttribute("html", "lang"), "de");
  assert.equal((await said()).text, words.meetingOn);
  await page.screenshot({ path: join(shots, "pill-language-changed.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("the hit area goes out only on a change, and empty when the pill hides", async () => {
  const { page, phase, emitted } = await open();
  await phase({ phase: "listening", level: 0, handsFree: false });
  assert.deepEqual(await emitted(), [[]]);
  await phase({ phase: "meeting", seconds: 61 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(50);
  const settled = (await emitted()).length;
  await phase({ phase: "meeting", seconds: 62 });
  let sent = await emitted();
  assert.equal(sent.length, settled, JSON.stringify(sent));
  const [body, pause, end] = sent.at(-1);
  assert.equal(body.h, 36);
  assert.ok(pause.w >= 30 && pause.w <= 31 && end.h === 30, JSON.stringify(sent[1]));
  assert.ok(body.y + body.h <= 180 - 15 && body.x >= 0);
  await phase({ phase: "hidden" });
  sent = await emitted();
  assert.deepEqual(sent.at(-1), []);
  assert.equal(sent.length, settled + 1);
  await page.close();
});

test("two quick presses of Pause send one command; End of the recorder sends its own", async () => {
  const { page, phase, calls } = await open();
  await page.evaluate(() => (window.__hold.pause_meeting = []));
  await phase({ phase: "meeting", seconds: 3 });
  await page.click(".pause-resume");
  await page.click(".pause-resume");
  assert.equal((await calls("pause_meeting")).length, 1);
  await page.evaluate(() => window.__hold.pause_meeting.forEach((go) => go(null)));
  await phase({ phase: "meetingPaused", seconds: 3 });
  assert.equal(await page.getAttribute(".pause-resume", "aria-label"), "Resume recording");
  await page.click(".pause-resume");
  assert.equal((await calls("resume_meeting")).length, 1);
  await phase({ phase: "velto", seconds: 17, colour: "silver" });
  await page.click(".end");
  assert.equal((await calls("velto_record_end")).length, 1);
  assert.equal((await calls("stop_meeting")).length, 0);
  // velto hides the pill once the recording ended: a page still open shows no clock and no End.
  await phase({ phase: "hidden" });
  assert.equal(await page.textContent("#pill"), "");
  assert.equal(await page.isVisible("#pill"), false);
  await page.screenshot({ path: join(shots, "indicator-after-end.png") });
  await page.close();
});

test("a burst of moves becomes one move, then the end; a press without a move is no drag", async () => {
  const { page, phase, calls } = await open();
  await phase({ phase: "meeting", seconds: 3 });
  await page.evaluate(() => (window.__hold.pill_place = []));
  const box = await page.locator("#pill .clock").boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 1, y);
  assert.equal((await calls("pill_place")).length, 0, "under 3 px nothing happens");
  await page.mouse.move(x + 5, y);
  for (let i = 6; i < 30; i++) await page.mouse.move(x + i, y - 2);
  // The pick is on its way; the moves wait behind it as one, with the latest distance.
  assert.deepEqual(await calls("pill_place"), [{ action: "pick" }]);
  await page.evaluate(() => window.__hold.pill_place.shift()(null));
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === "pill_place").length === 2);
  await page.mouse.move(x + 40, y - 3);
  await page.mouse.up();
  await page.evaluate(() => window.__hold.pill_place.shift()(null));
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === "pill_place").length === 3);
  await page.evaluate(() => window.__hold.pill_place.shift()(null));
  const sent = await calls("pill_place");
  assert.deepEqual(sent.slice(1), [{ action: "move", dx: 29, dy: -2 }, { action: "end", dx: 40, dy: -3 }],
    "the newest move not yet sent is dropped at the release");
  await page.close();
});

test("the size choice is kept in page storage and shows at the next load", async () => {
  const { page, phase, emitted } = await open();
  await phase({ phase: "meeting", seconds: 3 });
  const before = (await emitted()).at(-1);
  await page.hover("#pill .clock");
  await page.click(".size");
  assert.equal(await page.evaluate(() => localStorage.getItem("velto.pill.small")), "1");
  assert.equal(await page.isHidden(".pause-resume"), true);
  const smaller = (await emitted()).at(-1);
  assert.equal(smaller.length, 2, "a hidden Pause gives no rectangle");
  assert.ok(smaller[0].w < before[0].w);
  await page.reload();
  await page.waitForFunction(() => window.__listeners.phase);
  await phase({ phase: "meetingPaused", seconds: 3 });
  assert.equal(await page.getAttribute(".size", "aria-label"), "Bigger");
  assert.equal(await page.isVisible(".word"), true, "a paused pill keeps its word");
  await page.evaluate(() => localStorage.removeItem("velto.pill.small"));
  await page.close();
});

test("screenshots of the pill's looks", async () => {
  const looks = [
    ["listening-hands-free", { phase: "listening", level: 0.35, handsFree: true }],
    ["writing", { phase: "transcribing" }],
    ["copied", { phase: "done", copiedOnly: true }],
    ["error-200", { phase: "error", message: "The text could not be written this time. ".repeat(5).trim().slice(0, 200) }],
    ["meeting-full", { phase: "meeting", seconds: 754 }],
    ["recorder-paused", { phase: "veltoPaused", seconds: 3725, colour: "navy" }],
  ];
  for (const [scheme, contrast] of [["light", false], ["dark", false], ["dark", true]]) {
    const { page, phase, errors } = await open({ scheme, contrast });
    const name = contrast ? "contrast" : scheme;
    for (const [look, state] of looks) {
      await phase({ phase: "hidden" });
      await phase(state);
      await page.mouse.move(0, 0);
      await page.screenshot({ path: join(shots, `indicator-${look}-${name}.png`) });
    }
    await page.hover("#pill .clock");
    await phase({ phase: "meeting", seconds: 754 });
    await page.click(".size");
    await page.mouse.move(0, 0);
    await page.screenshot({ path: join(shots, `indicator-meeting-small-${name}.png`) });
    await page.evaluate(() => localStorage.removeItem("velto.pill.small"));
    assert.deepEqual(errors, []);
    await page.close();
  }
});
