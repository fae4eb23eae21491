// The first-run dictation set-up on the home page with the application stubbed out: walked from
// the welcome to the finish, resumed after a reload, restarted for another person, the languages
// that cannot be read or saved, the questions about the person, the practice dictation judged
// three ways and the finish.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { servePages, startBrowser } from "./support/harness.mjs";
import { createRequire } from "node:module";
import { openStubbedHome } from "./support/stubbed_home.mjs";

const L = createRequire(import.meta.url)("../../pages/setup-logic.js");

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
const ANN = { signedIn: true, userId: "ann-1", name: "Ann", email: "ann@velto.test", dictationEnabled: true, hookActive: true,
  shortcut: "Ctrl+Win", firstRunKeys: "Ctrl + Win", hasWebApp: true };
const PROFILE = { role: "Other", workType: "Trades", industry: "Retail", seniority: "Other", useCases: ["Conferences"] };
let pages;
let browser;

before(async () => {
  pages = await servePages();
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await pages?.close();
});

async function open(status, fixed) {
  const settings = { speechMode: "local", shortcut: "Ctrl+Win" };
  const home = await openStubbedHome(browser, pages.origin, status, { history: [], get_settings: settings, ...fixed });
  const step = () => home.page.getAttribute("#first-run", "data-step");
  const atStep = (name) => home.page.waitForFunction((n) => document.getElementById("first-run").dataset.step === n, name);
  const ok = () => home.page.click("#first-run-ok");
  return { ...home, step, atStep, ok };
}

async function practice(home, { typed, listed }) {
  const { page } = home;
  await page.evaluate(() => window.__emit("dictation-phase", "listening"));
  await page.waitForFunction(() => document.getElementById("setup-status").textContent === window.VELTO_I18N_TEXT("en", "setup.practice.listening"));
  await page.evaluate(
    ([text, moved]) => {
      const box = document.getElementById("setup-practice-box");
      box.value += text;
      const at = Date.now();
      if (moved) window.__answers.history = () => [{ at_ms: at, text }];
      window.__emit("dictation-phase", "transcribing");
      window.__emit("dictation-phase", "hidden");
    },
    [typed, listed],
  );
}

