// The home page's dictation scripts against the real velto and the development service: a real
// run keeps dictation off, so its parts stay hidden and the set-up never shows, while the numbers
// are still worked out from the real history and lifetime totals; Try again with nothing kept
// answers null. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { USER, finishSignInInBrowser } from "./support/dev_service.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

// The person's dictation totals, seeded before velto starts.
function prepare(home, service) {
  const port = new URL(service.base).port;
  const folder = join(home, "com.velto.windows", "other-server", `http-127.0.0.1-${port}`, "dictation-totals");
  mkdirSync(folder, { recursive: true });
  const apps = { "WINWORD.EXE": 900, "WINWORD.exe": 100, "slack.exe": 200 };
  const totals = { version: 1, seeded: true, dictations: 57, words: 1200, spokenMs: 480000, timedWords: 1200, apps, days: [] };
  writeFileSync(join(folder, `id-${USER.id}.json`), JSON.stringify(totals));
}

before(async () => ({ service, velto, browser } = await startRealVelto({ prepare })));

after(() => stopSuite({ service, velto, browser }));

test("the real run's numbers, its hidden dictation parts and Try again with nothing kept", async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await page.waitForSelector("#signed-in", { state: "visible", timeout: 20000 });
  for (const part of ["#dictation", "#recent", "#failed-take", "#first-run"]) assert.equal(await page.isVisible(part), false, part);
  // Drawn at each history read; the one after the sign-in reads Ann's totals.
  await page.waitForFunction(() => document.querySelector("#dictation-stats .stat-value")?.textContent === "57", null, { timeout: 20000 });
  const values = await page.$$eval("#dictation-stats .stat-value", (v) => v.map((e) => e.textContent));
  assert.deepEqual(values, ["57", "1,200", "150", "0"]);
  assert.deepEqual(await page.$$eval("#dictation-stats .app-name", (a) => a.map((e) => e.textContent)), ["WINWORD", "slack"]);
  assert.equal(await page.$eval("#history-empty", (e) => e.hidden), false);
  assert.equal(await page.evaluate(() => window.__VELTO__.invoke("retry_dictation")), null);
  // How the real numbers would look with dictation on, outside the notice layer.
  await page.evaluate(() => {
    document.documentElement.classList.add("dictation-on");
    document.documentElement.classList.remove("notice-page");
  });
  await page.screenshot({ path: join(shots, "dictation-real-run.png"), fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
});
