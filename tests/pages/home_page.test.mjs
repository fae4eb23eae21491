// The home page's own behaviour with the application stubbed out: the page is served from a
// loopback server and its shell object answers from a table the test fills in, writing down every
// command the page sends.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { servePages, startBrowser } from "./support/harness.mjs";
import { openStubbedHome } from "./support/stubbed_home.mjs";

let pages;
let origin;
let browser;

before(async () => {
  pages = await servePages();
  origin = pages.origin;
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await pages?.close();
});

const open = (status, fixed, options) => openStubbedHome(browser, origin, status, fixed, options);

test("a sign-in click: one call, held words meanwhile, the browser line only after the answer", async () => {
  const { page, errors, calls, text, refresh } = await open({ signedIn: false });
  await page.evaluate(() => {
    window.__answers.sign_in = () => new Promise((resolve) => (window.__answerSignIn = resolve));
    const button = document.getElementById("sign-in");
    button.click();
    button.click();
  });
  assert.equal((await calls("sign_in")).length, 1);
  assert.deepEqual((await calls("sign_in"))[0], { provider: null, email: null });
  assert.equal(await page.textContent("#sign-in"), await text("signIn.held"));
  await refresh();
  assert.equal(await page.textContent("#sign-in"), await text("signIn.held"));
  assert.equal(await page.isHidden("#sign-in-waiting"), true);
  await page.evaluate(() => {
    window.__status.signInWaiting = true;
    window.__answerSignIn("browser");
  });
  await page.waitForSelector("#sign-in-waiting", { state: "visible" });
  assert.equal(await page.textContent("#sign-in"), await text("signIn.button"));
  // "address" opens the work-address form, whose Continue becomes the main button.
  await page.evaluate(() => (window.__answers.sign_in = () => "address"));
  await page.click("#sign-in");
  await page.waitForSelector("#org-form", { state: "visible" });
  assert.match(await page.getAttribute("#org-continue", "class"), /primary/);
  assert.match(await page.getAttribute("#sign-in", "class"), /outline/);
  await page.fill("#org-email", "not an address");
  await page.click("#org-continue");
  assert.equal(await page.textContent("#org-error"), await text("signIn.orgEmailInvalid"));
  assert.equal((await calls("sign_in")).length, 2);
  await page.evaluate(() => (window.__answers.sign_in = () => "noOrganisation"));
  await page.fill("#org-email", "  ann@org.test ");
  await page.click("#org-continue");
  await page.waitForFunction(() => !document.getElementById("org-error").hidden && document.getElementById("org-error").dataset.t === "signIn.noOrganisation");
  assert.deepEqual((await calls("sign_in"))[2], { provider: null, email: "ann@org.test" });
  // A call that fails shows the page's own line.
  await page.evaluate(() => (window.__answers.sign_in = () => Promise.reject("refused")));
  await page.evaluate(() => document.getElementById("sign-in").click());
  await page.waitForFunction(() => document.getElementById("sign-in-notice").dataset.t === "processing.failed");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a held sign-in stands in place of the button, and Cancel sends the generation it showed", async () => {
  const { page, calls } = await open({ signedIn: false, signInHeld: true, signInHeldGen: 7, signInWaiting: true });
  assert.equal(await page.isHidden("#sign-in"), true);
  assert.equal(await page.isHidden("#sign-in-waiting"), true);
  await page.click("#sign-in-held-cancel");
  assert.deepEqual(await calls("cancel_held_sign_in"), [{ shown: 7 }]);
  await page.close();
});

