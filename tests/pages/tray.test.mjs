// The tray icon on the dev shell's control page against the real velto and the development
// service: the icon drawn from its pixels, its tooltip and its menu with separators, greyed items
// and the recent notes' submenu; signed out, signed in with recent notes, and while a meeting
// records (the red dot). Screenshots of the three go to the build folder. The control page, opened
// once and never reloaded, follows velto by itself: its windows list, tray tooltip and the text in the
// field in front, while what a person typed into its own fields stays.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startVelto, until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { micOnlyOnServerSpeech, shots, startOnDevService, stopSuite } from "./support/suite.mjs";

let service;
let velto;
let browser;

// Meetings record the microphone only: the simulated desktop plays no system sound.
before(async () => {
  ({ service, velto, browser } = await startOnDevService(async (run) => {
    const prepare = (home) => micOnlyOnServerSpeech(home, run.service);
    run.velto = await startVelto(["--background"], { env: { VELTO_API_BASE_URL: run.service.base }, prepare });
  }));
});
after(() => stopSuite({ service, velto, browser }));

const tray = async () => (await velto.control("GET", "/shell/tray")).body;
const submenu = (menu) => menu.find((e) => e.kind === "submenu");

// The control page as a person sees it, its screenshot, and the colour of the drawn icon's pixel.
async function shown(page, shot, x = 22, y = 22) {
  await page.goto(velto.controlPage);
  await page.waitForSelector("#tray-menu");
  await page.screenshot({ path: join(shots, `${shot}.png`), fullPage: true });
  return page.evaluate(([px, py]) => {
    const c = document.querySelector("#tray-icon canvas");
    return Array.from(c.getContext("2d").getImageData(px, py, 1, 1).data);
  }, [x, y]);
}

// What the control page opened once shows now, without a reload.
const keptShows = (kept, selector, wanted) =>
  until(`${selector} showing ${wanted}`, async () => ((await kept.textContent(selector)) || "").includes(wanted));

test("the tray signed out, signed in with recent notes and while a meeting records", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 900, height: 1200 });
  // The page a person keeps open beside velto: never reloaded.
  const kept = await browser.context.newPage();
  await kept.setViewportSize({ width: 900, height: 1400 });
  await kept.goto(velto.controlPage);
  await kept.evaluate(() => (window.loadedOnce = true));

  // Signed out: "velto", no dot, the sign-in offered and the meeting start greyed.
  await until("the tray icon", async () => (await velto.control("GET", "/shell/tray")).status === 200);
  const plain = await shown(page, "tray-signed-out");
  assert.notDeepEqual(plain, [229, 57, 53, 255]);
  assert.equal(await page.textContent("#tray-tooltip"), "velto");
  assert.equal(await page.isDisabled('button[data-post="/shell/tray/menu/meeting-start"]'), true);
  assert.equal(await page.isVisible('button[data-post="/shell/tray/menu/signin"]'), true);
  assert.equal(await page.locator("#tray-menu li.separator").count(), 3);

  // Signed in: the recent notes in their submenu, the ampersand shown as one.
  assert.equal((await velto.control("POST", "/shell/tray/menu/signin")).status, 200);
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("the recent notes", async () => submenu((await tray()).menu));
  const notes = submenu((await tray()).menu);
  assert.deepEqual(notes.entries.map((e) => e.label), ["Weekly planning", "Call with Lee & Sam", "Untitled note"]);
  await shown(page, "tray-signed-in-recent-notes");
  assert.match(await page.textContent("#tray-menu li.submenu"), /Call with Lee & Sam/);
  assert.equal(await page.isDisabled('button[data-post="/shell/tray/menu/meeting-start"]'), false);

  // A meeting records: the red dot on the drawn icon, the tooltip says so, Pause is offered.
  assert.equal((await velto.control("POST", "/shell/tray/menu/meeting-start")).status, 200);
  await until("the red dot", async () => {
    const t = await tray();
    const at = (22 * 32 + 22) * 4;
    return t.icon && t.icon.rgba[at] === 229 && t.tooltip !== "velto";
  });
  assert.deepEqual(await shown(page, "tray-meeting-recording"), [229, 57, 53, 255]);
  assert.equal(await page.isVisible('button[data-post="/shell/tray/menu/pause"]'), true);

  // The page opened at the start shows the tooltip of now, and the pause it offers works from it.
  // The tooltip's clock runs on: each look compares with the tray's tooltip of that moment.
  await until("#tray-tooltip showing the tray's tooltip", async () => {
    const now = (await tray()).tooltip;
    return ((await kept.textContent("#tray-tooltip")) || "").includes(now);
  });
  await kept.click('button[data-post="/shell/tray/menu/pause"]');
  await until("the meeting paused", async () => (await tray()).menu.some((e) => e.id === "resume"));
  await keptShows(kept, "#tray-menu", "Resume");
  assert.equal(await kept.evaluate(() => window.loadedOnce), true, "the control page was reloaded");
  assert.equal((await velto.control("POST", "/shell/tray/menu/meeting-stop")).status, 200);
  await page.close();
  await kept.close();
});

test("the control page follows the windows and the text in front, and keeps what is typed on it", async () => {
  const kept = await browser.context.newPage();
  await kept.setViewportSize({ width: 900, height: 1400 });
  await kept.goto(velto.controlPage);
  await kept.evaluate(() => (window.loadedOnce = true));
  await kept.fill("#typed", "half a sentence");
  await kept.focus("#typed");

  // Another hand types into the application in front: the page shows its text.
  const typed = await velto.control("POST", "/shell/desktop/type", { text: "Dear Lee, thank you" });
  assert.equal(typed.status, 200);
  await keptShows(kept, '[data-live="desktop"]', "Dear Lee, thank you");
  // A window opens: the list follows.
  await velto.openWindow("setup-check", "velto://localhost/");
  await keptShows(kept, '[data-live="windows"]', "setup-check");
  await kept.screenshot({ path: join(shots, "dev-shell-page-followed.png"), fullPage: true });

  // What the person typed on the page stays, and its button still types it.
  assert.equal(await kept.inputValue("#typed"), "half a sentence");
  await kept.click('button[data-post="/shell/desktop/type"]');
  await keptShows(kept, '[data-live="desktop"]', "Dear Lee, thank youhalf a sentence");
  assert.equal(await kept.evaluate(() => window.loadedOnce), true, "the control page was reloaded");
  // The button's answer reads as what was done, never as velto's raw answer.
  await kept.waitForFunction(() => /: done$/.test(document.getElementById("answer").textContent));
  assert.doesNotMatch(await kept.textContent("#answer"), /[{}"]/);
  await kept.close();
});

test("a control page whose velto quit says so and offers no buttons", async () => {
  const lone = await startVelto(["--background"]);
  const page = await browser.context.newPage();
  await page.goto(lone.controlPage);
  await page.waitForSelector("#tray-menu");
  // velto ends (as a Quit or the end of the run ends it): the page, left open, says so.
  await lone.stop();
  await page.waitForFunction(() => document.body.classList.contains("gone"), null, { timeout: 30000 });
  assert.match(await page.textContent("#answer"), /velto is not running any more/);
  assert.equal(await page.$$eval("button:not([disabled])", (bs) => bs.length), 0);
  await page.screenshot({ path: join(shots, "dev-shell-page-after-quit.png"), fullPage: true });
  await page.close();
});
