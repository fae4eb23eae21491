// The recorder test page with the application stubbed out: the page is served from a loopback
// server and its shell object answers from a table the test fills in, writing down every command
// the page sends (window.__answers[name](args); a thrown text is the command's failure).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { shots, startServedPages, stopSuite } from "./support/suite.mjs";

let server;
let browser;

before(async () => ({ pages: server, browser } = await startServedPages()));
after(() => stopSuite({ pages: server, browser }));

const ROW = { name: "VELTO_B2C3D4E5F6", address: "A1B2C3D4E5F6", address_type: "public", rssi: -58, id_in_name: "B2C3D4E5F6", id_check_words: "yes" };
const BT_OK = {
  ok: true,
  lines: [{ state: "ok", text: "Bluetooth is on." }, { state: "ok", text: "velto may use Bluetooth." }],
  not_found_tip: "No velto was found nearby.",
};
const BT_OFF = {
  ok: false,
  lines: [
    { state: "problem", text: "Bluetooth is off.", button: { label: "Open Bluetooth settings", page: "bluetooth" } },
    { state: "not_checked", text: "Checked once Bluetooth is ready." },
  ],
  not_found_tip: "No velto was found nearby.",
};
const SECTIONS = ["scan", "key", "give", "connect", "new"].map((id) => ({ id, title: "Section " + id, note: "Note of " + id }));

function stub(fixed) {
  window.__calls = [];
  window.__answers = {};
  // A fixed {fail: text} is a failure with that text.
  for (const [name, value] of Object.entries(fixed))
    window.__answers[name] = () => {
      if (value && typeof value.fail === "string") throw value.fail;
      return value;
    };
  window.__VELTO__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      const answer = window.__answers[command];
      return answer ? Promise.resolve().then(() => answer(args)) : Promise.resolve(null);
    },
  };
}

async function openPage(fixed = {}, ready = "#section-new") {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 900, height: 1200 });
  const errors = [];
  const logged = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => logged.push(m.text()));
  await page.addInitScript(stub, {
    recorder_test_info: { title: "velto test (debug)", server: { line: "Test server http://localhost:4000 as ann@velto.test", state: "test" }, sections: SECTIONS },
    recorder_test_bt_check: BT_OK,
    recorder_test_link_check: { line: "Not connected.", state: "not_connected", lines: [] },
    ...fixed,
  });
  await page.goto(server.origin + "/recorder-test.html");
  await page.waitForSelector(ready);
  const calls = (name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c[1]), name);
  // Sets the answer of a command to the body of a function of `args`.
  const answer = (name, body) => page.evaluate(([n, b]) => (window.__answers[n] = new Function("args", b)), [name, body]);
  return { page, errors, logged, calls, answer };
}

async function scanOne(p, row = ROW) {
  await p.answer("recorder_test_scan", `return [${JSON.stringify(row)}];`);
  await p.page.click("#section-scan button");
  await p.page.waitForFunction(() => !document.querySelector("#section-scan button").disabled && !document.getElementById("scan-status").hidden);
}

test("the page starts with the Bluetooth lines, the server line and the sections the application names", async () => {
  const p = await openPage();
  assert.equal(await p.page.title(), "velto test (debug)");
  assert.equal(await p.page.textContent("#banner"), "Debug tool. Exists only in a debug build with VELTO_RECORDER_TEST=1.");
  assert.equal(await p.page.textContent("#server"), "Test server http://localhost:4000 as ann@velto.test");
  assert.equal(await p.page.textContent("#bt-lines"), "OK  Bluetooth is on.OK  velto may use Bluetooth.");
  const ids = await p.page.$$eval("#sections > section", (list) => list.map((s) => s.id));
  assert.deepEqual(ids, ["section-scan", "section-key", "section-give", "section-connect", "section-new"]);
  const calls = await p.page.evaluate(() => window.__calls.map((c) => c[0]));
  assert.deepEqual(calls.slice(0, 2), ["recorder_test_bt_check", "recorder_test_info"]);
  await p.page.screenshot({ path: join(shots, "recorder-test-stubbed-start.png"), fullPage: true });
  assert.deepEqual(p.errors, []);
  await p.page.close();
});

