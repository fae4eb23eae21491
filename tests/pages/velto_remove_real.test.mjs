// The remove question of the Your velto section on the real velto, the development service and a
// simulated recorder: Ann's recorder set up from the layer, remove once saved turned off, two
// recordings on the recorder imported and saved in her account, then one of them deleted on the
// recorder, so one waits to leave it, and the question counts that one.
// Turning the switch on asks first in the section's dialog: Escape closes it and nothing is saved;
// "Turn on" saves it in the account.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { until } from "./support/harness.mjs";
import { addUpToIsThis, openLayer, press, setUpFromIsThis, shotBoth, texts, titled } from "./support/velto_layer.mjs";
import { startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => ({ service, velto, browser } = await startRealVelto({ web: true })));
after(() => stopSuite({ service, velto, browser }));

// A tone of `seconds` as 16 kHz mono 16-bit PCM WAV.
function toneWav(seconds) {
  const pcm = Buffer.alloc(16000 * seconds * 2);
  for (let i = 0; i < 16000 * seconds; i++) pcm.writeInt16LE(Math.round(6000 * Math.sin(i * 0.03)), i * 2);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + pcm.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(16000, 24);
  head.writeUInt32LE(32000, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([head, pcm]);
}

// The remove-once-saved values the account was sent, in order.
async function removeSaves() {
  return (await service.requests())
    .filter((r) => r.method === "PATCH" && r.path === "/v1/me/preferences")
    .map((r) => JSON.parse(r.body))
    .filter((body) => "veltoRemoveOnceSaved" in body)
    .map((body) => body.veltoRemoveOnceSaved);
}

test("remove once saved with one recording waiting asks first: Escape saves nothing, Turn on saves it", { timeout: 300000 }, async () => {
  const { page, invoke, errors, web } = await openLayer({ velto, browser, service });
  const placed = await velto.control("POST", "/shell/recorders", { name: "Desk" });
  assert.equal(placed.status, 201, JSON.stringify(placed.body));
  const id = placed.body.id;
  await addUpToIsThis(page, id);
  await setUpFromIsThis(page);

  // Nothing waits yet: the switch stands on without a question. Ann turns it off.
  const sw = page.locator("#s-velto-remove-once-saved");
  await page.waitForSelector("#velto-remove-row", { state: "visible", timeout: 20000 });
  await until("the switch saved on", async () => (await sw.isChecked()) && !(await sw.isDisabled()));
  // Right after the set-up the switch shows the rule in force on this PC: on, and answered here.
  await until("the rule answered on this PC", async () => (await invoke("velto_import_automatic")).ok?.removeAnswered === true);
  assert.deepEqual(await removeSaves(), [true]);
  await sw.click();
  await until("the switch saved off", async () => !(await sw.isChecked()) && !(await sw.isDisabled()));
  assert.equal((await removeSaves()).at(-1), false);

  // Two recordings on the recorder, imported and saved in the account: both wait to leave.
  for (const name of ["REC_20261219093000.opus", "REC_20261219094000.opus"]) {
    const made = await fetch(`${velto.base}/shell/recorders/${id}/recordings?dir=RECORD&name=${name}`, {
      method: "POST",
      headers: { "X-Velto-Token": new URL(velto.controlPage).searchParams.get("token") },
      body: toneWav(3),
    });
    assert.equal(made.status, 201, await made.text());
  }
  const look = async () => {
    const answer = await velto.control("POST", "/shell/window/velto/invoke/sync_velto_from_home", { origin: service.web, args: {} });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  };
  await look();
  await until("two recordings waiting to leave", async () => (await invoke("velto_import_automatic")).ok?.removeWaiting === 2, 90);
  // One of them is deleted on the recorder (as another of Ann's devices would take it off): the
  // next look at the recorder leaves one waiting, and the question counts that one.
  rmSync(join(velto.home, "sim-recorders", id, "files", "RECORD", "REC_20261219093000.opus"));
  await look();
  await until("one recording waiting to leave", async () => (await invoke("velto_import_automatic")).ok?.removeWaiting === 1, 90);
  await page.evaluate(() => window.VELTO_SECTION.readImport());
  await shotBoth(page, "velto-real-remove-off");
  const saves = (await removeSaves()).length;

  // On: the question first, in the section's dialog. Escape closes it and nothing is saved.
  await sw.click();
  await titled(page, "velto.removeAskTitle", null, 20000);
  assert.equal(await page.textContent("#velto-dialog-body"), await texts(page, "velto.removeAsk", { n: 1 }));
  await shotBoth(page, "velto-real-remove-question");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#velto-dialog", { state: "hidden" });
  assert.equal(await sw.isChecked(), false);
  assert.equal((await removeSaves()).length, saves, "the question's Escape saved nothing");
  assert.equal((await invoke("velto_import_automatic")).ok.removeOnceSaved, false);

  // Asked again, "Turn on" saves it.
  await sw.click();
  await titled(page, "velto.removeAskTitle", null, 20000);
  await press(page, "velto.removeAskTurnOn");
  await page.waitForSelector("#velto-dialog", { state: "hidden" });
  await until("the switch saved on", async () => (await sw.isChecked()) && !(await sw.isDisabled()));
  assert.deepEqual((await removeSaves()).slice(saves), [true]);
  const held = (await invoke("velto_import_automatic")).ok;
  assert.equal(held.removeOnceSaved, true);
  assert.equal(held.removeAnswered, true);
  await shotBoth(page, "velto-real-remove-on");
  assert.deepEqual(errors, []);
  await page.close();
  await web.detach();
});
