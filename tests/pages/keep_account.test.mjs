// The home page's account cards against the real velto and the development service: a deletion
// under way shows the deletion card; "Keep my account" is asked for an e-mail code first, the
// e-mail card sends for one, the code passes and the keep goes through with its notification. An
// authenticator code asked for next: a wrong one is said to be wrong, a right one closes the card.
// Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

before(async () => ({ service, velto, browser } = await startRealVelto()));
after(() => stopSuite({ service, velto, browser }));

const visible = (page, selector) => page.waitForSelector(selector, { state: "visible", timeout: 20000 });
const hidden = (page, selector) => page.waitForSelector(selector, { state: "hidden", timeout: 20000 });
const text = (page, key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);
const calls = async (method, path) => (await service.requests()).filter((r) => r.method === method && r.path === path);

test("keeping the account with an e-mail code, then an authenticator code asked for", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 520, height: 760 });
  await page.goto(await velto.address("home"));
  await visible(page, "#signed-out");
  await service.requestDeletion(true, "email");
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await visible(page, "#deletion-card");
  assert.equal(await page.textContent("#deletion-title"), await text(page, "deletion.requested"));
  await page.screenshot({ path: join(shots, "home-deletion-card.png"), fullPage: true });

  // Keep my account: the service wants an e-mail code first; the card sends for one at once.
  await page.click("#keep-account");
  await visible(page, "#email-code-card");
  await hidden(page, "#deletion-card");
  await until("the code was sent", async () => (await calls("POST", "/v1/me/security/email-code/challenge")).length === 1);
  // The line says "Sending the code…" until the service's answer reaches the page.
  const sent = await text(page, "emailCode.sent", { address: "a***@velto.test" });
  await visible(page, "#email-code-sent");
  await until("the sent line", async () => (await page.textContent("#email-code-sent")) === sent);
  assert.equal(await page.isVisible("#email-code-keeps"), true);
  await page.screenshot({ path: join(shots, "home-email-code-card.png"), fullPage: true });

  // A wrong code is said to be wrong; the right one, typed with blanks, passes and the keep goes through.
  await page.fill("#email-code", "654321");
  await page.click("#email-code-continue");
  await visible(page, "#email-code-error");
  assert.equal(await page.textContent("#email-code-error"), await text(page, "emailCode.wrong"));
  await page.fill("#email-code", "12 34 56");
  await page.click("#email-code-continue");
  await hidden(page, "#email-code-card");
  await until("the deletion was called off", async () => (await calls("POST", "/v1/deletion-requests/3d6f4e1c-2b7a-4c8e-9f10-5a6b7c8d9e0f/cancel")).length === 2);
  const verified = await calls("POST", "/v1/me/security/email-code/challenge/5e8a2c4d-6f1b-4a3c-8d2e-7b9c0a1f2e3d/verify");
  assert.deepEqual(verified.map((r) => r.body), ['{"code":"654321"}', '{"code":"123456"}']);
  await until("the kept notification", async () =>
    (await velto.control("GET", "/shell/opened")).body.notifications.some((n) => `${n.title} ${n.body}`.includes("Account kept")));
  await hidden(page, "#deletion-card");
  assert.equal(await page.isVisible("#signed-in"), true);

  // The account is up for deletion again, and this time calling it off asks for an authenticator
  // code: keep_account, as the card's button calls it, answers "codeFirst" and the card shows.
  await service.requestDeletion(true, "totp");
  assert.equal(await page.evaluate(() => window.__VELTO__.invoke("keep_account")), "codeFirst");
  await visible(page, "#totp-card");
  await page.screenshot({ path: join(shots, "home-totp-card.png"), fullPage: true });
  await page.fill("#totp-code", "000000");
  await page.click("#totp-continue");
  await visible(page, "#totp-error");
  assert.equal(await page.textContent("#totp-error"), await text(page, "totp.wrong"));
  await page.fill("#totp-code", "123 456");
  await page.click("#totp-continue");
  await hidden(page, "#totp-card");
  const checked = await calls("POST", "/v1/me/security/totp/challenge");
  assert.deepEqual(checked.map((r) => r.body), ['{"code":"000000"}', '{"code":"123456"}']);
  await page.close();
});
