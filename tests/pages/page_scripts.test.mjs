// The scripts the app's windows run before their pages, in headless Chromium without velto: the
// screens script (globals, cookie, storage, the offline database, the online flag, fetch through
// the bridge, pipes and streams), the Your velto layer script and the home functions. The page's
// origin is played by routes; the shell's invoke is a stub that records every call and answers
// what the test tells it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startBrowser } from "./support/harness.mjs";

const ORIGIN = "http://velto.localhost";
const API = "https://api.velto.test";
const HANDLE = "oidcgs_handle.0123456789abcdef012345";

let browser;

function script(...args) {
  const program = process.env.VELTO_PAGE_SCRIPTS;
  if (!program) throw new Error("VELTO_PAGE_SCRIPTS names the program that prints the page scripts (ctest sets it)");
  return execFileSync(program, args, { encoding: "utf8" });
}

// The stub keeps every call as [command, args, options] (raw bytes as {raw: length}); it answers by
// window.__answer(command, args), whose value or thrown reason becomes the promise's.
const stub = () => {
  window.__calls = [];
  window.__answer = () => null;
  window.__VELTO__ = {
    invoke(command, args, options) {
      const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
      window.__calls.push([command, raw ? { raw: args.byteLength } : args, options ?? null]);
      try {
        return Promise.resolve(window.__answer(command, args));
      } catch (reason) {
        return Promise.reject(reason);
      }
    },
  };
};

const page_html = "<!doctype html><html><head><title>velto</title></head><body><main>page</main></body></html>";

// A page at `origin` + `path` with the scripts; `state` is what "/__state" answers (null: 500).
async function open({ scripts, origin = ORIGIN, path = "/", state = { local: {}, session: {} } }) {
  const page = await browser.context.newPage();
  const errors = [];
  const served = [];
  const posted = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.route("**/*", async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    served.push(`${request.method()} ${url.href}`);
    if (url.pathname === "/__state") {
      if (request.method() === "POST") {
        const change = JSON.parse(request.postData());
        // The app refuses a write past the storage's quota; here, any value of "too much".
        if (change.value === "too much") return route.fulfill({ status: 413, contentType: "application/json", body: '{"error":"quota_exceeded"}' });
        posted.push(change);
        return route.fulfill({ status: 204 });
      }
      if (state === null) return route.fulfill({ status: 500 });
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(state) });
    }
    if (url.pathname.endsWith(".json")) return route.fulfill({ status: 200, contentType: "application/json", body: '{"own":true}' });
    return route.fulfill({ status: 200, contentType: "text/html", body: page_html });
  });
  await page.addInitScript(stub);
  for (const s of scripts) await page.addInitScript(s);
  await page.goto(origin + path);
  const calls = () => page.evaluate(() => window.__calls);
  return { page, errors, served, posted, calls };
}

const screens = () => [script("screens", API, HANDLE)];

before(async () => {
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
});

test("the globals, the cookie and nothing at all on another origin", async () => {
  const { page, calls, errors } = await open({ scripts: screens() });
  assert.equal(await page.evaluate(() => window.__VELTO_WINDOWS_APP__), true);
  assert.equal(await page.evaluate(() => window.__VELTO_SHELL__), "windows");
  assert.equal(await page.evaluate(() => document.cookie), `mirt_session=${HANDLE}`);
  const globals = {
    __VELTO_START_RECORDING__: "start_recording_from_home",
    __VELTO_STOP_RECORDING__: "stop_recording_from_home",
    __VELTO_RECORDING_STATE__: "recording_state_from_home",
    __VELTO_OPEN_MICROPHONE_SETTINGS__: "open_microphone_settings",
    __VELTO_MICROPHONE_ACCESS__: "microphone_access_state",
    __VELTO_OPEN_MEETINGS__: "open_meetings_from_settings",
    __VELTO_SYNC_VELTO__: "sync_velto_from_home",
    __VELTO_YOUR_VELTO_PAGE_AVAILABLE__: "your_velto_page_available",
    __VELTO_UPDATE__: "update_state_from_home",
    __VELTO_RESTART_TO_UPDATE__: "restart_to_update_from_home",
  };
  for (const name of Object.keys(globals)) await page.evaluate((n) => window[n](), name);
  assert.deepEqual((await calls()).map(([c]) => c), Object.values(globals));
  assert.deepEqual(errors, []);
  await page.close();

  const elsewhere = await open({ scripts: screens(), origin: "http://127.0.0.1:9" });
  assert.equal(await elsewhere.page.evaluate(() => window.__VELTO_SHELL__), undefined);
  assert.equal(await elsewhere.page.evaluate(() => document.cookie), "");
  await elsewhere.page.evaluate(() => fetch("/session/identity").catch(() => null));
  assert.deepEqual(await elsewhere.calls(), []);
  await elsewhere.page.close();
});

