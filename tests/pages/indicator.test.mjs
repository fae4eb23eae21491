// The indicator pill's page in the real velto: its window is there from the start, hidden, and the
// dictation shortcut pressed while nobody is signed in shows the pill with the program's message.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startBrowser, startVelto } from "./support/harness.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let velto;
let browser;

before(async () => {
  mkdirSync(shots, { recursive: true });
  velto = await startVelto();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await velto?.stop();
});

async function pill() {
  const r = await velto.control("GET", "/shell/windows");
  return r.body.find((w) => w.label === "indicator");
}

const key = (vk, down) => velto.control("POST", "/shell/desktop/key", { vk, down });

test("the shortcut without a sign-in shows the pill with the program's words", async () => {
  await velto.windowReady("indicator");
  const shown = await pill();
  assert.equal(shown.visible, false);
  assert.equal(shown.floating, true);

  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 480, height: 180 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(shown.address);
  await page.waitForFunction(() => window.__VELTO__ && typeof window.mirtPillClock === "function");
  // The page listens from its first poll on: wait for it before the shortcut.
  await page.waitForTimeout(500);
  await key(162, true);
  await key(91, true);
  await page.waitForFunction(() => document.querySelector("#pill .mark.bad"), null, { timeout: 20000 });
  await key(91, false);
  await key(162, false);
  assert.equal((await pill()).visible, true);
  assert.equal((await pill()).focused, false);
  const message = await page.textContent("#pill .label");
  assert.ok(message.length > 10, message);
  assert.equal(await page.getAttribute("#say", "role"), "alert");
  await page.screenshot({ path: join(shots, "indicator-real-error.png") });
  assert.deepEqual(errors, []);
  await page.close();
});
