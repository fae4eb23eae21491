// The Your velto layer of a real velto, driven as Ann does: signed in at the development service,
// Settings › Your velto opened in the web window as the web application does, and the layer's page
// with its dialog pressed step by step. Screenshots go to the build folder, light and dark.
import assert from "node:assert/strict";
import { join } from "node:path";
import { attachWebWindow, pageOf, until } from "./harness.mjs";
import { finishSignInInBrowser } from "./dev_service.mjs";
import { shots } from "./suite.mjs";

export { shots };

export const texts = (page, key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);

// A theme change reaches the dialog in the top layer a few frames later than the page under it.
async function settled(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForTimeout(250);
}

// The page as it looks in the light and the dark theme, back in the light one after.
export async function shotBoth(page, name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await settled(page);
    await page.screenshot({ path: join(shots, `${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

// Presses the dialog's button with this text.
export async function press(page, key, vars) {
  await page.click(`#velto-dialog-actions button:text-is("${await texts(page, key, vars)}")`);
}

// Waits for the dialog's title; a failure says what the dialog shows.
export async function titled(page, key, vars, timeout = 60000) {
  const want = await texts(page, key, vars);
  await page.waitForFunction((w) => document.getElementById("velto-dialog-title").textContent === w, want, { timeout }).catch(async (e) => {
    throw new Error(`${e.message}\nthe dialog shows: ${await page.textContent("#velto-dialog").catch(() => "?")}`);
  });
}

export async function holdFor(page, ms) {
  const box = await page.locator(".velto-hold").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

// Signs Ann in (velto's first sign-in page in the browser) and waits for the web window at the web
// application.
export async function signInAnn({ velto, browser, service }) {
  const home = await pageOf(browser, velto, "home");
  await home.invoke("sign_in", {});
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("Ann signed in", async () => (await home.invoke("status")).ok?.signedIn);
  await home.page.close();
  await until("the web window at the web application", async () =>
    (await velto.control("GET", "/shell/window/velto/webview")).body.url?.startsWith(service.web));
}

// Signs Ann in and opens the Your velto layer from the web application's Settings. Answers the
// layer's page, its page errors and the web window.
export async function openLayer(run) {
  await signInAnn(run);
  return showLayer(run);
}

// The Your velto layer opened from the web application's Settings once Ann is signed in, shown
// when `shown` is visible. Answers the layer's page, its page errors and the web window.
export async function showLayer({ velto, browser }, shown = "#your-velto") {
  const web = await attachWebWindow(browser, velto, "velto");
  await web.page.waitForSelector("#notes li", { timeout: 20000 });
  await web.page.click("header a[href='/settings']");
  await web.page.waitForSelector("#your-velto-open");
  await web.page.click("#your-velto-open");
  await until("the Your velto layer", async () => (await velto.control("GET", "/shell/windows")).body.find((w) => w.label === "your-velto")?.parent === "velto");
  const { page, invoke } = await pageOf(browser, velto, "your-velto");
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width: 760, height: 820 });
  // The layer's first look waits on velto's answer of the recorders it knows: on two busy cores that
  // took over 30 s once.
  await page.waitForSelector(shown, { state: "visible", timeout: 60000 });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("velto-layer")), true);
  return { page, invoke, errors, web };
}

// Add a velto up to "Is this your velto?" for the recorder `id`.
export async function addUpToIsThis(page, id) {
  await page.click("#velto-add");
  await titled(page, "velto.switchUp");
  await press(page, "velto.itsOn");
  await titled(page, "velto.holdUntilWhite");
  await press(page, "velto.stepsReady");
  await titled(page, "velto.isThis", null, 40000);
  assert.equal(await page.textContent("#velto-dialog-body .hint"), await texts(page, "velto.idEnds", { tail: id.slice(2) }));
}

// From "Is this your velto?": yes, the 5 s hold, the connected end and Done; the card shows
// connected.
export async function setUpFromIsThis(page) {
  await press(page, "velto.yesAdd");
  await page.waitForSelector(".velto-hold", { timeout: 60000 });
  await holdFor(page, 5400);
  await connectedEnd(page);
  await press(page, "velto.done");
  await page.waitForSelector("#velto-dialog", { state: "hidden" });
  await page.waitForSelector(".velto-card .status-dot.ok", { timeout: 20000 });
}

// The dialog's connected end.
export async function connectedEnd(page, timeout = 90000) {
  const connected = await texts(page, "velto.connected");
  await page.waitForFunction((w) => document.getElementById("velto-dialog-body").textContent === w, connected, { timeout }).catch(async (e) => {
    throw new Error(`${e.message}\n${await page.textContent("#velto-dialog")}`);
  });
}