test("storage lives in the app's page storage, written at once", async () => {
  const { page, posted } = await open({ scripts: screens(), state: { local: { a: "1", b: "2" }, session: { s: "x" } } });
  assert.deepEqual(
    await page.evaluate(() => [localStorage.length, localStorage.key(0), localStorage.key(1), localStorage.key(5), localStorage.getItem("b")]),
    [2, "a", "b", null, "2"],
  );
  assert.equal(await page.evaluate(() => sessionStorage.getItem("s")), "x");
  await page.evaluate(() => {
    localStorage.setItem(2, 1);
    localStorage.removeItem("a");
    sessionStorage.clear();
  });
  assert.deepEqual(posted, [
    { scope: "local", key: "2", value: "1" },
    { scope: "local", key: "a", value: null },
    { scope: "session", key: null, value: null },
  ]);
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem("2"), localStorage.length, sessionStorage.length]), ["1", 2, 0]);
  await page.close();

  // Without the app's answer both start empty, and a write still lands in memory.
  const empty = await open({ scripts: screens(), state: null });
  assert.deepEqual(await empty.page.evaluate(() => [localStorage.length, (localStorage.setItem("k", "v"), localStorage.getItem("k"))]), [0, "v"]);
  await empty.page.close();
});

test("a write the app refuses for the quota raises QuotaExceededError and changes nothing", async () => {
  const { page, posted } = await open({ scripts: screens(), state: { local: { a: "1" }, session: {} } });
  const outcome = await page.evaluate(() => {
    const tries = [];
    for (const store of [localStorage, sessionStorage]) {
      try {
        store.setItem("a", "too much");
        tries.push("stored");
      } catch (e) {
        tries.push(`${e instanceof DOMException} ${e.name}`);
      }
    }
    return [tries, localStorage.getItem("a"), sessionStorage.getItem("a"), sessionStorage.length];
  });
  assert.deepEqual(outcome, [["true QuotaExceededError", "true QuotaExceededError"], "1", null, 0]);
  await page.evaluate(() => localStorage.setItem("a", "fits"));
  assert.deepEqual(posted, [{ scope: "local", key: "a", value: "fits" }]);
  assert.equal(await page.evaluate(() => localStorage.getItem("a")), "fits");
  await page.close();
});

test("the offline database of answers is refused; others open", async () => {
  const { page } = await open({ scripts: screens() });
  assert.deepEqual(
    await page.evaluate(() => {
      try {
        indexedDB.open("velto-swr");
        return "opened";
      } catch (e) {
        return [e.name, e.message];
      }
    }),
    ["SecurityError", "not available"],
  );
  assert.equal(await page.evaluate(() => indexedDB.open("other") instanceof IDBOpenDBRequest), true);
  await page.close();
});

test("service calls, local routes and uploads go through the bridge; the rest is the page's own", async () => {
  const { page, calls, served } = await open({ scripts: screens() });
  await page.evaluate(() => {
    window.__answer = (command) => (command === "api_bridge" ? { status: 200, headers: [["content-type", "application/json"]], text: '{"via":"app"}', bytes: null, offline: false } : null);
  });
  const via = async (url, init) => page.evaluate(([u, i]) => fetch(u, i).then((r) => r.json()), [url, init ?? {}]);
  const table = [
    ["/session/identity", {}, true],
    ["/session/notifications?x=1", {}, true],
    ["/sign-in/sign-out", { method: "post" }, true],
    ["/api/csp-report", { method: "POST", body: "{}" }, true],
    [`${API}/v1/me`, {}, true],
    ["https://uploads.velto.test/blob/1", { method: "put", body: "x" }, true],
    ["/own/data.json", {}, false],
    ["/session/other.json", {}, false],
    [`${API}x/v1/me.json`, {}, false],
  ];
  for (const [url, init, bridged] of table) {
    const before = (await calls()).length;
    const answer = await via(url, init);
    assert.deepEqual(answer, bridged ? { via: "app" } : { own: true }, url);
    assert.equal((await calls()).length - before, bridged ? 1 : 0, url);
  }
  const [, identity] = (await calls())[0];
  assert.deepEqual(identity, {
    request: { url: `${ORIGIN}/session/identity`, method: "GET", headers: [], body: null, bodyPipe: null },
  });
  const [, signOut] = (await calls())[2];
  assert.equal(signOut.request.method, "POST");
  assert.ok(served.includes(`GET ${ORIGIN}/own/data.json`));
  await page.close();
});

