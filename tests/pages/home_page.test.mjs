// The home page's own behaviour with the application stubbed out: the page is served from a
// loopback server and its shell object answers from a table the test fills in, writing down every
// command the page sends.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { servePages, startBrowser } from "./support/harness.mjs";

let pages;
let origin;
let browser;

before(async () => {
  pages = await servePages();
  origin = pages.origin;
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await pages?.close();
});

// The stub: `status` answers window.__status; any other command the function in window.__answers
// (null without one; `fixed` gives constant answers from the start); listeners are kept in
// window.__listeners.
function stub({ status, fixed }) {
  window.__status = status;
  window.__calls = [];
  window.__answers = {};
  for (const [name, value] of Object.entries(fixed)) window.__answers[name] = () => value;
  window.__listeners = {};
  window.__VELTO__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      if (command === "status") return Promise.resolve(JSON.parse(JSON.stringify(window.__status)));
      const answer = window.__answers[command];
      return answer ? Promise.resolve().then(() => answer(args)) : Promise.resolve(null);
    },
    listen(event, handler) {
      (window.__listeners[event] = window.__listeners[event] || []).push(handler);
    },
  };
}

async function open(status, fixed = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(stub, { status: { language: "en", noticePage: false, version: "1.0.0", ...status }, fixed });
  await page.goto(origin + "/");
  await page.waitForSelector("#page-loading", { state: "hidden" });
  const calls = (name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c[1]), name);
  const text = (key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);
  const refresh = () => page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
  return { page, errors, calls, text, refresh };
}

test("a sign-in click: one call, held words meanwhile, the browser line only after the answer", async () => {
  const { page, errors, calls, text, refresh } = await open({ signedIn: false });
  await page.evaluate(() => {
    window.__answers.sign_in = () => new Promise((resolve) => (window.__answerSignIn = resolve));
    const button = document.getElementById("sign-in");
    button.click();
    button.click();
  });
  assert.equal((await calls("sign_in")).length, 1);
  assert.deepEqual((await calls("sign_in"))[0], { provider: null, email: null });
  assert.equal(await page.textContent("#sign-in"), await text("signIn.held"));
  await refresh();
  assert.equal(await page.textContent("#sign-in"), await text("signIn.held"));
  assert.equal(await page.isHidden("#sign-in-waiting"), true);
  await page.evaluate(() => {
    window.__status.signInWaiting = true;
    window.__answerSignIn("browser");
  });
  await page.waitForSelector("#sign-in-waiting", { state: "visible" });
  assert.equal(await page.textContent("#sign-in"), await text("signIn.button"));
  // "address" opens the work-address form, whose Continue becomes the main button.
  await page.evaluate(() => (window.__answers.sign_in = () => "address"));
  await page.click("#sign-in");
  await page.waitForSelector("#org-form", { state: "visible" });
  assert.match(await page.getAttribute("#org-continue", "class"), /primary/);
  assert.match(await page.getAttribute("#sign-in", "class"), /outline/);
  await page.fill("#org-email", "not an address");
  await page.click("#org-continue");
  assert.equal(await page.textContent("#org-error"), await text("signIn.orgEmailInvalid"));
  assert.equal((await calls("sign_in")).length, 2);
  await page.evaluate(() => (window.__answers.sign_in = () => "noOrganisation"));
  await page.fill("#org-email", "  ann@org.test ");
  await page.click("#org-continue");
  await page.waitForFunction(() => !document.getElementById("org-error").hidden && document.getElementById("org-error").dataset.t === "signIn.noOrganisation");
  assert.deepEqual((await calls("sign_in"))[2], { provider: null, email: "ann@org.test" });
  // A call that fails shows the page's own line.
  await page.evaluate(() => (window.__answers.sign_in = () => Promise.reject("refused")));
  await page.evaluate(() => document.getElementById("sign-in").click());
  await page.waitForFunction(() => document.getElementById("sign-in-notice").dataset.t === "processing.failed");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a held sign-in stands in place of the button, and Cancel sends the generation it showed", async () => {
  const { page, calls } = await open({ signedIn: false, signInHeld: true, signInHeldGen: 7, signInWaiting: true });
  assert.equal(await page.isHidden("#sign-in"), true);
  assert.equal(await page.isHidden("#sign-in-waiting"), true);
  await page.click("#sign-in-held-cancel");
  assert.deepEqual(await calls("cancel_held_sign_in"), [{ shown: 7 }]);
  await page.close();
});

