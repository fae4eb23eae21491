// Taking over someone else's recorder on the real velto, the development service and simulated
// recorders placed as another person's ({"owned":true}): the service's register knows each as
// another account's, so Add a velto asks whether to take it over. Without its button held the
// recorder refuses: the first refusal says how to free it and offers Try again; a second refusal
// means velto never sends it a key again, and the screen says so without offering a retry. With its
// button held, the take-over links it. Screenshots of each screen go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startVelto } from "./support/harness.mjs";
import { startDevService } from "./support/dev_service.mjs";
import { addUpToIsThis, connectedEnd, holdFor, press, shotBoth, showLayer, signInAnn, texts, titled } from "./support/velto_layer.mjs";
import { stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => {
  // The service and velto meet the same simulated recorders.
  const sim = join(mkdtempSync(join(tmpdir(), "velto-takeover-")), "sim-recorders");
  service = await startDevService([], { VELTO_SIM_RECORDERS: sim });
  velto = await startVelto(["--background"], {
    env: { VELTO_API_BASE_URL: service.base, VELTO_WEB_URL: service.web, VELTO_SIM_RECORDERS: sim, VELTO_DEV_SERVICE_TOKEN: service.token },
  });
  await velto.openWindow("home", "velto://localhost/");
  browser = await startBrowser();
});
after(() => stopSuite({ service, velto, browser }));

// The labels of the dialog's buttons.
const buttons = (page) => page.$$eval("#velto-dialog-actions button", (list) => list.map((b) => b.textContent));

// Places a recorder someone else owns.
async function placeTheirs() {
  const placed = await velto.control("POST", "/shell/recorders", { owned: true });
  assert.equal(placed.status, 201, JSON.stringify(placed.body));
  assert.equal(placed.body.hasOwner, true);
  return placed.body.id;
}

// From "Is this your velto?" to the take-over question, and its hold.
async function takeOverQuestion(page, name) {
  await press(page, "velto.yesAdd");
  await titled(page, "velto.takeoverTitle");
  assert.equal(await page.textContent(".velto-hold"), await texts(page, "velto.eraseUseHere"));
  // It says what the hold does: another account's velto, everything on it erased.
  assert.equal(await page.textContent("#velto-dialog-title"), "Erase this velto?");
  const body = await page.textContent("#velto-dialog-body");
  assert.match(body, /This velto belongs to another account/);
  await page.click(".velto-more-link");
  assert.match(await page.textContent(".velto-more-panel"), /^Every recording on it is erased, and it's set up for this PC\. It moves to your account\./);
  if (name) await shotBoth(page, name);
  await holdFor(page, 5400);
}

test("a recorder of someone else's: the take-over question, a refusal, a dead end said as such, and a take-over", { timeout: 300000 }, async () => {
  await signInAnn({ velto, browser, service });
  const theirs = await placeTheirs();
  const { page, errors } = await showLayer({ velto, browser }, "#velto-none");

  // Its button not held: the recorder refuses. The first refusal tells how to free it.
  await addUpToIsThis(page, theirs);
  await takeOverQuestion(page, "velto-takeover-question");
  const tryAgain = await texts(page, "dictation.tryAgain");
  await page.waitForFunction((w) => document.getElementById("velto-dialog-body").textContent.includes(w), await texts(page, "velto.holdButton"), { timeout: 90000 });
  assert.deepEqual(await buttons(page), [tryAgain, await texts(page, "velto.notNow")]);
  // The next step, not a failure: it is titled for the recorder, never "couldn't be added".
  assert.doesNotMatch(await page.textContent("#velto-dialog-title"), /couldn't be added/);
  assert.match(await page.textContent("#velto-dialog-title"), /^Connect /);
  await shotBoth(page, "velto-takeover-hold-button");

  // Tried again, still not held: velto never sends it a key again, and says so: no retry.
  await page.click(`#velto-dialog-actions button:text-is("${tryAgain}")`);
  await page.waitForFunction((w) => document.getElementById("velto-dialog-body").textContent.includes(w), await texts(page, "velto.contactUs"), { timeout: 90000 });
  await titled(page, "velto.couldNotAdd");
  assert.doesNotMatch(await page.textContent("#velto-dialog-title"), /try again/i);
  assert.deepEqual(await buttons(page), [await texts(page, "legal.help"), await texts(page, "velto.notNow")]);
  await page.click(".velto-more-link");
  const why = await page.textContent(".velto-more-panel");
  assert.ok(why.includes(await texts(page, "velto.keyRefusedMore")), why);
  assert.doesNotMatch(why, /MCU|SK&ERR|WAIT|Connect\b/);
  await shotBoth(page, "velto-takeover-refused-for-good");
  await press(page, "velto.notNow");
  await page.waitForSelector("#velto-dialog", { state: "hidden" });

  // Another one, its button held first: the take-over links it. The first one goes away, and with
  // it Windows' pairing, as the person removes it in Windows' settings.
  assert.equal((await velto.control("POST", `/shell/recorders/${theirs}/nearby`, { nearby: false })).status, 200);
  assert.equal((await velto.control("POST", "/shell/bluetooth/pairings", { remove: theirs })).status, 200);
  const second = await placeTheirs();
  await addUpToIsThis(page, second);
  assert.equal((await velto.control("POST", `/shell/recorders/${second}/button`, { press: "hold" })).status, 200);
  await takeOverQuestion(page, null);
  await connectedEnd(page);
  await shotBoth(page, "velto-takeover-connected");
  await press(page, "velto.done");
  await page.waitForSelector(".velto-card .status-dot.ok", { timeout: 20000 });
  const listed = (await velto.control("GET", "/shell/recorders")).body.recorders.find((r) => r.id === second);
  assert.equal(listed.linked, true, JSON.stringify(listed));
  assert.deepEqual(errors, []);
});