test("bodies: inline up to 256 KiB, else one pipe written in pieces and ended by an empty one", async () => {
  const { page, calls } = await open({ scripts: screens() });
  await page.evaluate(() => {
    window.__answer = (command) => {
      if (command === "api_bridge_body") return 7;
      if (command === "api_bridge") return { status: 200, headers: [], text: null, bytes: null, offline: false };
      return null;
    };
  });
  const put = (size) =>
    page.evaluate(
      (n) => fetch("https://uploads.velto.test/r/1", { method: "PUT", body: new Uint8Array(n).fill(5), headers: { "x-one": "1" } }).then((r) => r.status),
      size,
    );
  assert.equal(await put(300000), 200);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === "api_bridge_write").length === 2);
  const big = await calls();
  assert.deepEqual(big.map(([c]) => c), ["api_bridge_body", "api_bridge", "api_bridge_write", "api_bridge_write"]);
  assert.deepEqual(big[0][1], { size: 300000 });
  assert.deepEqual(big[1][1].request.body, null);
  assert.equal(big[1][1].request.bodyPipe, 7);
  assert.deepEqual(big[1][1].request.headers, [["x-one", "1"]]);
  assert.deepEqual(big.slice(2).map(([, a, o]) => [a, o]), [
    [{ raw: 300000 }, { headers: { "x-velto-pipe": "7" } }],
    [{ raw: 0 }, { headers: { "x-velto-pipe": "7" } }],
  ]);

  await page.evaluate(() => (window.__calls = []));
  assert.equal(await put(100), 200);
  const small = await calls();
  assert.deepEqual(small.map(([c]) => c), ["api_bridge"]);
  assert.equal(small[0][1].request.body.length, 100);
  assert.equal(small[0][1].request.bodyPipe, null);
  await page.close();
});

test("answers become responses: no body for 204, streams pulled piece by piece, failures as a browser's", async () => {
  const { page } = await open({ scripts: screens() });
  assert.deepEqual(
    await page.evaluate(async () => {
      window.__answer = () => ({ status: 204, headers: [["x-request-id", "r1"]], text: "x", bytes: null, offline: false });
      const r = await fetch("/session/identity");
      return [r.status, r.body === null, await r.text(), r.headers.get("x-request-id")];
    }),
    [204, true, "", "r1"],
  );
  assert.deepEqual(
    await page.evaluate(async () => {
      const pieces = [new TextEncoder().encode("data: one\n\n"), new TextEncoder().encode("data: two\n\n"), new Uint8Array(0)];
      window.__answer = (command) => {
        if (command === "api_bridge") return { status: 200, headers: [["content-type", "text/event-stream"]], text: null, bytes: null, offline: false, stream: 9 };
        if (command === "api_bridge_read") return pieces.shift().buffer;
        return null;
      };
      const r = await fetch("https://api.velto.test/v1/events");
      const text = await r.text();
      return [text, window.__calls.filter(([c]) => c === "api_bridge_read").map(([, a]) => a.id)];
    }),
    ["data: one\n\ndata: two\n\n", [9, 9, 9]],
  );
  assert.deepEqual(
    await page.evaluate(async () => {
      window.__answer = () => ({ status: 200, headers: [], text: null, bytes: [104, 105], offline: false });
      const bytes = await fetch("https://api.velto.test/v1/b").then((r) => r.text());
      window.__answer = () => {
        throw "refused";
      };
      const refused = await fetch("https://api.velto.test/v1/me").then(() => "ok", (e) => `${e.name}: ${e.message}`);
      const before = window.__calls.length;
      const stop = new AbortController();
      stop.abort();
      const aborted = await fetch("https://api.velto.test/v1/me", { signal: stop.signal }).then(() => "ok", (e) => e.name);
      return [bytes, refused, aborted, window.__calls.length - before];
    }),
    ["hi", "TypeError: Failed to fetch", "AbortError", 0],
  );
  await page.close();
});

