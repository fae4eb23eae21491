// The script a web window runs before its pages: it reports unsaved input and a covered recording
// pill, and nothing else, and only in a top page of the window's own origin. Pages come from a
// loopback server; the shell's invoke call is a stub that records what it is given.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { startBrowser } from "./support/harness.mjs";

let server;
let origin;
let browser;

const pages = {
  "/": "<!doctype html><html><head><title>notes</title></head><body><main></main></body></html>",
  "/framed": '<!doctype html><html><body><iframe src="/"></iframe></body></html>',
};

function scriptFor(o) {
  const program = process.env.VELTO_PAGE_SCRIPTS;
  if (!program) throw new Error("VELTO_PAGE_SCRIPTS names the program that prints the page script (ctest sets it)");
  return execFileSync(program, [o], { encoding: "utf8" });
}

// The stub records every call in window.__calls; `reject` makes it fail as a refused call does.
const stub = ({ reject }) => {
  window.__calls = [];
  window.__VELTO__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      return reject ? Promise.reject("refused") : Promise.resolve(null);
    },
  };
};

async function open(path, { scriptOrigin = origin, invoke = true, reject = false } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  if (invoke) await page.addInitScript(stub, { reject });
  await page.addInitScript(scriptFor(scriptOrigin));
  await page.goto(origin + path);
  return { page, errors, calls: () => page.evaluate(() => window.__calls || []) };
}

before(async () => {
  server = createServer((req, res) => {
    const body = pages[req.url];
    res.writeHead(body ? 200 : 404, { "Content-Type": "text/html; charset=utf-8" });
    res.end(body || "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

test("unsaved input crosses as one flag, true only for the boolean true", async () => {
  const { page, calls } = await open("/");
  await page.evaluate(() => {
    const raise = (init) => window.dispatchEvent(new CustomEvent("velto:unsaved-input", init));
    raise({ detail: { dirty: true, field: "secret text" } });
    raise({ detail: { dirty: "true" } });
    raise({ detail: { dirty: 1 } });
    raise({});
    raise({ detail: { dirty: false } });
  });
  const unsaved = (await calls()).filter(([c]) => c === "set_unsaved_input");
  assert.deepEqual(unsaved, [
    ["set_unsaved_input", { dirty: true }],
    ["set_unsaved_input", { dirty: false }],
    ["set_unsaved_input", { dirty: false }],
    ["set_unsaved_input", { dirty: false }],
    ["set_unsaved_input", { dirty: false }],
  ]);
  await page.close();
});

test("the pill counts as covered while a toast or the selection bar is up, told once per change", async () => {
  const { page, calls } = await open("/");
  const pill = async () => (await calls()).filter(([c]) => c === "pill_covered").map(([, a]) => a.on);
  await page.evaluate(() => document.documentElement.setAttribute("data-toast-open", ""));
  await page.evaluate(() => document.body.appendChild(document.createElement("p")));
  await page.waitForFunction(() => (window.__calls || []).some(([c]) => c === "pill_covered"));
  assert.deepEqual(await pill(), [true]);
  await page.evaluate(() => document.documentElement.removeAttribute("data-toast-open"));
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === "pill_covered").length === 2);
  assert.deepEqual(await pill(), [true, false]);
  await page.evaluate(() => {
    const bar = document.createElement("div");
    bar.setAttribute("role", "toolbar");
    bar.innerHTML = '<span data-testid="selected-count">3 selected</span>';
    document.body.appendChild(bar);
  });
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === "pill_covered").length === 3);
  assert.deepEqual(await pill(), [true, false, true]);
  for (const [, args] of await calls()) assert.ok(!JSON.stringify(args).includes("selected"));
  await page.close();
});

test("a page of another origin, a frame and a page without the shell's bridge send nothing", async () => {
  const other = await open("/", { scriptOrigin: "http://127.0.0.1:1" });
  await other.page.evaluate(() => {
    document.documentElement.setAttribute("data-toast-open", "");
    window.dispatchEvent(new CustomEvent("velto:unsaved-input", { detail: { dirty: true } }));
  });
  await other.page.waitForTimeout(400);
  assert.deepEqual(await other.calls(), []);
  await other.page.close();

  const framed = await open("/framed");
  const frame = framed.page.frames().find((f) => f !== framed.page.mainFrame());
  await frame.waitForLoadState();
  await frame.evaluate(() => window.dispatchEvent(new CustomEvent("velto:unsaved-input", { detail: { dirty: true } })));
  assert.deepEqual(await frame.evaluate(() => window.__calls), []);
  await framed.page.close();

  const bare = await open("/", { invoke: false });
  await bare.page.evaluate(() => window.dispatchEvent(new CustomEvent("velto:unsaved-input", { detail: { dirty: true } })));
  const refused = await open("/", { reject: true });
  await refused.page.evaluate(() => window.dispatchEvent(new CustomEvent("velto:unsaved-input", { detail: { dirty: true } })));
  assert.deepEqual((await refused.calls()).filter(([c]) => c === "set_unsaved_input").length, 1);
  await refused.page.waitForTimeout(100);
  assert.deepEqual(bare.errors, []);
  assert.deepEqual(refused.errors, []);
  await bare.page.close();
  await refused.page.close();
});