test("the set-up walked from the welcome to the finish", async () => {
  const home = await open(ANN, { account_languages: ["de", "en"], onboarding_profile: null });
  const { page, errors, calls, text, atStep, ok } = home;
  await atStep("welcome");
  assert.equal(await page.isHidden("#setup-back"), true);
  assert.match(await page.textContent("#setup-body"), /Signed in as Ann/);
  assert.match(await page.getAttribute("#first-run-ok", "class"), /primary/);
  await page.screenshot({ path: join(shots, "setup-welcome.png") });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "setup-welcome-dark.png") });
  await page.emulateMedia({ colorScheme: "light" });
  await ok();
  await atStep("useCases");
  assert.equal(await page.textContent("#first-run-ok"), await text("setup.skip"));
  await page.click("#setup-uc-code");
  await page.click("#setup-uc-email");
  assert.equal(await page.textContent("#first-run-ok"), await text("setup.continue"));
  await ok();
  await atStep("shortcut");
  assert.equal(await page.textContent("#setup-status"), await text("setup.shortcut.try"));
  await page.evaluate(() => window.__emit("dictation-phase", "listening"));
  assert.equal(await page.$$eval(".setup-keys kbd.lit", (k) => k.length), 2);
  await page.evaluate(() => window.__emit("dictation-phase", "done"));
  assert.equal(await page.textContent("#setup-status"), await text("setup.shortcut.works"));
  await page.selectOption("#setup-shortcut", "Right Alt");
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "set_settings"));
  assert.equal((await calls("set_settings"))[0].settings.shortcut, "Right Alt");
  await ok();
  await atStep("languages");
  await page.waitForSelector("#setup-lang-search");
  assert.deepEqual(await page.$$eval(".setup-picked li span", (s) => s.map((e) => e.textContent)), ["German", "English"]);
  await page.screenshot({ path: join(shots, "setup-languages.png") });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "setup-languages-dark.png") });
  await page.emulateMedia({ colorScheme: "light" });
  await page.click("#setup-lang-en");
  await ok();
  await atStep("aboutYou");
  assert.deepEqual(await calls("save_account_languages"), [{ codes: ["de"], ownerId: "ann-1" }]);
  assert.equal((await calls("set_settings")).at(-1).settings.language, "de");
  // Every question, since no profile could be read: one answered, the rest skipped.
  await page.waitForSelector("#setup-secondary:not([hidden])");
  assert.equal(await page.isDisabled("#first-run-ok"), true);
  await page.click("#setup-body .setup-tile >> nth=1");
  await ok();
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "save_onboarding_answer"));
  assert.deepEqual((await calls("save_onboarding_answer"))[0], { owner: "ann-1", field: "role", values: ["Engineering"] });
  for (let i = 0; i < 4; i++) await page.click("#setup-secondary");
  await atStep("practice");
  // Two screens (email, code); two words land in the email box.
  assert.equal(await page.isHidden("#first-run-ok"), true);
  await practice(home, { typed: "hello there", listed: true });
  await page.waitForFunction(() => document.getElementById("setup-status").classList.contains("ok"));
  assert.equal(await page.textContent("#setup-status"), await text("setup.practice.inserted", { n: 2 }));
  assert.match(await page.textContent(".setup-chips"), /Emails ✓/);
  await page.screenshot({ path: join(shots, "setup-practice.png") });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "setup-practice-dark.png") });
  await page.emulateMedia({ colorScheme: "light" });
  await ok();
  // On the code screen: the text reached the list but not the box, then nothing at all.
  await practice(home, { typed: "", listed: true });
  await page.waitForFunction(() => document.getElementById("setup-status").classList.contains("warn"));
  assert.equal(await page.textContent("#setup-status"), await text("setup.practice.notInserted"));
  await practice(home, { typed: "", listed: false });
  await page.waitForFunction(() => document.getElementById("setup-status").textContent === window.VELTO_I18N_TEXT("en", "setup.practice.nothingHeard"));
  await page.click("#setup-secondary");
  await atStep("privacy");
  await page.waitForSelector(".setup-promise");
  assert.equal(await page.$$eval(".setup-promise", (p) => p.length), 3);
  await ok();
  await atStep("finish");
  assert.deepEqual(await page.$$eval(".setup-check", (c) => c.map((e) => e.getAttribute("aria-label"))), ["Done", "Done", "Done"]);
  await page.screenshot({ path: join(shots, "setup-finish.png") });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "setup-finish-dark.png") });
  await page.emulateMedia({ colorScheme: "light" });
  // Finishing twice quickly ends it once; the box goes with the status.
  await page.evaluate(() => {
    window.__answers.dismiss_first_run = () => {
      window.__status.firstRunKeys = null;
      return new Promise((resolve) => setTimeout(resolve, 100));
    };
    document.getElementById("first-run-ok").click();
    document.getElementById("first-run-ok").click();
  });
  await page.waitForSelector("#first-run", { state: "hidden" });
  assert.equal((await calls("dismiss_first_run")).length, 1);
  assert.deepEqual(await calls("open_web"), [{ path: null }]);
  assert.ok((await calls("track_control")).some((c) => c.control === "home_first_run_ok"));
  assert.equal(await page.evaluate(() => localStorage.getItem(window.VELTO_SETUP_LOGIC.storeKey("ann-1"))), null);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the set-up resumes at the stored step and starts again for another person", async () => {
  const home = await open({ ...ANN, userId: "cleo-3", name: "Cleo" }, { account_languages: ["fr"] });
  const { page, atStep, ok } = home;
  await atStep("welcome");
  await ok();
  await ok();
  await ok();
  await atStep("languages");
  await page.reload();
  await atStep("languages");
  // Ben signs in while Ann's languages are still being read: Ann's answer is dropped.
  await page.addInitScript(() => {
    window.__answers.account_languages = () => new Promise((resolve) => (window.__late = resolve));
  });
  await page.reload();
  await page.waitForFunction(() => typeof window.__late === "function");
  await page.evaluate(() => {
    window.__status.userId = "ben-2";
    window.__status.name = "Ben";
  });
  await home.refresh();
  await atStep("welcome");
  await page.evaluate(() => window.__late(["es"]));
  await page.waitForTimeout(50);
  assert.equal(await home.step(), "welcome");
  assert.match(await page.textContent("#setup-body"), /Ben/);
  await page.close();
});

