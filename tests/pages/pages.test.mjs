// The embedded local pages as the dev shell serves them: the exact content-security policy, inline
// scripts blocked, unknown paths answered with the home page, files returned byte for byte, and
// screenshots of every page in light, dark and right to left into the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { startBrowser, startVelto } from "./support/harness.mjs";

const pagesDir = fileURLToPath(new URL("../../pages/", import.meta.url));
const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let velto;
let browser;

before(async () => {
  velto = await startVelto(["--background"]);
  await velto.openWindow("home", "velto://localhost/");
  await velto.windowReady("indicator");
  await velto.windowReady("idle-bar");
  browser = await startBrowser();
  mkdirSync(shots, { recursive: true });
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

// The window's address with another path in place of the page's own.
const withPath = (address, path) => {
  const u = new URL(address);
  u.pathname = u.pathname.replace(/^(\/window\/[0-9a-f]+)\/.*$/, "$1" + path);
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
    await new Promise((r) => setTimeout(r, 100));
    return window.__inlineRan === true;
  });
  assert.equal(ran, false);
  // The page's own scripts ran, and it reaches the application through the shell's object.
  assert.equal(await page.evaluate(() => window.VELTO_I18N_TEXT("de", "meeting.pending", { n: 1 })),
    "1 Aufnahme liegt auf diesem PC und wartet auf den Upload.");
  const view = await page.evaluate(() => window.__VELTO__.invoke("ondevice_view").then((v) => Object.keys(v)));
  assert.deepEqual(view, ["enabled", "engine", "pcModel", "models"]);
  await page.close();
});

test("paths: unknown and wrongly cased ones give the home page, a page without .html is found", async () => {
  const page = await browser.context.newPage();
  const home = await velto.address("home");
  for (const path of ["/no/such/page", "/INDEX.html", "/Indicator.html"]) {
    await page.goto(withPath(home, path));
    assert.equal(await page.evaluate(() => !!document.getElementById("home")), true, path);
  }
  await page.goto(withPath(home, "/indicator"));
  assert.equal(await page.evaluate(() => !!document.getElementById("pill")), true);
  await page.close();
});

test("each response of the indicator has a fresh style nonce, equal in header and style block", async () => {
  const page = await browser.context.newPage();
  const nonces = [];
  for (let i = 0; i < 2; i++) {
    const r = await page.goto(await velto.address("indicator"));
    const header = r.headers()["content-security-policy"];
    const m = header.match(/style-src 'self' 'unsafe-inline' 'nonce-(\d+)';/);
    assert.ok(m, header);
    assert.equal(await page.evaluate(() => document.querySelector("style").nonce), m[1]);
    // The block applied: the page is transparent.
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgba(0, 0, 0, 0)");
    nonces.push(m[1]);
  }
  assert.notEqual(nonces[0], nonces[1]);
  await page.close();
});

test("pictures and fonts come back byte for byte; pages read no language file or licence by themselves", async () => {
  const page = await browser.context.newPage();
  const requested = [];
  page.on("request", (r) => requested.push(new URL(r.url()).pathname.replace(/^\/window\/[0-9a-f]+/, "")));
  await page.goto(await velto.address("home"));
  await page.evaluate(() => document.fonts.ready);
  for (const file of ["img/velto-flat-navy@2x.png", "img/velto-looking-dark.webp", "fonts/manrope/manrope-latin-600.woff2"]) {
    const bytes = await page.evaluate((f) => fetch(f).then((r) => r.arrayBuffer()).then((b) => Array.from(new Uint8Array(b))), file);
    assert.deepEqual(Buffer.from(bytes), readFileSync(join(pagesDir, file)), file);
  }
  assert.equal(await page.evaluate(() => document.fonts.check("600 14px Manrope")), true);
  for (const path of requested) {
    assert.ok(!path.startsWith("/i18n/") && path !== "/fonts/LICENSE", path);
  }
  await page.close();
});

// A sample of the home page's components, put together in the page itself, to show the styles.
function sample() {
  const main = document.getElementById("home");
  main.innerHTML = `
    <div class="app">
      <div class="bar"><span class="who">ada@example.com</span></div>
      <h1 class="page-title">Meeting notes</h1>
      <p class="page-sub">Recordings go to your account as soon as they are done.</p>
      <div class="stack">
        <button class="btn record wide lg"><span class="rec-dot"></span>Record note</button>
        <button class="btn record on wide lg"><span class="rec-dot"></span>Stop</button>
        <div class="foot"><button class="btn outline">Open velto</button><button class="btn quiet">Cancel</button>
          <button class="btn danger">Remove</button></div>
      </div>
      <section class="sec"><h2>Settings</h2>
        <div class="card flush"><div class="rows">
          <div class="row"><span class="name">Start with Windows</span><input class="switch" type="checkbox" checked></div>
          <div class="row"><span class="name">Sounds <span class="state">off</span></span><input class="switch" type="checkbox"></div>
          <div class="row"><span class="name">Shortcut</span><span class="keys"><kbd>Ctrl</kbd><kbd>Win</kbd></span></div>
        </div></div>
        <div class="notice-card"><h3>Cloud processing</h3><p>Allow velto to turn your recordings into notes.</p></div>
        <label class="check"><input class="checkbox" type="checkbox" checked>Keep my notes</label>
      </section>
      <section class="sec"><h2>velto</h2>
        <div class="velto-hero"><img class="velto-pic" src="img/velto-flat-navy.png" srcset="img/velto-flat-navy@2x.png 2x" alt="">
          <div><div class="velto-name">velto</div><div class="velto-line"><span class="status-pill"><span class="status-dot ok"></span>Connected</span></div></div></div>
      </section>
    </div>`;
  return Promise.all(Array.from(document.images).map((i) => i.decode().catch(() => {}))).then(() => document.fonts.ready);
}

test("screenshots of every page and the components in light, dark and right to left", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  for (const label of ["home", "indicator", "idle-bar", "components"]) {
    for (const look of ["light", "dark", "rtl"]) {
      await page.emulateMedia({ colorScheme: look === "dark" ? "dark" : "light" });
      await page.goto(await velto.address(label === "components" ? "home" : label));
      if (label === "components") await page.evaluate(sample);
      if (look === "rtl") {
        // The page's own first status answer may still arrive and apply the account's language:
        // apply Arabic until it holds for a moment.
        let dir = "";
        for (let i = 0; i < 25 && dir !== "rtl"; i++) {
          await page.evaluate(() => window.VELTO_APPLY_LANG(document, "ar"));
          await page.waitForTimeout(200);
          dir = await page.evaluate(() => document.documentElement.dir);
        }
        assert.equal(dir, "rtl");
      }
      await page.screenshot({ path: join(shots, `${label}-${look}.png`), fullPage: true });
    }
  }
  // The dark theme follows the system: the page's background is the dark token.
  await page.emulateMedia({ colorScheme: "dark" });
  await page.goto(await velto.address("home"));
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(10, 11, 13)");
  await page.close();
});
