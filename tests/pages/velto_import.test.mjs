// The recorder import rows of the home page against the real velto and the development service:
// Ann's rows from the import's own rows file appear after the Meetings section and keep their
// places when a state changes, an answer with `shown` false hides them, Remove asks first in the
// shared dialog (Escape closes it), and refreshes asked together make one request; they are drawn in
// the interface language from the first drawing on and follow a change of it; a saved recording
// whose name holds no recording time says that it stays on the recorder, and so does a file that can
// never become a note (a name no command carries, too large), offering no Try again; a Try again that fails says
// what failed on its row, in the page's language; a rows file that does not read is set aside and
// the page says so.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerOf, until } from "./support/harness.mjs";
import { USER, finishSignInInBrowser } from "./support/dev_service.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

const RECORDER = "A1B2C3D4E5F6";
let service;
let velto;
let browser;

const sha = (text) => createHash("sha256").update(text).digest("hex");
const rowId = (name) => sha(`ble|${USER.id}|${RECORDER}|RECORD/${name}`).slice(0, 32);

function importFolder() {
  const port = new URL(service.base).port;
  const owner = "user-" + sha("velto-import-owner|" + USER.id).slice(0, 32);
  return join(velto.home, "com.velto.windows", "other-server", `http-127.0.0.1-${port}`, "velto-imports", owner);
}

function row(name, state, order, extra = {}) {
  const m = name.match(/(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})/);
  const stamp = m ? { year: +m[1], month: +m[2], day: +m[3], hour: +m[4], minute: +m[5], second: +m[6] } : null;
  return {
    id: rowId(name), owner: USER.id, mac12: RECORDER, dir: "RECORD", name, takeKey: null, stamp, workspace: null,
    state, order, attempts: 0, nextTryMs: 0, changedMs: 0, recordingId: null, cut: false, listedSeconds: 60,
    startedMs: 0, ...extra,
  };
}

// The rows file, and a kept copy for each failed row: Try again sends a failed row's copy again,
// and copies a row whose copy is gone from the recorder first. The file is velto's own import's
// too: a test writes it only while that import has nothing to do (before a sign-in, once the
// rows it had to send have settled, and with Try again answered by the test), and whole, under a
// new name that then takes its place, so that velto never reads half of it.
function writeRows(rows) {
  const folder = importFolder();
  mkdirSync(join(folder, "audio"), { recursive: true });
  for (const r of rows) if (r.state === "failed") writeFileSync(join(folder, "audio", `${r.id}.velto-audio`), "copy");
  const next = join(folder, `rows.json.test-${process.pid}`);
  writeFileSync(next, JSON.stringify(rows));
  renameSync(next, join(folder, "rows.json"));
}

before(async () => ({ service, velto, browser } = await startRealVelto()));
after(() => stopSuite({ service, velto, browser }));

const text = (page, key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);
const ids = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#velto-import [role=listitem]")].map((el) => el.dataset.id));
const states = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#velto-import .state")].map((el) => el.textContent));

