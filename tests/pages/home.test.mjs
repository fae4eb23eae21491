// The home page against the real velto and the development service: the loading bar, the sign-in
// page, a browser sign-in on the service's own page that comes back through the deep link, the
// account card, the
// sign-out question with its Confirm, the notice layer's close after 1.5 s, and what the page says
// when the settings cannot be read or saved. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerOf, until } from "./support/harness.mjs";
import { USER, finishSignInInBrowser } from "./support/dev_service.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

// Three counted dictations of the person, so that signing out has something to ask about.
function seedTotals(home, service) {
  const port = new URL(service.base).port;
  const folder = join(home, "com.velto.windows", "other-server", `http-127.0.0.1-${port}`, "dictation-totals");
  mkdirSync(folder, { recursive: true });
  const totals = { version: 1, seeded: true, dictations: 3, words: 42, spokenMs: 0, timedWords: 0, apps: {}, days: ["2026-12-15"] };
  writeFileSync(join(folder, `id-${USER.id}.json`), JSON.stringify(totals));
}

// The web application answers, as after a real sign-in: the end of a sign-in opens its window.
before(async () => ({ service, velto, browser } = await startRealVelto({ web: true, prepare: seedTotals })));

after(() => stopSuite({ service, velto, browser }));

const visible = (page, selector) => page.waitForSelector(selector, { state: "visible", timeout: 20000 });
const text = (page, key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);

const finishInTheBrowser = (already, shot) =>
  finishSignInInBrowser({ velto, browser, service }, already, shot ? (page, name) => page.screenshot({ path: join(shots, `${name}.png`) }) : null);

test("a settings read or save that fails never leaves the page stuck or silent", async () => {
  const page = await browser.context.newPage();
  const refuse = (route) => route.fulfill({ status: 400, contentType: "application/json", body: '{"error":"settings unreadable"}' });
  // The first settings read fails: the first refresh runs all the same.
  await page.route("**/invoke/get_settings", refuse);
  await page.goto(await velto.address("home"));
  await visible(page, "#signed-out");
  assert.equal(await page.isHidden("#page-loading"), true);
  await page.unroute("**/invoke/get_settings");

  // A language toggle whose save fails says so on the sign-in page; the language stays.
  await page.route("**/invoke/set_settings", refuse);
  await page.click("#lang-toggle");
  await visible(page, "#sign-in-save-error");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  await page.unroute("**/invoke/set_settings");
  await page.click("#lang-toggle");
  await page.waitForFunction(() => document.documentElement.lang === "de");
  assert.equal(await page.isHidden("#sign-in-save-error"), true);
  assert.equal(await page.textContent("#lang-toggle"), "English");
  assert.equal(await page.textContent("#sign-in"), "Anmelden");
  await page.click("#lang-toggle");
  await page.waitForFunction(() => document.documentElement.lang === "en");
  await page.close();
});

