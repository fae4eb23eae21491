// The Meetings card against the real velto and the development service: Ann records from the
// card, the record button takes its recording look and reads Stop, Pause and Resume change places,
// and Stop leaves the recording waiting on this PC; a meeting that went up leaves the line of its
// saved note with its Open button.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { answerOf } from "./support/harness.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => ({ service, velto, browser } = await startRealVelto()));
after(() => stopSuite({ service, velto, browser }));

const text = (page, key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);
const says = (page, id, words) =>
  page.waitForFunction(([i, w]) => document.getElementById(i).textContent === w, [id, words], { timeout: 20000 });

test("Record, Pause, Resume and Stop on the card of the real velto", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 760 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await page.waitForSelector("#signed-in", { state: "visible", timeout: 20000 });
  // The card stands on the whole home page, outside the notice layer this window opens as.
  await page.route("**/invoke/status", async (route) => {
    const response = await answerOf(route);
    const answer = await response.json();
    if (answer.ok) answer.ok.noticePage = false;
    await route.fulfill({ response, json: answer });
  });
  await page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
  await says(page, "meeting-label", await text(page, "meeting.start"));

  await page.click("#meeting");
  await says(page, "meeting-label", await text(page, "meeting.stop"));
  assert.match(await page.getAttribute("#meeting", "class"), /\bon\b/);
  await says(page, "meeting-pause-label", await text(page, "meeting.pause"));
  await page.locator("#h-meetings").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "meetings-real-recording.png") });

  await page.click("#meeting-pause");
  await says(page, "meeting-pause-label", await text(page, "meeting.resume"));
  await page.click("#meeting-pause");
  await says(page, "meeting-pause-label", await text(page, "meeting.pause"));

  await page.click("#meeting");
  await says(page, "meeting-label", await text(page, "meeting.start"));
  assert.doesNotMatch(await page.getAttribute("#meeting", "class"), /\bon\b/);
  assert.equal(await page.isHidden("#meeting-pause"), true);
  assert.deepEqual(errors, []);
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});

test("a meeting that went up: the card says the note is saved, with its Open button", { timeout: 120000 }, async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 760 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.route("**/invoke/status", async (route) => {
    const response = await answerOf(route);
    const answer = await response.json();
    if (answer.ok) answer.ok.noticePage = false;
    await route.fulfill({ response, json: answer });
  });
  await page.goto(await velto.address("home"));
  await says(page, "meeting-label", await text(page, "meeting.start"));
  await page.click("#meeting");
  await says(page, "meeting-label", await text(page, "meeting.stop"));
  await page.waitForTimeout(2500);
  await page.click("#meeting");
  // The upload kept its note: the line is the words of a finished upload, whatever the note's
  // processing has come to since, for as long as the note is recent.
  await page.waitForSelector("#last-upload", { state: "visible", timeout: 90000 });
  assert.equal(await page.textContent("#last-upload-text"), "Note saved. The summary follows shortly.");
  assert.equal(await page.textContent("#last-upload-open"), "Open note");
  await page.locator("#h-meetings").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "meetings-real-last-upload.png") });
  assert.deepEqual(errors, []);
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});
