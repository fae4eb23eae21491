// A dictation spoken while the PC has no connection, against the real velto and the development
// service with its web application, the web window in front: the pill says the recording is kept
// and where to try it again; there, in Settings → Dictation (the home page's dictation part over
// the web window, while velto keeps dictation off), the kept take shows with Try again and Discard;
// once the connection is back, Try again puts its text in the Recent list of that page and the pill
// says so, and two more kept takes are discarded there, the older from a line of its own.
// Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { attachWebWindow, pageOf, until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { micOnlyOnServerSpeech, shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => {
  ({ service, velto, browser } = await startRealVelto({ web: true, prepare: micOnlyOnServerSpeech }));
});

after(() => stopSuite({ service, velto, browser }));

test("a dictation kept offline is tried again, and two others discarded, in Settings → Dictation", async () => {
  const home = await pageOf(browser, velto, "home");
  await home.invoke("sign_in", {});
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("Ann signed in", async () => (await home.invoke("status")).ok?.signedIn);
  await until("the web window past the hand-over", async () => {
    const url = (await velto.control("GET", "/shell/window/velto/webview")).body.url ?? "";
    return url.startsWith(service.web + "/") && !url.includes("/sign-in");
  });
  const web = await attachWebWindow(browser, velto, "velto");
  await web.page.setViewportSize({ width: 900, height: 640 });
  const pill = await pageOf(browser, velto, "indicator");
  const pillSays = (words) =>
    pill.page.waitForFunction((w) => document.body.innerText.includes(w), words, { timeout: 30000 });
  const network = (name) => velto.control("POST", "/shell/desktop/network", { metered: false, name });
  const failedTake = async (page = home) => (await page.invoke("status")).ok?.failedTake;

  // No connection: the take cannot reach the service and is kept; the pill says where it waits.
  assert.equal((await network(null)).status, 200);
  const said = await velto.control("POST", "/shell/say", { text: "the words I said offline", holding: [162, 91] });
  assert.equal(said.status, 200, JSON.stringify(said.body));
  await until("the take kept", () => failedTake(), 60);
  // The home window gives way to the web window's layers from here on.
  await home.page.close();
  await pillSays("“Settings → Dictation”");
  await pill.page.screenshot({ path: join(shots, "dictation-kept-pill.png") });

  // The connection comes back; the person goes where the pill said.
  assert.equal((await network("Home")).status, 200);
  await web.page.click("header a[href='/settings']");
  await web.page.waitForSelector("#dictation-open");
  await web.page.click("#dictation-open");
  await until("the dictation part over the web window", async () =>
    (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "home-notice")?.parent === "velto");
  const part = await pageOf(browser, velto, "home-notice");
  await part.page.setViewportSize({ width: 760, height: 820 });
  await part.page.waitForFunction(() => document.documentElement.dataset.part === "dictation", null, { timeout: 20000 });
  assert.equal((await part.invoke("status")).ok?.dictationEnabled, false, "velto keeps dictation off");
  await part.page.waitForSelector("#failed-take", { state: "visible", timeout: 20000 });
  await part.page.screenshot({ path: join(shots, "dictation-kept-part.png"), fullPage: true });

  // Try again: the text goes to the Recent list of this page (typed nowhere), and the pill says so.
  await part.page.click("#retry-take");
  await part.page.waitForSelector("#failed-take", { state: "hidden", timeout: 30000 });
  await part.page.waitForFunction(() => /the words I said offline/i.test(document.querySelector("#history")?.innerText ?? ""),
    null, { timeout: 30000 });
  assert.ok(await part.page.isVisible("#recent"));
  await pillSays("Text is in Recent dictations");
  assert.equal(await failedTake(part), false);
  await part.page.screenshot({ path: join(shots, "dictation-kept-tried-again.png"), fullPage: true });

  // Two more takes kept offline show on the open page by themselves, the older on a line of its
  // own; each is let go on its own.
  assert.equal((await network(null)).status, 200);
  await velto.control("POST", "/shell/say", { text: "words to let go", holding: [162, 91] });
  await part.page.waitForSelector("#failed-take", { state: "visible", timeout: 60000 });
  await velto.control("POST", "/shell/say", { text: "more words to let go", holding: [162, 91] });
  await part.page.waitForSelector("#failed-takes li", { state: "visible", timeout: 60000 });
  await part.page.screenshot({ path: join(shots, "dictation-kept-two.png"), fullPage: true });
  await part.page.click("#failed-takes li button[data-command=discard_dictation]");
  await part.page.waitForSelector("#failed-takes", { state: "hidden", timeout: 20000 });
  assert.equal(await failedTake(part), true);
  await part.page.click("#discard-take");
  await part.page.waitForSelector("#failed-take", { state: "hidden", timeout: 20000 });
  assert.equal(await failedTake(part), false);
  assert.equal((await network("Home")).status, 200);
  await part.page.close();
  await pill.page.close();
  await web.detach();
});
