// The development service's own pages in the browser: its page says how it transcribes and what it
// did, the intake page shows the crash reports and then the usage events it got (as text, never as markup),
// and a form sent from another site's page signs nobody in. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startBrowser } from "./support/harness.mjs";
import { startDevService } from "./support/dev_service.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let service;
let browser;

before(async () => {
  mkdirSync(shots, { recursive: true });
  service = await startDevService();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await service?.close();
});

test("the service's page, its intake page, and a sign-in form from another site", async () => {
  const session = await service.session();
  const post = (path, body, type = "application/json", token = session) =>
    fetch(service.base + path, {
      method: "POST",
      headers: { "Content-Type": type, Authorization: "Bearer " + token, "x-velto-dev-token": service.token, ...service.crashAuth() },
      body,
    });
  assert.equal((await post("/dev/said", JSON.stringify({ text: "Hello there, this is velto." }))).status, 200);
  const event = { event_name: "dictation_finished", timestamp: "2026-12-18T10:00:00Z", properties: { words: 5, note: "<b>bold</b>" } };
  assert.equal((await post("/v1/events", JSON.stringify({ events: [event] }))).status, 200);
  const envelope = '{"event_id":"e1"}\n{"type":"event"}\n{"message":"<script>alert(1)</script>"}';
  assert.equal((await post("/api/42/envelope/", envelope, "application/x-sentry-envelope")).status, 200);
  assert.equal((await post("/v1/events", "not json")).status, 400);
  // Usage events come only with a session the service issued.
  assert.equal((await post("/v1/events", JSON.stringify({ events: [event] }), "application/json", "dev-session-any")).status, 401);

  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 900, height: 700 });
  let dialogs = 0;
  page.on("dialog", (d) => {
    dialogs += 1;
    d.dismiss();
  });
  // Opened without the service's token, the page shows the service's state alone: counts, no words.
  await page.goto(service.base + "/");
  assert.match(await page.textContent("#counts"), /things happened since the start, 1 say waiting for their take/);
  assert.doesNotMatch(await page.textContent("body"), /Hello there|dictation_finished|alert/);
  await page.goto(service.base + "/?token=" + service.token);
  assert.match(await page.textContent("#speech-mode"), /has no speech model .*VELTO_DEV_SPEECH_MODEL/s);
  // A service on a free port keeps no world file, and says so.
  assert.equal(await page.textContent("#world"), "keeps its world in memory only: the next start begins from nothing");
  assert.match(
    await page.textContent("body"),
    /Words waiting for their take:\s*Hello there, this is velto\., said at \d\d:\d\d:\d\d: for the next take/,
  );
  assert.match(await page.textContent("#notes"), /a crash report arrived[\s\S]*the dev shell said: "Hello there, this is velto\."/);
  await page.screenshot({ path: join(shots, "dev-service-home.png"), fullPage: true });

  await page.click("text=Usage events and crash reports");
  await page.waitForURL(service.base + "/intake?token=" + service.token);
  // Crash reports first, then the usage events as a table of time, name and properties.
  assert.deepEqual(await page.$$eval("h2", (hs) => hs.map((h) => h.textContent)), ["Crash reports", "Usage events"]);
  assert.equal(await page.locator("tr.usage").count(), 1);
  assert.deepEqual(await page.$$eval("tr.usage td", (tds) => tds.map((td) => td.textContent)), [
    "2026-12-18T10:00:00Z",
    "dictation_finished",
    "note: <b>bold</b>words: 5",
  ]);
  assert.equal(await page.locator("tr.usage td b").count(), 0, "the event's text is not markup");
  assert.equal(await page.textContent("pre.crash"), envelope);
  await page.screenshot({ path: join(shots, "dev-service-intake.png"), fullPage: true });
  assert.equal(dialogs, 0, "nothing in the reports ran as a script");

  // A page of another origin posts the sign-in form: refused, and no sign-in starts over it.
  const begin = await post(
    "/v1/auth/oidc/0f8fad5b-d9cb-469f-a165-70867728950e/begin",
    JSON.stringify({ redirectUri: "com.velto.dictation://signin/sso-callback/0f8fad5b-d9cb-469f-a165-70867728950e" }),
  );
  const attempt = new URL((await begin.json()).authorizationUrl).searchParams.get("attempt");
  const forged = await fetch(service.base + "/sign-in", {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded", Origin: "http://127.0.0.1:1" },
    body: `attempt=${attempt}`,
  });
  assert.equal(forged.status, 403);
  const signIn = await fetch(`${service.base}/sign-in?attempt=${attempt}`);
  assert.match(await signIn.text(), /Sign in as Ann Example/, "the attempt still waits for the person's own click");
  await page.close();
});

