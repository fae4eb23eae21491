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
    return { status: r.status, body: await r.json() };
  };
  return {
    base: control.base,
    home,
    control: call,
    // A second start with these arguments (a deep link, say): it hands them to this run and ends.
    secondStart(more) {
      return new Promise((resolve, reject) => {
        const second = spawn(program(), more, { env, stdio: "ignore" });
        second.on("error", reject);
        second.on("exit", resolve);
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

// One browser for a test file, in a fresh profile folder.
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "velto-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  return {
    context,
    async close() {
      await context.close();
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

// The pages folder served as it is from a loopback server, for a page's own behaviour with the
// application stubbed out ("/" is the home page): {origin, close()}.
export async function servePages() {
  const pagesDir = fileURLToPath(new URL("../../../pages/", import.meta.url));
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".png": "image/png" };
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
