// The screens window's pages from the pack that comes with velto, in headless Chromium at the exact
// local origin (http://velto.localhost mapped onto the dev shell's window): a page keeps a note in
// the page storage through "/__state" and finds it again after a reload.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { answerOf, startBrowser, startVelto } from "./support/harness.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
const ORIGIN = "http://velto.localhost";

let velto;
let browser;

before(async () => {
  mkdirSync(shots, { recursive: true });
  velto = await startVelto(["--background"], {
    env: { VELTO_API_BASE_URL: "http://127.0.0.1:9", VELTO_LOCAL_SCREENS: "1" },
  });
  await velto.openWindow("velto-local", `${ORIGIN}/settings`);
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await velto?.stop();
});

// A page whose requests to the local origin go to the dev shell's window "velto-local", as from a
// page the shell served (the shell's own script included).
async function screensPage() {
  const address = new URL(await velto.address("velto-local"));
  const token = address.searchParams.get("token");
  const window = address.pathname.match(/^\/window\/[0-9a-f]+/)[0];
  const page = await browser.context.newPage();
  await page.route(`${ORIGIN}/**`, async (route) => {
    const asked = new URL(route.request().url());
    const path = asked.pathname.startsWith(window + "/") ? asked.pathname : window + asked.pathname;
    const target = new URL(address.origin + path + asked.search);
    target.searchParams.set("token", token);
    const headers = { ...route.request().headers(), origin: address.origin };
    await route.fulfill({ response: await answerOf(route, { url: target.toString(), headers }) });
  });
  return page;
}

test("a page keeps a note through /__state and reads it back after a reload", async () => {
  const page = await screensPage();
  const answer = await page.goto(`${ORIGIN}/settings`);
  assert.equal(answer.status(), 200);
  assert.match(answer.headers()["content-security-policy"], /^default-src 'self'; script-src 'self'/);
  assert.equal(await page.evaluate(() => location.origin), ORIGIN);
  assert.equal(await page.title(), "Settings · velto");
  await page.locator("#kept").filter({ hasText: "Nothing kept yet." }).waitFor();

  await page.fill("#note", "Bring the slides");
  await page.click("#keep");
  await page.locator("#kept").filter({ hasText: "Kept: Bring the slides" }).waitFor();

  await page.reload();
  await page.locator("#kept").filter({ hasText: "Kept: Bring the slides" }).waitFor();
  assert.equal(await page.inputValue("#note"), "Bring the slides");
  const state = await page.evaluate(() => fetch("/__state").then((r) => r.json()));
  assert.equal(state.local["velto:note"], "Bring the slides");
  await page.screenshot({ path: join(shots, "screens-window-settings.png"), fullPage: true });
  await page.close();
});

test("the start page, a note's page by its address and the not-found page", async () => {
  const page = await screensPage();
  await page.goto(`${ORIGIN}/`);
  assert.equal(await page.locator("h1").textContent(), "Your notes");
  assert.equal(await page.locator('nav a[aria-current="page"]').textContent(), "Notes");
  await page.screenshot({ path: join(shots, "screens-window-home.png"), fullPage: true });
  await page.click("text=Welcome to velto");
  await page.waitForURL(`${ORIGIN}/notes/welcome`);
  assert.equal(await page.locator("h1").textContent(), "Note welcome");
  const lost = await page.goto(`${ORIGIN}/nowhere`);
  assert.equal(lost.status(), 404);
  assert.equal(await page.locator("h1").textContent(), "This page is not here");
  await page.close();
});
