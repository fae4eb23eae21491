// Every message a page sends is held to one nesting limit before velto reads it: an event and a
// command's arguments nested 100,000 deep, sent by a real page in Chromium (the page's own
// JSON.stringify made to hand the shell such a text, as a hostile page can), are refused with their
// reason, and velto goes on answering the page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { pageOf, startBrowser, startVelto } from "./support/harness.mjs";

let velto;
let browser;

before(async () => {
  velto = await startVelto(["--background"], { env: { VELTO_API_BASE_URL: "http://127.0.0.1:9" } });
  await velto.openWindow("home", "velto://localhost/");
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await velto?.stop();
});

test("a page's event and arguments nested 100,000 deep are refused and velto answers on", async () => {
  const { page, invoke } = await pageOf(browser, velto, "home");
  await page.waitForFunction(() => window.__VELTO__ !== undefined);
  const answers = await page.evaluate(async () => {
    const deep = "[".repeat(100000) + "]".repeat(100000);
    const stringify = JSON.stringify;
    const out = [];
    JSON.stringify = () => deep;
    try {
      out.push(await window.__VELTO__.emit("velto:deep", 1).then(() => "taken", (e) => e.message));
      out.push(await window.__VELTO__.invoke("status", {}).then(() => "answered", (e) => String(e)));
    } finally {
      JSON.stringify = stringify;
    }
    out.push(await window.__VELTO__.emit("velto:shallow", [1]).then(() => "taken", (e) => e.message));
    return out;
  });
  assert.deepEqual(answers, ["the event was not taken", "the arguments nest deeper than 128 levels", "taken"]);
  const status = await invoke("status");
  assert.equal(typeof status.ok, "object", JSON.stringify(status));
});
