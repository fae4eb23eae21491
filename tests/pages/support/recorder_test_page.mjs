// The recorder test page of a real velto, driven as a developer would: a velto of a test build
// started with VELTO_RECORDER_TEST=1 and the development service as its test server, Ann signed
// in, the page opened from the tray, and its sections pressed one by one.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pageOf, startVelto } from "./harness.mjs";
import { USER, finishSignInInBrowser } from "./dev_service.mjs";

// `simFolder`: the simulated recorders' folder, when two runs share one.
export async function startRecorderVelto(service, { simFolder } = {}) {
  return startVelto(["--background"], {
    env: {
      VELTO_API_BASE_URL: service.base,
      VELTO_RECORDER_TEST: "1",
      VELTO_TEST_API_BASE_URL: service.base,
      VELTO_TEST_DEV_USER: USER.email,
      // The developer identity is the person at the service only with its own token.
      VELTO_TEST_DEV_SESSION: service.token,
      VELTO_DEV_SERVICE_TOKEN: service.token,
      ...(simFolder ? { VELTO_SIM_RECORDERS: simFolder } : {}),
    },
  });
}

export async function signIn(velto, browser, service) {
  await velto.openWindow("home", "velto://localhost/");
  const page = await browser.context.newPage();
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await page.waitForSelector("#signed-in", { state: "visible", timeout: 20000 });
  await page.close();
}

// Opens "velto test (debug)" from the tray; the page with its errors and an invoke as the window.
export async function openTestPage(browser, velto) {
  const r = await velto.control("POST", "/shell/tray/menu/recorder-test");
  assert.equal(r.status, 200, JSON.stringify(r.body));
  await velto.windowReady("recorder-test");
  const { page, invoke } = await pageOf(browser, velto, "recorder-test");
  await page.setViewportSize({ width: 900, height: 1000 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.waitForSelector("#section-connect");
  return { page, invoke, errors };
}

// Waits for the function to hold, or fails with what the named elements show.
async function waitOr(page, check, arg, timeout, ...shown) {
  await page.waitForFunction(check, arg, { timeout }).catch(async (e) => {
    const texts = [];
    for (const id of shown) texts.push(`${id}: ${await page.textContent(id).catch(() => "?")}`);
    throw new Error(`${e.message}\n${texts.join("\n")}`);
  });
}

export async function scan(page) {
  await page.click("#section-scan button");
  await waitOr(page, () => !document.querySelector("#section-scan button").disabled, null, 30000, "#scan-status", "#scan-error");
  return page.textContent("#scan-status");
}

// Sets up the picked recorder: the ending asked, typed, and the step's answer; pressed again when
// Windows paired first (the pairing is kept and the key goes out on the next run).
export async function setUp(page) {
  for (let press = 0; press < 2; press++) {
    await page.evaluate(() => (document.getElementById("new-result").dataset.state = ""));
    await page.click("#section-new > button");
    await waitOr(page, () => !document.getElementById("new-confirm").hidden || document.getElementById("new-result").dataset.state !== "", null, 60000, "#new-result");
    assert.equal(await page.isVisible("#new-confirm"), true, await page.textContent("#new-result"));
    const question = await page.textContent("#new-question");
    const ending = question.match(/\(([0-9A-F]{10})\)/)[1];
    await page.fill("#new-typed", ending.toLowerCase());
    await page.click("#new-confirm button:text-is('Set it up')");
    await waitOr(page, () => ["ok", "stopped", "failed"].includes(document.getElementById("new-result").dataset.state), null, 90000, "#new-result", "#new-log");
    const result = await page.textContent("#new-result");
    if (!result.includes("Press Set up again")) return { ending, result };
  }
  throw new Error("not set up after two presses");
}

// Connect, pressed again when Windows paired first (the pairing is kept and the key goes out on
// the next press).
export async function connect(page) {
  for (let press = 0; press < 2; press++) {
    await page.click("#section-connect > button:text-is('Connect')");
    await waitOr(
      page,
      () => document.getElementById("connect-link").dataset.state === "connected" || !document.getElementById("connect-error").hidden,
      null,
      60000,
      "#connect-error",
    );
    if ((await page.getAttribute("#connect-link", "data-state")) === "connected") return;
    const said = await page.textContent("#connect-error");
    if (!said.includes("Press Connect again")) throw new Error(`not connected: ${said}\n${await page.textContent("#connect-log")}`);
    await page.evaluate(() => (document.getElementById("connect-error").hidden = true));
  }
  throw new Error("not connected after two presses");
}

// Lists the files and fetches the first: the summary.
export async function listAndFetch(page) {
  await page.click("#section-connect button:text-is('List files')");
  await waitOr(page, () => !document.getElementById("connect-files").hidden, null, 30000, "#connect-result", "#connect-log");
  await page.click("#connect-files button");
  await waitOr(page, () => /^(opened|fetched|not fetched)/.test(document.getElementById("connect-result").textContent), null, 60000, "#connect-log");
  return page.textContent("#connect-result");
}

export async function disconnect(page) {
  await page.click("#section-connect button:text-is('Disconnect')");
  await waitOr(page, () => document.getElementById("connect-link").dataset.state === "not_connected", null, 20000, "#connect-link");
}

// Every velto.log below a run's home (its folder follows the service in use).
export function veltoLogs(home) {
  return readdirSync(home, { recursive: true })
    .filter((p) => String(p).endsWith("velto.log"))
    .map((p) => readFileSync(join(home, String(p)), "utf8"))
    .join("\n");
}

// A take on the recorder: its button pressed, and pressed again a second later.
export async function takeARecording(velto, id) {
  assert.equal((await velto.control("POST", `/shell/recorders/${id}/button`, { press: "short" })).status, 200);
  await new Promise((r) => setTimeout(r, 1200));
  assert.equal((await velto.control("POST", `/shell/recorders/${id}/button`, { press: "short" })).status, 200);
}