test("a refused info shows its text red in the server line; a problem line carries its button", async () => {
  const p = await openPage({ recorder_test_bt_check: BT_OFF, recorder_test_info: { fail: "Command recorder_test_info not allowed by ACL" } }, "#server[data-state='refused']");
  await p.page.waitForFunction(() => document.getElementById("server").dataset.state === "refused");
  assert.equal(await p.page.textContent("#server"), "Command recorder_test_info not allowed by ACL");
  assert.equal(await p.page.getAttribute("#bt-lines .line", "data-state"), "problem");
  await p.answer("recorder_test_bt_open_settings", 'throw "The settings did not open";');
  await p.page.click("#bt-lines button");
  await p.page.waitForFunction(() => document.querySelectorAll("#bt-lines .line").length === 3);
  assert.deepEqual(await p.calls("recorder_test_bt_open_settings"), [{ page: "bluetooth" }]);
  assert.match(await p.page.textContent("#bt-lines"), /!  The settings did not open$/);
  await p.page.close();
});

test("a scan of one row says 1 velto found, shows names as text, and fills both pickers", async () => {
  const p = await openPage();
  const odd = { ...ROW, name: '<img src=x onerror="window.__hit=1">', rssi: null, id_in_name: null, id_check_words: "no ID in the name" };
  await scanOne(p, odd);
  assert.equal(await p.page.textContent("#scan-status"), "1 velto found.");
  const cells = await p.page.$$eval("#scan-table tr:nth-child(2) td", (tds) => tds.map((t) => t.textContent));
  assert.deepEqual(cells, [odd.name, "A1B2C3D4E5F6", "public", "?", "none", "no ID in the name"]);
  assert.equal(await p.page.$$eval("#section-scan img", (l) => l.length), 0);
  assert.equal(await p.page.evaluate(() => window.__hit), undefined);
  for (const id of ["#connect-pick", "#new-pick"]) assert.equal(await p.page.$eval(id, (s) => s.options.length), 1);
  await p.answer("recorder_test_scan", `return [${JSON.stringify(ROW)}, ${JSON.stringify({ ...ROW, address: "0A0B0C0D0E0F" })}];`);
  await p.page.click("#section-scan button");
  await p.page.waitForFunction(() => document.getElementById("scan-status").textContent === "2 veltos found.");
  await p.page.close();
});

test("a scan that found nothing shows the not-found sentence only while every Bluetooth line is ok", async () => {
  const p = await openPage({ recorder_test_scan: [] });
  await p.page.click("#section-scan button");
  await p.page.waitForFunction(() => document.getElementById("scan-status").textContent === "No velto was found nearby.");
  // Ready before the scan, not after it.
  await p.page.evaluate(([ok, off]) => {
    let n = 0;
    window.__answers.recorder_test_bt_check = () => (n++ === 0 ? ok : off);
  }, [BT_OK, BT_OFF]);
  await p.page.click("#section-scan button");
  await p.page.waitForFunction(() => document.getElementById("scan-status").textContent.startsWith("The scan found nothing"));
  assert.equal(await p.page.textContent("#scan-status"), "The scan found nothing, and Bluetooth is not ready (see the lines above).");
  // Not ready before the scan: no scan, the problem lines as the error.
  const before = (await p.calls("recorder_test_scan")).length;
  await p.answer("recorder_test_bt_check", `return ${JSON.stringify(BT_OFF)};`);
  await p.page.click("#section-scan button");
  await p.page.waitForFunction(() => !document.getElementById("scan-error").hidden);
  assert.equal(await p.page.textContent("#scan-error"), "Bluetooth is off.");
  assert.equal((await p.calls("recorder_test_scan")).length, before);
  // A failure is an error, never a scan that found nothing.
  await p.answer("recorder_test_bt_check", `return ${JSON.stringify(BT_OK)};`);
  await p.answer("recorder_test_scan", 'throw "The scan did not run: Bluetooth is switched off on this computer";');
  await p.page.click("#section-scan button");
  await p.page.waitForFunction(() => document.getElementById("scan-error").textContent.startsWith("The scan did not run"));
  assert.equal(await p.page.isHidden("#scan-status"), true);
  await p.page.close();
});

