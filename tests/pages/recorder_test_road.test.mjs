// The recorder test page against the real velto of a test build (VELTO_RECORDER_TEST=1), the
// development service as its test server and a simulated recorder placed through the dev shell:
// Ann opens "velto test (debug)" from the tray, scans, connects with the key this PC holds, lists
// the files, fetches and opens one, and disconnects. Without the variable the tray has no item and
// the window's commands are refused.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pageOf, startBrowser, startVelto, until } from "./support/harness.mjs";
import { USER, finishSignInInBrowser, startDevService } from "./support/dev_service.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
const KEY = "3e9a1c5b7d2f4e6a8c0b1d3f5a7c9e2b";
let service;
let velto;
let browser;

// Files the owner key for Ann in this velto's recorder key store, as a set-up would have.
function fileKey(home, id) {
  const program = process.env.VELTO_FILE_RECORDER_KEY;
  if (!program) throw new Error("VELTO_FILE_RECORDER_KEY names the key-filing helper (ctest sets it)");
  execFileSync(program, [USER.id, id, KEY], { env: { ...process.env, XDG_CONFIG_HOME: home, XDG_RUNTIME_DIR: home } });
}

before(async () => {
  service = await startDevService();
  velto = await startVelto(["--background"], {
    env: {
      VELTO_API_BASE_URL: service.base,
      VELTO_RECORDER_TEST: "1",
      VELTO_TEST_API_BASE_URL: service.base,
      VELTO_TEST_DEV_USER: USER.email,
    },
  });
  browser = await startBrowser();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await velto?.stop();
  await service?.close();
});

async function signIn() {
  await velto.openWindow("home", "velto://localhost/");
  const page = await browser.context.newPage();
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await page.waitForSelector("#signed-in", { state: "visible", timeout: 20000 });
  await page.close();
}

// Every velto.log below the run's home (the log folder follows the service in use).
function veltoLogs(home) {
  return readdirSync(home, { recursive: true })
    .filter((p) => String(p).endsWith("velto.log"))
    .map((p) => readFileSync(join(home, String(p)), "utf8"))
    .join("\n");
}

const shot = (page, name) => page.screenshot({ path: join(shots, `recorder-test-${name}.png`), fullPage: true });

test("scan, connect with the stored key, list, fetch and open, disconnect on the simulated recorder", { timeout: 180000 }, async () => {
  await signIn();
  // A recorder beside the PC that holds Ann's key, registered as hers, with one take on it.
  const placed = await velto.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201);
  const id = placed.body.id;
  const stateFile = join(velto.home, "sim-recorders", id, "recorder.json");
  writeFileSync(stateFile, JSON.stringify({ ...JSON.parse(readFileSync(stateFile, "utf8")), ownerKey: KEY }));
  fileKey(velto.home, id);
  const registered = await fetch(service.base + "/dev/recorders", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ serial: id, account: "ann" }),
  });
  assert.equal(registered.status, 200, await registered.text());
  assert.equal((await velto.control("POST", `/shell/recorders/${id}/button`, { press: "short" })).status, 200);
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal((await velto.control("POST", `/shell/recorders/${id}/button`, { press: "short" })).status, 200);

  // The tray offers the page; its item opens the window.
  const tray = (await velto.control("GET", "/shell/tray")).body;
  assert.ok(JSON.stringify(tray).includes("velto test (debug)"), JSON.stringify(tray));
  assert.equal((await velto.control("POST", "/shell/tray/menu/recorder-test")).status, 200);
  await velto.windowReady("recorder-test");
  const { page, invoke } = await pageOf(browser, velto, "recorder-test");
  await page.setViewportSize({ width: 900, height: 1000 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.waitForSelector("#section-connect");
  assert.equal(await page.textContent("#server"), `Test server ${service.base} as ${USER.email}`);
  assert.equal(await page.getAttribute("#bt-lines .line", "data-state"), "ok");
  // This build has no set-up service: no new-recorder section, and its commands say so.
  assert.equal(await page.$("#section-new"), null);
  assert.deepEqual(await invoke("recorder_test_new_velto_prepare", { handle: id }), { error: "set-up is not available in this build" });

  await page.click("#section-scan button");
  await page.waitForFunction(() => document.getElementById("scan-status").textContent.endsWith("found."), null, { timeout: 30000 });
  assert.equal(await page.textContent("#scan-status"), "1 velto found.");
  const row = await page.$$eval("#scan-table tr:nth-child(2) td", (tds) => tds.map((t) => t.textContent));
  assert.equal(row[1], id);
  await page.locator("#section-scan").screenshot({ path: join(shots, "recorder-test-scan.png") });

  // The first press pairs (Windows keeps the pairing), the second connects with the key.
  await page.click("#section-connect > button:text-is('Connect')");
  await page.waitForFunction(() => !document.getElementById("connect-error").hidden, null, { timeout: 60000 });
  assert.match(await page.textContent("#connect-error"), /Press Connect again/);
  await page.click("#section-connect > button:text-is('Connect')");
  await page
    .waitForFunction(() => document.getElementById("connect-link").dataset.state === "connected", null, { timeout: 60000 })
    .catch(async (e) => {
      throw new Error(`not connected: ${await page.textContent("#connect-error")} / ${await page.textContent("#connect-log")}`);
    });
  assert.equal(await page.textContent("#connect-link"), `Connected to velto ${id}.`);
  await page.locator("#section-connect").screenshot({ path: join(shots, "recorder-test-connected.png") });

  await page.click("#section-connect button:text-is('List files')");
  await page.waitForSelector("#connect-files", { state: "visible", timeout: 30000 });
  await page.click("#connect-files button");
  await page.waitForFunction(() => document.getElementById("connect-result").textContent.startsWith("opened:"), null, { timeout: 60000 });
  assert.match(await page.textContent("#connect-result"), /^opened: \d+ audio bytes, complete: true$/);
  await page.locator("#section-connect").screenshot({ path: join(shots, "recorder-test-fetched.png") });

  await page.click("#section-connect button:text-is('Disconnect')");
  await page.waitForFunction(() => document.getElementById("connect-link").dataset.state === "not_connected", null, { timeout: 20000 });
  await shot(page, "disconnected");
  assert.deepEqual(errors, []);

  // The key never shows: not on the page, not in the log.
  assert.equal((await page.content()).includes(KEY), false);
  const log = veltoLogs(velto.home);
  assert.equal(log.includes(KEY), false);
  assert.equal(/[0-9a-fA-F]{32}/.test(log), false, "no 32-digit run in the log");
  assert.match(log, /recorder test: /);
  await page.close();
});

test("the page's commands are refused from every other window", async () => {
  await until("the home window", async () => (await velto.control("GET", "/shell/windows")).body.some((w) => w.label === "home"));
  const { page, invoke } = await pageOf(browser, velto, "home");
  assert.deepEqual(await invoke("recorder_test_info"), { error: "Command recorder_test_info not allowed by ACL" });
  await page.close();
});
