// The web window's rules in Chromium, bound to the real velto's window "velto": in the web
// application, Ann clicks a link to another site (it opens in her browser, the window keeps its
// page), opens an image and a table attached to a note (the image opens in its program, the table
// is shown in its folder), opens mail and another note through window.open (no new window), and
// finally signs out in the web application, which velto's home page takes up; the home's legal
// links open the site's pages. Screenshots go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { attachWebWindow, pageOf, until } from "./support/harness.mjs";
import { finishSignInInBrowser } from "./support/dev_service.mjs";
import { startWebAppRun } from "./support/web_app_run.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let service;
let velto;
let browser;
let run;
let otherOrigin;
let downloads;

before(async () => {
  run = await startWebAppRun((req, res) => {
    res.writeHead(200, { "Content-Type": "application/pdf", "Content-Disposition": 'attachment; filename="file.pdf"' });
    res.end("%PDF-1.4");
  });
  ({ service, velto, browser, otherOrigin } = run);
  downloads = mkdtempSync(join(tmpdir(), "velto-downloads-"));
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await run?.close();
  if (downloads) rmSync(downloads, { recursive: true, force: true });
});

const opened = async () => (await velto.control("GET", "/shell/opened")).body;

// A 1x1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

test("Ann's links, attachments and new windows in the web application, and its sign-out", async () => {
  const home = await pageOf(browser, velto, "home");
  await home.invoke("sign_in", {});
  await finishSignInInBrowser({ velto, browser, service }, 0);
  await until("Ann signed in", async () => (await home.invoke("status")).ok?.signedIn);
  // The end of the sign-in opens the web window at the hand-over, which the window goes through at
  // once; an "open velto" while it is on its way would close that window and open it anew, so one
  // is asked for only when none came.
  const handover = service.base + "/sign-in/app-handover?code=";
  const pastHandover = async () => {
    const url = (await velto.control("GET", "/shell/window/velto/webview")).body.url ?? "";
    return url.startsWith(service.base + "/") && !url.startsWith(handover);
  };
  const came = await until("the sign-in's web window", pastHandover, 10).then(() => true, () => false);
  if (!came) {
    await home.invoke("open_web", { path: "/notes/7" });
    await until("the web window past the hand-over", pastHandover);
  }
  const web = await attachWebWindow(browser, velto, "velto", { downloads });
  await until("the web application", async () => web.page.url().startsWith(service.base) && !web.page.url().startsWith(handover));
  // The web application may still be on its way to its start page (a navigation of its own that
  // aborts one made at the same moment), so the note is asked for until the window shows it.
  const note = service.base + "/notes/7";
  await until("the note", async () => {
    if (web.page.url() !== note) await web.page.goto(note).catch(() => {});
    return web.page.url() === note;
  });

  // The note's page with its links and attachments, as the web application shows them.
  await web.page.evaluate(([png, elsewhere]) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const image = URL.createObjectURL(new Blob([bytes], { type: "image/png; name=photo" }));
    const table = URL.createObjectURL(new Blob(["a,b\n1,2\n"], { type: "text/csv" }));
    document.body.insertAdjacentHTML(
      "beforeend",
      `<h2>Attachments</h2><ul>
        <li><a id="image" href="${image}">photo.png</a></li><li><a id="table" href="${table}">figures.csv</a></li></ul>
       <p><a id="story" href="https://news.example.com/story">A story elsewhere</a> ·
        <a id="elsewhere" href="${elsewhere}/file.pdf">A file elsewhere</a></p>
       <p><button id="mail">Mail</button> <button id="next">Next note</button></p>`,
    );
    document.getElementById("mail").addEventListener("click", () => window.open("mailto:x@velto.test"));
    document.getElementById("next").addEventListener("click", () => window.open("/notes/9"));
  }, [PNG, otherOrigin]);
  await web.page.setViewportSize({ width: 1280, height: 840 });
  await web.page.screenshot({ path: join(shots, "web-window-note-links.png") });

  // Another site opens in the browser; the window keeps its page.
  await web.page.click("#story");
  await web.page.click("#elsewhere");
  await until("the browser", async () => {
    const urls = (await opened()).urls;
    return urls.includes("https://news.example.com/story") && urls.includes(otherOrigin + "/file.pdf");
  });
  assert.equal(web.page.url(), service.base + "/notes/7");

  // The image opens in its program, the table is shown in its folder; both saved under velto's name.
  await web.page.click("#image");
  const image = await until("the image opened", async () => (await opened()).files[0]);
  assert.match(basename(image), /^velto-attachment-\d+\.png$/);
  assert.deepEqual(readFileSync(image), Buffer.from(PNG, "base64"));
  await web.page.click("#table");
  const table = await until("the table shown", async () => (await opened()).revealed[0]);
  assert.match(basename(table), /^velto-attachment-\d+\.csv$/);
  assert.equal((await opened()).files.length, 1);
  assert.equal(web.page.url(), service.base + "/notes/7");

  // window.open: mail goes to the mail program, a note of the web application shows in the window.
  await web.page.click("#mail");
  await until("the mail program", async () => (await opened()).urls.includes("mailto:x@velto.test"));
  await web.page.click("#next");
  await until("the next note", async () => web.page.url() === service.base + "/notes/9");
  assert.equal((await velto.control("GET", "/shell/windows")).body.filter((w) => w.label.startsWith("velto")).length, 1);

  // Ann signs out in the web application: velto's home takes it up (with nothing to lose here, velto
  // signs out too) and the web window steps aside.
  await web.page.evaluate(() => location.assign("/sign-in?signed_out=" + Date.now()));
  await until("velto signed out", async () => (await home.invoke("status")).ok?.signedIn === false);
  await until("the web window hidden", async () => !(await velto.control("GET", "/shell/window/velto/webview")).body.visible);
  await home.page.setViewportSize({ width: 1000, height: 760 });
  await home.page.screenshot({ path: join(shots, "web-window-signed-out-home.png") });

  // The home's legal links and the support address open the site's pages and the mail program.
  for (const kind of ["terms", "imprint", "support"]) await home.page.click(`[data-legal="${kind}"]`);
  await until("the site's pages", async () => {
    const urls = (await opened()).urls;
    return ["https://www.velto.app/en/legal/terms/", "https://www.velto.app/en/legal/imprint/", "mailto:support@velto.app"]
      .every((u) => urls.includes(u));
  });
  await web.detach();
  await home.page.close();
});
