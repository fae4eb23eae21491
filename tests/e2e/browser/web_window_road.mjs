// A person's road to velto's web window in an ordinary browser, with nothing but the dev shell's
// page (web_window_in_browser_test.cpp runs it against scripts/run): the sign-in page velto opened,
// the "velto" window's link (velto opens the window itself once signed in), the notes, Settings →
// Dictation (velto's own settings laid over the window) and back, Settings → Your velto and Add a
// velto for a recorder placed with the shell page's button. The window's address stays valid while
// the window navigates and while it is hidden, and "Open velto" in the tray menu shows that same
// window again; once it is gone (after a sign-out) the tab that showed it and the address answer a
// page that says so.
// Arguments: the dev shell's address (with its token) and the screenshots' folder. Each step prints
// one line; the last is "done".
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startBrowser, until } from "../../pages/support/harness.mjs";
import { connectedEnd, press, texts, titled } from "../../pages/support/velto_layer.mjs";

const [shellAddress, shotsDir] = process.argv.slice(2);
if (!shellAddress || !shotsDir) throw new Error("usage: web_window_road.mjs <dev shell address> <screenshots folder>");
mkdirSync(shotsDir, { recursive: true });

const step = (what) => console.log(what);
const shot = (page, name) => page.screenshot({ path: join(shotsDir, `web-window-through-dev-shell-${name}.png`) });

// The shell page, never reloaded, until `check` finds what it waits for: the page follows velto by
// itself (velto acts on its own time).
async function onShellPage(shell, what, check, seconds = 60) {
  return until(what, async () => check().catch(() => null), seconds);
}

// A click on a shell page button that posts to velto: its answer.
async function clickAndWait(shell, selector) {
  const answered = shell.waitForResponse((r) => r.request().method() === "POST");
  await shell.click(selector);
  const answer = await answered;
  assert.ok(answer.ok(), `${selector}: ${answer.status()} ${await answer.text()}`);
}

// The shell page's "shown" column for the "velto" window: "yes" or "no", or null while it is not listed.
async function veltoShown(shell) {
  const row = await shell.$("tr:has(td > a:text-is('velto'))");
  return row && row.$$eval("td", (tds) => tds[2].textContent);
}