test("from the loading bar to signing in, the account card and the sign-out question", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 520, height: 760 });
  const noticeDone = [];
  page.on("request", (r) => {
    if (r.url().includes("/invoke/notice_done")) noticeDone.push(Date.now());
  });
  // The first status is held back: the window shows the wordmark bar meanwhile, never a blank page.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route("**/invoke/status", async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(await velto.address("home"));
  await visible(page, "#page-loading svg[aria-label=velto]");
  assert.equal(await page.isHidden("#signed-out"), true);
  release();
  await visible(page, "#sign-in");
  await page.unroute("**/invoke/status");
  assert.equal(await page.isHidden("#page-loading"), true);
  assert.equal(await page.textContent("#sign-in-title"), await text(page, "signIn.title"));
  assert.equal(await page.textContent("#lang-toggle"), "Deutsch");
  assert.deepEqual(await page.$$eval("#sign-in-agree button", (b) => b.map((x) => x.dataset.legal)), ["terms", "privacy"]);
  assert.match(await page.getAttribute("#sign-in", "class"), /primary/);
  await page.screenshot({ path: join(shots, "home-sign-in.png"), fullPage: true });

  // Sign in: the browser line shows once the command answered "browser".
  await page.click("#sign-in");
  await visible(page, "#sign-in-waiting");
  const begun = (await service.requests()).filter((r) => r.path.endsWith("/begin"));
  assert.equal(begun.length, 1);
  await service.requestDeletion(true);
  await finishInTheBrowser(0, true);

  // The page hears the session change: the home with the person and the deletion card.
  await visible(page, "#signed-in");
  // A deletion request names the account by its address only.
  assert.equal(await page.textContent("#who"), USER.email);
  await visible(page, "#deletion-card");
  assert.equal(await page.textContent("#deletion-title"), await text(page, "deletion.requested"));
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("notice-page")), true);
  await page.screenshot({ path: join(shots, "home-signed-in.png"), fullPage: true });
  await new Promise((r) => setTimeout(r, 2000));
  assert.equal(noticeDone.length, 0, "the account card keeps the notice layer open");

  // The tray asks the sign-out question: the dialog names the totals and opens on Cancel.
  assert.equal((await velto.control("POST", "/shell/tray/menu/sign-out-question")).status, 200);
  await visible(page, "#sign-out-dialog[open]");
  assert.deepEqual(await page.$$eval("#sign-out-list li", (l) => l.map((x) => x.textContent)), [await text(page, "signOut.askTotals")]);
  assert.match(await page.getAttribute("#sign-out-ok", "class"), /danger/);
  assert.equal(await page.textContent("#sign-out-ok"), await text(page, "signOut.askRemove"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "sign-out-cancel");
  await page.screenshot({ path: join(shots, "home-sign-out.png") });
  // Events reach the page by a poll, so the sign-out's session-changed may come after the page
  // already shows the sign-in button; a person is never that quick, so wait for it before the
  // next click, whose browser line that event would hide.
  await page.evaluate(() => {
    window.heardSessionChanges = 0;
    window.__VELTO__.listen("session-changed", () => window.heardSessionChanges++);
  });
  await page.click("#sign-out-ok");
  await visible(page, "#signed-out");
  await page.waitForFunction(() => window.heardSessionChanges > 0, null, { timeout: 20000 });
  assert.equal(await page.evaluate(() => document.getElementById("sign-out-dialog").open), false);
  // The focus goes to the sign-in title once the signed-out view is drawn, which on a busy machine
  // can come a moment after the view shows.
  await page.waitForFunction(() => document.activeElement?.id === "sign-in-title", null, { timeout: 20000 });
  // The service is told on a thread of its own while velto clears up, so the signed-out view may
  // show before its request arrives.
  const signOuts = async () => (await service.requests()).filter((r) => r.path === "/v1/me/sessions/current/sign-out").length;
  await until("the service told of the sign-out", async () => (await signOuts()) > 0);
  assert.equal(await signOuts(), 1);

  // Signed in again with nothing waiting: the notice layer says it is done 1.5 s after the refresh.
  await service.requestDeletion(false);
  // The moment the page shows the signed-in part is taken in the page: under load the test hears of
  // it later than the page's own timer starts.
  await page.evaluate(() => {
    const part = document.getElementById("signed-in");
    const look = () => {
      if (window.signedInShownAt === undefined && part.checkVisibility()) window.signedInShownAt = Date.now();
    };
    new MutationObserver(look).observe(document.body, { attributes: true, childList: true, subtree: true });
  });
  await page.click("#sign-in");
  await visible(page, "#sign-in-waiting");
  await finishInTheBrowser(1);
  await visible(page, "#signed-in");
  const shownAt = await page.evaluate(() => window.signedInShownAt);
  await page.waitForRequest((r) => r.url().includes("/invoke/notice_done"), { timeout: 10000 });
  assert.ok(noticeDone.length >= 1);
  assert.ok(noticeDone[0] - shownAt >= 1000, `notice_done after ${noticeDone[0] - shownAt} ms`);
  assert.equal(await page.isHidden("#deletion-card"), true);
  await page.close();
});

