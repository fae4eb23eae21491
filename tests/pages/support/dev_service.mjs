// The development service (dev_service/dev_service.h), started for a test on 127.0.0.1 at a free
// port: the sign-in road with its browser page, the person, consent, settings and speech. The test
// reads the requests it got and marks the account as waiting for its deletion.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import "./limits.mjs";

export const CONNECTION = "0f8fad5b-d9cb-469f-a165-70867728950e";
export const USER = { id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", email: "ann@velto.test", name: "Ann Example" };

function program() {
  const path = process.env.VELTO_DEV_SERVICE;
  if (!path) throw new Error("VELTO_DEV_SERVICE names the development service program (ctest sets it)");
  return path;
}

// `env` adds to its environment (VELTO_SIM_RECORDERS: the simulated recorders its register knows).
export async function startDevService(args = [], env = {}) {
  const child = spawn(program(), ["--port", "0", ...args], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  let web = null;
  let token = null;
  let crashDsn = null;
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the development service printed no address; stderr:\n" + stderr)), 30000);
    createInterface({ input: child.stdout }).on("line", (line) => {
      const w = line.match(/^velto web application: (http:\/\/127\.0\.0\.1:\d+)\//);
      if (w) web = w[1];
      const t = line.match(/^velto development service's own token: ([0-9a-f]+)$/);
      if (t) token = t[1];
      const c = line.match(/^velto development service's crash intake: (http:\/\/\S+)$/);
      if (c) crashDsn = c[1];
      const m = line.match(/^velto development service: (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`the development service ended (${code}):\n${stderr}`)));
  });
  const post = async (path, body) => {
    const r = await fetch(base + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-velto-dev-token": token },
      body: JSON.stringify(body),
    });
    if (r.status !== 200) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  };
  return {
    base,
    // Its own token, which its controls (POST /dev/...) take as the header x-velto-dev-token.
    token,
    // The address of its crash intake (a DSN: its key before the "@"), and the header a report carries it in.
    crashDsn,
    crashAuth: () => ({ "X-Sentry-Auth": `Sentry sentry_version=7, sentry_key=${new URL(crashDsn).username}` }),
    // The origin of its web application (the notes list, a note, the settings).
    web,
    // Every request it got: [{method, path, target, body}] (for the service's own callers: its token).
    requests: async () => (await fetch(base + "/dev/requests?token=" + token)).json(),
    // A session of the person, as a sign-in hands velto one, for requests the test makes as Ann.
    session: async () => {
      const r = await fetch(base + "/dev/sessions?token=" + token, { method: "POST" });
      if (r.status !== 200) throw new Error(`/dev/sessions: ${r.status} ${await r.text()}`);
      return (await r.json()).sessionToken;
    },
    // Whether the account waits for its deletion from now on, and the second factor ("email",
    // "totp" or null) calling it off asks for first; the code "123456" passes either.
    requestDeletion: (requested, secondFactor = null) => post("/dev/account", { deletionRequested: requested, secondFactor }),
    // The processing consent the service answers from now on ({state, lastWithdrawalAt}), or
    // {unreachable: true} for reads that fail.
    setConsent: (consent) => post("/dev/consent", consent),
    // Changes the account's preferences as the web app would (merged into what the service keeps).
    setPreferences: (preferences) => post("/dev/preferences", preferences),
    // The recent notes GET /v1/recordings lists from now on ([{id, title}]).
    setRecentNotes: (items) => post("/dev/recent-notes", { items }),
    // Ends it, killed when it has not ended 20 s after SIGTERM.
    close: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
        child.on("exit", () => {
          clearTimeout(timer);
          resolve();
        });
        child.kill("SIGTERM");
      }),
  };
}

// The person in the browser: opens the sign-in address velto opened (the `already`+1st), clicks
// Sign in on the development service's page, and the deep link it gives goes to velto as the system
// would hand it, by a second start. `shot(page, name)`, when given, takes the service's two pages.
export async function finishSignInInBrowser({ velto, browser, service }, already, shot) {
  let opened = [];
  for (let i = 0; i < 100 && opened.length <= already; i++) {
    opened = (await velto.control("GET", "/shell/opened")).body.urls;
    if (opened.length <= already) await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(opened.length, already + 1, "velto opened the sign-in page once");
  assert.ok(opened[already].startsWith(service.base + "/sign-in?"), opened[already]);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 640, height: 420 });
  await page.goto(opened[already]);
  assert.match(await page.textContent("#sign-in"), /Sign in as Ann Example/);
  if (shot) await shot(page, "dev-service-sign-in");
  await page.click("#sign-in");
  const link = await page.getAttribute("#deep-link", "href");
  assert.match(link, /^com\.velto\.dictation:\/\/signin\/sso-callback\//);
  if (shot) await shot(page, "dev-service-signed-in");
  await page.close();
  assert.equal(await velto.secondStart([link]), 0);
}
