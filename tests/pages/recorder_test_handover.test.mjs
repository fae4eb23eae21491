// A recorder's key passed between two PCs of Ann through their recorder test pages: two veltos
// with their own data folders meet the same simulated recorders (one VELTO_SIM_RECORDERS) and one
// development service. A sets the recorder up; B starts a receive and shows a code; A reads it,
// ticks the recorder, gives and shows six digits; B types them and lists the key as filed; A
// disconnects; B connects with the received key and fetches a recording. Neither log holds the
// code, the digits or a 32-digit run.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser } from "./support/harness.mjs";
import { startDevService } from "./support/dev_service.mjs";
import {
  connect, disconnect, listAndFetch, openTestPage, scan, setUp, signIn, startRecorderVelto, takeARecording, veltoLogs,
} from "./support/recorder_test_page.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let service;
let simFolder;
let a;
let b;
let browser;

before(async () => {
  service = await startDevService();
  simFolder = mkdtempSync(join(tmpdir(), "velto-sim-recorders-"));
  a = await startRecorderVelto(service, { simFolder });
  b = await startRecorderVelto(service, { simFolder });
  browser = await startBrowser();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await a?.stop();
  await b?.stop();
  await service?.close();
  if (simFolder) rmSync(simFolder, { recursive: true, force: true });
});

const sectionShot = (page, id, name) => page.locator(`#section-${id}`).screenshot({ path: join(shots, `recorder-test-${name}.png`) });

test("B receives the key A gives, then connects and fetches with it", { timeout: 420000 }, async () => {
  await signIn(a, browser, service);
  await signIn(b, browser, service);
  const placed = await a.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201);
  const id = placed.body.id;

  const pa = await openTestPage(browser, a);
  const pb = await openTestPage(browser, b);
  assert.equal(await scan(pa.page), "1 velto found.");
  assert.match((await setUp(pa.page)).result, /^ok: /);
  await takeARecording(a, id);
  await connect(pa.page);

  // B: a code to paste into A.
  await pb.page.click("#section-key > button:text-is('Start')");
  await pb.page.waitForSelector("#key-code", { state: "visible", timeout: 30000 }).catch(async (e) => {
    throw new Error(`no code: ${await pb.page.textContent("#key-error")}`);
  });
  const code = await pb.page.inputValue("#key-code");
  assert.ok(code.length > 20, code);
  assert.match(await pb.page.textContent("#key-status"), /^Copy the code into the sending device \(valid \d+ min\)\. Waiting for its set\.\.\.$/);
  await sectionShot(pb.page, "key", "receive-code");

  // A: first a code with a slip in its key bytes (it names the same link): it reads, and the right
  // code read after it is read anew, its link still open for the give below.
  const at = "velto-handover:1:".length + 6;
  const slip = code.slice(0, at) + (code[at] === "A" ? "B" : "A") + code.slice(at + 1);
  await pa.page.fill("#give-code", slip);
  await pa.page.click("#section-give button:text-is('Read')");
  await pa.page.waitForSelector("#give-pick", { state: "visible", timeout: 30000 });

  // A: read the code, tick the recorder and the confirmation, give.
  await pa.page.fill("#give-code", code);
  await pa.page.click("#section-give button:text-is('Read')");
  await pa.page.waitForSelector("#give-pick", { state: "visible", timeout: 30000 }).catch(async (e) => {
    throw new Error(`nothing to give: ${await pa.page.textContent("#give-error")}`);
  });
  const target = await pa.page.textContent("#give-target");
  const ending = target.match(/^The code ends in (\S{4})\./)[1];
  assert.equal(target, `The code ends in ${ending}. Check that the other device shows a code ending in ${ending}.`);
  assert.equal(await pa.page.inputValue("#give-code"), "", "the pasted code leaves the field");
  await pa.page.check(`#give-${id}`);
  assert.equal(await pa.page.isDisabled("#give-pick button"), true, "no give before the confirmation");
  await pa.page.check("#give-sure");
  await sectionShot(pa.page, "give", "give-pick");
  await pa.page.click("#give-pick button");
  await pa.page.waitForFunction(() => /^\d{6}$/.test(document.getElementById("give-digits").textContent), null, { timeout: 120000 });
  const digits = await pa.page.textContent("#give-digits");
  assert.equal(await pa.page.textContent("#give-status"), "Type these 6 digits on the other device:");
  await sectionShot(pa.page, "give", "give-digits");

  // B: the set came; the digits typed as the other PC shows them, in two groups.
  await pb.page.waitForSelector("#key-digits", { state: "visible", timeout: 60000 });
  assert.match(await pb.page.textContent("#key-status"), new RegExp(`It names: ${id}\\.`));
  assert.equal(await pb.page.isHidden("#key-code"), true, "the code leaves the page once the set came");
  await pb.page.fill("#key-digits-field", `${digits.slice(0, 3)} ${digits.slice(3)}`);
  await pb.page.click("#key-digits button");
  await pb.page.waitForSelector("#key-result", { state: "visible", timeout: 30000 });
  assert.match(await pb.page.textContent("#key-result"), new RegExp(`filed: ${id}`));
  await sectionShot(pb.page, "key", "receive-filed");

  // A lets the recorder go; B connects with the key it received and fetches the recording.
  await disconnect(pa.page);
  assert.equal(await scan(pb.page), "1 velto found.");
  await connect(pb.page);
  assert.match(await listAndFetch(pb.page), /^opened: \d+ audio bytes, complete: true$/);
  await sectionShot(pb.page, "connect", "receiver-fetched");
  await disconnect(pb.page);
  assert.deepEqual(pa.errors, []);
  assert.deepEqual(pb.errors, []);

  for (const run of [a, b]) {
    const log = veltoLogs(run.home);
    assert.equal(log.includes(code), false, "the code is in no log");
    assert.equal(log.includes(digits), false, "the digits are in no log");
    assert.equal(/[0-9a-fA-F]{32}/.test(log), false, "no 32-digit run in the log");
  }
  await pa.page.close();
  await pb.page.close();
});