test("signed in, the settings card saves whole records, lists the microphones and follows My languages", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  const saves = [];
  page.on("request", (r) => {
    if (r.url().includes("/invoke/set_settings")) saves.push(JSON.parse(r.postData()).settings);
  });
  const invoke = (command, args) =>
    page.evaluate(([c, a]) => window.__VELTO__.invoke(c, a).then((ok) => ({ ok }), (error) => ({ error })), [command, args ?? {}]);
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#page-loading", { state: "hidden" });
  if (!(await page.isVisible("#signed-in"))) {
    const already = (await velto.control("GET", "/shell/opened")).body.urls.length;
    await page.click("#sign-in");
    await finishInTheBrowser(already);
    await visible(page, "#signed-in");
  }
  // The card shows in the home's own view, which the web window's settings ask for (no such caller
  // runs here): the status answers that view, everything else is velto's own.
  await page.route("**/invoke/status", async (route) => {
    const response = await answerOf(route);
    const answer = await response.json();
    route.fulfill({ response, json: answer.ok ? { ok: { ...answer.ok, noticePage: false } } : answer });
  });
  await page.reload();
  await visible(page, "#settings");

  // This PC keeps English as Ann's recording language; on the web her languages became fr, de.
  assert.deepEqual(await invoke("save_account_languages", { codes: ["en"], ownerId: USER.id }), { ok: null });
  await service.setPreferences({ transcriptionLanguages: ["fr", "de"] });
  const record = (await invoke("get_settings")).ok;
  assert.equal(record.meetingLanguage, "en");
  assert.deepEqual(await invoke("set_settings", { settings: { ...record, microphone: "Gone Headset" } }), { ok: null });
  await page.reload();
  await visible(page, "#settings");

  // Both language lists follow the account; the recording box shows its first language.
  await page.waitForFunction(() => document.getElementById("s-meeting-language").value === "fr");
  assert.deepEqual(await page.$$eval("#s-meeting-language option", (o) => o.map((x) => x.value)), ["", "de", "en", "fr"]);
  assert.deepEqual(await page.$$eval("#s-language option", (o) => o.map((x) => x.value)), ["", "de", "fr"]);

  // The simulated audio's microphone is listed; the picked one that is not plugged in is kept, marked.
  await page.waitForFunction(() => document.getElementById("s-microphone").options.length === 3);
  assert.deepEqual(await page.$$eval("#s-microphone option", (o) => o.map((x) => x.value)), ["", "Simulated microphone", "Gone Headset"]);
  assert.equal(await page.textContent("#s-microphone option:checked"), await text(page, "microphone.gone", { name: "Gone Headset" }));
  assert.equal(await page.isVisible("#s-microphone-gone"), true);
  await page.screenshot({ path: join(shots, "home-settings-gone-microphone.png"), fullPage: true });

  // Sounds off: the whole record goes, with the field the page does not know.
  assert.equal(await page.isChecked("#s-sounds"), true);
  saves.length = 0;
  await page.click("#s-sounds");
  for (let i = 0; i < 100 && saves.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(saves.length, 1);
  assert.equal(saves[0].playSounds, false);
  // Every other field goes back as velto gave it, those the page has no control for included.
  const kept = (await invoke("get_settings")).ok;
  for (const [key, value] of Object.entries(kept))
    if (key !== "playSounds") assert.deepEqual(saves[0][key], value, key);
  assert.ok(["notificationsOn", "closeHintShown", "localScreens"].every((key) => key in saves[0]));
  assert.equal(kept.playSounds, false);

  // Picking English saves it in front of the account's list; the box shows what velto keeps.
  await page.selectOption("#s-meeting-language", "en");
  let patched = [];
  for (let i = 0; i < 100 && patched.length === 0; i++) {
    patched = (await service.requests()).filter((r) => r.method === "PATCH" && r.path === "/v1/me/preferences");
    patched = patched.filter((r) => JSON.stringify(r.body).includes("fr"));
    if (patched.length === 0) await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(JSON.parse(typeof patched[0].body === "string" ? patched[0].body : JSON.stringify(patched[0].body)).transcriptionLanguages, ["en", "fr", "de"]);
  await page.waitForFunction(() => document.getElementById("s-meeting-language").value === "en");
  assert.equal((await invoke("get_settings")).ok.meetingLanguage, "en");
  assert.equal(await page.isHidden("#s-meeting-language-error"), true);

  // Done from the home window: hidden, nothing else opens.
  const before = (await velto.control("GET", "/shell/windows")).body.map((w) => w.label).sort();
  assert.deepEqual(await invoke("notice_done"), { ok: null });
  const after = (await velto.control("GET", "/shell/windows")).body;
  assert.deepEqual(after.map((w) => w.label).sort(), before);
  assert.equal(after.find((w) => w.label === "home").visible, false);

  // With a local screens window open the tray's sign-out lays the home page over it, with its
  // question; the home window goes. The web window the sign-in's end opened is closed first: it
  // would take the question.
  await velto.windowReady("velto");
  assert.equal((await velto.control("POST", "/shell/window/velto/close")).status, 200);
  await velto.openWindow("velto-local", "velto://localhost/");
  assert.equal((await velto.control("POST", "/shell/tray/menu/signout")).status, 200);
  let windows = [];
  for (let i = 0; i < 100 && !windows.some((w) => w.label === "home-notice"); i++) {
    await new Promise((r) => setTimeout(r, 100));
    windows = (await velto.control("GET", "/shell/windows")).body;
  }
  assert.equal(windows.find((w) => w.label === "home-notice")?.parent, "velto-local");
  assert.equal(windows.find((w) => w.label === "home"), undefined);
  // A status call still on its way is let go with the page.
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});
