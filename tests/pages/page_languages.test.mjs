// The home page in other interface languages against the real velto and the development service:
// the sign-in page and the signed-in home in French, Japanese and Arabic (right to left), the
// Japanese and Arabic texts read from velto only once chosen, and a language file that does not
// arrive leaving the page in English. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import vm from "node:vm";
import { answerOf, until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { shots, startRealVelto, stopSuite } from "./support/suite.mjs";

const pagesDir = fileURLToPath(new URL("../../pages/", import.meta.url));

// The texts as the files hold them, read here without the page.
const catalogue = (() => {
  const window = {};
  const context = vm.createContext({ window, Object });
  for (const f of ["i18n.js", "i18n-dictation.js", "i18n/ja.js", "i18n/ar.js"])
    vm.runInContext(readFileSync(pagesDir + f, "utf8"), context);
  return window.VELTO_I18N;
})();

let service;
let velto;
let browser;
let page;
const i18nRequests = [];

before(async () => {
  ({ service, velto, browser } = await startRealVelto());
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 520, height: 760 });
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname.replace(/^\/window\/[0-9a-f]+/, "");
    if (path.startsWith("/i18n/")) i18nRequests.push(path);
  });
  await page.goto(await velto.address("home"));
  await page.waitForSelector("#sign-in", { state: "visible", timeout: 20000 });
});

after(() => stopSuite({ service, velto, browser }));

// The language setting as the App-language row saves it, then a refresh of the page.
async function chooseLanguage(code) {
  await page.evaluate(async (c) => {
    const settings = await window.__VELTO__.invoke("get_settings", {});
    await window.__VELTO__.invoke("set_settings", { settings: { ...settings, uiLanguage: c } });
    await window.VELTO_HOME_PAGE.refresh();
  }, code);
}

// The status answer as the application would give it for a language and the whole home asked for
// (not the notice layer): the signed-in page follows the account's language, and velto holds the
// right-to-left languages back. One handler a page, which reads the language when it answers (none:
// velto's own answer), so that no answer in flight is left to a handler taken away.
const answered = new Map();
async function answerLanguage(code, on = page) {
  if (!answered.has(on)) {
    answered.set(on, null);
    await on.route("**/invoke/status", async (route) => {
      const response = await answerOf(route);
      const json = await response.json();
      const language = answered.get(on);
      await route.fulfill({ response, json: language === null ? json : { ...json, ok: { ...json.ok, language, noticePage: false } } });
    });
  }
  answered.set(on, code);
  if (on === page) await page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
}
const ownAnswers = () => answered.set(page, null);

// The visible plain texts of a part of the page, by key: each must be the language's own text.
async function assertDrawnIn(code, part) {
  await page.waitForFunction((c) => document.documentElement.lang === c, code, { timeout: 20000 });
  const drawn = await page.$$eval(`${part} [data-t]`, (els) =>
    els.filter((el) => el.offsetParent !== null && !el.tVars).map((el) => [el.dataset.t, el.textContent]));
  assert.ok(drawn.length >= 3, `${code}: texts on ${part}`);
  for (const [key, text] of drawn) {
    assert.equal(text, catalogue[code][key], `${code} ${key}`);
    if (catalogue.en[key] !== catalogue[code][key]) assert.notEqual(text, catalogue.en[key], `${code} ${key}`);
  }
  const dir = await page.evaluate(() => document.documentElement.dir);
  assert.equal(dir, code === "ar" ? "rtl" : "ltr", code);
}

test("the sign-in page in French, Japanese and Arabic; the Japanese file read once it is chosen", async () => {
  await chooseLanguage("fr");
  await assertDrawnIn("fr", "#signed-out");
  assert.equal(await page.textContent("#lang-toggle"), "English");
  assert.deepEqual(i18nRequests, [], "French is built into the page");
  await page.screenshot({ path: join(shots, "sign-in-fr.png"), fullPage: true });

  await chooseLanguage("ja");
  await assertDrawnIn("ja", "#signed-out");
  assert.deepEqual(i18nRequests, ["/i18n/ja.js"]);
  await page.screenshot({ path: join(shots, "sign-in-ja.png"), fullPage: true });

  // velto holds Arabic back: the setting keeps the page in English, left to right.
  await chooseLanguage("ar");
  await page.waitForFunction(() => document.documentElement.lang === "en");
  assert.equal(await page.evaluate(() => document.documentElement.dir), "ltr");
  await answerLanguage("ar");
  await assertDrawnIn("ar", "#signed-out");
  assert.deepEqual(i18nRequests, ["/i18n/ja.js", "/i18n/ar.js"]);
  await page.screenshot({ path: join(shots, "sign-in-ar.png"), fullPage: true });
  ownAnswers();
  await chooseLanguage("fr");
  await page.waitForFunction(() => document.documentElement.lang === "fr");
});

test("the signed-in home in French, Japanese and Arabic", async () => {
  await page.click("#sign-in");
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await page.waitForSelector("#signed-in", { state: "visible", timeout: 20000 });
  for (const code of ["fr", "ja", "ar"]) {
    await answerLanguage(code);
    await assertDrawnIn(code, "#signed-in");
    await page.screenshot({ path: join(shots, `home-${code}.png`), fullPage: true });
  }
  ownAnswers();
  // Each file was read once: the catalogue keeps a language once it has arrived.
  assert.deepEqual(i18nRequests, ["/i18n/ja.js", "/i18n/ar.js"]);
});

test("a language file that does not arrive leaves the page in English, with one log line per try", async () => {
  const fresh = await browser.context.newPage();
  await answerLanguage("ja", fresh);
  const warnings = [];
  let tries = 0;
  fresh.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
  await fresh.route("**/i18n/ja.js", (route) => {
    tries++;
    return route.abort();
  });
  await fresh.goto(await velto.address("home"));
  await fresh.waitForFunction(() => document.documentElement.lang === "ja", null, { timeout: 20000 });
  await fresh.waitForSelector("#page-title", { state: "visible" });
  const key = await fresh.getAttribute("#page-title", "data-t");
  assert.equal(await fresh.textContent("#page-title"), catalogue.en[key]);
  assert.ok(tries >= 1);
  // A try the page makes again logs its line once it has failed, a moment after the request.
  const logged = () => warnings.filter((w) => w.includes("texts for ja did not load")).length;
  await until("a log line per try", async () => logged() === tries).catch(() => {});
  assert.equal(logged(), tries);
  await fresh.close();
});
