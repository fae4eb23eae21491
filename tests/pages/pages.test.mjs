// The embedded local pages as the dev shell serves them: the exact content-security policy,
// inline scripts blocked, unknown paths answered with the home page, and screenshots.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { startBrowser, startVelto } from "./support/harness.mjs";

const pagesDir = fileURLToPath(new URL("../../pages/", import.meta.url));
let velto;
let browser;

before(async () => {
  velto = await startVelto(["--background"]);
  await velto.openWindow("home", "velto://localhost/");
  await velto.openWindow("indicator", "velto://localhost/indicator.html");
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await velto?.stop();
});

function scriptSources() {
  const out = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith(".js")) out.push(`'sha256-${createHash("sha256").update(readFileSync(p)).digest("base64")}'`);
    }
  };
  walk(pagesDir);
  return out.sort();
}

const withPath = (address, path) => {
  const u = new URL(address);
  u.pathname = u.pathname.replace(/\/[^/]*$/, path);
  return u.href;
};

test("the home page carries the exact policy and runs no inline script", async () => {
  const page = await browser.context.newPage();
  const response = await page.goto(await velto.address("home"));
  const expected =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: " +
    velto.base + "; script-src 'self' " + scriptSources().join(" ");
  assert.equal(response.headers()["content-security-policy"], expected);
  const ran = await page.evaluate(async () => {
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);
    await new Promise((r) => setTimeout(r, 50));
    return window.__inlineRan === true;
  });
  assert.equal(ran, false);
  // The page still reaches the application through the shell's own object.
  const view = await page.evaluate(() => window.__VELTO__.invoke("ondevice_view").then((v) => Object.keys(v)));
  assert.deepEqual(view, ["enabled", "engine", "pcModel", "models"]);
  assert.equal(await page.evaluate(() => typeof window.VELTO_I18N_TEXT), "function");
  await page.close();
});

test("an unknown path gives the home page; the indicator's style nonce matches its header", async () => {
  const page = await browser.context.newPage();
  const home = await velto.address("home");
  await page.goto(withPath(home, "/no/such/page"));
  assert.equal(await page.evaluate(() => !!document.getElementById("home")), true);
  const nonces = [];
  for (let i = 0; i < 2; i++) {
    const r = await page.goto(await velto.address("indicator"));
    const header = r.headers()["content-security-policy"];
    const m = header.match(/style-src 'self' 'unsafe-inline' 'nonce-(\d+)';/);
    assert.ok(m, header);
    const attr = await page.evaluate(() => document.querySelector("style").nonce);
    assert.equal(attr, m[1]);
    nonces.push(m[1]);
  }
  assert.notEqual(nonces[0], nonces[1]);
  await page.close();
});

test("screenshots of each page in light, dark and right to left", async () => {
  const out = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
  mkdirSync(out, { recursive: true });
  const page = await browser.context.newPage();
  for (const label of ["home", "indicator"]) {
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.goto(await velto.address(label));
      await page.screenshot({ path: join(out, `${label}-${scheme}.png`) });
    }
    await page.evaluate(() => window.VELTO_APPLY_LANG(document, "ar"));
    assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
    await page.screenshot({ path: join(out, `${label}-rtl.png`) });
  }
  await page.close();
});