test("the import's rows on the home page of the real velto", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  let asked = 0;
  let hold = null;
  await page.route("**/invoke/velto_import_rows", async (route) => {
    asked += 1;
    if (hold) await hold;
    await route.continue().catch(() => {});
  });
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  // Nobody signed in: the list stays hidden.
  await until("the first rows request", () => asked >= 1);
  assert.equal(await page.isHidden("#velto-import"), true);

  const saved = row("REC_20250314_091500.opus", "saved", 1, { recordingId: "note-1" });
  const failed = row("REC_20250314_101500.opus", "failed", 2, { cut: true });
  const uploading = row("REC_20250314_111500.opus", "uploading", 3);
  const other = { ...row("REC_20250314_121500.opus", "queued", 0), owner: "someone-else" };
  writeRows([uploading, failed, saved, other]);
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await page.waitForSelector("#velto-import", { state: "visible", timeout: 20000 });

  // After the Meetings section, in the import's order, Ann's rows only.
  assert.equal(await page.evaluate(() => document.getElementById("velto-import").previousElementSibling.id), "meetings");
  assert.equal(await page.textContent("#h-velto-import"), await text(page, "veltoImport.title"));
  assert.deepEqual(await ids(page), [saved.id, failed.id, uploading.id]);
  // No upload runs before Ann signs in: the row left uploading goes up again once she has, and
  // stops there, as her account does not hold this recorder; the open page follows.
  const notOnAccount = await text(page, "veltoImport.notOnAccount");
  await page.waitForFunction(([id, words]) => document.querySelector(`[data-id="${id}"] .state`).textContent === words,
    [uploading.id, notOnAccount]);
  assert.deepEqual(await ids(page), [saved.id, failed.id, uploading.id]);
  const titles = await page.evaluate(() =>
    [...document.querySelectorAll("#velto-import .velto-import-title")].map((el) => el.textContent));
  assert.equal(titles[0], "Recording from Mar 14, 09:15");
  assert.deepEqual(await states(page), [
    await text(page, "veltoImport.saved"),
    (await text(page, "veltoImport.failed")) + " · " + (await text(page, "veltoImport.notWhole")),
    notOnAccount,
  ]);
  const buttons = await page.evaluate(() =>
    [...document.querySelectorAll("#velto-import [role=listitem]")].map((el) =>
      [...el.querySelectorAll("button")].map((b) => b.textContent)));
  assert.deepEqual(buttons, [
    [await text(page, "veltoImport.open")],
    [await text(page, "veltoImport.tryAgain"), await text(page, "veltoImport.remove")],
    [await text(page, "veltoImport.tryAgain"), await text(page, "veltoImport.remove")],
  ]);
  assert.equal(await page.getAttribute(`[data-id="${uploading.id}"]`, "aria-busy"), "false");
  await page.locator("#velto-import").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "velto-import-rows-light.png") });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "velto-import-rows-dark.png") });
  await page.emulateMedia({ colorScheme: "light" });

  // A state changes: every row keeps its place; a row that went away is removed. From here on
  // the test answers Try again itself (the page refreshes its rows after it), so that velto's
  // import sends nothing and leaves the rows file to the test.
  await page.route("**/invoke/velto_import_try_again", (route) => route.fulfill({ json: { ok: null } }));
  writeRows([{ ...uploading, state: "saved", recordingId: "note-3" }, failed, { ...saved, state: "saved" }]);
  const before = asked;
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await until("the refresh after Try again", () => asked > before);
  await page.waitForFunction((id) => document.querySelector(`[data-id="${id}"] .state`).textContent === "Saved", uploading.id);
  assert.deepEqual(await ids(page), [saved.id, failed.id, uploading.id]);
  writeRows([{ ...uploading, state: "saved" }, failed]);
  const second = asked;
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await until("the refresh after the second Try again", () => asked > second);
  await page.waitForFunction((id) => !document.querySelector(`[data-id="${id}"]`), saved.id);
  assert.deepEqual(await ids(page), [failed.id, uploading.id]);

  // Remove asks first in the shared dialog; Escape closes it and nothing is sent.
  await page.click(`[data-id="${failed.id}"] .btn.quiet`);
  await page.waitForSelector(".velto-scrim:not(#velto-scrim) [role=alertdialog]");
  assert.equal(await page.textContent(".velto-scrim:not(#velto-scrim) [role=alertdialog] h2"),
    await text(page, "veltoImport.removeTitle", { name: await page.textContent(`[data-id="${failed.id}"] .velto-import-title`) }));
  assert.equal(await page.evaluate(() => document.activeElement.textContent), await text(page, "veltoImport.cancel"));
  await page.screenshot({ path: join(shots, "velto-import-remove-light.png") });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "velto-import-remove-dark.png") });
  await page.emulateMedia({ colorScheme: "light" });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".velto-scrim:not(#velto-scrim)", { state: "detached" });

  // Two refreshes asked while one runs make one request.
  let release;
  hold = new Promise((r) => (release = r));
  const start = asked;
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await until("the held request", () => asked > start);
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(asked, start + 1);
  const answered = page.waitForResponse("**/invoke/velto_import_rows");
  release();
  hold = null;
  await answered;

  // `shown` false hides the list even with rows.
  await page.unroute("**/invoke/velto_import_rows");
  await page.route("**/invoke/velto_import_rows", async (route) => {
    const response = await answerOf(route);
    const answer = await response.json();
    if (answer.ok) answer.ok.shown = false;
    await route.fulfill({ response, json: answer });
  });
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await page.waitForSelector("#velto-import", { state: "hidden" });
  assert.deepEqual(errors, []);
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});

