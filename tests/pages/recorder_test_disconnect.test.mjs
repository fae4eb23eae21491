// The recorder test page's Disconnect on the two-PC road of the README: Ann's first PC linked the
// recorder from Your velto; the test page says so and its Disconnect ends that link too, and Your
// velto does not bring it back in this run, so that the second PC can link the recorder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startVelto, until } from "./support/harness.mjs";
import { USER } from "./support/dev_service.mjs";
import { openTestPage, veltoLogs } from "./support/recorder_test_page.mjs";
import { addUpToIsThis, openLayer, setUpFromIsThis } from "./support/velto_layer.mjs";
import { shots, startOnDevService, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => {
  ({ service, velto, browser } = await startOnDevService(async (run) => {
    const env = {
      VELTO_API_BASE_URL: run.service.base,
      VELTO_WEB_URL: run.service.web,
      VELTO_RECORDER_TEST: "1",
      VELTO_TEST_API_BASE_URL: run.service.base,
      VELTO_TEST_DEV_USER: USER.email,
      VELTO_TEST_DEV_SESSION: run.service.token,
      VELTO_DEV_SERVICE_TOKEN: run.service.token,
    };
    run.velto = await startVelto(["--background"], { env });
    await run.velto.openWindow("home", "velto://localhost/");
  }));
});
after(() => stopSuite({ service, velto, browser }));

const linked = async (id) => (await velto.control("GET", "/shell/recorders")).body.recorders.find((r) => r.id === id)?.linked;

test("Disconnect on the test page ends the link Your velto holds, and it stays down", { timeout: 300000 }, async () => {
  const layer = await openLayer({ velto, browser, service });
  const placed = await velto.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201, JSON.stringify(placed.body));
  const id = placed.body.id;
  await addUpToIsThis(layer.page, id);
  await setUpFromIsThis(layer.page);
  await until("the recorder linked", async () => (await linked(id)) === true);

  // The test page names the link Your velto holds, and offers Disconnect for it.
  const { page, errors } = await openTestPage(browser, velto);
  await page.waitForFunction(() => document.getElementById("connect-link").dataset.state === "your_velto");
  assert.match(await page.textContent("#connect-link"), new RegExp(`Your velto holds the link to velto ${id}`));
  assert.equal(await page.isDisabled("#section-connect button:text-is('Disconnect')"), false);
  await page.screenshot({ path: join(shots, "recorder-test-your-velto-link.png"), fullPage: true });
  await page.click("#section-connect button:text-is('Disconnect')");
  await page.waitForFunction(() => document.getElementById("connect-link").dataset.state === "not_connected", null, { timeout: 60000 });

  // The recorder is free, and Your velto's reconnect stopped at the Disconnect instead of linking it again.
  await until("the recorder free", async () => (await linked(id)) === false);
  await until("the reconnect stopped", async () => veltoLogs(velto.home).includes("the reconnect stopped: disconnected on the test page"), 30);
  assert.equal(await linked(id), false);
  await layer.page.waitForSelector(".velto-card .status-dot:not(.ok)", { timeout: 60000 });
  await page.screenshot({ path: join(shots, "recorder-test-your-velto-disconnected.png"), fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
  await layer.page.close();
  await layer.web.detach();
});