test("the e-mail code card asks for one code per appearance, counts down and keeps digits only", async () => {
  const { page, calls, refresh } = await open(
    { signedIn: true, userId: "u1", emailCodeOwed: true },
    { send_email_code: { done: false, waitSeconds: 30 } },
  );
  await page.waitForSelector("#email-code-card", { state: "visible" });
  await refresh();
  await refresh();
  assert.equal((await calls("send_email_code")).length, 1);
  await page.waitForFunction(() => document.getElementById("email-code-resend").dataset.t === "emailCode.resendIn");
  assert.match(await page.textContent("#email-code-resend"), /^.*(30|29).*$/);
  assert.equal(await page.isDisabled("#email-code-resend"), true);
  await page.focus("#email-code");
  await page.keyboard.insertText("12 34-56");
  assert.equal(await page.inputValue("#email-code"), "123456");
  // Hidden and shown again: another code.
  await page.evaluate(() => (window.__status.emailCodeOwed = false));
  await refresh();
  await page.evaluate(() => (window.__status.emailCodeOwed = true));
  await refresh();
  assert.equal((await calls("send_email_code")).length, 2);
  assert.equal(await page.inputValue("#email-code"), "");
  await page.close();
});

test("the authenticator card waits whole minutes, at least one", async () => {
  const { page, text } = await open({ signedIn: true, userId: "u1", totpOwed: true, emailCodeOwed: true, deletionRequested: true });
  assert.equal(await page.isHidden("#email-code-card"), true);
  assert.equal(await page.isHidden("#deletion-card"), true);
  for (const [seconds, key, vars] of [[61, "totp.tooManyWait", { minutes: 2 }], [undefined, "totp.tooMany", undefined]]) {
    await page.evaluate((s) => (window.__answers.check_totp_code = () => ({ done: false, error: "totp.tooMany", waitSeconds: s })), seconds);
    await page.fill("#totp-code", "123456");
    await page.click("#totp-continue");
    await page.waitForFunction((k) => document.getElementById("totp-error").dataset.t === k, key);
    assert.equal(await page.textContent("#totp-error"), await text(key, vars));
  }
  await page.close();
});

test("the sign-out dialog: navy when only recordings wait, red when something goes", async () => {
  const { page, calls, text } = await open({ signedIn: true, userId: "u1", noticePage: true });
  const ask = async (check) => {
    await page.evaluate((c) => (window.__answers.sign_out = () => c), check);
    await page.evaluate(() => window.__listeners["sign-out-question"].forEach((h) => h()));
    await page.waitForSelector("#sign-out-dialog[open]");
  };
  await ask({ ask: true, waiting: true });
  assert.deepEqual((await calls("sign_out"))[0], { question: true });
  assert.equal(await page.isHidden("#sign-out-list"), true);
  assert.match(await page.getAttribute("#sign-out-ok", "class"), /primary/);
  assert.equal(await page.textContent("#sign-out-ok"), await text("signOut"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "sign-out-cancel");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#sign-out-dialog", { state: "hidden" });
  assert.deepEqual((await calls("sign_out")).at(-1), { cancel: true });

  await ask({ ask: true, history: true, historyItems: 4, person: "u1" });
  assert.match(await page.getAttribute("#sign-out-ok", "class"), /danger/);
  assert.deepEqual(await page.$$eval("#sign-out-list li", (l) => l.map((x) => x.textContent)), [await text("signOut.askHistory")]);
  // A yes that meets something new keeps the dialog open with the new list.
  await page.evaluate(() => (window.__answers.sign_out = () => ({ ask: true, history: true, historyItems: 5, totals: true })));
  await page.click("#sign-out-ok");
  await page.waitForFunction(() => document.querySelectorAll("#sign-out-list li").length === 2);
  assert.deepEqual((await calls("sign_out")).at(-1), {
    confirm: { history: true, totals: false, failedTake: false, person: "u1", historyItems: 4, historyNewestMs: null, totalsDictations: 0, failedTakeMs: 0 },
  });
  assert.equal(await page.evaluate(() => document.getElementById("sign-out-dialog").open), true);
  await page.evaluate(() => (window.__answers.sign_out = () => ({ ask: false })));
  await page.click("#sign-out-ok");
  await page.waitForSelector("#sign-out-dialog", { state: "hidden" });
  await page.close();
});

test("the notice layer closes itself only when nothing waits", async () => {
  const { page, calls } = await open({ signedIn: true, userId: "u1", noticePage: true, crashQuestion: true });
  await page.waitForTimeout(1800);
  assert.equal((await calls("notice_done")).length, 0, "the crash question waits");
  await page.evaluate(() => (window.__status.crashQuestion = false));
  await page.click("#crash-skip");
  assert.deepEqual(await calls("answer_crash_report"), [{ send: false }]);
  await page.waitForTimeout(1800);
  assert.equal((await calls("notice_done")).length, 1);
  // Usage counting: a legal link counts as one key, and the label is never sent.
  await page.evaluate(() => (window.__status.signedIn = false));
  await page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
  await page.click("#sign-in-agree [data-legal=terms]");
  assert.deepEqual((await calls("track_control")).at(-1), { control: "home_legal" });
  assert.deepEqual((await calls("open_legal")).at(-1), { kind: "terms" });
  await page.close();
});