test("Open on a saved recording whose note the account no longer holds says so, and its row leaves the list", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const forgotten = row("REC_20250316_081500.opus", "saved", 1, { recordingId: "note-the-service-forgot" });
  const failed = row("REC_20250316_091500.opus", "failed", 2);
  writeRows([forgotten, failed]);
  await page.goto(await velto.address("home"));
  await page.waitForSelector(`[data-id="${forgotten.id}"] .btn.quiet`, { timeout: 20000 });
  await page.click(`[data-id="${forgotten.id}"] .btn.quiet`);
  await page.waitForSelector("#velto-import .velto-import-gone", { state: "visible", timeout: 20000 });
  assert.equal(await page.textContent("#velto-import .velto-import-gone"), await text(page, "veltoImport.noteGone"));
  await page.waitForFunction((id) => !document.querySelector(`[data-id="${id}"]`), forgotten.id);
  assert.deepEqual(await ids(page), [failed.id]);
  // velto sent no window to the note, and no page shows a request line.
  const windows = JSON.stringify((await velto.control("GET", "/shell/windows")).body);
  assert.equal(windows.includes("note-the-service-forgot"), false, windows);
  assert.doesNotMatch(await page.textContent("body"), /GET \/v1\//);
  await page.locator("#velto-import").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "velto-import-note-gone.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("the rows in the interface language: German once the account says so, and from a fresh page's first drawing", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const saved = row("REC_20250314_091500.opus", "saved", 1, { recordingId: "note-1" });
  const failed = row("REC_20250315_141000.opus", "failed", 2);
  writeRows([saved, failed]);
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#velto-import", { state: "visible", timeout: 20000 });
  assert.equal(await page.textContent("#h-velto-import"), await text(page, "veltoImport.title"));

  const de = (key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("de", k, v), [key, vars]);
  const when = (d) => page.evaluate(([y, m, day, h, min]) =>
    new Intl.DateTimeFormat("de", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" })
      .format(new Date(y, m - 1, day, h, min)), d);
  const drawn = () => page.evaluate(() => ({
    heading: document.getElementById("h-velto-import").textContent,
    titles: [...document.querySelectorAll("#velto-import .velto-import-title")].map((el) => el.textContent),
    states: [...document.querySelectorAll("#velto-import .state")].map((el) => el.textContent),
    buttons: [...document.querySelectorAll("#velto-import button")].map((b) => b.textContent),
  }));
  const german = async () => ({
    heading: "Aufnahmen von deinem velto",
    titles: [
      await de("veltoImport.recordingFrom", { when: await when([2025, 3, 14, 9, 15]) }),
      await de("veltoImport.recordingFrom", { when: await when([2025, 3, 15, 14, 10]) }),
    ],
    states: [await de("veltoImport.saved"), await de("veltoImport.failed")],
    buttons: [await de("veltoImport.open"), await de("veltoImport.tryAgain"), await de("veltoImport.remove")],
  });

  // Ann's account turns to German (the web application's language setting); velto reads it when
  // one of its windows comes to the front, and the open page follows with its rows.
  await service.setPreferences({ appLanguage: "de" });
  await until("the home page in German", async () => {
    await velto.control("POST", "/shell/window/home/focus");
    return page.evaluate(() => document.documentElement.lang === "de");
  }, 40);
  await page.waitForFunction((h) => document.getElementById("h-velto-import").textContent === h, await de("veltoImport.title"));
  assert.deepEqual(await drawn(), await german());

  // A fresh page draws its rows before it has read its language: they still come out German.
  await page.reload();
  await page.waitForSelector("#velto-import", { state: "visible", timeout: 20000 });
  await page.waitForFunction(() => document.documentElement.lang === "de", null, { timeout: 20000 });
  await page.waitForFunction(() => document.querySelectorAll("#velto-import .state").length === 2);
  assert.deepEqual(await drawn(), await german());
  await page.locator("#velto-import").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "velto-import-rows-german.png") });
  if (process.env.VELTO_SHOTS_DIR) {
    mkdirSync(process.env.VELTO_SHOTS_DIR, { recursive: true });
    await page.screenshot({ path: join(process.env.VELTO_SHOTS_DIR, "home-recorder-rows-german.png") });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a saved recording whose name holds no recording time says that it stays on the recorder", async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const stays = row("CON.opus", "saved", 1, { recordingId: "note-9" });
  const leaves = row("REC_20250316_091500.opus", "saved", 2, { recordingId: "note-10" });
  const untaken = row("REC_20250316_101500.opus", "saved", 3, { recordingId: "note-11", stays: "notTaken" });
  const unmatched = row("REC_20250316_111500.opus", "saved", 4, { recordingId: "note-12", stays: "notMatched" });
  // Two that can never become notes: a name no command can carry, a file larger than velto imports.
  const unaskable = row("LPT\u00b9.opus", "failed", 5, { stays: "nameNotAskable" });
  const large = row("REC_20250316_121500.opus", "failed", 6, { stays: "tooLarge" });
  // One the recorder announces with no bytes; and one whose copy on this PC is damaged while the
  // recorder no longer has it, which says so (Try again stays offered).
  const empty = row("REC_20250316_131500.opus", "failed", 7, { stays: "emptyOnVelto" });
  const damaged = row("REC_20250316_141500.opus", "failed", 8, { stays: "copyDamaged" });
  writeRows([stays, leaves, untaken, unmatched, unaskable, large, empty, damaged]);
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#velto-import", { state: "visible", timeout: 20000 });
  // In whatever language the page shows now.
  const shows = (id, keys) => page.waitForFunction(([rowId, wanted]) => {
    const el = document.querySelector(`[data-id="${rowId}"] .state`);
    const lang = document.documentElement.getAttribute("lang") || "en";
    return !!el && el.textContent === wanted.map((k) => window.VELTO_I18N_TEXT(lang, k)).join(" · ");
  }, [id, keys], { timeout: 20000 });
  await shows(stays.id, ["veltoImport.saved", "veltoImport.staysNoTime"]);
  await shows(leaves.id, ["veltoImport.saved"]);
  await shows(untaken.id, ["veltoImport.saved", "veltoImport.staysNotTaken"]);
  await shows(unmatched.id, ["veltoImport.saved", "veltoImport.staysNotMatched"]);
  await shows(unaskable.id, ["veltoImport.failed", "veltoImport.staysNameNotAskable"]);
  await shows(large.id, ["veltoImport.failed", "veltoImport.staysTooLarge"]);
  await shows(empty.id, ["veltoImport.failed", "veltoImport.staysEmptyOnVelto"]);
  await shows(damaged.id, ["veltoImport.failed", "veltoImport.staysCopyDamaged"]);
  assert.equal(await page.locator(`[data-id="${damaged.id}"] .btn.outline`).count(), 1);
  // Trying again changes nothing for them: only Remove is offered.
  for (const id of [unaskable.id, large.id, empty.id]) {
    assert.equal(await page.locator(`[data-id="${id}"] .btn.outline`).count(), 0);
    assert.equal(await page.locator(`[data-id="${id}"] .btn`).count(), 1);
  }
  await page.locator(`[data-id="${large.id}"]`).scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "velto-import-rows-never-notes.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("a Try again that fails says what failed on its row, in the page's language, until one goes through", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const failed = row("REC_20250317_091500.opus", "failed", 1);
  writeRows([failed]);
  // The command's own failures, as the application answers them; none: the real command answers.
  let answer = { error: "not saved" };
  await page.route("**/invoke/velto_import_try_again", (route) =>
    answer ? route.fulfill({ json: answer }) : route.continue());
  await page.goto(await velto.address("home"));
  await page.waitForSelector(`[data-id="${failed.id}"] .btn.outline`, { timeout: 20000 });
  const failure = `[data-id="${failed.id}"] .velto-import-failure`;
  assert.equal(await page.isHidden(failure), true);
  const shows = (key) => page.waitForFunction(([sel, k]) => {
    const el = document.querySelector(sel);
    const lang = document.documentElement.getAttribute("lang") || "en";
    return !!el && !el.hidden && el.textContent === window.VELTO_I18N_TEXT(lang, k);
  }, [failure, key], { timeout: 20000 });

  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await shows("veltoImport.tryAgainNotSaved");
  assert.equal(await page.getAttribute(failure, "role"), "alert");
  await page.locator("#velto-import").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "velto-import-try-again-failed.png") });

  // It stays through the refreshes that follow; another failure says its own words.
  answer = { error: "not now" };
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await shows("veltoImport.tryAgainFailed");

  // One that goes through takes the words away with the row's new state.
  answer = null;
  await page.click(`[data-id="${failed.id}"] .btn.outline`);
  await page.waitForFunction((sel) => {
    const el = document.querySelector(sel);
    return !el || el.hidden;
  }, failure, { timeout: 20000 });
  assert.deepEqual(errors, []);
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});

test("a rows file that does not read is set aside, and the page says so once the application tells it", async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  mkdirSync(importFolder(), { recursive: true });
  writeFileSync(join(importFolder(), "rows.json"), "[{not rows");
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#velto-import .velto-import-set-aside", { state: "visible", timeout: 20000 });
  const said = () => page.evaluate(() => {
    const el = document.querySelector("#velto-import .velto-import-set-aside");
    const lang = document.documentElement.getAttribute("lang") || "en";
    return el.textContent === window.VELTO_I18N_TEXT(lang, "veltoImport.setAside");
  });
  assert.equal(await said(), true);
  await page.locator("#velto-import").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "velto-import-set-aside.png") });
  // The application says it once: a page loaded again is not told again.
  await page.reload();
  await page.waitForSelector("#velto-import .velto-import-set-aside", { state: "attached", timeout: 20000 });
  assert.equal(await page.isHidden("#velto-import .velto-import-set-aside"), true);
  assert.deepEqual(errors, []);
  await page.close();
});
