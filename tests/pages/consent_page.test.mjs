// The cloud-processing consent on the home page against the real velto and the development
// service: the Settings row in each state with its Turn on and Withdraw questions, the card with
// the dictations held on this PC, its "Not now" across a restart of the page, and a failed read
// after an active answer. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { USER, finishSignInInBrowser } from "./support/dev_service.mjs";
import { answerOf } from "./support/harness.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => ({ service, velto, browser } = await startRealVelto({ serviceReady: (s) => s.setConsent({ state: "not_granted" }) })));
after(() => stopSuite({ service, velto, browser }));

// A dictation held on this PC until the person agrees, as the take flow leaves it.
function holdTake(name) {
  const port = new URL(service.base).port;
  const folder = join(velto.home, "com.velto.windows", "other-server", `http-127.0.0.1-${port}`, "dictations-held", `user-${USER.id}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `${name}.velto-audio`), "sealed");
}

const text = (page, key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);
const rowSays = (page, line) =>
  page.waitForFunction((l) => document.getElementById("s-processing-state").textContent === l, line, { timeout: 20000 });
const refresh = (page) => page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
const requests = async (method, path) => (await service.requests()).filter((r) => r.method === method && r.path === path);
async function shot(page, name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(shots, `consent-${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

test("the consent row and card: turn on, withdraw, not now across a restart, a failed read", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 560, height: 900 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0, null);
  await page.waitForSelector("#signed-in", { state: "visible", timeout: 20000 });
  // The Settings row stands on the whole home page, outside the notice layer this window opens as.
  await page.route("**/invoke/status", async (route) => {
    const response = await answerOf(route);
    const answer = await response.json();
    if (answer.ok) answer.ok.noticePage = false;
    await route.fulfill({ response, json: answer });
  });
  await refresh(page);
  await page.waitForFunction(() => !document.documentElement.classList.contains("notice-page"), null, { timeout: 20000 });

  // Never given, nothing waiting: no card; the row says so and offers Turn on.
  await rowSays(page, await text(page, "withdraw.stateNotYet"));
  assert.equal(await page.isHidden("#consent-card"), true);
  assert.equal(await page.isVisible("#s-grant-consent"), true);
  assert.equal(await page.isHidden("#withdraw-consent"), true);
  await page.locator("#s-processing-row").scrollIntoViewIfNeeded();
  await shot(page, "row-not-yet");

  // Turn on asks first; its Turn on sends the grant and the row says on.
  await page.click("#s-grant-consent");
  await page.waitForSelector("#turn-on-dialog[open]");
  assert.equal(await page.evaluate(() => document.activeElement.id), "turn-on-cancel");
  await shot(page, "turn-on-dialog");
  await page.click("#turn-on-ok");
  await rowSays(page, await text(page, "withdraw.stateOn"));
  // The row's name names the setting; its state line says whether it is on.
  const scope = (await page.isVisible("#s-processing-scope")) ? " · " + (await text(page, "consent.personal")) : "";
  assert.equal(await page.textContent("#s-processing-name"), "Cloud processing" + scope);
  assert.equal((await requests("POST", "/v1/me/processing-consent")).length, 1);
  assert.equal(await page.isEnabled("#withdraw-consent"), true);
  assert.equal(await page.isHidden("#s-grant-consent"), true);
  await shot(page, "row-on");

  // Withdraw asks first; then the consent is withdrawn and the card is back with its Agree.
  await page.click("#withdraw-consent");
  await page.waitForSelector("#withdraw-dialog[open]");
  await shot(page, "withdraw-dialog");
  await page.click("#withdraw-ok");
  await rowSays(page, await text(page, "withdraw.stateWithdrawn"));
  assert.equal((await requests("POST", "/v1/me/processing-consent/withdraw")).length, 1);
  await page.waitForSelector("#consent-card", { state: "visible" });
  assert.equal(await page.isVisible("#s-grant-consent"), true);
  await shot(page, "row-withdrawn");

  // A dictation held for the consent is counted on the card; "Not now" puts it off, also after a
  // restart of the page, and is kept under a hash of the person's id only.
  holdTake("1-1500");
  await refresh(page);
  await page.waitForSelector("#consent-waiting-dictations", { state: "visible" });
  assert.equal(await page.textContent("#consent-waiting-dictations"), await text(page, "processing.waitingDictations", { n: 1 }));
  assert.match(await page.getAttribute("#grant-consent", "class"), /primary/);
  await page.locator("#consent-card").scrollIntoViewIfNeeded();
  await shot(page, "card-waiting");
  await page.click("#consent-later");
  assert.equal(await page.isHidden("#consent-card"), true);
  const kept = await page.evaluate(() => window.localStorage.getItem("velto.consentLater"));
  assert.ok(kept && !kept.includes(USER.email) && !kept.includes(USER.id), kept);
  assert.deepEqual(JSON.parse(kept).seen, ["dictation:1-1500"]);

  await page.reload();
  await rowSays(page, await text(page, "withdraw.stateOff"));
  await refresh(page);
  assert.equal(await page.isHidden("#consent-card"), true, "the put-off holds after a restart");
  holdTake("2-900");
  await refresh(page);
  await page.waitForSelector("#consent-card", { state: "visible" });
  assert.equal(await page.textContent("#consent-waiting-dictations"), await text(page, "processing.waitingDictations", { n: 2 }));

  // The card's Agree needs no question; a failed read afterwards keeps "on" with "unknown".
  await page.click("#grant-consent");
  await rowSays(page, await text(page, "withdraw.stateOn"));
  assert.equal(await page.isHidden("#consent-card"), true);
  await service.setConsent({ unreachable: true });
  await refresh(page);
  await rowSays(page, (await text(page, "withdraw.stateOn")) + " · " + (await text(page, "withdraw.stateUnknown")));
  assert.equal(await page.isDisabled("#withdraw-consent"), true);
  await page.locator("#s-processing-row").scrollIntoViewIfNeeded();
  await shot(page, "row-on-unknown");
  assert.deepEqual(errors, []);
  // A status call still on its way is let go with the page.
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});
