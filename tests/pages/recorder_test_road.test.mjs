// The recorder test page against the real velto of a test build (VELTO_RECORDER_TEST=1), the
// development service as its test server and a simulated recorder placed through the dev shell:
// Ann opens "velto test (debug)" from the tray, scans, sets up the new recorder (the page asks for
// its ID ending and reports ok with the key code), connects with the key this PC now holds, lists
// the files, fetches and opens one, and disconnects. Every other window is refused the commands.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { pageOf, until } from "./support/harness.mjs";
import { USER } from "./support/dev_service.mjs";
import {
  connect, disconnect, listAndFetch, openTestPage, scan, setUp, signIn, startRecorderVelto, takeARecording, veltoLogs,
} from "./support/recorder_test_page.mjs";
import { shots, startOnDevService, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => {
  ({ service, velto, browser } = await startOnDevService(async (run) => (run.velto = await startRecorderVelto(run.service))));
});
after(() => stopSuite({ service, velto, browser }));

const sectionShot = (page, id, name) => page.locator(`#section-${id}`).screenshot({ path: join(shots, `recorder-test-${name}.png`) });

test("scan, set up a new velto, connect, list, fetch and open, disconnect", { timeout: 240000 }, async () => {
  await signIn(velto, browser, service);
  const placed = await velto.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201);
  const id = placed.body.id;

  const tray = (await velto.control("GET", "/shell/tray")).body;
  assert.ok(JSON.stringify(tray).includes("velto test (debug)"), JSON.stringify(tray));
  const { page, errors } = await openTestPage(browser, velto);
  assert.equal(await page.title(), "velto test (debug)");
  assert.equal(await page.textContent("#server"), `Test server ${service.base} as ${USER.email}`);
  assert.equal(await page.getAttribute("#bt-lines .line", "data-state"), "ok");
  await page.screenshot({ path: join(shots, "recorder-test-start.png"), fullPage: true });

  assert.equal(await scan(page), "1 velto found.");
  // The hint beside the Bluetooth lines stands above the count: it tells what to do when a scan
  // finds nothing, and never that nothing was found.
  assert.equal(await page.textContent("#bt-tip"),
    "If a scan finds no velto, switch it on, keep it within a few metres of this PC and scan again; a velto " +
    "that is linked to another device does not show.");
  const row = await page.$$eval("#scan-table tr:nth-child(2) td", (tds) => tds.map((t) => t.textContent));
  assert.equal(row[1], id);
  assert.equal(row[5], "yes");
  await sectionShot(page, "scan", "scan");

  const setup = await setUp(page);
  assert.equal(setup.ending, id.slice(2));
  assert.match(setup.result, /^ok: .* \(Key code \(first 4 of the fingerprint the server stores\): [0-9a-f]{4}\)$/);
  await sectionShot(page, "new", "new-velto");
  const recorder = (await velto.control("GET", "/shell/recorders")).body.recorders.find((r) => r.id === id);
  assert.equal(recorder.hasOwner, true, JSON.stringify(recorder));

  await takeARecording(velto, id);
  await connect(page);
  assert.equal(await page.textContent("#connect-link"), `Connected to velto ${id}.`);
  await sectionShot(page, "connect", "connected");
  assert.match(await listAndFetch(page), /^opened: \d+ audio bytes, complete: true$/);
  await sectionShot(page, "connect", "fetched");
  await disconnect(page);
  await page.screenshot({ path: join(shots, "recorder-test-disconnected.png"), fullPage: true });
  assert.deepEqual(errors, []);

  const log = veltoLogs(velto.home);
  assert.match(log, /recorder test: /);
  assert.equal(/[0-9a-fA-F]{32}/.test(log), false, "no 32-digit run in the log");
  await page.close();
});

test("closing the window gives a prepared set-up's reservation back", { timeout: 120000 }, async () => {
  const placed = await velto.control("POST", "/shell/recorders", { name: "Shelf" });
  assert.equal(placed.status, 201);
  const id = placed.body.id;
  const { page, invoke } = await openTestPage(browser, velto);
  const rows = (await invoke("recorder_test_scan")).ok;
  assert.ok(rows.some((r) => r.address === id), JSON.stringify(rows));
  const step = (await invoke("recorder_test_new_velto_prepare", { handle: id })).ok;
  assert.equal(step.result, "confirm", JSON.stringify(step));
  assert.match(step.lines.join("\n"), /reservation: held/);
  await page.close();
  assert.equal((await velto.control("POST", "/shell/window/recorder-test/close")).status, 200);
  await until("the reservation given back", async () =>
    (await service.requests()).some((r) => r.method === "DELETE" && r.path.startsWith("/v1/devices/setup-reservations/")),
  );
});

test("the page's commands are refused from every other window", async () => {
  const { page, invoke } = await pageOf(browser, velto, "home");
  assert.deepEqual(await invoke("recorder_test_info"), { error: "Command recorder_test_info not allowed by ACL" });
  assert.deepEqual(await invoke("recorder_test_scan"), { error: "Command recorder_test_scan not allowed by ACL" });
  await page.close();
});
