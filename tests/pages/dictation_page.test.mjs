// The home page's dictation parts with the application stubbed out and dictation switched on: the
// numbers, the Recent list with Copy and Clear, the failed take and the first-run set-up.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { servePages, startBrowser } from "./support/harness.mjs";
import { openStubbedHome } from "./support/stubbed_home.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
const ANN = "ann-1";
let pages;
let browser;

before(async () => {
  pages = await servePages();
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await pages?.close();
});

const DICTATING = { signedIn: true, userId: ANN, name: "Ann", dictationEnabled: true, hookActive: true, shortcut: "Ctrl+Shift+Space" };

const open = (status, fixed) => openStubbedHome(browser, pages.origin, status, fixed);

const items = (n) =>
  Array.from({ length: n }, (_, i) => ({
    at_ms: Date.now() - (i + 1) * 60000, text: `dictation number ${i}`, duration_ms: 4000, transcribe_ms: 300,
    target_app: i % 2 ? "" : "WINWORD.EXE",
  }));

test("the dictation section, the Recent list, Copy and Clear", async () => {
  const { page, errors, calls, text, refresh, answer } = await open(DICTATING, {
    history: items(25),
    dictation_totals: null,
  });
  await page.waitForSelector("#dictation-stats .stat-tiles");
  assert.deepEqual(await page.$$eval("#keys kbd", (k) => k.map((e) => e.textContent)), ["Ctrl", "Shift", "Space"]);
  assert.equal(await page.textContent("#keys"), "Ctrl + Shift + Space");
  assert.equal(await page.isHidden("#hook-off"), true);
  assert.equal(await page.$$eval("#history li", (l) => l.length), 20);
  // The numbers count all 25.
  assert.equal(await page.textContent("#dictation-stats .stat-tile .stat-value"), "25");
  assert.match(await page.textContent("#history li:nth-child(1) .meta"), / · WINWORD.EXE$/);
  assert.doesNotMatch(await page.textContent("#history li:nth-child(2) .meta"), /·/);
  assert.equal(await page.isHidden("#history-empty"), true);
  await page.screenshot({ path: join(shots, "dictation-recent.png"), fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "dictation-recent-dark.png"), fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });

  // Copy counts the click even when the copy fails, and keeps its word then.
  await answer("copy_text", "return Promise.reject('no clipboard')");
  await page.click("#history li:nth-child(1) .copy");
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "copy_text"));
  assert.deepEqual(await calls("track_control"), [{ control: "home_history_copy" }]);
  assert.equal(await page.textContent("#history li:nth-child(1) .copy"), await text("copy"));
  await answer("copy_text", "return null");
  await page.click("#history li:nth-child(2) .copy");
  await page.waitForFunction(() => document.querySelector("#history li:nth-child(2) .copy").textContent === "Copied" ||
    document.querySelector("#history li:nth-child(2) .copy").textContent === window.VELTO_I18N_TEXT("en", "copied"));
  assert.deepEqual((await calls("copy_text"))[1], { text: "dictation number 1" });

  // Clear asks first; Cancel keeps, Clear empties and reads again.
  await page.click("#clear");
  assert.equal(await page.evaluate(() => document.getElementById("clear-dialog").open), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "clear-cancel");
  await page.click("#clear-cancel");
  assert.equal((await calls("clear_history")).length, 0);
  await page.click("#clear");
  await answer("history", "return []");
  await page.click("#clear-ok");
  await page.waitForSelector("#history-empty", { state: "visible" });
  assert.equal((await calls("clear_history")).length, 1);
  assert.equal(await page.isHidden("#history-foot"), true);
  await page.screenshot({ path: join(shots, "dictation-recent-empty.png"), fullPage: true });
  // A failed clear says so.
  await answer("clear_history", "return Promise.reject('disk')");
  await page.evaluate(() => {
    document.getElementById("clear-dialog").showModal();
    document.getElementById("clear-ok").click();
  });
  await page.waitForSelector("#history-error", { state: "visible" });
  assert.equal(await page.textContent("#history-error"), await text("processing.failed"));

  // The keyboard watch that does not work shows its line.
  await page.evaluate(() => (window.__status.hookActive = false));
  await refresh();
  assert.equal(await page.isHidden("#hook-off"), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the numbers load in place and fill", async () => {
  const { page, errors } = await open(DICTATING, { history: items(3) });
  await page.evaluate(() => {
    window.__answers.history = () => new Promise(() => {});
    window.VELTO_DICTATION_HOME.render(null, "en");
  });
  assert.equal(await page.getAttribute("#dictation-stats", "aria-busy"), "true");
  await page.screenshot({ path: join(shots, "dictation-numbers-loading.png"), fullPage: true });
  await page.evaluate(() => {
    window.__answers.dictation_totals = () => ({
      dictations: 412, words: 18250, spokenMs: 5400000, timedWords: 15000, apps: { "WINWORD.EXE": 9000, "slack.exe": 4000, "Code.exe": 1 }, days: [],
    });
    return window.VELTO_DICTATION_HOME.render(JSON.parse(JSON.stringify(window.__testItems || [])), "en");
  });
  await page.waitForFunction(() => !document.getElementById("dictation-stats").hasAttribute("aria-busy"));
  assert.match(await page.textContent("#dictation-stats"), /412/);
  assert.equal(await page.$$eval(".stat-bar > span", (b) => b[2].style.width), "4%");
  await page.screenshot({ path: join(shots, "dictation-numbers.png"), fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "dictation-numbers-dark.png"), fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
});