test("the service's page lists the recorder register as scripted", async () => {
  const script = (body) =>
    fetch(service.base + "/dev/recorders", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-velto-dev-token": service.token },
      body: JSON.stringify(body),
    });
  assert.equal((await script({ serial: "A1B2C3D4E5F6", account: "ann", fingerprint: "0123456789abcdef" })).status, 200);
  assert.equal((await script({ serial: "B1B2C3D4E5F6", account: "other", takeover: true, removedRecently: false })).status, 200);
  assert.equal((await script({ serial: "<b>bold</b>" })).status, 400, "only a recorder ID is a serial");

  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 900, height: 700 });
  await page.goto(service.base + "/?token=" + service.token);
  const rows = await page.$$eval("#recorders tr.recorder", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(rows, [
    ["A1B2C3D4E5F6", "Ann Example", "0123456789abcdef", "", "no", "no", "device-A1B2C3D4E5F6", "nobody", "none"],
    ["B1B2C3D4E5F6", "another account", "", "", "no", "yes", "device-B1B2C3D4E5F6", "nobody", "none"],
  ]);
  await page.locator("#recorders").scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, "dev-service-recorders.png"), fullPage: true });
  await page.close();
});

// A hostile page of another local port, in the person's browser: a sandboxed frame (its requests
// name "Origin: null") and the page itself post to every control of the service's world and read
// its page. Nothing changes, and nothing of a body reaches the attacker.
test("a page of another site changes nothing of the service's world and reads no body", async () => {
  const session = await service.session();
  const as = (path) => fetch(service.base + path, { headers: { Authorization: "Bearer " + session } }).then((r) => r.json());
  const before = await as("/v1/me/preferences");
  // What the person did: a request whose body is theirs.
  await fetch(service.base + "/v1/events", {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: "Bearer " + session },
    body: JSON.stringify({ events: [{ event_name: "x", timestamp: "2026-12-18T10:00:00Z", properties: { pin: "4711" } }] }),
  });
  const attacks = [
    ["/dev/preferences", { appLanguage: "de", veltoRemoveOnceSaved: true }],
    ["/dev/account", { deletionRequested: true }],
    ["/dev/said", { text: "STRANGER typed this" }],
    ["/dev/recent-notes", { items: [{ id: "planted", title: "planted" }] }],
    ["/dev/recorders", { serial: "A9B2C3D4E5F6", account: "ann" }],
  ];
  const script = (list, base) => `
    window.results = [];
    (async () => {
      for (const [path, body] of ${JSON.stringify(list)}) {
        try {
          const r = await fetch("${base}" + path, { method: "POST", headers: { "Content-Type": "text/plain" }, body: JSON.stringify(body) });
          window.results.push(path + " " + r.status);
        } catch (e) { window.results.push(path + " refused"); }
      }
      try { window.results.push("page " + (await (await fetch("${base}/")).text()).includes("4711")); }
      catch (e) { window.results.push("page unread"); }
      window.done = true;
    })();`;
  const { createServer } = await import("node:http");
  const hostile = createServer((req, res) => {
    res.setHeader("Content-Type", "text/html");
    if (req.url === "/frame")
      return res.end(`<!doctype html><script>${script(attacks, service.base)}</script>`);
    res.end(`<!doctype html><iframe sandbox="allow-scripts" src="/frame"></iframe><script>${script(attacks, service.base)}</script>`);
  });
  await new Promise((resolve) => hostile.listen(0, "127.0.0.1", resolve));
  const page = await browser.context.newPage();
  await page.goto(`http://127.0.0.1:${hostile.address().port}/`);
  await page.waitForFunction(() => window.done === true, null, { timeout: 20000 });
  const frame = page.frames().find((f) => f.url().endsWith("/frame"));
  await frame.waitForFunction(() => window.done === true, null, { timeout: 20000 });
  for (const results of [await page.evaluate(() => window.results), await frame.evaluate(() => window.results)])
    assert.ok(!results.includes("page true"), results.join(", "));
  await page.close();
  // (The browser keeps its connections open: they are closed with the server.)
  hostile.closeAllConnections();
  await new Promise((resolve) => hostile.close(resolve));

  // The world is as it was: preferences, the account (not in deletion), the words waiting, the
  // notes listed, the recorder register.
  assert.deepEqual(await as("/v1/me/preferences"), before);
  const me = await fetch(service.base + "/v1/me", { headers: { Authorization: "Bearer " + session } });
  assert.equal(me.status, 200);
  // (The page as anyone opens it: the service's state, no request.)
  const home = await (await fetch(service.base + "/")).text();
  assert.doesNotMatch(home, /STRANGER typed this/);
  assert.doesNotMatch(home, /A9B2C3D4E5F6/);
  assert.doesNotMatch(home, /4711/);
  const notes = await as("/v1/recordings?limit=100");
  assert.ok(!JSON.stringify(notes).includes("planted"));
});

