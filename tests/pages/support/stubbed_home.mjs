// The home page with the application stubbed out: the page is served from a loopback server and
// its shell object answers from a table the test fills in, writing down every command the page
// sends. `status` answers window.__status, every other command window.__answers[name](args) (null
// without one; `fixed` gives constant answers from the start); window.__emit(event, payload)
// plays an event to the page's listeners.
function stub({ status, fixed }) {
  window.__status = status;
  window.__calls = [];
  window.__answers = {};
  for (const [name, value] of Object.entries(fixed)) window.__answers[name] = () => value;
  window.__listeners = {};
  window.__emit = (event, payload) => (window.__listeners[event] || []).forEach((h) => h({ payload }));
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

// `clock`: the page runs on Playwright's installed clock.
export async function openStubbedHome(browser, origin, status, fixed = {}, { clock = false } = {}) {
  const page = await browser.context.newPage();
  if (clock) await page.clock.install();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(stub, { status: { language: "en", noticePage: false, version: "1.0.0", ...status }, fixed });
  await page.goto(origin + "/");
  await page.waitForSelector("#page-loading", { state: "hidden" });
  const calls = (name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c[1]), name);
  const text = (key, vars) => page.evaluate(([k, v]) => window.VELTO_I18N_TEXT("en", k, v), [key, vars]);
  const refresh = () => page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
  // Sets the answer of a command to the body of a function of `args`.
  const answer = (name, body) => page.evaluate(([n, b]) => (window.__answers[n] = new Function("args", b)), [name, body]);
  return { page, errors, calls, text, refresh, answer };
}
