// The README's first road in Chromium, through the dev shell alone, against the real velto started
// as `scripts/run` starts it (no argument: the home window opens and the browser sign-in begins)
// on the development service with its web application. The person clicks "Sign in as Ann Example"
// on the service's page; the home window, whose page was open at that moment, has nothing to ask
// her, so velto hides it for the web window, and the page says so with the way to that window
// instead of standing empty. There, Settings → "Open dictation settings" lays the home page over
// the window as its dictation part; a reload of the window brings the same part back, with its
// way back, and "Open velto" in the tray takes it away. Deutsch chosen in the web application's
// Settings is the web application's language at once, and velto's own (tray and layer) without
// waiting for the next periodic read of the account. A tab of the layer, left open once the layer
// went, says that velto closed it and leads to the window velto shows. Screenshots go to the build
// folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startBrowser, startVelto, until } from "./support/harness.mjs";
import { finishSignInInBrowser, startDevService } from "./support/dev_service.mjs";
import { shots, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => {
  service = await startDevService();
  velto = await startVelto([], {
    env: { VELTO_API_BASE_URL: service.base, VELTO_WEB_URL: service.web, VELTO_DEV_SERVICE_TOKEN: service.token },
  });
  browser = await startBrowser();
});

after(() => stopSuite({ service, velto, browser }));

const windowNamed = async (label) => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === label);

