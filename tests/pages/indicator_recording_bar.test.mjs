// The indicator's recording bar with the application stubbed out: the linked recorder's recording
// runs and pauses in each of its three colours, the clock shows the whole seconds it is given, and
// the bar's buttons send the recorder's own commands (pause while running, resume while paused,
// end). Screenshots of each colour, running and paused, go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { shots, startServedPages, stopSuite } from "./support/suite.mjs";

let pages;
let browser;

before(async () => ({ pages, browser } = await startServedPages()));
after(() => stopSuite({ pages, browser }));

function stub() {
  window.__calls = [];
  window.__listeners = {};
  window.__VELTO__ = {
    invoke(command, args) {
      window.__calls.push([command, args]);
      if (command === "status") return Promise.resolve({ language: "en" });
      return Promise.resolve(null);
    },
    listen(event, handler) {
      (window.__listeners[event] = window.__listeners[event] || []).push(handler);
    },
    emit() {
      return Promise.resolve();
    },
  };
}

async function open(scheme) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 480, height: 180 });
  await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(stub);
  await page.goto(pages.origin + "/indicator.html");
  await page.waitForFunction(() => window.__calls.some(([c]) => c === "status"));
  const phase = (state) =>
    page.evaluate((s) => window.__listeners.phase.forEach((h) => h({ event: "phase", payload: s })), state);
  const calls = () => page.evaluate(() => window.__calls.map(([c]) => c).filter((c) => c.startsWith("velto_record")));
  return { page, errors, phase, calls };
}

test("the recording bar runs and pauses in the recorder's colours, and its buttons reach the recorder", async () => {
  const { page, errors, phase, calls } = await open("light");
  for (const colour of ["lightblue", "navy", "silver"]) {
    await phase({ phase: "velto", seconds: 65, colour });
    assert.match(await page.getAttribute("#pill img.recorder", "src"), new RegExp(`velto-flat-${colour}\\.png$`));
    assert.equal(await page.textContent("#pill .clock"), "1:05");
    assert.equal(await page.getAttribute(".pause-resume", "aria-label"), "Pause recording");
    await page.click(".pause-resume");
    await phase({ phase: "veltoPaused", seconds: 66, colour });
    assert.equal(await page.textContent("#pill .clock"), "1:06");
    assert.equal(await page.getAttribute(".pause-resume", "aria-label"), "Resume recording");
    await page.click(".pause-resume");
    await phase({ phase: "velto", seconds: 67, colour });
    await page.click(".end");
    await phase({ phase: "hidden" });
  }
  assert.deepEqual(await calls(), [
    "velto_record_pause", "velto_record_resume", "velto_record_end",
    "velto_record_pause", "velto_record_resume", "velto_record_end",
    "velto_record_pause", "velto_record_resume", "velto_record_end",
  ]);
  // A colour the bar does not know shows the light blue recorder.
  await phase({ phase: "velto", seconds: 1, colour: "green" });
  assert.match(await page.getAttribute("#pill img.recorder", "src"), /velto-flat-lightblue\.png$/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("screenshots of the recording bar in each colour, running and paused", async () => {
  for (const scheme of ["light", "dark"]) {
    const { page, errors, phase } = await open(scheme);
    for (const colour of ["lightblue", "navy", "silver"]) {
      for (const [look, name] of [["velto", "running"], ["veltoPaused", "paused"]]) {
        await phase({ phase: "hidden" });
        await phase({ phase: look, seconds: 754, colour });
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(shots, `indicator-recording-bar-${colour}-${name}-${scheme}.png`) });
      }
    }
    assert.deepEqual(errors, []);
    await page.close();
  }
});
