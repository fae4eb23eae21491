// A run for the web window's page tests: the development service, which also plays the web
// application, the real velto talking to it with its home window open, a browser, and a loopback
// site of another origin that answers with `otherSite`. `close()` ends all of them.
import { createServer } from "node:http";
import { startBrowser, startVelto } from "./harness.mjs";
import { startDevService } from "./dev_service.mjs";

export async function startWebAppRun(otherSite) {
  const run = {};
  run.close = async () => {
    await run.browser?.close();
    await run.velto?.stop();
    await run.service?.close();
    await new Promise((resolve) => (run.other ? run.other.close(resolve) : resolve()));
  };
  run.service = await startDevService();
  run.velto = await startVelto(["--background"], {
    env: { VELTO_API_BASE_URL: run.service.base, VELTO_WEB_URL: run.service.base },
  });
  await run.velto.openWindow("home", "velto://localhost/");
  run.browser = await startBrowser();
  run.other = createServer(otherSite);
  await new Promise((resolve) => run.other.listen(0, "127.0.0.1", resolve));
  run.otherOrigin = `http://localhost:${run.other.address().port}`;
  return run;
}
