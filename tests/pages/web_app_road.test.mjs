// The road a new person takes, in Chromium against the real velto and the development service with
// its web application on its own origin: the browser sign-in ends in the web window at the notes
// list; a dictation, then a meeting from the tray: the meeting's note opens in the window at its
// start, turns ready with its audio once the meeting is up, shows in the notes list and among the
// tray's recent notes, and its notification says it is ready; Settings → Dictation lays the home
// page over the window in its part mode with the settings card, where a new meeting shortcut is
// saved and put in force; Settings → Meetings shows the meetings card; Your velto, which the
// development service grants Ann, opens as a layer of the web window and asks whether it shows for
// her; and signing out in the web application brings up velto's home, which signs out too (asking
// first when something would go). Screenshots of the notes list, the note, both parts and the
// question go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { attachWebWindow, pageOf, until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { micOnlyOnServerSpeech, shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => {
  ({ service, velto, browser } = await startRealVelto({
    web: true,
    serviceReady: (s) => assert.ok(s.web, "the service printed its web application's address"),
    prepare: micOnlyOnServerSpeech,
  }));
});

after(() => stopSuite({ service, velto, browser }));

const layer = async () => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "home-notice");

// The home page laid over the web window, opened as that layer, once it shows the part asked for.
async function partPage(part) {
  await until(`the home page's ${part} over the web window`, async () => (await layer())?.parent === "velto");
  const home = await pageOf(browser, velto, "home-notice");
  await home.page.setViewportSize({ width: 560, height: 820 });
  await home.page.waitForFunction((p) => document.documentElement.dataset.part === p, part, { timeout: 20000 });
  await home.page.waitForSelector("#part-bar", { state: "visible", timeout: 20000 });
  return home;
}

