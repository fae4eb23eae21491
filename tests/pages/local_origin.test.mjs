// The screens window's page keeps its web storage through the local origin's state API: what a
// page stores with a waiting request comes back on the next one, and other windows are refused.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { pageOf, startBrowser, startVelto } from "./support/harness.mjs";

let velto;
let browser;

before(async () => {
  velto = await startVelto(["--background"], { env: { VELTO_API_BASE_URL: "http://127.0.0.1:9" } });
  await velto.openWindow("velto-local", "http://velto.localhost/");
  await velto.openWindow("velto", "https://app.velto.app/");
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await velto?.stop();
});

test("a page stores an item through /__state and reads it back", async () => {
  const { page } = await pageOf(browser, velto, "velto-local");
  const answers = await page.evaluate(async () => {
    const post = (change) =>
      fetch("__state", { method: "POST", body: JSON.stringify(change) }).then(async (r) => [r.status, await r.text()]);
    const out = [];
    out.push(await post({ scope: "local", key: "mirt.activeWorkspaceId", value: "w-1" }));
    out.push(await post({ scope: "session", key: "tab", value: "notes" }));
    out.push(await post({ scope: "nowhere" }));
    // The storage script reads with a waiting (synchronous) request.
    const xhr = new XMLHttpRequest();
    xhr.open("GET", "__state", false);
    xhr.send();
    out.push([xhr.status, xhr.responseText, xhr.getResponseHeader("Cache-Control")]);
    out.push(await fetch("notes", { method: "POST" }).then((r) => r.status));
    return out;
  });
  assert.deepEqual(answers, [
    [200, "{}"],
    [200, "{}"],
    [400, ""],
    [200, '{"local":{"mirt.activeWorkspaceId":"w-1"},"session":{"tab":"notes"}}', "no-store"],
    403,
  ]);
});

test("another window's page is refused by the local origin", async () => {
  const { page } = await pageOf(browser, velto, "velto");
  const status = await page.evaluate(() => fetch("__state").then((r) => r.status));
  assert.equal(status, 403);
});