test("the e-mail code card asks for one code per appearance, counts down and keeps digits only", async () => {
  const { page, calls, refresh } = await open(
    { signedIn: true, userId: "u1", emailCodeOwed: true },
    { send_email_code: { done: false, waitSeconds: 30 } },
  );
  await page.waitForSelector("#email-code-card", { state: "visible" });
  await refresh();
  await refresh();
  assert.equal((await calls("send_email_code")).length, 1);
  await page.waitForFunction(() => document.getElementById("email-code-resend").dataset.t === "emailCode.resendIn");
  assert.match(await page.textContent("#email-code-resend"), /^.*(30|29).*$/);
  assert.equal(await page.isDisabled("#email-code-resend"), true);
  await page.focus("#email-code");
  await page.keyboard.insertText("12 34-56");
  assert.equal(await page.inputValue("#email-code"), "123456");
  // Hidden and shown again: another code.
  await page.evaluate(() => (window.__status.emailCodeOwed = false));
  await refresh();
  await page.evaluate(() => (window.__status.emailCodeOwed = true));
  await refresh();
  assert.equal((await calls("send_email_code")).length, 2);
  assert.equal(await page.inputValue("#email-code"), "");
  await page.close();
});

test("the authenticator card waits whole minutes, at least one", async () => {
  const { page, text } = await open({ signedIn: true, userId: "u1", totpOwed: true, emailCodeOwed: true, deletionRequested: true });
  assert.equal(await page.isHidden("#email-code-card"), true);
  assert.equal(await page.isHidden("#deletion-card"), true);
  for (const [seconds, key, vars] of [[61, "totp.tooManyWait", { minutes: 2 }], [undefined, "totp.tooMany", undefined]]) {
    await page.evaluate((s) => (window.__answers.check_totp_code = () => ({ done: false, error: "totp.tooMany", waitSeconds: s })), seconds);
    await page.fill("#totp-code", "123456");
    await page.click("#totp-continue");
    await page.waitForFunction((k) => document.getElementById("totp-error").dataset.t === k, key);
    assert.equal(await page.textContent("#totp-error"), await text(key, vars));
  }
  await page.close();
});