test("the home window after the sign-in, and a layer of the web window across a reload and Open velto", { timeout: 240000 }, async () => {
  await velto.windowReady("home");
  const home = await browser.context.newPage();
  await home.setViewportSize({ width: 800, height: 560 });
  await home.goto(await velto.address("home"));
  await home.waitForSelector("#signed-out", { state: "visible", timeout: 20000 });
  await finishSignInInBrowser({ velto, browser, service }, 0);

  // Signed in, nothing waits for Ann: the web window takes over and the home window goes; its page
  // says so and leads to the window velto shows.
  await until("the home window hidden for the web window", async () =>
    (await windowNamed("velto"))?.visible && !(await windowNamed("home")).visible, 60);
  const line = home.locator("velto-shell-hidden div.line");
  await line.waitFor({ state: "visible", timeout: 20000 });
  assert.match(await line.textContent(), /^velto hid this window\. It shows:velto$/);
  assert.equal(await home.locator("velto-shell-hidden a").getAttribute("href"), (await windowNamed("velto")).address);
  // The page left behind is covered whole: what it showed last is not read as what is so now.
  assert.equal(await home.locator("velto-shell-hidden .dim").evaluate((e) => getComputedStyle(e).backgroundColor), "rgb(74, 76, 82)");
  await home.screenshot({ path: join(shots, "home-after-sign-in.png") });

  await home.locator("velto-shell-hidden a").click();
  const page = home;
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForSelector("#notes li", { timeout: 30000 });

  // Settings → Dictation: the home page over the window, in its dictation part.
  await page.click("header a[href='/settings']");
  await page.click("#dictation-open");
  const part = async () => {
    const element = await page.waitForSelector("iframe[data-velto-layer='home-notice']", { state: "visible", timeout: 30000 });
    const frame = await element.contentFrame();
    await frame.waitForFunction(() => document.documentElement.dataset.part === "dictation", null, { timeout: 20000 });
    await frame.waitForSelector("#part-bar", { state: "visible", timeout: 20000 });
    assert.ok(await frame.evaluate(() => document.documentElement.classList.contains("part-page")));
    assert.equal(await frame.isVisible("#part-back"), true);
    assert.equal(await frame.isVisible("#open-web"), false);
    return frame;
  };
  await part();
  await page.screenshot({ path: join(shots, "web-window-dictation-part.png") });

  // The window reloads: the layer is the dictation part again, with its way back.
  await page.reload();
  await page.waitForSelector("#dictation-open", { timeout: 30000 });
  const again = await part();
  await page.screenshot({ path: join(shots, "web-window-dictation-part-after-reload.png") });
  // It opens at its top, the bar with its way back in view.
  assert.equal(await again.evaluate(() => document.scrollingElement.scrollTop), 0);

  // The layer's page in a tab of its own, as a person may open it from the dev shell's list.
  const layerTab = await browser.context.newPage();
  await layerTab.setViewportSize({ width: 800, height: 560 });
  await layerTab.goto(await velto.address("home-notice"));
  // A fresh page's first drawing: on two busy processors it once took longer than 20 s.
  await layerTab.waitForSelector("#part-bar", { state: "visible", timeout: 60000 });

  // "Open velto" in the tray is the web window itself: the layer goes.
  assert.equal((await velto.control("POST", "/shell/tray/menu/open")).status, 200);
  await until("the layer gone", async () => !(await windowNamed("home-notice")));
  // The tab of the window that is gone says so at once, with the window velto shows now.
  const gone = layerTab.locator("velto-shell-hidden div.line");
  await gone.waitFor({ state: "visible", timeout: 20000 });
  assert.match(await gone.textContent(), /^velto closed this window\. It shows:velto$/);
  assert.equal(await layerTab.locator("velto-shell-hidden a").getAttribute("href"), (await windowNamed("velto")).address);
  await layerTab.screenshot({ path: join(shots, "layer-tab-after-the-layer-went.png") });
  await layerTab.close();
  await page.waitForSelector("iframe[data-velto-layer]", { state: "detached", timeout: 20000 });
  await page.reload();
  await page.waitForSelector("#dictation-open", { timeout: 30000 });
  assert.equal(await page.locator("iframe[data-velto-layer]").count(), 0);
  await page.screenshot({ path: join(shots, "web-window-after-open-velto.png") });

  // Deutsch, chosen in the web window's Settings: the web application speaks it at once, and so do
  // velto's own windows (the tray, the layer), long before the account's preferences are read again.
  await page.selectOption("#language-choice", "de");
  await page.waitForFunction(() => document.getElementById("language-saved")?.textContent === "Gespeichert.", null, { timeout: 20000 });
  assert.equal(await page.getAttribute("html", "lang"), "de");
  assert.equal(await page.textContent("header a[href='/notes']"), "Notizen");
  const tray = async () => (await velto.control("GET", "/shell/tray")).body;
  const openEntry = async () => (await tray()).menu.find((e) => e.id === "open")?.label;
  await until("the tray in German", async () => (await openEntry()) === "velto öffnen", 15);
  await page.screenshot({ path: join(shots, "web-window-settings-deutsch.png") });
  await page.click("#dictation-open");
  const element = await page.waitForSelector("iframe[data-velto-layer='home-notice']", { state: "visible", timeout: 30000 });
  const frame = await element.contentFrame();
  await frame.waitForFunction(() => document.documentElement.lang === "de" && document.documentElement.dataset.part === "dictation", null, { timeout: 15000 });
  await frame.waitForSelector("#part-bar", { state: "visible", timeout: 20000 });
  await page.screenshot({ path: join(shots, "web-window-dictation-part-deutsch.png") });
  await page.close();
});

test("the dev shell shows when a call program took the microphone as this PC's date and time", async () => {
  const zoom = { users: [{ name: "C:#Program Files#Zoom#zoom.exe" }] };
  assert.equal((await velto.control("POST", "/shell/desktop/microphone-users", zoom)).status, 200);
  const page = await browser.context.newPage();
  await page.goto(velto.controlPage);
  const line = await page.textContent("#microphone-users li");
  const shown = line.match(/since (\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/);
  assert.ok(shown, line);
  // The start is now, in this PC's local time.
  const at = new Date(+shown[1], +shown[2] - 1, +shown[3], +shown[4], +shown[5], +shown[6]);
  assert.ok(Math.abs(at.getTime() - Date.now()) < 120000, line);
  await page.locator("#microphone-users").screenshot({ path: join(shots, "dev-shell-microphone-users.png") });
  assert.equal((await velto.control("POST", "/shell/desktop/microphone-users", { users: [] })).status, 200);
  await page.close();
});
