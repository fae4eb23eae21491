// The screens window's pages in headless Chromium against the real velto and the development
// service, at the exact local origin: the pages' fetch reaches the service only through velto
// (Ann's session, an upload of 300,000 bytes to the address the service handed out, an event
// stream read piece by piece), and a sign-out pressed in the pages brings up velto's own sign-out
// question on the home. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { attachWebWindow, pageOf, startBrowser, startVelto, until } from "./support/harness.mjs";
import { USER, finishSignInInBrowser, startDevService } from "./support/dev_service.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
const ORIGIN = "http://velto.localhost";

let service;
let velto;
let browser;
let home;
let screens;

before(async () => {
  mkdirSync(shots, { recursive: true });
  service = await startDevService();
  velto = await startVelto(["--background"], {
    env: { VELTO_API_BASE_URL: service.base, VELTO_WEB_URL: service.base, VELTO_LOCAL_SCREENS: "1" },
  });
  await velto.openWindow("home", "velto://localhost/");
  browser = await startBrowser();
  home = await pageOf(browser, velto, "home");
  await home.page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  await home.page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await until("Ann signed in", async () => (await home.invoke("status")).ok?.signedIn);
  await home.invoke("open_web", { path: "/settings" });
  await until("the screens window", async () => (await velto.address("velto-local").catch(() => "")).length > 0);
  screens = await attachWebWindow(browser, velto, "velto-local", { local: true });
  await screens.page.waitForURL(`${ORIGIN}/settings`);
});

after(async () => {
  await screens?.detach();
  await browser?.close();
  await velto?.stop();
  await service?.close();
});

test("the pages' fetch reaches the service through velto with Ann's session", async () => {
  const { page } = screens;
  assert.equal(await page.evaluate(() => window.__VELTO_SHELL__), "windows");
  const me = await page.evaluate((api) => fetch(api + "/v1/me").then(async (r) => [r.status, await r.json()]), service.base);
  assert.equal(me[0], 200);
  assert.equal(me[1].user.email, USER.email);
  const identity = await page.evaluate(() => fetch("/session/identity").then((r) => r.json()));
  assert.deepEqual(Object.keys(identity), ["avatarUrl", "displayName", "email"]);
  assert.equal(identity.avatarUrl, null);
  assert.equal(identity.email, USER.email);

  // A recording of 300,000 bytes goes up to the address the service handed out, through a pipe.
  const status = await page.evaluate(async (api) => {
    const made = await fetch(api + "/v1/recordings", { method: "POST", body: "{}", headers: { "content-type": "application/json" } }).then((r) => r.json());
    const session = await fetch(`${api}/v1/recordings/${made.id}/upload-session`, {
      method: "POST",
      body: JSON.stringify({ byteSize: 300000 }),
      headers: { "content-type": "application/json" },
    }).then((r) => r.json());
    const put = await fetch(session.upload.url, { method: "PUT", body: new Uint8Array(300000).fill(7) });
    return [made.id, put.status];
  }, service.base);
  assert.equal(status[1], 200);
  const stored = (await service.requests()).filter((r) => r.method === "PUT" && r.path.startsWith(`/storage/${status[0]}/`));
  assert.equal(stored.length, 1);
  assert.match(stored[0].body, /\(300000 bytes\)$/);

  // An event stream comes piece by piece as the page reads it.
  const events = await page.evaluate(async (api) => {
    const r = await fetch(api + "/v1/me/events", { headers: { accept: "text/event-stream" } });
    const reader = r.body.getReader();
    let text = "";
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      text += new TextDecoder().decode(value);
    }
    return [r.headers.get("content-type"), text];
  }, service.base);
  assert.deepEqual(events, ["text/event-stream", "data: one\n\ndata: two\n\n"]);

  // The pages keep their storage in velto.
  await page.evaluate(() => localStorage.setItem("velto:note", "From the pages"));
  const state = await page.evaluate(() => fetch("/__state").then((r) => r.json()));
  assert.equal(state.local["velto:note"], "From the pages");
  await page.screenshot({ path: join(shots, "page-functions-screens-window.png"), fullPage: true });
});

test("a sign-out in the pages brings up the home over the window, which signs out the app's way", async () => {
  const { page } = screens;
  // The home window's page would answer the question itself; the person now sees the layer's.
  await home.page.close();
  assert.equal(await page.evaluate(() => fetch("/sign-in/sign-out", { method: "POST" }).then((r) => r.status)), 204);
  const before = (await service.requests()).length;
  await page.evaluate(() => location.assign("/sign-in"));
  const layer = await until("the home over the screens window", async () =>
    (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "home-notice"),
  );
  assert.equal(layer.parent, "velto-local");
  assert.equal(new URL(page.url()).pathname, "/settings", "the pages never show their sign-in page");
  // The page's own sign-out never reached the service; the home page's question does (with
  // nothing at stake it signs out at once).
  assert.equal((await service.requests()).slice(before).filter((r) => r.path.endsWith("/sign-out")).length, 0);
  const shown = await browser.context.newPage();
  await shown.setViewportSize({ width: 1000, height: 700 });
  await shown.goto(await velto.address("home-notice"));
  await until("the app's sign-out", async () =>
    (await service.requests()).some((r) => r.method === "POST" && r.path === "/v1/me/sessions/current/sign-out"),
  );
  await shown.screenshot({ path: join(shots, "page-functions-sign-out-home.png") });
  await shown.close();
});
