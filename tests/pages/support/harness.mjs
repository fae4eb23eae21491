// Starts the real velto program with its dev shell and drives its pages in Debian's headless
// Chromium through playwright-core. Nothing is downloaded: the browser is /usr/bin/chromium.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";
import { limitEvaluations, within } from "./limits.mjs";

export const CHROMIUM = process.env.VELTO_CHROMIUM || "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function program() {
  const path = process.env.VELTO_TEST_APP;
  if (!path) throw new Error("VELTO_TEST_APP names the velto test program (ctest sets it)");
  return path;
}

// A running velto in a fresh data folder. `control(method, path, body)` talks to the dev shell's
// control routes; `address(label)` is a window's page address. `env` adds to the environment (a
// test's own service goes into VELTO_API_BASE_URL); `prepare(home)` runs before the start.
export async function startVelto(args = [], { env: extra = {}, prepare } = {}) {
  const home = mkdtempSync(join(tmpdir(), "velto-pages-"));
  if (prepare) prepare(home);
  const env = {
    ...process.env, LOCALAPPDATA: home, XDG_RUNTIME_DIR: home, XDG_CONFIG_HOME: home, VELTO_ENV: "", VELTO_API_BASE_URL: "",
    // Without a service of the test's own, any call goes to a closed port on this machine, never out.
    https_proxy: "http://127.0.0.1:9", HTTPS_PROXY: "http://127.0.0.1:9", http_proxy: "http://127.0.0.1:9",
    HTTP_PROXY: "http://127.0.0.1:9", no_proxy: "", NO_PROXY: "",
    // The simulated recorders beside this run's PC: its own.
    VELTO_SIM_RECORDERS: join(home, "sim-recorders"),
    ...extra,
  };
  const child = spawn(program(), args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const control = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("velto printed no dev shell address; stderr:\n" + stderr)), 60000);
    lines.on("line", (line) => {
      const m = line.match(/^velto dev shell: (http:\/\/127\.0\.0\.1:\d+)\/shell\/\?token=([0-9a-f]+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ base: m[1], token: m[2] });
      }
    });
    child.on("exit", (code) => reject(new Error(`velto ended (${code}) before its dev shell started:\n${stderr}`)));
  });
  const call = async (method, path, body) => {
    const r = await fetch(control.base + path, {
      method,
      headers: { "X-Velto-Token": control.token, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    // A raw answer of bytes comes back as {bytes: [byte, ...]}.
    if ((r.headers.get("content-type") || "").startsWith("application/octet-stream"))
      return { status: r.status, body: { bytes: Array.from(new Uint8Array(await r.arrayBuffer())) } };
    return { status: r.status, body: await r.json() };
  };
  return {
    base: control.base,
    // The dev shell's control page (windows, tray icon and menu, desktop).
    controlPage: `${control.base}/shell/?token=${control.token}`,
    home,
    control: call,
    // A second start with these arguments (a deep link, say): it hands them to this run and ends,
    // within 60 s (else it is killed and the start fails).
    secondStart(more) {
      return new Promise((resolve, reject) => {
        const second = spawn(program(), more, { env, stdio: "ignore" });
        const timer = setTimeout(() => {
          second.kill("SIGKILL");
          reject(new Error(`the second start (${more.join(" ")}) did not end within 60 s`));
        }, 60000);
        second.on("error", (e) => {
          clearTimeout(timer);
          reject(e);
        });
        second.on("exit", (code) => {
          clearTimeout(timer);
          resolve(code);
        });
      });
    },
    async openWindow(label, url) {
      const r = await call("POST", "/shell/windows", { label, url });
      if (r.status !== 200) throw new Error(`window ${label} did not open: ${JSON.stringify(r.body)}`);
    },
    // Waits until velto made the window (its own windows come with the set-up, after the address).
    async windowReady(label) {
      for (let i = 0; i < 300; i++) {
        const r = await call("GET", "/shell/windows");
        if (r.body.some((x) => x.label === label)) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      throw new Error(`no window ${label}`);
    },
    async address(label) {
      const r = await call("GET", "/shell/windows");
      const w = r.body.find((x) => x.label === label);
      if (!w) throw new Error(`no window ${label}`);
      return w.address;
    },
    async stop() {
      const ended = new Promise((resolve) => child.on("exit", resolve));
      await call("POST", "/shell/exit-request").catch(() => {});
      const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
      await ended;
      clearTimeout(timer);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Looks every 100 ms until `check` gives something (that is the answer), for `seconds` (20 s) at
// most.
export async function until(what, check, seconds = 20) {
  for (let i = 0; i < seconds * 10; i++) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} did not come`);
}

// The application's answer to a request a test's route looks at, fetched by playwright's own
// client: a connection reset as the request went out (ECONNRESET) is tried again. A fetch that
// still fails (its 30 s ran out, the connection broke) aborts the page's request before the failure
// goes on: a route handler's failure is no failure of the test that awaits the page (node's test
// runner cannot tell whose it is), and the request it left unanswered held the page's call, and the
// test's evaluation of it, for good.
export async function answerOf(route, options = {}) {
  try {
    return await route.fetch({ maxRetries: 3, ...options });
  } catch (e) {
    await route.abort().catch(() => {});
    throw e;
  }
}

// One browser for a test file, in a fresh profile folder.
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "velto-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  limitEvaluations(context.pages()[0] ?? (await context.newPage()));
  return {
    context,
    async close() {
      await within("closing the browser", context.close(), 30);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a window's page as that window and gives a function that invokes a command from it:
// {ok: value} or {error: text}.
export async function pageOf(browser, velto, label) {
  const page = await browser.context.newPage();
  await page.goto(await velto.address(label));
  const invoke = (command, args) =>
    page.evaluate(
      ([c, a]) => window.__VELTO__.invoke(c, a).then((ok) => ({ ok }), (error) => ({ error })),
      [command, args ?? {}],
    );
  return { page, invoke };
}

// Binds a real page to the dev shell's web window `label`: the page gets the window's init scripts
// (after the shell's command bridge) and its cookie jar, carries out what the application asks of
// the window (navigate, run a script, set cookies), sends each top-frame navigation to the shell
// for the application's verdict (continued or aborted), and invokes commands as that window with
// the frame's real origin. As a webview would, it asks the shell about the page's `window.open`
// (never a window), about clicked links to blob: addresses (which no route sees), and about every
// download: saved into `downloads` under the path the shell gives, and reported when it ends.
// With `local`, every request to the local origin http://velto.localhost is answered by the dev
// shell's scheme handler of the window, as the webview's custom scheme is.
// `verdicts` lists [url, allowed] as the shell answered; `detach()` stops.
export async function attachWebWindow(browser, velto, label, { downloads = tmpdir(), local = false } = {}) {
  const path = `/shell/window/${label}`;
  const record = async () => (await velto.control("GET", `${path}/webview`)).body;
  const first = await record();
  const page = await browser.context.newPage();
  const verdicts = [];
  let shellUrl = first.url;
  let scriptsRun = 0;
  let cookies = "";
  const applyCookies = async (list) => {
    const text = JSON.stringify(list);
    if (text === cookies) return;
    cookies = text;
    if (list.length === 0) return;
    await browser.context.addCookies(
      list.map((c) => ({
        name: c.name, value: c.value, domain: c.domain, path: c.path, httpOnly: c.httpOnly, secure: c.secure,
        sameSite: c.sameSite || "Lax", ...(c.expires === null ? {} : { expires: c.expires }),
      })),
    );
  };
  await page.exposeBinding("__veltoInvoke", async (source, command, args, raw) => {
    const origin = new URL(source.frame.url()).origin;
    const sent = raw ? { origin, raw: args.raw, headers: args.headers } : { origin, args };
    const r = await velto.control("POST", `${path}/invoke/${encodeURIComponent(command)}`, sent);
    return r.body;
  });
  await page.exposeBinding("__veltoNewWindow", async (_source, url) => {
    await velto.control("POST", `${path}/new-window`, { url });
  });
  await page.exposeBinding("__veltoNavigate", async (_source, url) => {
    const r = await velto.control("POST", `${path}/navigate`, { url });
    verdicts.push([url, r.body.allowed]);
    return r.body.allowed;
  });
  page.on("download", async (download) => {
    const url = download.url();
    const asked = await velto.control("POST", `${path}/download`, { url, path: join(downloads, download.suggestedFilename()) });
    if (!asked.body.allowed) return download.cancel();
    const ok = await download.saveAs(asked.body.path).then(() => true, () => false);
    await velto.control("POST", `${path}/download-finished`, { url, path: ok ? asked.body.path : null, ok });
  });
  await page.addInitScript(() => {
    window.open = (url) => {
      window.__veltoNewWindow(String(new URL(url ?? "about:blank", location.href)));
      return null;
    };
    document.addEventListener("click", (event) => {
      const link = event.target instanceof Element ? event.target.closest("a[href^='blob:']") : null;
      if (!link || link.hasAttribute("download") || event.defaultPrevented) return;
      event.preventDefault();
      window.__veltoNavigate(link.href).then((allowed) => allowed && location.assign(link.href));
    }, true);
  });
  await page.addInitScript(() => {
    // Raw bytes cross as an array of byte values with the call's headers, and come back as bytes.
    window.__VELTO__ = {
      invoke: (c, a, o) => {
        const raw = a instanceof ArrayBuffer || ArrayBuffer.isView(a);
        const bytes = raw ? (a instanceof ArrayBuffer ? new Uint8Array(a) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength)) : null;
        const sent = raw ? { raw: Array.from(bytes), headers: (o && o.headers) || {} } : a || {};
        return window.__veltoInvoke(c, sent, raw).then((r) => {
          if ("error" in r) throw r.error;
          if ("bytes" in r) return new Uint8Array(r.bytes).buffer;
          return r.ok;
        });
      },
    };
  });
  for (const script of first.initScripts) await page.addInitScript(script);
  await applyCookies(first.cookies);
  const pass = local ? await localOrigin(velto, label) : (route) => route.continue();
  // A navigation the application asked for was judged by the shell already; any other is asked.
  let asked = null;
  await page.route("**/*", async (route) => {
    const request = route.request();
    if (!request.isNavigationRequest() || request.frame() !== page.mainFrame()) return pass(route);
    if (request.url() === asked) {
      asked = null;
      return pass(route);
    }
    const r = await velto.control("POST", `${path}/navigate`, { url: request.url() });
    verdicts.push([request.url(), r.body.allowed]);
    if (r.body.allowed) shellUrl = request.url();
    // A refused navigation leaves the page as it is, as a cancelled webview navigation does (an
    // aborted request would show the browser's error page): an empty answer commits nothing.
    return r.body.allowed ? pass(route) : route.fulfill({ status: 204 });
  });
  // A redirect of a top-frame navigation is one more navigation the shell hears of (the browser
  // follows it before it could be refused).
  page.on("request", (request) => {
    if (!request.redirectedFrom() || !request.isNavigationRequest() || request.frame() !== page.mainFrame()) return;
    shellUrl = request.url();
    velto.control("POST", `${path}/navigate`, { url: request.url() }).then((r) => verdicts.push([request.url(), r.body.allowed]));
  });
  const go = async (url) => {
    asked = url;
    shellUrl = url;
    await page.goto(url).catch(() => {});
  };
  let stopped = false;
  // Only a change of the shell's record is a navigation the application asked for: a record that
  // has not heard of the page's own redirect yet still shows where the page came from.
  let recorded = first.url;
  const follow = (async () => {
    while (!stopped) {
      const now = await record().catch(() => null);
      if (!now || !now.url) break;
      await applyCookies(now.cookies);
      const wanted = now.url !== recorded && now.url !== shellUrl;
      recorded = now.url;
      if (wanted) await go(now.url);
      for (; scriptsRun < now.scriptsRun.length; scriptsRun++) await page.evaluate(now.scriptsRun[scriptsRun]).catch(() => {});
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  if (first.url !== "about:blank") await go(first.url);
  return {
    page,
    verdicts,
    async detach() {
      stopped = true;
      await follow;
      await page.close();
    },
  };
}

// Requests to the local origin go to the dev shell's page route of the window (its scheme
// handler); the shell's own script is left out, as the page has its command bridge already. Other
// requests go out as they are.
async function localOrigin(velto, label) {
  const address = new URL(await velto.address(label));
  const token = address.searchParams.get("token");
  const window = address.pathname.match(/^\/window\/[0-9a-f]+/)[0];
  return async (route) => {
    const asked = new URL(route.request().url());
    if (asked.origin !== "http://velto.localhost") return route.continue();
    if (asked.pathname.endsWith("/__velto_shell.js")) return route.fulfill({ status: 200, contentType: "text/javascript", body: "" });
    const path = asked.pathname.startsWith(window + "/") ? asked.pathname : window + asked.pathname;
    const target = new URL(address.origin + path + asked.search);
    target.searchParams.set("token", token);
    const headers = { ...route.request().headers(), origin: address.origin };
    return route.fulfill({ response: await answerOf(route, { url: target.toString(), headers }) });
  };
}

// The pages folder served as it is from a loopback server, for a page's own behaviour with the
// application stubbed out ("/" is the home page): {origin, close()}.
export async function servePages() {
  const pagesDir = fileURLToPath(new URL("../../../pages/", import.meta.url));
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".png": "image/png", ".webp": "image/webp" };
  const server = createServer((req, res) => {
    const path = normalize(new URL(req.url, "http://x").pathname).replace(/^(\.\.[/\\])+/, "");
    try {
      const body = readFileSync(join(pagesDir, path === "/" ? "index.html" : path));
      res.writeHead(200, { "Content-Type": types[extname(path)] || "text/html" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
