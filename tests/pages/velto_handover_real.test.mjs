// A recorder's key handed over between two real veltos of Ann through their Your velto layers: PC-A
// and PC-B meet one simulated recorder and one development service. B finds the recorder; A sets it
// up and holds its link; B's yes ends on the hand-over, whose QR code in the screenshot reads back
// with zbarimg to the code B shows; B still waits for it after more than a minute. On A, "Bring to
// another device" takes that code, names its ending and the recorder, and gives: six digits. B's
// six-digit field gets them and B's card ends connected; A's card says the recorder is on PC-B.
// Neither log holds the code or the digits.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBrowser, startVelto, until } from "./support/harness.mjs";
import { startDevService } from "./support/dev_service.mjs";
import { veltoLogs } from "./support/recorder_test_page.mjs";
import {
  addUpToIsThis, connectedEnd, openLayer, press, setUpFromIsThis, shotBoth, shots, texts, titled,
} from "./support/velto_layer.mjs";

let service;
let simFolder;
let a;
let b;
const browsers = [];

const startPc = (name) =>
  startVelto(["--background"], {
    env: { VELTO_API_BASE_URL: service.base, VELTO_WEB_URL: service.web, COMPUTERNAME: name, VELTO_SIM_RECORDERS: simFolder },
  });

before(async () => {
  service = await startDevService();
  simFolder = mkdtempSync(join(tmpdir(), "velto-sim-recorders-"));
  a = await startPc("PC-A");
  b = await startPc("PC-B");
  for (const velto of [a, b]) await velto.openWindow("home", "velto://localhost/");
  // A browser each: the two web windows keep their own cookie jars, as two PCs do.
  browsers.push(await startBrowser(), await startBrowser());
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  for (const browser of browsers) await browser.close();
  await a?.stop();
  await b?.stop();
  await service?.close();
  if (simFolder) rmSync(simFolder, { recursive: true, force: true });
});

// The recorder lines of a velto's log, for a failure's message.
const recorderLines = (velto) =>
  veltoLogs(velto.home)
    .split("\n")
    .filter((line) => line.includes("Your velto"))
    .join("\n");

// What zbarimg reads in a picture ("" when it reads nothing).
function decoded(file) {
  try {
    return execFileSync("zbarimg", ["--quiet", "--raw", file], { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}

// The last four characters of the link id a hand-over code carries (after its version, check key,
// public key and commitment).
function linkEnd(code) {
  const bytes = Buffer.from(code.slice("velto-handover:1:".length), "base64url");
  return bytes.subarray(1 + 16 + 32 + 32).toString("latin1").slice(-4);
}

test("B receives the key A gives from its card: the QR reads back to the code, A's digits connect B", { timeout: 420000 }, async () => {
  const la = await openLayer({ velto: a, browser: browsers[0], service });
  const lb = await openLayer({ velto: b, browser: browsers[1], service });
  const placed = await a.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201, JSON.stringify(placed.body));
  const id = placed.body.id;

  // B finds the recorder while it still advertises; A sets it up and links.
  await addUpToIsThis(lb.page, id);
  await addUpToIsThis(la.page, id);
  await setUpFromIsThis(la.page);
  const name = await la.page.textContent(".velto-card .velto-name");
  await until("the service counts PC-A as the recorder's holder", async () => (await (await fetch(service.base + "/?token=" + service.token)).text()).includes("PC-A (windows)"), 30);

  // B: yes → the hand-over: a code and its QR code.
  await press(lb.page, "velto.yesAdd");
  await titled(lb.page, "velto.bringToPc");
  await lb.page.waitForSelector(".velto-qr", { timeout: 60000 });
  const code = await lb.page.inputValue(".velto-code");
  assert.ok(code.startsWith("velto-handover:1:"), code);
  const box = await lb.page.locator(".velto-qr").boundingBox();
  assert.deepEqual([Math.round(box.width), Math.round(box.height)], [264, 264]);
  await shotBoth(lb.page, "velto-real-handover-code");
  for (const scheme of ["light", "dark"]) assert.equal(decoded(join(shots, `velto-real-handover-code-${scheme}.png`)), code, scheme);
  // The person on A takes more than a minute to paste it: B still waits, as the code is valid for
  // ten. (The wait is the person's, not a synchronisation.)
  await lb.page.waitForTimeout(65000);
  assert.equal(await lb.page.inputValue(".velto-code"), code);

  // A: "Bring to another device" with B's code names the code's ending and the recorder first.
  await la.page.click(".velto-card .velto-give");
  await titled(la.page, "velto.giveTitle", { name });
  await la.page.fill(".velto-paste", code);
  await shotBoth(la.page, "velto-real-give-paste");
  await la.page.keyboard.press("Enter");
  const onlyYours = await texts(la.page, "velto.giveOnlyYours", { end: linkEnd(code) });
  await la.page.waitForSelector(`#velto-dialog-body p:text-is("${onlyYours}")`, { timeout: 30000 }).catch(async (e) => {
    throw new Error(`${e.message}\n${await la.page.textContent("#velto-dialog")}`);
  });
  await titled(la.page, "velto.giveTitle", { name });
  await shotBoth(la.page, "velto-real-give-confirm");
  await press(la.page, "velto.giveSend");
  await titled(la.page, "velto.giveDigits");
  const digits = await la.page.inputValue(".velto-code");
  assert.match(digits, /^[0-9]{6}$/);
  await shotBoth(la.page, "velto-real-give-digits");

  // B: the six-digit field; five digits send nothing, the sixth files the key and connects.
  await titled(lb.page, "velto.handoverDigits", null, 60000);
  await shotBoth(lb.page, "velto-real-handover-digits");
  const field = lb.page.locator(".velto-digits");
  await field.pressSequentially(digits.slice(0, 5));
  await lb.page.waitForTimeout(500);
  assert.equal(await field.inputValue(), digits.slice(0, 5));
  await field.pressSequentially(digits.slice(5));
  await connectedEnd(lb.page).catch((e) => {
    throw new Error(`${e.message}\nPC-A:\n${recorderLines(a)}\nPC-B:\n${recorderLines(b)}`);
  });
  await shotBoth(lb.page, "velto-real-handover-connected");
  await press(lb.page, "velto.done");
  await lb.page.waitForSelector("#velto-dialog", { state: "hidden" });
  await lb.page.waitForSelector(".velto-card .status-dot.ok", { timeout: 30000 });
  assert.equal(await lb.page.textContent(".velto-card .velto-name"), name);
  await shotBoth(lb.page, "velto-real-handover-card-b");

  // A let go: its card no longer shows the recorder connected.
  await press(la.page, "velto.close");
  await la.page.waitForSelector("#velto-dialog", { state: "hidden" });
  await la.page.waitForSelector(".velto-card .status-dot:not(.ok)", { timeout: 60000 });
  await until("A's card names PC-B", async () => (await la.page.textContent(".velto-card .velto-state")).includes("PC-B"), 30);
  await shotBoth(la.page, "velto-real-handover-card-a");

  for (const velto of [a, b]) {
    const log = veltoLogs(velto.home);
    assert.equal(log.includes(code), false, "the code is in a log");
    assert.equal(log.includes(digits), false, "the digits are in a log");
  }
  assert.deepEqual(la.errors, []);
  assert.deepEqual(lb.errors, []);
  for (const l of [la, lb]) {
    await l.page.close();
    await l.web.detach();
  }
});
