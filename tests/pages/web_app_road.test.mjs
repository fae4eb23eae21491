// The road a new person takes, in Chromium against the real velto and the development service with
// its web application on its own origin: the browser sign-in ends in the web window at the notes
// list; Settings → Dictation lays the home page over it in its part mode with the settings card,
// where a new shortcut is saved and applied; Settings → Meetings shows the meetings card; Your velto
// answers that it is not available yet; and signing out in the web application signs velto out.
// Screenshots of the notes list and of both parts go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { attachWebWindow, pageOf, startBrowser, startVelto, until } from "./support/harness.mjs";
import { finishSignInInBrowser, startDevService } from "./support/dev_service.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let service;
let velto;
let browser;

before(async () => {
  service = await startDevService();
  assert.ok(service.web, "the service printed its web application's address");
  velto = await startVelto(["--background"], { env: { VELTO_API_BASE_URL: service.base, VELTO_WEB_URL: service.web } });
  await velto.openWindow("home", "velto://localhost/");
  browser = await startBrowser();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await velto?.stop();
  await service?.close();
});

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

  // The end of the sign-in opens the web window at the web application, signed in by the hand-over.
  await until("the web window at the hand-over", async () =>
    (await velto.control("GET", "/shell/window/velto/webview")).body.url?.startsWith(service.web + "/sign-in/app-handover?code="));
  const web = await attachWebWindow(browser, velto, "velto");
  await web.page.setViewportSize({ width: 900, height: 640 });
  await web.page.waitForSelector("#notes li", { timeout: 20000 });
  assert.equal(new URL(web.page.url()).origin, service.web);
  assert.match(await web.page.textContent("#who"), /Signed in as Ann Example/);
  const titles = await web.page.$$eval("li.note a", (links) => links.map((a) => a.textContent));
  assert.ok(titles.includes("Weekly planning"), titles.join(", "));
  await web.page.screenshot({ path: join(shots, "web-app-road-notes.png") });

  // Settings → Dictation: the home page's part with the settings card, over the web window.
  await web.page.click("header a[href='/settings']");
  await web.page.waitForSelector("#dictation-open");
  await web.page.click("#dictation-open");
  const dictation = await partPage("dictation");
  await dictation.page.waitForSelector("#settings", { state: "visible", timeout: 20000 });
  await dictation.page.screenshot({ path: join(shots, "web-app-road-dictation.png"), fullPage: true });

  // Right Ctrl chosen there is saved, and velto's key watch listens for it: holding it starts a
  // dictation, whose pill comes up.
  assert.notEqual((await home.invoke("get_settings")).ok.shortcut, "Right Ctrl");
  await dictation.page.selectOption("#s-shortcut", "Right Ctrl");
  await until("the shortcut saved", async () => (await home.invoke("get_settings")).ok.shortcut === "Right Ctrl");
  const pill = async () => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "indicator")?.visible;
  const rightCtrl = 163;
  await until("the new keys start a dictation", async () => {
    await velto.control("POST", "/shell/desktop/key", { vk: rightCtrl, down: true });
    await new Promise((r) => setTimeout(r, 300));
    const shown = await pill();
    await velto.control("POST", "/shell/desktop/key", { vk: rightCtrl, down: false });
    return shown;
  });
  await dictation.page.close();

  // Settings → Meetings: the meetings card.
  await web.page.click("#meetings-open");
  const meetings = await partPage("meetings");
  await meetings.page.waitForSelector("#meeting", { state: "visible", timeout: 20000 });
  await meetings.page.screenshot({ path: join(shots, "web-app-road-meetings.png"), fullPage: true });
  await meetings.page.close();

  // Your velto comes with the recorder.
  await web.page.click("#your-velto-open");
  await until("Your velto answered", async () => (await web.page.textContent("#your-velto-answer")) === "Your velto is not available yet.");

  // Signing out in the web application: velto takes it up (nothing to lose here, so it signs out too).
  await web.page.click("#sign-out-button");
  await until("velto signed out", async () => (await home.invoke("status")).ok?.signedIn === false);
  await web.detach();
  await home.page.close();
});
