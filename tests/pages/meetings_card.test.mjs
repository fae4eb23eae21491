// The Meetings card of the home page with the application stubbed out: Record, the recording
// look, Pause and Resume, what the person hears, the recording-notice confirm tied to the person it
// opened for, the start errors (the microphone row in place of a sentence), what waits to upload
// and why, and the delete dialog. Screenshots of each look, light and dark, go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { openStubbedHome } from "./support/stubbed_home.mjs";
import { shots, startServedPages, stopSuite } from "./support/suite.mjs";

let pages;
let browser;

before(async () => ({ pages, browser } = await startServedPages()));
after(() => stopSuite({ pages, browser }));

const ANN = { signedIn: true, userId: "u1", name: "Ann", hasWebApp: true, pendingMeetings: 0, uploadingMeetings: 0 };
const open = (status, fixed) => openStubbedHome(browser, pages.origin, { ...ANN, ...status }, fixed);
const setStatus = (page, change) => page.evaluate((c) => Object.assign(window.__status, c), change);
const said = (page) => page.evaluate(() => new Promise((r) => setTimeout(() => r(document.getElementById("live").textContent), 120)));

async function shot(page, name) {
  await page.setViewportSize({ width: 560, height: 760 });
  await page.locator("#h-meetings").scrollIntoViewIfNeeded();
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(shots, `meetings-${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

test("Record starts at once without a rule, then Stop, Pause and Resume with what the person hears", async () => {
  const { page, errors, calls, text, refresh } = await open({}, { meeting_question: { ask: false, required: false, known: true, acknowledgeIn: [] } });
  assert.equal(await page.textContent("#meeting-label"), await text("meeting.start"));
  assert.equal(await page.isHidden("#meeting-pause"), true);
  await shot(page, "idle");

  await page.evaluate(() => {
    window.__answers.start_meeting = () => Object.assign(window.__status, { meetingRecording: true, meetingPauseOffered: true }) && null;
    document.getElementById("meeting").click();
    document.getElementById("meeting").click();
  });
  await page.waitForFunction(() => document.getElementById("meeting").classList.contains("on"));
  assert.deepEqual(await calls("start_meeting"), [{ confirmed: false, question: { ask: false, required: false, known: true, acknowledgeIn: [] } }]);
  assert.equal(await page.textContent("#meeting-label"), await text("meeting.stop"));
  assert.match(await page.getAttribute("#meeting", "class"), /record/);
  assert.equal(await page.textContent("#meeting-pause-label"), await text("meeting.pause"));
  assert.equal(await said(page), await text("say.meetingStarted"));
  await shot(page, "recording");

  await page.evaluate(() => (window.__answers.pause_meeting = () => Object.assign(window.__status, { meetingPaused: true }) && null));
  await page.click("#meeting-pause");
  await page.waitForFunction((w) => document.getElementById("meeting-pause-label").textContent === w, await text("meeting.resume"));
  assert.equal(await said(page), await text("say.meetingPaused"));
  await shot(page, "paused");

  await page.evaluate(() => (window.__answers.resume_meeting = () => Object.assign(window.__status, { meetingPaused: false }) && null));
  await page.click("#meeting-pause");
  await page.waitForFunction((w) => document.getElementById("meeting-pause-label").textContent === w, await text("meeting.pause"));
  assert.equal(await said(page), await text("say.meetingStarted"));

  await page.evaluate(() => (window.__answers.stop_meeting = () => Object.assign(window.__status, { meetingRecording: false }) && null));
  await page.click("#meeting");
  await page.waitForFunction(() => !document.getElementById("meeting").classList.contains("on"));
  assert.equal(await said(page), await text("say.meetingStopped"));
  assert.equal((await calls("stop_meeting")).length, 1);

  // Another account's meeting: no Stop or Pause of it here; the recorder's take hides Record.
  await page.evaluate(() => (document.getElementById("live").textContent = ""));
  await setStatus(page, { otherAccountRecording: true });
  await refresh();
  assert.equal(await page.isDisabled("#meeting"), true);
  assert.equal(await page.isVisible("#meeting-other-account"), true);
  assert.equal(await said(page), "", "only whose meeting it looks like changed");
  await setStatus(page, { otherAccountRecording: false, veltoRecording: true });
  await refresh();
  assert.equal(await page.isHidden("#meeting"), true);
  assert.equal(await page.isVisible("#meeting-velto-recording"), true);
  assert.deepEqual(errors, []);
});

test("the notice confirm starts with exactly its question, and never for another person", async () => {
  const question = { ask: true, required: true, known: true, acknowledgeIn: ["w1", null] };
  const { page, errors, calls } = await open({}, { meeting_question: question });
  await page.click("#meeting");
  await page.waitForSelector("#consent[open]");
  assert.equal(await page.evaluate(() => document.activeElement.id), "consent-cancel");
  await shot(page, "notice");
  // Another person signs in while it is open: it closes, and its OK starts nothing.
  await page.evaluate(() => {
    window.__emit("session-changed");
    document.getElementById("consent-ok").click();
  });
  assert.equal(await page.isHidden("#consent"), true);
  assert.deepEqual(await calls("start_meeting"), []);

  await page.click("#meeting");
  await page.waitForSelector("#consent[open]");
  await page.click("#consent-ok");
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "start_meeting"));
  assert.deepEqual(await calls("start_meeting"), [{ confirmed: true, question }]);
  // A failed question read starts at once, as without a rule.
  await page.evaluate(() => (window.__answers.meeting_question = () => Promise.reject("languages.unread")));
  await page.click("#meeting");
  await page.waitForFunction(() => window.__calls.filter((c) => c[0] === "start_meeting").length === 2);
  assert.deepEqual((await calls("start_meeting"))[1], { confirmed: false, question: { ask: false, required: false, known: false, acknowledgeIn: [] } });
  assert.deepEqual(errors, []);
});

test("a refused start shows its words, and the microphone row in place of the privacy sentence", async () => {
  const { page, errors, text, answer } = await open({}, { meeting_question: { ask: false } });
  const startFails = async (key) => {
    await answer("start_meeting", `return Promise.reject(${JSON.stringify(key)})`);
    await page.click("#meeting");
    await page.waitForFunction(() => !document.getElementById("meeting").disabled);
  };
  await startFails("error.micPrivacy");
  assert.equal(await page.isVisible("#mic-blocked"), true);
  assert.equal(await page.isVisible("#mic-settings"), true);
  assert.equal(await page.isHidden("#meeting-error"), true);
  assert.equal(await page.textContent("#meeting-error"), "");
  await shot(page, "microphone-row");

  await startFails("meeting.startMicBlocked");
  assert.equal(await page.textContent("#meeting-error"), await text("meeting.startMicBlocked"));
  assert.equal(await page.isVisible("#mic-settings"), true);
  assert.equal(await page.isHidden("#mic-blocked"), true);
  await startFails("no.suchKey");
  assert.equal(await page.textContent("#meeting-error"), await text("meeting.startFailed"));
  assert.equal(await page.isHidden("#mic-settings"), true);
  // What went wrong for one person is not shown to the next.
  await page.evaluate(() => window.__emit("session-changed"));
  assert.equal(await page.isHidden("#meeting-error"), true);
  assert.deepEqual(errors, []);
});

test("what waits: counts, why, the plans, Try again and the delete dialog", async () => {
  const { page, errors, calls, text, refresh } = await open({
    uploadingMeetings: 1,
    pendingMeetings: 2,
    meetingsSetAside: 1,
    uploadProblem: "The month's minutes are used up.",
    uploadProblemPlans: true,
  });
  const waiting = (await text("meeting.uploading")) + " · " + (await text("meeting.pending", { n: 2 }));
  assert.equal(await page.textContent("#pending-text"), waiting);
  assert.equal(await page.textContent("#set-aside-text"), await text("meeting.setAside", { n: 1 }));
  assert.equal(await page.isVisible("#pending-problem"), true);
  assert.match(await page.getAttribute("#pending-problem", "class"), /error/);
  assert.equal(await page.isVisible("#pending-plans"), true);
  // The line below the buttons says what holds the waiting recordings to this PC, not of a "this"
  // that the card does not show.
  assert.equal(await page.isVisible("#pending-locked"), true);
  assert.equal(await page.textContent("#pending-locked"),
    "The waiting recordings are sealed for this Windows account: only velto in this Windows account can upload them.");
  await shot(page, "waiting");
  await page.click("#pending-plans");
  await page.click("#retry");
  assert.deepEqual(await calls("open_web"), [{ path: "/settings/plans" }]);
  assert.equal((await calls("retry_uploads")).length, 1);

  // Offline and signed in: the banner says it; signed out and offline it shows in grey.
  await setStatus(page, { offline: true });
  await refresh();
  assert.equal(await page.isHidden("#pending-problem"), true);
  await setStatus(page, { signedIn: false });
  await refresh();
  assert.match(await page.getAttribute("#pending-problem", "class"), /hint/);
  await setStatus(page, { signedIn: true, offline: false });
  await refresh();

  await page.click("#delete-waiting");
  await page.waitForSelector("#delete-dialog[open]");
  assert.equal(await page.evaluate(() => document.activeElement.id), "delete-cancel");
  await shot(page, "delete");
  await page.click("#delete-cancel");
  assert.deepEqual(await calls("delete_waiting_meetings"), []);
  await page.evaluate(() => (window.__answers.delete_waiting_meetings = () => Promise.reject("the deletion job failed")));
  await page.click("#delete-waiting");
  await page.click("#delete-ok");
  await page.waitForFunction(() => !document.getElementById("meeting-error").hidden);
  assert.equal(await page.textContent("#meeting-error"), await text("meeting.deleteFailed"));
  assert.equal((await calls("delete_waiting_meetings")).length, 1);
  assert.deepEqual(errors, []);
});