// A press held on the frame's hold button for `ms`, with the person's mouse (the box is the page's).
async function holdInFrame(page, frame, ms) {
  const box = await frame.locator(".velto-hold").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

const browser = await startBrowser();
try {
  const shell = await browser.context.newPage();
  await shell.setViewportSize({ width: 1100, height: 900 });
  await shell.goto(shellAddress);

  // Sign in: the sign-in page velto opened is linked from the shell page; one click there.
  // Links are clicked by locator: the page may have put in a fresh copy of their part meanwhile.
  await onShellPage(shell, "the sign-in page velto opened", () => shell.$("a[href*='/sign-in?attempt=']"));
  const [signIn] = await Promise.all([browser.context.waitForEvent("page"), shell.locator("a[href*='/sign-in?attempt=']").first().click()]);
  await signIn.waitForSelector("#sign-in");
  await signIn.click("#sign-in");
  await signIn.waitForSelector("#deep-link");
  await signIn.close();
  step("signed in at the development service");

  // Signed in, velto's home gives way to its web window: the window list links the "velto" window.
  // Its hand-over waits for this browser to load it: an "Open velto" before that builds the window
  // anew, at another address, so the tray's "Open velto" comes once the window shows its page.
  const windowLink = await onShellPage(shell, "the velto window at the web application", async () => {
    const row = await shell.$("tr:has(td > a:text-is('velto'))");
    return row && (await row.$eval("code", (c) => c.textContent)).startsWith("http://127.0.0.1:") ? row.$("a") : null;
  });
  const address = await windowLink.getAttribute("href");
  await shot(shell, "shell-page");
  const [page] = await Promise.all([browser.context.waitForEvent("page"), shell.locator("td > a:text-is('velto')").click()]);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width: 1100, height: 760 });

  // The notes, as the window shows them, from the dev shell's own port (the token stays behind).
  // A wait that ends without the list says where the window was and what it showed.
  await page.waitForSelector("#notes li", { timeout: 30000 }).catch(async (e) => {
    const shown = await page.textContent("body").catch(() => "");
    const listed = await shell.$$eval("tr:has(td > a:text-is('velto')) a", (links) => links.map((a) => a.href)).catch(() => []);
    throw new Error(`${e.message}\nthe window was at ${page.url()}, showing: ${(shown || "").slice(0, 400)}\n` +
      `the shell page's link to it was ${address}, and is now ${listed.join(", ") || "gone"}`);
  });
  assert.equal(new URL(page.url()).search.includes("token"), false, page.url());
  assert.match(await page.textContent("#who"), /Signed in as Ann Example/);
  const titles = await page.$$eval("li.note a", (links) => links.map((a) => a.textContent));
  assert.ok(titles.includes("Weekly planning"), titles.join(", "));
  await shot(page, "notes");
  step("the notes: " + titles.join(", "));

  // A recorder beside the PC, placed with the shell page's button.
  await clickAndWait(shell, "button[data-post='/shell/recorders']");
  const recorder = await onShellPage(shell, "the placed recorder", async () => {
    const code = await shell.$("#recorders li code");
    return code && code.textContent();
  });
  step("a recorder beside the PC: " + recorder);

  // Settings → Your velto: the section velto lays over the window shows in a frame over the page.
  await page.click("header a[href='/settings']");
  await page.waitForSelector("#your-velto-open");
  await shot(page, "settings");
  // The address the shell page gave still shows the window, now at its Settings.
  const again = await browser.context.newPage();
  await again.goto(address);
  await again.waitForSelector("#your-velto-open", { timeout: 30000 });
  await again.close();
  step("the window's address still opens the window after it navigated");

  // Settings → Dictation: velto's own dictation settings, laid over the window by velto.
  await page.click("#dictation-open");
  const homeLayer = await page.waitForSelector("iframe[data-velto-layer]:not([data-velto-layer='your-velto'])", { state: "visible", timeout: 30000 });
  const homeFrame = await homeLayer.contentFrame();
  await homeFrame.waitForSelector("#part-bar", { state: "visible", timeout: 30000 });
  await shot(page, "dictation-settings");
  await homeFrame.click("#part-back");
  await page.waitForSelector("iframe[data-velto-layer]:not([data-velto-layer='your-velto'])", { state: "hidden", timeout: 30000 });
  step("Settings → Dictation over the window, and back");

  await page.click("#your-velto-open");
  const frameElement = await page.waitForSelector("iframe[data-velto-layer='your-velto']", { state: "visible", timeout: 30000 });
  const frame = await frameElement.contentFrame();
  await frame.waitForSelector("#velto-none", { state: "visible", timeout: 30000 });
  await shot(page, "your-velto");
  step("Your velto over the window");

  // Add a velto, one screen at a time.
  await frame.click("#velto-add");
  await titled(frame, "velto.switchUp");
  await shot(page, "add-switch-on");
  await press(frame, "velto.itsOn");
  await titled(frame, "velto.holdUntilWhite");
  await press(frame, "velto.stepsReady");
  await titled(frame, "velto.isThis", null, 40000);
  assert.equal(await frame.textContent("#velto-dialog-body .hint"), await texts(frame, "velto.idEnds", { tail: recorder.slice(2) }));
  await shot(page, "add-is-this");
  await press(frame, "velto.yesAdd");
  await frame.waitForSelector(".velto-hold", { timeout: 60000 });
  await holdInFrame(page, frame, 5400);
  await connectedEnd(frame);
  await shot(page, "add-connected");
  await press(frame, "velto.done");
  await frame.waitForSelector("#velto-dialog", { state: "hidden" });
  await frame.waitForSelector(".velto-card .status-dot.ok", { timeout: 20000 });
  await shot(page, "your-velto-card");
  assert.deepEqual(errors, []);
  step("a velto added and connected");

  // Closed from the shell page, the window only hides (velto keeps it while someone is signed in):
  // its address still shows it.
  await clickAndWait(shell, "button[data-post='/shell/window/velto/close']");
  await onShellPage(shell, "the velto window hidden", async () => (await veltoShown(shell)) === "no");
  // The tab that showed it is covered whole, as the window left the screen.
  const cover = page.locator("velto-view-hidden div.line");
  await cover.waitFor({ state: "visible", timeout: 20000 });
  assert.equal(await cover.textContent(), "velto hid this window.");
  // Covered whole, above the layer's frame too.
  assert.equal(await page.locator("velto-view-hidden .dim").evaluate((e) => getComputedStyle(e).backgroundColor), "rgb(74, 76, 82)");
  assert.equal(await page.evaluate(() => document.documentElement.lastElementChild.tagName), "VELTO-VIEW-HIDDEN");
  await shot(page, "hidden");
  const hidden = await browser.context.newPage();
  await hidden.goto(address);
  await hidden.waitForSelector("header a[href='/settings']", { timeout: 30000 });
  await hidden.close();
  step("the hidden window's address still shows it");

  // "Open velto" in the tray menu shows that same window again (its address names the same window).
  const windowOf = (href) => new URL(href).pathname.split("/")[2];
  await clickAndWait(shell, "#tray-menu button[data-post='/shell/tray/menu/open']");
  await onShellPage(shell, "the velto window shown again", async () => (await veltoShown(shell)) === "yes");
  assert.equal(windowOf(await shell.getAttribute("td > a:text-is('velto')", "href")), windowOf(address));
  await page.locator("velto-view-hidden").waitFor({ state: "detached", timeout: 20000 });
  step("Open velto shows the window again, and its tab is no longer covered");

  // Sign out from the tray, answered on the home page: the web window goes, and its address now
  // answers a page that says what happened.
  await clickAndWait(shell, "#tray-menu button[data-post='/shell/tray/menu/signout']");
  await onShellPage(shell, "the home window in the list", () => shell.$("td > a:text-is('home')"));
  const [home] = await Promise.all([browser.context.waitForEvent("page"), shell.locator("td > a:text-is('home')").click()]);
  await until("signed out", async () => {
    if (await home.isVisible("#sign-out-dialog[open] #sign-out-ok")) await home.click("#sign-out-ok");
    return home.isVisible("#sign-in");
  }, 60);
  await onShellPage(shell, "the velto window gone from the list", async () => !(await shell.$("td > a:text-is('velto')")));
  await home.close();
  // The tab that showed the window says that it is closed now, as the window went from the screen.
  await page.waitForFunction(() => document.body && /is closed now/.test(document.body.textContent), null, { timeout: 30000 });
  assert.match(await page.textContent("body"), /velto's window "velto" is closed now/);
  const gone = await browser.context.newPage();
  const answer = await gone.goto(address);
  assert.equal(answer.status(), 404);
  assert.equal(answer.headers()["content-type"].startsWith("text/html"), true);
  assert.match(await gone.textContent("body"), /velto has closed this window/);
  await shot(gone, "closed");
  step("the closed window's address says so");
  step("done");
} finally {
  await browser.close();
}
