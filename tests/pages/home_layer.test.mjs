// The home page in its two places against the real velto: in the home window of its own, and as the
// notice layer laid over an open web window (the tray's Open with the window "velto" showing). Both
// carry the class "notice-page" on the root element, and the layer's page has the home window's
// commands. Screenshots of both go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { until } from "./support/harness.mjs";
import { shots, startLoneVelto, stopSuite } from "./support/suite.mjs";

let velto;
let browser;

before(async () => ({ velto, browser } = await startLoneVelto()));
after(() => stopSuite({ velto, browser }));

const windowOf = async (label) => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === label);

async function shown(label, shot) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.goto(await velto.address(label));
  await page.waitForSelector("#page-loading", { state: "hidden", timeout: 20000 });
  const noticePage = await page.evaluate(() => document.documentElement.classList.contains("notice-page"));
  const status = await page.evaluate(() => window.__VELTO__.invoke("status", {}).then((s) => s.signedIn, (e) => "error: " + e));
  await page.screenshot({ path: join(shots, `${shot}.png`) });
  return { page, noticePage, status };
}

test("the home window and the notice layer over the web window both show the home page as a notice page", async () => {
  // Nothing open: the tray's Open builds the home window.
  assert.equal((await velto.control("POST", "/shell/tray/menu/open")).status, 200);
  await until("the home window", () => windowOf("home"));
  const own = await shown("home", "home-window");
  assert.equal(own.noticePage, true);
  assert.equal(own.status, false);
  await own.page.close();

  // With a web window open the home page goes over it as its layer; the home window goes.
  await velto.openWindow("velto", "velto://localhost/");
  assert.equal((await velto.control("POST", "/shell/tray/menu/open")).status, 200);
  const layer = await until("the notice layer", () => windowOf("home-notice"));
  assert.equal(layer.parent, "velto");
  assert.equal(await windowOf("home"), undefined);
  const over = await shown("home-notice", "home-notice-layer");
  assert.equal(over.noticePage, true);
  assert.equal(over.status, false);
  await over.page.close();
});