test("the digits test: six digits or ddd ddd pass, spaces around too; anything else sends nothing", async () => {
  const p = await openPage({
    recorder_test_key_start: { code: "VH1-hand-over-code", ttl_seconds: 599 },
    recorder_test_key_wait: { mac12s: ["A1B2C3D4E5F6"] },
    recorder_test_key_confirm: { lines: ["filed: A1B2C3D4E5F6"] },
  });
  const start = "#section-key > button:first-of-type";
  const ready = async () => {
    await p.page.click(start);
    await p.page.waitForSelector("#key-digits", { state: "visible" });
  };
  await p.page.click(start);
  await p.page.waitForSelector("#key-digits", { state: "visible" });
  assert.match(await p.page.textContent("#key-status"), /It names: A1B2C3D4E5F6\. Type the digits/);
  assert.equal(await p.page.isHidden("#key-code"), true, "the code leaves the page once the set came");
  for (const typed of ["12345", "1234567", "123-456", "12 3456"]) {
    await p.page.fill("#key-digits-field", typed);
    await p.page.click("#key-digits button");
    assert.equal(await p.page.textContent("#key-error"), "Type exactly 6 digits.", typed);
  }
  assert.deepEqual(await p.calls("recorder_test_key_confirm"), []);
  const sent = [];
  // The field takes at most 7 characters: room for one space around six digits.
  for (const typed of ["123456", "123 456", " 123456", "654321 "]) {
    if (sent.length) await ready();
    await p.page.fill("#key-digits-field", typed);
    await p.page.click("#key-digits button");
    await p.page.waitForSelector("#key-result", { state: "visible" }).catch(async (e) => {
      throw new Error(`${typed}: ${await p.page.textContent("#key-error")} ${JSON.stringify(await p.page.evaluate(() => window.__calls))}`);
    });
    sent.push(typed.trim());
  }
  assert.deepEqual((await p.calls("recorder_test_key_confirm")).map((a) => a.digits), sent);
  assert.equal(await p.page.textContent("#key-result"), "filed: A1B2C3D4E5F6");
  await p.page.screenshot({ path: join(shots, "recorder-test-stubbed-key.png"), fullPage: true });
  // A failure takes the code off the page and turns Start into Ask again.
  await p.answer("recorder_test_key_wait", 'throw "Stopped. No key was received.";');
  await p.page.click(start);
  await p.page.waitForFunction(() => document.getElementById("key-error").textContent === "Stopped. No key was received.");
  assert.equal(await p.page.textContent(start), "Ask again");
  assert.equal(await p.page.inputValue("#key-code"), "");
  assert.ok(!p.logged.some((l) => l.includes("VH1-hand-over-code")), "nothing of the code on the console");
  await p.page.close();
});