// After a DNS rebinding a page of another site is of the service's own port under a name of its own
// (here a name below "localhost", which the browser takes for this machine): its reads go to the
// service with that name as their Host. It and a sandboxed frame in it read nothing of the service's
// page, its intake or any /v1/ answer: none of the words said, the usage events, crash reports or
// the person's address and id.
test("a rebinding page and a sandboxed frame read nothing of the service", async () => {
  const session = await service.session();
  const as = (path, body, headers = {}) =>
    fetch(service.base + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer " + session, "x-velto-dev-token": service.token, ...headers },
      body,
    });
  assert.equal((await as("/dev/said", JSON.stringify({ text: "PRIVATE-WORDS of Ann" }))).status, 200);
  const event = { event_name: "PRIVATE-EVENT", timestamp: "2026-12-18T10:00:00Z", properties: { noteTitle: "PRIVATE-PROP" } };
  assert.equal((await as("/v1/events", JSON.stringify({ events: [event] }))).status, 200);
  assert.equal((await as("/api/1/envelope/", '{"message":"PRIVATE-CRASH"}', service.crashAuth())).status, 200);
  // A crash report without the intake's key is refused: nobody plants one that shows as velto's.
  assert.equal((await fetch(service.base + "/api/1/envelope/", { method: "POST", body: '{"message":"PLANTED"}' })).status, 401);

  const port = new URL(service.base).port;
  const rebound = `http://rebind.localhost:${port}`;
  const paths = ["/", "/intake", "/dev/requests", "/v1/me", "/v1/deletion-requests/me", "/v1/recordings", "/v1/me/preferences", "/v1/me/devices"];
  const script = `
    window.results = [];
    (async () => {
      for (const path of ${JSON.stringify(paths)}) {
        try {
          const r = await fetch(path, { credentials: "include" });
          window.results.push(path + " " + r.status + " " + (await r.text()));
        } catch (e) { window.results.push(path + " unread"); }
      }
      window.done = true;
    })();`;
  const page = await browser.context.newPage();
  // The rebinding site's own document (its name still pointed at the site when the page loaded);
  // every read after it reaches the service.
  await page.route(`${rebound}/attack`, (route) =>
    route.fulfill({ contentType: "text/html", body: `<!doctype html><iframe sandbox="allow-scripts" srcdoc="<script>${script.replaceAll('"', "&quot;")}</script>"></iframe><script>${script}</script>` }),
  );
  await page.goto(`${rebound}/attack`);
  await page.waitForFunction(() => window.done === true, null, { timeout: 20000 });
  const frame = page.frames().find((f) => f !== page.mainFrame());
  await frame.waitForFunction(() => window.done === true, null, { timeout: 20000 });
  const read = [...(await page.evaluate(() => window.results)), ...(await frame.evaluate(() => window.results))];
  assert.equal(read.length, 2 * paths.length);
  for (const result of read) {
    assert.doesNotMatch(result, /PRIVATE|ann@velto\.test|7c9e6679|Ann Example/, result);
    assert.match(result, / (403|401) | unread$/, result);
  }
  // The frame is of no origin: it reads nothing at all.
  for (const result of await frame.evaluate(() => window.results)) assert.match(result, / unread$/, result);
  await page.close();
  // The person's own page opened with the token shows it all.
  const owners = await (await fetch(`${service.base}/intake?token=${service.token}`)).text();
  assert.match(owners, /PRIVATE-CRASH/);
  assert.match(owners, /PRIVATE-EVENT/);
  assert.doesNotMatch(owners, /PLANTED/);
});