test("every further failed take kept on this PC has a line of its own", async () => {
  const first = "1767225600000-4000";
  const second = "1767225660000-65000";
  const status = { ...DICTATING, failedTake: true, failedTakeIds: [first, second], failedTakeInMemory: false };
  const { page, errors, calls, refresh, text } = await open(status, { history: [] });
  await page.waitForSelector("#failed-takes li", { state: "visible" });
  // Their audio is on this PC, and the hint says so.
  assert.equal(await page.textContent("#dictation-privacy"), await text("dictation.privacyKept"));
  // The card's own buttons stand for the newest; the older one gets its line, named by its length.
  assert.deepEqual(await page.$$eval("#failed-takes li", (l) => l.map((e) => e.dataset.take)), [first]);
  assert.match(await page.textContent("#failed-takes li span"), / · 0:04$/);
  await page.click("#failed-takes li button[data-command=retry_dictation]");
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "retry_dictation"));
  assert.deepEqual(await calls("retry_dictation"), [{ id: first }]);
  await page.click("#failed-takes li button[data-command=discard_dictation]");
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "discard_dictation"));
  assert.deepEqual(await calls("discard_dictation"), [{ id: first }]);
  // With a take in memory, the card's buttons are that one's and every take on this PC has a line.
  await page.evaluate(() => (window.__status.failedTakeInMemory = true));
  await refresh();
  await page.waitForFunction(() => document.querySelectorAll("#failed-takes li").length === 2);
  await page.evaluate(() => Object.assign(window.__status, { failedTake: false, failedTakeIds: [], failedTakeInMemory: false }));
  await refresh();
  await page.waitForSelector("#failed-take", { state: "hidden" });
  assert.equal(await page.isVisible("#failed-takes"), false);
  assert.equal(await page.textContent("#dictation-privacy"), await text("dictation.privacy"));
  // A take held for the person's agreement keeps its audio here too.
  await page.evaluate(() => (window.__status.dictationsAwaitingAgreeIds = ["1767225720000-3000"]));
  await refresh();
  await page.waitForFunction(() => document.getElementById("dictation-privacy").dataset.t === "dictation.privacyKept");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the failed take: Try again and Discard", async () => {
  const { page, calls, refresh } = await open({ ...DICTATING, failedTake: true }, { history: [] });
  await page.waitForSelector("#failed-take", { state: "visible" });
  assert.match(await page.getAttribute("#retry-take", "class"), /primary/);
  await page.screenshot({ path: join(shots, "dictation-failed-take.png") });
  // In the language the status names, once it changes.
  await page.evaluate(() => (window.__status.language = "de"));
  await refresh();
  await page.waitForFunction(() => document.querySelector("#retry-take").textContent === "Erneut versuchen");
  assert.equal(await page.textContent("#failed-take p"), "Dein letztes Diktat konnte nicht in Text umgewandelt werden.");
  assert.equal(await page.textContent("#discard-take"), "Verwerfen");
  await page.evaluate(() => (window.__status.language = "en"));
  await refresh();
  await page.waitForFunction(() => document.querySelector("#retry-take").textContent === "Try again");
  await page.evaluate(() => (window.__status.failedTake = false));
  await page.click("#retry-take");
  await page.waitForSelector("#failed-take", { state: "hidden" });
  assert.deepEqual(await calls("retry_dictation"), [{}]);
  await page.evaluate(() => (window.__status.failedTake = true));
  await refresh();
  await page.evaluate(() => (window.__status.failedTake = false));
  await page.click("#discard-take");
  await page.waitForSelector("#failed-take", { state: "hidden" });
  assert.deepEqual(await calls("discard_dictation"), [{}]);
  assert.deepEqual((await calls("track_control")).map((c) => c.control), ["home_retry_dictation", "home_discard_dictation"]);
  await page.close();
});