test("sign in, the notes list, Settings → Dictation and Meetings in the home's part mode, and the web sign-out", async () => {
  const home = await pageOf(browser, velto, "home");
  await home.invoke("sign_in", {});
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("Ann signed in", async () => (await home.invoke("status")).ok?.signedIn);
  // The web window takes over from the home window (a home page left open would read the questions
  // meant for the one laid over the web window).
  await home.page.close();

  // The end of the sign-in opens the web window at the web application, signed in by the hand-over,
  // which the window goes through at once, as a webview does, before any browser shows it.
  await until("the web window past the hand-over", async () => {
    const url = (await velto.control("GET", "/shell/window/velto/webview")).body.url ?? "";
    return url.startsWith(service.web + "/") && !url.includes("/sign-in");
  });
  const web = await attachWebWindow(browser, velto, "velto");
  await web.page.setViewportSize({ width: 900, height: 640 });
  await web.page.waitForSelector("#notes li", { timeout: 20000 });
  assert.equal(new URL(web.page.url()).origin, service.web);
  assert.match(await web.page.textContent("#who"), /Signed in as Ann Example/);
  const titles = await web.page.$$eval("li.note a", (links) => links.map((a) => a.textContent));
  assert.ok(titles.includes("Weekly planning"), titles.join(", "));
  await web.page.screenshot({ path: join(shots, "web-app-road-notes.png") });

  // A dictation, then a meeting: the meeting's note is made at its start and opens in the window;
  // once its audio is up it is processed, the note page turns ready with its transcript, the list
  // and the tray's recent notes show it and the notification says it is ready.
  const said = await velto.control("POST", "/shell/say", { text: "a dictation before the meeting", holding: [162, 91] });
  assert.equal(said.status, 200, JSON.stringify(said.body));
  await until("the dictation heard", async () => (await service.requests()).some((r) => r.path === "/v1/openai/transcribe-ad-hoc"));
  assert.equal((await velto.control("POST", "/shell/tray/menu/meeting-start")).status, 200);
  const notePage = await until("the meeting's note in the window", async () => {
    const url = web.page.url();
    return url.startsWith(service.web + "/recordings/") ? url : null;
  }, 60);
  const noteId = decodeURIComponent(new URL(notePage).pathname.split("/")[2]);
  const spoken = await velto.control("POST", "/shell/say", { text: "the meeting's words for its note" });
  assert.equal(spoken.status, 200, JSON.stringify(spoken.body));
  assert.equal((await velto.control("POST", "/shell/tray/menu/meeting-stop")).status, 200);
  await web.page.waitForSelector("#status.ready", { timeout: 120000 });
  assert.ok(await web.page.isVisible("#audio"), "the note has its audio");
  assert.match(await web.page.textContent("#body"), /Transcript/);
  // velto leaves the title of a meeting without one to the service, which names it for its time.
  assert.match(await web.page.textContent("#title"), /^Meeting on [A-Z][a-z]{2} \d{1,2}, \d{4}, \d{2}:\d{2}$/);
  await web.page.screenshot({ path: join(shots, "web-app-road-note.png") });
  await web.page.click("header a[href='/notes']");
  await web.page.waitForSelector(`li.note[data-id="${noteId}"] .status.ready`, { timeout: 20000 });
  await web.page.screenshot({ path: join(shots, "web-app-road-notes-after-the-meeting.png") });
  const toasts = async () => (await velto.control("GET", "/shell/opened")).body.toasts || [];
  const toast = await until("the notification", async () =>
    (await toasts()).find((t) => (t.lines || []).some((l) => l.startsWith("Your note is ready"))), 60);
  assert.match(toast.launch, new RegExp(noteId));
  // The tray asks for the recent notes once a minute.
  const recent = await until("the note among the tray's recent notes", async () => {
    const menu = (await velto.control("GET", "/shell/tray")).body.menu || [];
    return menu.find((e) => e.kind === "submenu" && e.entries.some((n) => n.id === `recent:${noteId}`));
  }, 90);
  assert.ok(recent.entries.length >= 4, JSON.stringify(recent.entries));
  assert.match(recent.entries.find((n) => n.id === `recent:${noteId}`).label, /^Meeting on /);

  // Settings → Dictation: the home page's part with the settings card, over the web window.
  await web.page.click("header a[href='/settings']");
  await web.page.waitForSelector("#dictation-open");
  await web.page.click("#dictation-open");
  const dictation = await partPage("dictation");
  await dictation.page.waitForSelector("#settings", { state: "visible", timeout: 20000 });
  await dictation.page.screenshot({ path: join(shots, "web-app-road-dictation.png"), fullPage: true });

  // A new meeting shortcut chosen there is saved and put in force: the idle bar names its keys.
  const bar = await pageOf(browser, velto, "idle-bar");
  const barKeys = async () => (await bar.invoke("idle_bar", { action: "words" })).ok?.meetingKeys;
  assert.deepEqual(await barKeys(), ["Win", "Alt", "M"]);
  await dictation.page.selectOption("#s-meeting-keys", "Ctrl+Alt+Shift+M");
  await until("the shortcut saved", async () => (await dictation.invoke("get_settings")).ok?.meetingKeys === "Ctrl+Alt+Shift+M");
  await until("the shortcut in force", async () => JSON.stringify(await barKeys()) === JSON.stringify(["Ctrl", "Alt", "Shift", "M"]));
  await bar.page.close();
  await dictation.page.close();

  // Settings → Meetings: the meetings card.
  await web.page.click("#meetings-open");
  const meetings = await partPage("meetings");
  await meetings.page.waitForSelector("#meeting", { state: "visible", timeout: 20000 });
  await meetings.page.screenshot({ path: join(shots, "web-app-road-meetings.png"), fullPage: true });
  await meetings.page.close();

  // Settings → Your velto: the section is Ann's, so it opens as a layer of the web window, and the
  // layer's page is told it shows.
  await web.page.click("#your-velto-open");
  const yours = async () => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "your-velto");
  await until("the Your velto layer over the web window", async () => (await yours())?.parent === "velto");
  const section = await pageOf(browser, velto, "your-velto");
  assert.deepEqual((await section.invoke("velto_view")).ok, { shown: true });
  await section.page.close();

  // Signing out in the web application: the web window steps aside and velto's home takes it up:
  // it asks whether velto signs out too when something of Ann's would go, and signs out otherwise.
  await web.page.click("#sign-out-button");
  const shown = async (label) => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === label)?.visible;
  await until("the home instead of the web window", async () => !(await shown("velto")) && (await shown("home")));
  const after = await pageOf(browser, velto, "home");
  await after.page.setViewportSize({ width: 560, height: 640 });
  await after.page.waitForSelector("#sign-out-dialog[open], #signed-out:not([hidden])", { state: "visible", timeout: 20000 });
  await after.page.screenshot({ path: join(shots, "web-app-road-sign-out.png") });
  if (await after.page.isVisible("#sign-out-dialog[open]")) await after.page.click("#sign-out-ok");
  await after.page.waitForSelector("#signed-out", { state: "visible", timeout: 20000 });
  assert.equal((await after.invoke("status")).ok?.signedIn, false);
  await after.page.close();
  await web.detach();
});