test("languages that cannot be read are never saved over", async () => {
  const home = await open({ ...ANN, userId: "dan-4" });
  const { page, calls, text, atStep, ok } = home;
  await page.evaluate(() => (window.__answers.account_languages = () => Promise.reject("offline")));
  await atStep("welcome");
  await ok();
  await ok();
  await ok();
  await atStep("languages");
  await page.waitForSelector("#setup-lang-search");
  await ok();
  await page.waitForSelector("#setup-error:not([hidden])");
  assert.equal(await page.textContent("#setup-error"), await text("settings.notSaved"));
  await ok();
  await atStep("aboutYou");
  assert.deepEqual(await calls("save_account_languages"), []);
  const key = await page.evaluate(() => window.VELTO_SETUP_LOGIC.storeKey("dan-4"));
  const stored = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
  assert.equal(stored.languagesChosen, false);
  assert.equal(stored.step, "aboutYou");
  await page.close();
});

// Progress stored before the page loads, under the person's own storage name.
async function openAt(userId, progress, fixed) {
  const key = L.storeKey(userId);
  const home = await open({ ...ANN, userId }, fixed);
  await home.page.evaluate(([k, p]) => localStorage.setItem(k, JSON.stringify(p)), [key, progress]);
  await home.page.reload();
  return home;
}

test("a profile with every answer skips its step both ways; a failed answer keeps its question", async () => {
  const full = await openAt("eve-5", { step: "practice", useCases: [], kept: "by someone else" }, { onboarding_profile: PROFILE, account_languages: ["en"] });
  await full.atStep("practice");
  // Notes alone, without chips.
  assert.equal(await full.page.$$eval(".setup-chips", (c) => c.length), 0);
  assert.equal(await full.page.getAttribute("#setup-practice-box", "aria-label"), await full.text("setup.useCase.notes"));
  await full.page.click("#setup-back");
  await full.atStep("languages");
  await full.page.waitForSelector("#setup-lang-search");
  await full.ok();
  await full.atStep("practice");
  const stored = await full.page.evaluate((k) => JSON.parse(localStorage.getItem(k)), L.storeKey("eve-5"));
  assert.equal(stored.kept, "by someone else");
  await full.page.close();

  const asked = await openAt("fay-6", { step: "aboutYou" }, { onboarding_profile: null });
  const { page, text, atStep, ok } = asked;
  await atStep("aboutYou");
  await page.waitForSelector("#setup-secondary:not([hidden])");
  const first = await page.textContent("#setup-title");
  await page.evaluate(() => (window.__answers.save_onboarding_answer = () => Promise.reject("offline")));
  await page.click("#setup-body .setup-tile >> nth=0");
  await ok();
  await page.waitForSelector("#setup-error:not([hidden])");
  assert.equal(await page.textContent("#setup-error"), await text("setup.saveFailed"));
  assert.equal(await page.textContent("#setup-title"), first);
  assert.equal(await page.isDisabled("#first-run-ok"), false);
  await page.click("#setup-secondary");
  assert.notEqual(await page.textContent("#setup-title"), first);
  assert.equal(await page.isHidden("#setup-error"), true);
  await page.close();
});
