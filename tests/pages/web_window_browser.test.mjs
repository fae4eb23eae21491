// The web window in a person's browser, through the dev shell alone: Ann signs in, opens the
// "velto" window's address from the dev shell's window list, finds her notes, opens Settings →
// Your velto (the layer over the window, in a frame of the dev shell's origin) and adds a velto
// through its screens while a simulated recorder answers. No page of the test's own binds the
// window: the page is the dev shell's view of it, with velto's bridge and scripts. An address of a
// window that is gone answers a page that says so. Screenshots go to the build folder and to
// VELTO_SHOTS_DIR when it is set.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { join } from "node:path";
import { until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { connectedEnd, press, texts, titled } from "./support/velto_layer.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => ({ service, velto, browser } = await startRealVelto({ web: true })));
after(() => stopSuite({ service, velto, browser }));

async function shot(page, name) {
  await page.screenshot({ path: join(shots, `web-window-browser-${name}.png`) });
  if (process.env.VELTO_SHOTS_DIR) {
    mkdirSync(process.env.VELTO_SHOTS_DIR, { recursive: true });
    await page.screenshot({ path: join(process.env.VELTO_SHOTS_DIR, `web-window-browser-${name}.png`) });
  }
}

// A press held on the frame's hold button for `ms`, with the person's mouse.
async function holdFor(page, frame, ms) {
  const box = await frame.locator(".velto-hold").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

test("the web window in the browser: notes, Settings → Your velto and Add a velto", { timeout: 300000 }, async () => {
  // Sign-in from the home window, finished on the development service's page.
  const home = await browser.context.newPage();
  await home.goto(await velto.address("home"));
  await home.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("the web window at the web application", async () =>
    (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "velto")?.url.startsWith(service.web), 60);
  await home.close();

  // The dev shell's window list: the "velto" window's link opens it as the window shows it.
  const controls = await browser.context.newPage();
  await controls.goto(velto.controlPage);
  const [page] = await Promise.all([browser.context.waitForEvent("page"), controls.click("a:text-is('velto')")]);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.waitForSelector("#notes li", { timeout: 30000 });
  // The page is the dev shell's view of the window: its own origin, not the web application's.
  assert.notEqual(new URL(page.url()).origin, service.web);
  assert.equal(new URL(page.url()).search.includes("token"), false, page.url());
  assert.match(await page.textContent("#who"), /Signed in as Ann Example/);
  const titles = await page.$$eval("li.note a", (links) => links.map((a) => a.textContent));
  assert.ok(titles.includes("Weekly planning"), titles.join(", "));
  await shot(page, "notes");

  // A simulated recorder beside the PC, placed as the README does.
  const placed = await velto.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201, JSON.stringify(placed.body));
  const id = placed.body.id;

  // Settings → Your velto: velto lays the section over the window; it shows in a frame over the page.
  await page.click("header a[href='/settings']");
  await page.waitForSelector("#your-velto-open");
  await shot(page, "settings");
  await page.click("#your-velto-open");
  const frameElement = await page.waitForSelector("iframe[data-velto-layer='your-velto']", { state: "visible", timeout: 30000 });
  const frame = await frameElement.contentFrame();
  await frame.waitForSelector("#velto-none", { state: "visible", timeout: 30000 });
  // The page cannot look into the layer (another origin), nor does it hold the shell's address.
  assert.equal(await page.evaluate(() => { try { return !!document.querySelector("iframe[data-velto-layer]").contentDocument; } catch { return false; } }), false);
  assert.equal((await frameElement.getAttribute("src")).includes("token"), false);
  await shot(page, "your-velto");

  // Add a velto, one screen at a time, as the person clicks.
  await frame.click("#velto-add");
  await titled(frame, "velto.switchUp");
  await shot(page, "add-switch");
  await press(frame, "velto.itsOn");
  await titled(frame, "velto.holdUntilWhite");
  await press(frame, "velto.stepsReady");
  await titled(frame, "velto.isThis", null, 40000);
  assert.equal(await frame.textContent("#velto-dialog-body .hint"), await texts(frame, "velto.idEnds", { tail: id.slice(2) }));
  await shot(page, "add-is-this");
  await press(frame, "velto.yesAdd");
  await frame.waitForSelector(".velto-hold", { timeout: 60000 });
  await holdFor(page, frame, 5400);
  await connectedEnd(frame);
  await shot(page, "add-connected");
  await press(frame, "velto.done");
  await frame.waitForSelector("#velto-dialog", { state: "hidden" });
  await frame.waitForSelector(".velto-card .status-dot.ok", { timeout: 20000 });
  await shot(page, "your-velto-card");
  assert.deepEqual(errors, []);

  // The view port answers only its own pages: under a host name of its own, with its cookie, from
  // its own origin, for a path of the page's origin.
  const viewOrigin = new URL(page.url()).origin;
  const view = new URL(viewOrigin);
  assert.match(view.hostname, /^v[0-9a-f]{32}\.localhost$/);
  const [viewCookie] = (await browser.context.cookies(viewOrigin)).filter((c) => c.name.startsWith("velto_view_"));
  assert.ok(viewCookie, "the view port's cookie");
  const raw = (target, headers) =>
    new Promise((resolve, reject) => {
      const socket = connect(Number(view.port), "127.0.0.1");
      let answer = "";
      socket.on("data", (d) => (answer += d));
      // The port closes the connection after its answer (the request asks it to).
      socket.on("close", () => resolve(Number(answer.split(" ")[1])));
      socket.on("error", reject);
      socket.write(`GET ${target} HTTP/1.1\r\n${headers.map((h) => h + "\r\n").join("")}Connection: close\r\n\r\n`);
    });
  const withCookie = `Cookie: ${viewCookie.name}=${viewCookie.value}`;
  const web = new URL(service.web);
  const probes = [
    ["a request without its credential", "/v1/me", [`Host: ${view.host}`, "Sec-Fetch-Site: same-origin"], 403],
    ["the port's cookie at the loopback address", "/v1/me", [`Host: 127.0.0.1:${view.port}`, withCookie, "Sec-Fetch-Site: same-origin"], 403],
    ["a target that is not a path", `@127.0.0.1:${web.port}/v1/me`, [`Host: ${view.host}`, withCookie, "Sec-Fetch-Site: same-origin"], 400],
    ["the port's own origin named by a client", "/v1/me", [`Host: ${view.host}`, withCookie, `Origin: ${viewOrigin}`], 403],
  ];
  for (const [what, target, headers, status] of probes) assert.equal(await raw(target, headers), status, what);

  // A page of another local port: its form posts and calls reach nothing, whether it names the port
  // by the loopback address or by the view port's own name.
  const opened = async () => (await velto.control("GET", "/shell/opened")).body.urls;
  const openedBefore = await opened();
  const other = createServer((req, res) => {
    res.setHeader("Content-Type", "text/html");
    const to = new URL(req.url, "http://x").searchParams.get("to");
    res.end(`<!doctype html><form id="f" method="post" enctype="text/plain" action="${to}/__velto_view/new-window">` +
      `<input name='{"url":"https://evil.test/x","a":"' value='"}'></form>` +
      `<script>fetch("${to}/v1/me", {credentials: "include", mode: "no-cors"}).finally(() => f.submit());</script>`);
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  try {
    for (const to of [viewOrigin, `http://127.0.0.1:${view.port}`]) {
      const probe = await browser.context.newPage();
      const seen = [];
      probe.on("response", (r) => { if (r.url().startsWith(to)) seen.push(`${r.request().method()} ${new URL(r.url()).pathname} ${r.status()}`); });
      const posted = probe.waitForResponse((r) => r.url() === `${to}/__velto_view/new-window`);
      await probe.goto(`http://127.0.0.1:${other.address().port}/?to=${encodeURIComponent(to)}`);
      assert.equal((await posted).status(), 403, to);
      await until("the other page's call answered", async () => seen.some((s) => s.startsWith("GET /v1/me")), 20);
      assert.deepEqual(seen.filter((s) => !s.endsWith(" 403")), [], to);
      // The form post's refusal is the page now: closed after it has loaded, not in its midst.
      await probe.waitForURL(`${to}/__velto_view/new-window`, { waitUntil: "load" });
      await probe.close();
    }
  } finally {
    other.close();
  }
  assert.deepEqual(await opened(), openedBefore);

  // An address of a window that is not there says what happened in a page.
  const gone = await browser.context.newPage();
  const old = new URL(await velto.address("velto"));
  old.pathname = old.pathname.replace(/^\/window\/[0-9a-f]+/, "/window/0123456789abcdef01234567");
  const answer = await gone.goto(old.toString());
  assert.equal(answer.status(), 404);
  assert.match(await gone.textContent("body"), /velto has closed this window/);
  await gone.close();
  await page.close();
  await controls.close();
});
