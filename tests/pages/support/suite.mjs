// What a file of page tests starts before its tests and stops after them: the real velto on the
// development service, velto on its own, or the pages served with the application stubbed out;
// each with a browser, and the screenshots' folder made. A start that fails part way ends what it
// started.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { servePages, startBrowser, startVelto } from "./harness.mjs";
import { startDevService } from "./dev_service.mjs";

export const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");

async function started(run, steps) {
  try {
    await steps();
    mkdirSync(shots, { recursive: true });
    return run;
  } catch (e) {
    await stopSuite(run);
    throw e;
  }
}

// The development service, then what `start(run)` starts (it keeps its velto in `run.velto`; the
// service is `run.service`). Answers { service, velto, browser }.
export async function startOnDevService(start) {
  const run = {};
  return started(run, async () => {
    run.service = await startDevService();
    await start(run);
    run.browser = await startBrowser();
  });
}

// The development service, then velto in the background with its home window open. `web`: the
// service plays the web application too (VELTO_WEB_URL). `serviceReady(service)` runs before velto
// starts; `prepare(home, service)` is startVelto's, with the service. Answers
// { service, velto, browser }.
export async function startRealVelto({ web = false, serviceReady, prepare } = {}) {
  return startOnDevService(async (run) => {
    if (serviceReady) await serviceReady(run.service);
    const env = {
      VELTO_API_BASE_URL: run.service.base,
      VELTO_DEV_SERVICE_TOKEN: run.service.token,
      ...(web ? { VELTO_WEB_URL: run.service.web } : {}),
    };
    run.velto = await startVelto(["--background"], { env, prepare: prepare && ((home) => prepare(home, run.service)) });
    await run.velto.openWindow("home", "velto://localhost/");
  });
}

// A prepare of the settings: takes go to the service's speech and meetings record the microphone
// only (the simulated desktop plays no system sound).
export function micOnlyOnServerSpeech(home, service) {
  const port = new URL(service.base).port;
  const folder = join(home, "com.velto.windows", "other-server", `http-127.0.0.1-${port}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "settings.json"), JSON.stringify({ meetingMicOnly: true, speechMode: "server" }));
}

// Velto in the background with no service of the test's own. Answers { velto, browser }.
export async function startLoneVelto() {
  const run = {};
  return started(run, async () => {
    run.velto = await startVelto(["--background"]);
    run.browser = await startBrowser();
  });
}

// The pages served from a loopback server (servePages). Answers { pages, browser }.
export async function startServedPages() {
  const run = {};
  return started(run, async () => {
    run.pages = await servePages();
    run.browser = await startBrowser();
  });
}

export async function stopSuite({ service, velto, pages, browser } = {}) {
  await browser?.close();
  await velto?.stop();
  await pages?.close();
  await service?.close();
}
