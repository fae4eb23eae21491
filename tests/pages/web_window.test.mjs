// The web application's window in Chromium, bound to the real velto's window "velto": Ann signs in
// on the development service, asks for a page of the web application, and the window's page
// receives the hand-over code and the binding cookie together and arrives there signed in. Other
// sites open in the browser; the app's own sign-in pages are reached only as navigations the shell
// judges. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { attachWebWindow, pageOf, until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { startWebAppRun } from "./support/web_app_run.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let service;
let velto;
let browser;
let run;
let otherOrigin;

before(async () => {
  run = await startWebAppRun((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>elsewhere</title><p>another site</p>");
  });
  ({ service, velto, browser, otherOrigin } = run);
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await run?.close();
});


test("Ann opens the web application and arrives signed in, without a second sign-in", async () => {
  const home = await pageOf(browser, velto, "home");
  await home.invoke("sign_in", {});
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("Ann signed in", async () => (await home.invoke("status")).ok?.signedIn);

  // The end of the sign-in opens the web window at the hand-over, which the window goes through at
  // once, as a webview does; the window's page arrives at the start page, signed in. (Asked for
  // while that window was still opening, a page would go to a window being replaced: the test waits
  // for it as a person would.)
  await until("the web window past the hand-over", async () => {
    const url = (await velto.control("GET", "/shell/window/velto/webview")).body.url ?? "";
    return url.startsWith(service.base + "/") && !url.startsWith(service.base + "/sign-in/app-handover?code=");
  });
  const web = await attachWebWindow(browser, velto, "velto");
  await until("the start page", async () => web.page.url() === service.base + "/", 40);
  const handovers = async () => (await service.requests()).filter((r) => r.path === "/sign-in/app-handover").length;
  assert.equal(await handovers(), 1);

  // A page asked for then goes to that window, which is Ann's already: no second hand-over.
  assert.deepEqual(await home.invoke("open_web", { path: "/notes/7?tab=summary#top" }), { ok: null });
  await until("the page asked for", async () => web.page.url() === service.base + "/notes/7?tab=summary#top", 40);
  await web.page.waitForSelector("#who", { timeout: 30000 });
  assert.match(await web.page.textContent("#who"), /Signed in as Ann Example/);
  const requests = await service.requests();
  assert.equal(await handovers(), 1, "one hand-over");
  // The hand-over page got the code and the cookie together: the service opened a web session.
  assert.ok(!requests.some((r) => r.target.includes("session_handoff_failed")));
  await web.page.setViewportSize({ width: 1280, height: 840 });
  await web.page.screenshot({ path: join(shots, "web-window-signed-in.png") });

  assert.equal(await web.page.evaluate(() => window.__VELTO_SHELL__), "windows");
  assert.equal(await web.page.evaluate(() => window.__VELTO_WINDOWS_APP__), true);

  // Another site is not shown in the window: it opens in the browser and the page stays.
  await web.page.evaluate((o) => location.assign(o + "/"), otherOrigin);
  await until("the browser", async () =>
    (await velto.control("GET", "/shell/opened")).body.urls.includes(otherOrigin + "/"));
  assert.equal(web.page.url(), service.base + "/notes/7?tab=summary#top");

  // The page's router going to the app's sign-in becomes a navigation the shell judges (refused: the
  // window is given up); a re-authentication stays the page's own. Only the first verdict after it
  // is this one's: the home's notice check may already have brought a new window, handed over.
  const before = web.verdicts.length;
  await web.page.evaluate(() => history.pushState({}, "", "/sign-in?reason=reauth"));
  assert.equal(web.page.url(), service.base + "/sign-in?reason=reauth");
  await web.page.evaluate(() => history.pushState({}, "", "/sign-in"));
  await until("the shell's verdict", async () => web.verdicts.length > before);
  assert.deepEqual(web.verdicts[before], [service.base + "/sign-in", false]);
  await web.detach();
  await home.page.close();
});
