// The Your velto section against the real velto, the development service (with its web
// application) and a simulated recorder: Ann signs in, opens Settings › Your velto in the web
// window as the web application does, and the layer shows the section. Add a velto → the switch →
// the hold → the search → "Is this your velto?" → yes → hold to confirm → the card, connected;
// the recorder goes out of reach and comes back, and Connect on its card links it again; Forget
// takes the card off. Screenshots of each step go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { connectedEnd, holdFor, press, showLayer, signInAnn, texts, titled } from "./support/velto_layer.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => ({ service, velto, browser } = await startRealVelto({ web: true })));
after(() => stopSuite({ service, velto, browser }));

const shot = (page, name) => page.screenshot({ path: join(shots, `velto-real-${name}.png`) });

test("Add a velto, Connect from its card, Forget: in the layer over the web window", { timeout: 300000 }, async () => {
  await signInAnn({ velto, browser, service });
  const placed = await velto.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201, JSON.stringify(placed.body));
  const id = placed.body.id;

  // Settings › Your velto, as the web application opens it.
  const { page, errors, web } = await showLayer({ velto, browser }, "#velto-none");
  await shot(page, "empty");

  // Add a velto: the guided steps to "Is this your velto?".
  await page.click("#velto-add");
  await titled(page, "velto.switchUp");
  await shot(page, "switch");
  await press(page, "velto.itsOn");
  await titled(page, "velto.holdUntilWhite");
  await press(page, "velto.stepsReady");
  await titled(page, "velto.isThis", null, 40000);
  assert.equal(await page.textContent("#velto-dialog-body .hint"), await texts(page, "velto.idEnds", { tail: id.slice(2) }));
  await shot(page, "is-this");
  await press(page, "velto.yesAdd");
  await page.waitForSelector(".velto-hold", { timeout: 60000 });
  await shot(page, "confirm");
  // Letting go early sends nothing; the whole 5 s sets it up.
  await holdFor(page, 1500);
  await page.waitForTimeout(500);
  assert.equal(await page.isVisible(".velto-hold"), true);
  await holdFor(page, 5400);
  await connectedEnd(page);
  const connected = await texts(page, "velto.connected");
  const name = await page.textContent("#velto-dialog-title");
  await shot(page, "connected");
  await press(page, "velto.done");
  await page.waitForSelector("#velto-dialog", { state: "hidden" });
  await page.waitForSelector(".velto-card .status-dot.ok", { timeout: 20000 });
  assert.equal(await page.textContent(".velto-card .velto-name"), name);
  await shot(page, "card-connected");

  // Out of reach: the card says so once the link is read; back in reach, Connect links it again.
  assert.equal((await velto.control("POST", `/shell/recorders/${id}/nearby`, { nearby: false })).status, 200);
  await page.waitForSelector(".velto-card .velto-connect", { timeout: 60000 });
  await shot(page, "card-not-connected");
  assert.equal((await velto.control("POST", `/shell/recorders/${id}/nearby`, { nearby: true })).status, 200);
  await page.click(".velto-card .velto-connect");
  await titled(page, "velto.switchUp");
  await press(page, "velto.itsOn");
  await press(page, "velto.stepsReady");
  await page.waitForFunction(
    (w) => document.getElementById("velto-dialog-body").textContent === w || !document.getElementById("velto-dialog").open,
    connected,
    { timeout: 90000 },
  ).catch(async (e) => {
    throw new Error(`${e.message}\nthe dialog shows: ${await page.textContent("#velto-dialog").catch(() => "?")}`);
  });
  await shot(page, "connect-again");
  if (await page.isVisible("#velto-dialog")) await page.keyboard.press("Escape");
  await page.waitForSelector(".velto-card .status-dot.ok", { timeout: 30000 });

  // Forget on this PC: asked first, then the card leaves.
  await page.click("#velto-forgets button");
  await titled(page, "velto.forgetTitle", { name });
  await page.click("#velto-dialog-actions .primary");
  await page.waitForSelector("#velto-none", { state: "visible", timeout: 20000 });
  await shot(page, "forgotten");
  assert.deepEqual(errors, []);
  await page.close();
  await web.detach();
});
