// The development service's web application in Chromium: a meeting uploaded as velto uploads it
// becomes a note in the notes list, its page turns from processing to ready and plays the audio,
// and the settings call velto's desktop functions (here a stand-in of velto's window records the
// calls) and sign the web application out. Screenshots of the three pages go to the build folder.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startBrowser, until } from "./support/harness.mjs";
import { startDevService } from "./support/dev_service.mjs";

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
let service;
// A session the service issued, as a sign-in hands velto one.
let token;
let browser;

before(async () => {
  service = await startDevService();
  token = await service.session();
  browser = await startBrowser();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await service?.close();
});

// One second of a 440 Hz tone, 16 kHz mono 16-bit, as a WAV file.
function tone() {
  const rate = 16000;
  const samples = rate;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return wav;
}

async function api(method, path, body) {
  const r = await fetch(service.base + path, {
    method,
    headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  assert.ok(r.ok, `${method} ${path}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// The meeting upload road as velto's upload client walks it.
async function uploadMeeting(title, audio) {
  const checksumSha256 = createHash("sha256").update(audio).digest("hex");
  const { id } = await api("POST", "/v1/recordings", { title, clientRecordingId: "page-test-meeting", source: "desktop_windows" });
  await api("POST", `/v1/recordings/${id}/processing-consent`, { confirmed: true, languageCode: "en" });
  const session = await api("POST", `/v1/recordings/${id}/upload-session`, {
    byteSize: audio.length,
    checksumSha256,
    contentType: "audio/wav",
  });
  assert.equal(session.parts, null);
  const put = await fetch(session.upload.url, { method: "PUT", body: audio });
  assert.equal(put.status, 200);
  await api("POST", `/v1/recordings/${id}/upload-session/${session.sessionId}/complete`, { byteSize: audio.length, checksumSha256 });
  await api("POST", `/v1/recordings/${id}/process`, {});
  return id;
}

test("a meeting's note shows in the notes list, turns ready and plays its audio; the settings reach velto", async () => {
  assert.ok(service.web, "the service printed its web application's address");
  const audio = tone();
  const id = await uploadMeeting("Design review", audio);

  // velto's hand-over: a code for a binding, the binding's cookie on the hand-over path.
  const binding = randomBytes(32).toString("base64url");
  const { code } = await api("POST", "/v1/auth/web-session/app-codes", {
    bindingHash: createHash("sha256").update(binding).digest("hex"),
    returnTo: service.web + "/notes",
  });
  await browser.context.addCookies([
    { name: "velto_app_bind", value: binding, domain: "127.0.0.1", path: "/sign-in/app-handover", httpOnly: true, sameSite: "Lax" },
  ]);
  const page = await browser.context.newPage();
  // What velto's window gives its pages: the desktop functions, recorded here.
  await page.addInitScript(() => {
    window.__calls = [];
    window.__VELTO__ = {
      invoke: (name) => {
        window.__calls.push(name);
        return Promise.resolve(null);
      },
    };
    window.__VELTO_OPEN_MEETINGS__ = () => window.__VELTO__.invoke("open_meetings_from_settings");
    window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__ = () => window.__VELTO__.invoke("your_velto_page_available").then(() => false);
  });
  await page.setViewportSize({ width: 900, height: 640 });
  await page.goto(service.web + "/sign-in/app-handover?code=" + encodeURIComponent(code));
  assert.equal(page.url(), service.web + "/notes");
  assert.match(await page.textContent("#who"), /Signed in as Ann Example/);

  // The notes list: the meeting first, then the sample notes.
  await page.waitForSelector(`li.note[data-id="${id}"]`);
  const titles = await page.$$eval("li.note a", (links) => links.map((a) => a.textContent));
  assert.deepEqual(titles, ["Design review", "Weekly planning", "Call with Lee & Sam", "Untitled note"]);
  await until("the meeting's note ready in the list", async () =>
    (await page.textContent(`li.note[data-id="${id}"] .status`)) === "ready");
  await page.screenshot({ path: join(shots, "web-app-notes.png") });

  // The note: processing at first is possible, ready after a few seconds, the line that no transcript
  // was made (no speech model), and the audio plays.
  await page.click(`li.note[data-id="${id}"] a`);
  await page.waitForURL(service.web + "/recordings/" + id);
  await page.waitForSelector("#status");
  await until("the note ready", async () => (await page.textContent("#status")) === "ready");
  assert.match(await page.textContent("#no-transcript"), /No transcript was made: this development service has no speech model/);
  await page.waitForSelector("#audio");
  await until("the audio's length known", async () => (await page.$eval("#audio", (a) => a.readyState)) >= 1);
  const seconds = await page.$eval("#audio", (a) => a.duration);
  assert.ok(Math.abs(seconds - 1) < 0.05, `the audio lasts ${seconds} s`);
  const played = await page.$eval("#audio", (a) => {
    a.muted = true;
    return a.play().then(
      () => new Promise((resolve) => a.addEventListener("timeupdate", () => resolve(a.currentTime > 0), { once: true })),
      (e) => String(e),
    );
  });
  assert.equal(played, true);
  const download = await page.getAttribute("#download", "href");
  const fetched = await page.evaluate((href) => fetch(href).then((r) => r.arrayBuffer()).then((b) => b.byteLength), download);
  assert.equal(fetched, audio.length);
  await page.screenshot({ path: join(shots, "web-app-note.png") });

  // Settings: Dictation, Meetings and Your velto call velto's desktop functions.
  await page.click("header a[href='/settings']");
  await page.waitForSelector("#dictation-open");
  await page.click("#dictation-open");
  await page.click("#meetings-open");
  await page.click("#your-velto-open");
  await until("Your velto answered", async () => (await page.textContent("#your-velto-answer")) === "Your velto is not available yet.");
  assert.deepEqual(await page.evaluate(() => window.__calls), [
    "open_dictation_from_settings",
    "open_meetings_from_settings",
    "your_velto_page_available",
  ]);
  // The interface language is the account's, and the application's own: it speaks German at once.
  assert.equal(await page.getAttribute("html", "lang"), "en");
  await page.selectOption("#language-choice", "de");
  await until("the language saved", async () => (await page.textContent("#language-saved")) === "Gespeichert.");
  assert.equal((await api("GET", "/v1/me/preferences")).appLanguage, "de");
  assert.equal(await page.getAttribute("html", "lang"), "de");
  assert.equal(await page.textContent("header a[href='/notes']"), "Notizen");
  assert.equal(await page.textContent("#dictation-open"), "Diktier-Einstellungen öffnen");
  assert.equal(await page.inputValue("#language-choice"), "de");
  await page.screenshot({ path: join(shots, "web-app-settings.png"), fullPage: true });
  // The notes' badges and the note's line that no transcript was made speak it too.
  await page.click("header a[href='/notes']");
  await page.waitForSelector(`li.note[data-id="${id}"] .status`);
  assert.equal(await page.textContent(`li.note[data-id="${id}"] .status`), "fertig");
  await page.click(`li.note[data-id="${id}"] a`);
  await page.waitForSelector("#no-transcript");
  assert.equal(await page.textContent("#status"), "fertig");
  assert.equal(await page.textContent("#no-transcript"), "Es wurde kein Transkript erstellt.");
  await page.screenshot({ path: join(shots, "web-app-note-german.png") });
  // A note the account no longer holds says so, with no request line.
  await page.goto(service.web + "/recordings/a-note-the-service-forgot");
  await page.waitForSelector("#gone");
  assert.equal(await page.textContent("#gone"), "Diese Notiz ist nicht mehr in deinem Konto.");
  assert.doesNotMatch(await page.textContent("body"), /GET|404|\/v1\//);
  await page.screenshot({ path: join(shots, "web-app-note-gone.png") });
  await page.goto(service.web + "/settings");
  await page.waitForSelector("#sign-out-button");

  // Signing out: the web application goes to its sign-in page with the marker velto looks for, and
  // its pages ask for a sign-in from then on.
  await page.click("#sign-out-button");
  await page.waitForURL(/\/sign-in\?signed_out=\d+$/);
  const marker = Number(new URL(page.url()).searchParams.get("signed_out"));
  assert.ok(Math.abs(marker - Date.now()) < 10000);
  await page.goto(service.web + "/notes");
  assert.equal(new URL(page.url()).pathname, "/sign-in");
  await page.close();
});