test("the sign-out dialog: navy when only recordings wait, red when something goes", async () => {
  const { page, calls, text } = await open({ signedIn: true, userId: "u1", noticePage: true });
  const ask = async (check) => {
    await page.evaluate((c) => (window.__answers.sign_out = () => c), check);
    await page.evaluate(() => window.__listeners["sign-out-question"].forEach((h) => h()));
    await page.waitForSelector("#sign-out-dialog[open]");
  };
  await ask({ ask: true, waiting: true });
  assert.deepEqual((await calls("sign_out"))[0], { question: true });
  assert.equal(await page.isHidden("#sign-out-list"), true);
  assert.match(await page.getAttribute("#sign-out-ok", "class"), /primary/);
  assert.equal(await page.textContent("#sign-out-ok"), await text("signOut"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "sign-out-cancel");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#sign-out-dialog", { state: "hidden" });
  assert.deepEqual((await calls("sign_out")).at(-1), { cancel: true });

  await ask({ ask: true, history: true, historyItems: 4, person: "u1" });
  assert.match(await page.getAttribute("#sign-out-ok", "class"), /danger/);
  assert.deepEqual(await page.$$eval("#sign-out-list li", (l) => l.map((x) => x.textContent)), [await text("signOut.askHistory")]);
  // A yes that meets something new keeps the dialog open with the new list.
  await page.evaluate(() => (window.__answers.sign_out = () => ({ ask: true, history: true, historyItems: 5, totals: true })));
  await page.click("#sign-out-ok");
  await page.waitForFunction(() => document.querySelectorAll("#sign-out-list li").length === 2);
  assert.deepEqual((await calls("sign_out")).at(-1), {
    confirm: { history: true, totals: false, failedTake: false, person: "u1", historyItems: 4, historyNewestMs: null, totalsDictations: 0, failedTakeMs: 0 },
  });
  assert.equal(await page.evaluate(() => document.getElementById("sign-out-dialog").open), true);
  await page.evaluate(() => (window.__answers.sign_out = () => ({ ask: false })));
  await page.click("#sign-out-ok");
  await page.waitForSelector("#sign-out-dialog", { state: "hidden" });

  // The failed takes are named as many as the question counts.
  for (const [n, line] of [[1, "the dictation that couldn't become text"], [2, "the 2 dictations that couldn't become text"]]) {
    await ask({ ask: true, failedTake: true, failedTakes: n, failedTakeMs: 9000, person: "u1" });
    assert.deepEqual(await page.$$eval("#sign-out-list li", (l) => l.map((x) => x.textContent)), [line], `${n}`);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#sign-out-dialog", { state: "hidden" });
  }
  await page.close();
});

test("the notice layer closes itself only when nothing waits", async () => {
  const { page, calls } = await open({ signedIn: true, userId: "u1", noticePage: true, crashQuestion: true });
  await page.waitForTimeout(1800);
  assert.equal((await calls("notice_done")).length, 0, "the crash question waits");
  await page.evaluate(() => (window.__status.crashQuestion = false));
  await page.click("#crash-skip");
  assert.deepEqual(await calls("answer_crash_report"), [{ send: false }]);
  await page.waitForTimeout(1800);
  assert.equal((await calls("notice_done")).length, 1);
  // Usage counting: a legal link counts as one key, and the label is never sent.
  await page.evaluate(() => (window.__status.signedIn = false));
  await page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
  await page.click("#sign-in-agree [data-legal=terms]");
  assert.deepEqual((await calls("track_control")).at(-1), { control: "home_legal" });
  assert.deepEqual((await calls("open_legal")).at(-1), { kind: "terms" });
  await page.close();
});

// ---- The Settings card ----

const shots = join(process.env.VELTO_BUILD_DIR || ".", "screenshots");
const SETTINGS = {
  shortcut: "Ctrl+Win", cleanup: "standard", speechMode: "server", language: null, meetingLanguage: null, uiLanguage: null,
  launchAtLogin: true, playSounds: true, offerMeetingNotes: true, callAutoStart: false, microphone: "Old Headset",
  voiceEdit: true, voiceEditCloud: false, voiceEditLocal: false, voiceEditCloudAnswered: false, voiceEditLocalAnswered: false,
  pasteLastKeys: "Win+Alt+V", meetingKeys: "Win+Alt+M", voiceEditKeys: null, consentFor: "u1", somethingNew: { kept: 1 },
};
const DICTATION_ON = {
  signedIn: true, userId: "u1", dictationEnabled: true, voiceEditShortcut: "Ctrl+Win+Alt", voiceEditDefaultKeys: "Ctrl + Win + Alt",
  meetingKeyNames: { "Win+Alt+M": "Win + Alt + M", "Ctrl+Alt+Shift+M": "Ctrl + Alt + Shift + M", Off: "Off" },
};

// The card with dictation on, a settings record the test keeps and two microphones plugged in.
async function openCard(status = {}) {
  const opened = await open({ ...DICTATION_ON, ...status }, { list_microphones: ["Headset", "USB Mic"], account_languages: ["fr", "de"] });
  await opened.page.evaluate((s) => {
    window.__settings = s;
    window.__answers.get_settings = () => JSON.parse(JSON.stringify(window.__settings));
    window.__answers.set_settings = (a) => {
      window.__settings = a.settings;
    };
  }, SETTINGS);
  await opened.page.evaluate(() => window.__listeners["settings-changed"].forEach((h) => h()));
  await opened.page.waitForFunction(() => document.getElementById("s-microphone").options.length === 4);
  return opened;
}

test("the settings card: a gone microphone, blocked shortcuts and a whole-record save", async () => {
  const { page, errors, calls, text } = await openCard();
  await page.setViewportSize({ width: 560, height: 900 });
  // The picked microphone is unplugged: kept as the last choice, marked, with the hint.
  assert.deepEqual(await page.$$eval("#s-microphone option", (o) => o.map((x) => x.value)), ["", "Headset", "USB Mic", "Old Headset"]);
  assert.equal(await page.inputValue("#s-microphone"), "Old Headset");
  assert.equal(await page.textContent("#s-microphone option:checked"), await text("microphone.gone", { name: "Old Headset" }));
  assert.equal(await page.isVisible("#s-microphone-gone"), true);
  // Dictation Ctrl+Win with voice editing on: Ctrl+Win and Right Ctrl are not offered for voice edit.
  const voiceOptions = () => page.$$eval("#s-voice-keys option", (o) => o.map((x) => [x.value, x.disabled, x.textContent]));
  assert.deepEqual(await voiceOptions(), [
    ["", false, await text("keys.voiceDefault", { keys: "Ctrl + Win + Alt" })],
    ["Ctrl+Win", true, await text("shortcut.inUse", { name: await text("keys.ctrlWin") })],
    ["Ctrl+Shift+Space", false, await text("keys.ctrlShiftSpace")],
    ["Right Ctrl", true, await text("shortcut.inUse", { name: await text("keys.rightCtrl") })],
  ]);
  assert.equal(await page.textContent("#s-voice-edit-hint"), await text("voiceEdit.hint", { keys: "Ctrl + Win + Alt" }));
  await page.screenshot({ path: join(shots, "home-settings-dictation.png"), fullPage: true });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.screenshot({ path: join(shots, "home-settings-dark.png"), fullPage: true });
  await page.emulateMedia({ colorScheme: "light" });

  // Choosing the gone microphone again keeps it; switching sounds off writes the whole record.
  await page.selectOption("#s-microphone", "Old Headset");
  await page.click("#s-sounds");
  const saved = (await calls("set_settings")).map((a) => a.settings);
  assert.equal(saved.length, 2);
  assert.equal(saved[0].microphone, "Old Headset");
  assert.equal(saved[1].playSounds, false);
  assert.deepEqual(saved[1].somethingNew, { kept: 1 });
  assert.equal(saved[1].consentFor, "u1");
  // Automatic is written as null.
  await page.selectOption("#s-microphone", "");
  assert.equal((await calls("set_settings")).at(-1).settings.microphone, null);

  // Voice-edit Right Ctrl chosen, voice editing off, dictation to Ctrl+Win: the save goes back to the default.
  await page.evaluate(() => Object.assign(window.__settings, { shortcut: "Right Alt", voiceEditKeys: "Right Ctrl" }));
  await page.evaluate(() => window.__listeners["settings-changed"].forEach((h) => h()));
  await page.waitForFunction(() => document.getElementById("s-voice-keys").value === "Right Ctrl");
  await page.click("#s-voice-edit");
  await page.waitForSelector("#s-voice-keys-row", { state: "hidden" });
  assert.equal((await calls("set_settings")).at(-1).settings.voiceEditKeys, "Right Ctrl");
  await page.selectOption("#s-shortcut", "Ctrl+Win");
  const last = (await calls("set_settings")).at(-1).settings;
  assert.equal(last.shortcut, "Ctrl+Win");
  assert.equal(last.voiceEditKeys, null);
  assert.equal(await page.inputValue("#s-voice-keys"), "");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a refused save says why and puts the saved values back", async () => {
  const { page, calls, text } = await openCard();
  await page.evaluate(() => (window.__answers.set_settings = () => Promise.reject("shortcut.conflictPasteLast")));
  await page.selectOption("#s-paste-last", "Ctrl+Alt+Shift+V");
  await page.waitForSelector("#s-shortcut-error", { state: "visible" });
  assert.equal(await page.textContent("#s-shortcut-error"), await text("shortcut.conflictPasteLast"));
  assert.equal(await page.isHidden("#s-save-error"), true);
  await page.waitForFunction(() => document.getElementById("s-paste-last").value === "Win+Alt+V");
  // Anything else: the file could not be written.
  await page.evaluate(() => (window.__answers.set_settings = () => Promise.reject("settings.json: disk full")));
  await page.click("#s-offer-notes");
  await page.waitForSelector("#s-save-error", { state: "visible" });
  assert.equal(await page.isHidden("#s-shortcut-error"), true);
  await page.waitForFunction(() => document.getElementById("s-offer-notes").checked === true);
  assert.ok((await calls("get_settings")).length >= 3);
  await page.close();
});

test("the voice-edit cards answer into the record, and dictation off hides the dictation rows", async () => {
  const { page, calls, refresh } = await openCard({ voiceEditCloudQuestion: true });
  await page.waitForSelector("#voice-cloud-card", { state: "visible" });
  assert.match(await page.getAttribute("#voice-cloud-allow", "class"), /primary/);
  await page.evaluate(() => (window.__status.voiceEditCloudQuestion = false));
  await page.click("#voice-cloud-deny");
  const saved = (await calls("set_settings")).at(-1).settings;
  assert.equal(saved.voiceEditCloud, false);
  assert.equal(saved.voiceEditCloudAnswered, true);
  assert.equal(await page.isHidden("#voice-cloud-card"), true);

  await page.evaluate(() => (window.__status.dictationEnabled = false));
  await refresh();
  for (const id of ["#s-shortcut", "#s-paste-last", "#s-cleanup", "#s-speech", "#s-language", "#s-voice-edit"])
    assert.equal(await page.isVisible(id), false, id);
  for (const id of ["#s-microphone", "#s-autostart", "#s-sounds", "#s-meeting-keys", "#s-offer-notes"])
    assert.equal(await page.isVisible(id), true, id);
  assert.equal(await page.isHidden("#ui-language-row"), true);
  assert.equal(await page.isHidden("#s-call-auto-row"), true);
  await page.setViewportSize({ width: 560, height: 900 });
  await page.screenshot({ path: join(shots, "home-settings-notes.png"), fullPage: true });
  await page.close();
});

test("recording-language picks go one at a time, in order, and only for the person who made them", async () => {
  const { page, calls, refresh } = await openCard({ dictationEnabled: false });
  await page.evaluate(() => {
    window.__held = [];
    window.__answers.save_account_languages = (a) =>
      new Promise((resolve) => window.__held.push(() => {
        window.__settings.meetingLanguage = a.codes[0] || null;
        resolve(null);
      }));
  });
  await page.waitForFunction(() => document.getElementById("s-meeting-language").value === "fr");
  assert.deepEqual(await page.$$eval("#s-meeting-language option", (o) => o.map((x) => x.value)), ["", "de", "fr"]);
  await page.selectOption("#s-meeting-language", "de");
  await page.selectOption("#s-meeting-language", "");
  await page.waitForFunction(() => window.__held.length === 1);
  assert.deepEqual(await calls("save_account_languages"), [{ codes: ["de", "fr"], ownerId: "u1" }]);
  await page.evaluate(() => window.__held.shift()());
  await page.waitForFunction(() => window.__held.length === 1);
  // Automatic empties the account's list; the box shows what the application keeps.
  assert.deepEqual((await calls("save_account_languages"))[1], { codes: [], ownerId: "u1" });
  await page.evaluate(() => window.__held.shift()());
  await page.waitForFunction(() => document.getElementById("s-meeting-language").value === "");

  // A pick, then a sign-out before its save answers: nothing of it reaches the page.
  await page.selectOption("#s-meeting-language", "fr");
  await page.waitForFunction(() => window.__held.length === 1);
  const reads = (await calls("get_settings")).length;
  await page.evaluate(() => {
    window.__status.signedIn = false;
    window.__listeners["session-changed"].forEach((h) => h());
  });
  await refresh();
  await page.evaluate(() => window.__held.shift()());
  await page.waitForTimeout(300);
  assert.equal((await calls("get_settings")).length - reads, 1, "only the session change reads the settings");
  assert.equal(await page.isHidden("#s-meeting-language-error"), true);
  assert.equal(await page.$$eval("#s-meeting-language option", (o) => o.length), 10);
  await page.close();
});

test("text on this PC: hidden when off, a download polls every second, a failed act keeps the rows", async () => {
  const { page, calls } = await openCard({ dictationEnabled: false });
  assert.equal(await page.isHidden("#ondevice"), true);
  await page.evaluate(() => {
    window.__view = {
      enabled: true, engine: "model", pcModel: false,
      models: [
        { id: "whisper-tiny-int8", sizeMb: 75, installed: true, downloading: false, doneMb: 75, error: null },
        { id: "whisper-small-int8", sizeMb: 104, installed: false, downloading: true, doneMb: 150, error: null },
      ],
    };
    window.__answers.ondevice_view = () => JSON.parse(JSON.stringify(window.__view));
    window.__answers.ondevice_act = () => Promise.reject("ondevice.failed");
    window.__listeners["settings-changed"].forEach((h) => h());
  });
  await page.waitForSelector("#ondevice", { state: "visible" });
  const rows = () => page.$$eval("#s-ondevice-models .row", (r) => r.map((x) => x.innerText.replace(/\s+/g, " ").trim()));
  assert.deepEqual(await rows(), ["Light (75 MB) Delete", "Accurate (104 MB) 104 MB of 104 MB Cancel"]);
  assert.equal(await page.getAttribute("#s-ondevice-models .row:nth-child(2) button", "aria-label"), "Cancel: Accurate");
  assert.deepEqual(await page.$$eval("#s-ondevice-engine option", (o) => o.map((x) => x.value)), ["auto", "pc", "model"]);
  assert.equal(await page.inputValue("#s-ondevice-engine"), "model");
  await page.setViewportSize({ width: 560, height: 700 });
  await page.screenshot({ path: join(shots, "home-ondevice-download.png"), fullPage: true });
  const reads = (await calls("ondevice_view")).length;
  await page.waitForTimeout(2300);
  assert.ok((await calls("ondevice_view")).length - reads >= 2, "read again every second while a download runs");
  // A failed act leaves the rows as they were.
  await page.click("#s-ondevice-models .row:nth-child(2) button");
  assert.deepEqual((await calls("ondevice_act")).at(-1), { act: { action: "cancel", model: "whisper-small-int8" } });
  assert.deepEqual(await rows(), ["Light (75 MB) Delete", "Accurate (104 MB) 104 MB of 104 MB Cancel"]);
  // Once nothing downloads, the reading stops.
  await page.evaluate(() => (window.__view.models[1].downloading = false));
  await page.waitForTimeout(1300);
  const settled = (await calls("ondevice_view")).length;
  await page.waitForTimeout(1300);
  assert.equal((await calls("ondevice_view")).length, settled);
  assert.deepEqual(await rows(), ["Light (75 MB) Delete", "Accurate (104 MB) 104 MB of 104 MB Download Delete"]);
  await page.close();
});

test("an unread My languages list is read again after 30 s, by one timer at a time", async () => {
  const { page, calls } = await open({ signedIn: true, userId: "u1" }, {}, { clock: true });
  await page.evaluate(() => (window.__answers.account_languages = () => Promise.reject("languages.unread")));
  await page.evaluate(() => window.VELTO_HOME_PAGE.refresh());
  await page.evaluate(() => {
    window.__status.userId = "u2";
    return window.VELTO_HOME_PAGE.refresh();
  });
  assert.deepEqual((await calls("account_languages")).map((a) => a.ownerId), ["u1", "u2"]);
  // A focus read that fails too replaces the timer rather than adding one.
  await page.clock.fastForward(12000);
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.waitForFunction(() => window.__calls.filter((c) => c[0] === "account_languages").length === 3);
  await page.clock.fastForward(29000);
  assert.equal((await calls("account_languages")).length, 3);
  for (const expected of [4, 5]) {
    await page.clock.fastForward(1500);
    await page.waitForFunction((n) => window.__calls.filter((c) => c[0] === "account_languages").length === n, expected);
    await page.clock.fastForward(29000);
  }
  assert.equal((await calls("account_languages")).length, 5);
  assert.ok((await calls("account_languages")).every((a, i) => i === 0 || a.ownerId === "u2"));
  await page.close();
});

test("Settings → Dictation, the home page's dictation part, holds the Try again of a kept dictation", async () => {
  // velto keeps dictation off: the part shows the card all the same.
  const { page, calls, text } = await open({ signedIn: true, userId: "u1", dictationEnabled: false, openPart: "dictation", failedTake: true });
  await page.waitForSelector("#failed-take", { state: "visible" });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.part), "dictation");
  assert.equal(await page.textContent("#retry-take"), await text("dictation.tryAgain"));
  await page.setViewportSize({ width: 760, height: 520 });
  await page.screenshot({ path: join(process.env.VELTO_BUILD_DIR || ".", "screenshots", "home-dictation-part-failed-take.png") });
  await page.click("#retry-take");
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === "retry_dictation"));
  assert.equal((await calls("retry_dictation")).length, 1);
  await page.close();
});