test("the probe starts on the first offline answer and stops on the first online one", async () => {
  const page = await browser.context.newPage();
  await page.clock.install();
  await page.route("**/*", (route) =>
    route.request().url().endsWith("/__state") ? route.fulfill({ status: 200, body: "{}" }) : route.fulfill({ status: 200, contentType: "text/html", body: page_html }),
  );
  await page.addInitScript(stub);
  await page.addInitScript(script("screens", API, HANDLE));
  await page.goto(ORIGIN + "/");
  const probes = () => page.evaluate(() => window.__calls.filter(([, a]) => a && a.request && a.request.url.endsWith("/v1/me") && a.request.headers.length === 1).length);
  await page.evaluate(() => {
    window.__events = [];
    window.addEventListener("offline", () => window.__events.push("offline"));
    window.addEventListener("online", () => window.__events.push("online"));
    window.__answer = () => ({ status: 200, headers: [], text: "{}", bytes: null, offline: true });
  });
  await page.evaluate(() => fetch("https://api.velto.test/v1/notes"));
  await page.evaluate(() => fetch("https://api.velto.test/v1/notes"));
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  await page.clock.runFor(30000);
  assert.equal(await probes(), 1, "one probe, however many offline answers");
  const [, probe] = await page.evaluate(() => window.__calls.at(-1));
  assert.deepEqual(probe.request.headers, [["accept", "application/json"]]);
  assert.equal(probe.request.method, "GET");

  await page.evaluate(() => {
    window.__answer = () => ({ status: 200, headers: [], text: "{}", bytes: null, offline: false });
  });
  await page.evaluate(() => fetch("https://api.velto.test/v1/notes"));
  await page.clock.runFor(90000);
  assert.equal(await probes(), 1);
  assert.equal(await page.evaluate(() => navigator.onLine), true);
  assert.deepEqual(await page.evaluate(() => window.__events), ["offline", "online"]);

  // A failure of kind offline marks offline too, and the fetch fails as a browser's.
  await page.evaluate(() => {
    window.__answer = () => {
      throw "offline";
    };
  });
  assert.equal(await page.evaluate(() => fetch("/session/identity").then(() => "ok", (e) => e.message)), "Failed to fetch");
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  await page.close();
});

test("links: a new tab stays in the window, Ctrl opens the link here", async () => {
  const { page } = await open({ scripts: screens() });
  await page.evaluate(() => {
    document.body.innerHTML = '<a id="tab" target="_blank" href="/notes/1">one</a><a id="js" target="_blank" href="javascript:void 0">js</a>';
    window.__keep = (e) => e.preventDefault();
    document.addEventListener("click", window.__keep);
  });
  await page.click("#tab");
  await page.click("#js");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("tab").target, document.getElementById("js").target]), ["_self", "_blank"]);
  await page.evaluate(() => {
    document.removeEventListener("click", window.__keep);
    document.body.innerHTML = '<a id="go" href="/notes/2">two</a>';
  });
  await Promise.all([page.waitForURL(`${ORIGIN}/notes/2`), page.click("#go", { modifiers: ["Control"] })]);
  await page.close();
});

test("the device settings page asks for the app's layer; without an answer a link opens after 12 s", async () => {
  const page = await browser.context.newPage();
  await page.clock.install();
  await page.route("**/*", (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: '<!doctype html><body><a id="device" href="/settings/device">Device</a></body>' }),
  );
  await page.addInitScript(stub);
  await page.addInitScript(script("layer", ORIGIN));
  await page.goto(ORIGIN + "/settings");
  await page.evaluate(() => {
    window.__answer = () => new Promise(() => {});
  });
  await page.click("#device");
  assert.equal(await page.evaluate(() => location.pathname), "/settings");
  assert.deepEqual(await page.evaluate(() => window.__calls.map(([c]) => c)), ["open_your_velto_from_settings"]);
  await page.clock.runFor(11000);
  assert.equal(await page.evaluate(() => location.pathname), "/settings");
  await Promise.all([page.waitForURL(`${ORIGIN}/settings/device`), page.clock.runFor(1500)]);
  await page.close();

  // "shown" takes the page off the device page it reached by itself.
  const shown = await browser.context.newPage();
  await shown.route("**/*", (route) => route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><body>device</body>" }));
  await shown.addInitScript(stub);
  await shown.addInitScript(script("layer", ORIGIN));
  await shown.goto(ORIGIN + "/settings/device");
  await shown.waitForFunction(() => window.__calls.length === 1);
  await Promise.all([
    shown.waitForURL(`${ORIGIN}/settings`),
    shown.evaluate(() => window.dispatchEvent(new CustomEvent("velto:your-velto-layer", { detail: "shown" }))),
  ]);
  await shown.close();
});

test("the home functions call their commands, in the top page of their origin only", async () => {
  const { page, calls } = await open({ scripts: [script("home", ORIGIN)] });
  await page.evaluate(() => {
    window.__VELTO_STOP_RECORDING__();
    window.__VELTO_UPDATE__();
    window.__VELTO_OPEN_MEETINGS__();
  });
  assert.deepEqual((await calls()).map(([c]) => c), ["stop_recording_from_home", "update_state_from_home", "open_meetings_from_settings"]);
  assert.equal(await page.evaluate(() => window.__VELTO_SHELL__), undefined);
  await page.close();
  const other = await open({ scripts: [script("home", "https://web.velto.test")] });
  assert.equal(await other.page.evaluate(() => typeof window.__VELTO_STOP_RECORDING__), "undefined");
  await other.page.close();
});
