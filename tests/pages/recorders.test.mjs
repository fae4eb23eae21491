// The simulated recorders on the dev shell's control page against the real velto: a person places
// a recorder beside the PC with the page's button, presses its button to start a take, takes it
// away, and turns the PC's Bluetooth off. The recorder's owner key never shows. Screenshots go to
// the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { until } from "./support/harness.mjs";
import { shots, startLoneVelto, stopSuite } from "./support/suite.mjs";

let velto;
let browser;

before(async () => ({ velto, browser } = await startLoneVelto()));
after(() => stopSuite({ velto, browser }));

const recorders = async () => (await velto.control("GET", "/shell/recorders")).body.recorders;

// Clicks a button of the page and waits for the page to show the shell's change.
async function press(page, selector, shows) {
  await page.click(selector);
  await page.waitForFunction((text) => document.querySelector("#recorders").textContent.includes(text), shows);
}

test("a person places a recorder, starts a take with its button and switches Bluetooth", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 900, height: 1400 });
  await page.goto(velto.controlPage);
  assert.equal((await page.textContent("#recorders")).trim(), "none");

  await page.click('button[data-post="/shell/recorders"]');
  await until("the recorder placed", async () => (await recorders()).length === 1);
  const [placed] = await recorders();
  await page.waitForFunction((id) => document.querySelector("#recorders").textContent.includes(id), placed.id);
  assert.match(await page.textContent("#recorders"), /no owner, nearby, not linked, 0 recordings/);

  await press(page, `button[data-post="/shell/recorders/${placed.id}/button"][data-body*="short"]`, "(recording REC_");
  assert.match((await recorders())[0].take, /^REC_\d{14}\.opus$/);
  await press(page, `button[data-post="/shell/recorders/${placed.id}/nearby"]`, "away");
  await page.click('button[data-post="/shell/bluetooth"]');
  await page.waitForFunction(() => document.body.textContent.includes("Bluetooth: radio off"));

  // The recorder takes an owner (as a connect gives it its key): the page says so, never the key.
  const key = "4f1c9a2e7b3d5a6c8e0f1a2b3c4d5e6f";
  const file = join(velto.home, "sim-recorders", placed.id, "recorder.json");
  const state = JSON.parse(readFileSync(file, "utf8"));
  writeFileSync(file, JSON.stringify({ ...state, ownerKey: key }));
  await page.reload();
  await page.waitForFunction(() => document.querySelector("#recorders").textContent.includes("has an owner"));
  await page.screenshot({ path: join(shots, "dev-shell-recorders.png"), fullPage: true });
  assert.equal((await page.content()).includes(key), false);
  assert.equal(JSON.stringify(await recorders()).includes(key), false);
});