test("a new-recorder step: takeover as the text true is a set-up, JSON true a take-over; odd marks are not shown", async () => {
  const p = await openPage();
  await scanOne(p);
  const step = (confirm) => ({ result: "confirm", message: "Type the ending.", lines: ["claim check: new"], confirm });
  await p.answer("recorder_test_new_velto_prepare", `return ${JSON.stringify(step({ handle: "h1", word: "E5F6", takeover: "true", removedRecently: "true" }))};`);
  await p.page.click("#section-new > button");
  await p.page.waitForSelector("#new-confirm", { state: "visible" });
  assert.equal(await p.page.isHidden("#new-title"), true);
  assert.match(await p.page.textContent("#new-intro"), /^This makes this PC's key for the velto/);
  assert.equal(await p.page.textContent("#new-question"), "Type the velto's ID ending (E5F6) to set it up:");
  assert.equal(await p.page.isHidden("#new-warning"), true);
  assert.equal(await p.page.isDisabled("#section-new > button"), true, "Start stays off while the box is open");
  await p.page.fill("#new-typed", "e5f");
  assert.equal(await p.page.isDisabled("#new-confirm button"), true);
  await p.page.fill("#new-typed", " e5f6 ");
  assert.equal(await p.page.isDisabled("#new-confirm button"), false);
  for (const [mark, shown] of [["ABCD", false], ["abcde", false], ["ab12", true]]) {
    await p.answer("recorder_test_new_velto_finish", `return {result: "ok", message: "Set up.", lines: [], mark: ${JSON.stringify(mark)}};`);
    if (await p.page.isHidden("#new-confirm")) {
      await p.page.click("#section-new > button");
      await p.page.waitForSelector("#new-confirm", { state: "visible" });
      await p.page.fill("#new-typed", "E5F6");
    }
    await p.page.click("#new-confirm button");
    await p.page.waitForFunction(() => document.getElementById("new-result").dataset.state === "ok");
    const text = await p.page.textContent("#new-result");
    assert.equal(text.includes("Key code"), shown, mark);
    if (shown) assert.equal(text, "ok: Set up. (Key code (first 4 of the fingerprint the server stores): ab12)");
    await p.page.evaluate(() => (document.getElementById("new-result").dataset.state = ""));
  }
  assert.deepEqual((await p.calls("recorder_test_new_velto_finish"))[0], { handle: "h1", typed: " e5f6 " });
  await p.answer("recorder_test_new_velto_prepare", `return ${JSON.stringify(step({ handle: "h2", word: "E5F6", takeover: true, removedRecently: true }))};`);
  await p.page.click("#section-new > button");
  await p.page.waitForSelector("#new-confirm", { state: "visible" });
  assert.equal(await p.page.isVisible("#new-title"), true);
  assert.equal(await p.page.textContent("#new-intro"), "This erases everything on this velto.");
  assert.equal(await p.page.textContent("#new-confirm button"), "Erase and connect");
  assert.equal(await p.page.isVisible("#new-warning"), true);
  await p.page.screenshot({ path: join(shots, "recorder-test-stubbed-new.png"), fullPage: true });
  await p.answer("recorder_test_new_velto_cancel", 'return {result: "cancelled", message: "The reservation was given back.", lines: []};');
  await p.page.click("#new-confirm button:last-of-type");
  await p.page.waitForFunction(() => document.getElementById("new-result").dataset.state === "cancelled");
  assert.equal(await p.page.isDisabled("#section-new > button"), false);
  await p.page.close();
});

test("a link check that answers lost hides the files and disables List, Disconnect and Release", async () => {
  const p = await openPage({
    recorder_test_connect: { lines: ["claim check: mine", "key accepted"], result: "ok", message: "Connected." },
    recorder_test_list: { lines: ["1 file(s) listed"], files: [{ dir: "RECORD", name: "REC_1.opus", seconds: 12 }] },
    recorder_test_fetch: { lines: [], summary: "opened: 1200 audio bytes, complete: true" },
  });
  await p.page.click("#section-connect > button:first-of-type");
  assert.equal(await p.page.textContent("#connect-error"), "Scan first, then pick a velto.");
  assert.deepEqual(await p.calls("recorder_test_connect"), []);
  await scanOne(p);
  await p.answer("recorder_test_link_check", 'return {line: "Connected to velto A1B2C3D4E5F6.", state: "connected", lines: []};');
  await p.page.click("#section-connect > button:first-of-type");
  await p.page.waitForFunction(() => document.getElementById("connect-link").dataset.state === "connected");
  assert.deepEqual(await p.calls("recorder_test_connect"), [{ handle: "A1B2C3D4E5F6" }]);
  await p.page.click("text=List files");
  await p.page.waitForSelector("#connect-files", { state: "visible" });
  await p.page.click("text=Fetch and open");
  await p.page.waitForFunction(() => document.getElementById("connect-result").textContent.includes("complete: true"));
  assert.deepEqual(await p.calls("recorder_test_fetch"), [{ dir: "RECORD", name: "REC_1.opus" }]);
  await p.answer("recorder_test_link_check", 'return {line: "The link to the velto is gone.", state: "lost", lines: ["link dropped"]};');
  await p.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await p.page.waitForFunction(() => document.getElementById("connect-link").dataset.state === "lost");
  assert.equal(await p.page.isHidden("#connect-files"), true);
  for (const label of ["List files", "Disconnect", "Release this velto"])
    assert.equal(await p.page.isDisabled(`#section-connect button:text-is("${label}")`), true, label);
  assert.match(await p.page.textContent("#connect-log"), /link dropped$/);
  await p.page.close();
});
