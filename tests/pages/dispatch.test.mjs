// Command dispatch as a page sees it: the access table admits or refuses by window and origin,
// then the dispatcher takes the name or the shell answers that it does not exist.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { pageOf, startBrowser, startVelto } from "./support/harness.mjs";

let velto;
let browser;
const pages = {};

before(async () => {
  // Commands that call the service (sign_in, called below with every granted name) meet a closed
  // local port, never a server beyond this machine.
  velto = await startVelto(["--background"], { env: { VELTO_API_BASE_URL: "http://127.0.0.1:9" } });
  await velto.openWindow("home", "velto://localhost/");
  await velto.windowReady("indicator");
  await velto.windowReady("idle-bar");
  await velto.openWindow("velto-local", "http://velto.localhost/");
  await velto.openWindow("velto", "https://app.velto.app/");
  browser = await startBrowser();
  for (const label of ["home", "indicator", "idle-bar", "velto-local", "velto"]) pages[label] = await pageOf(browser, velto, label);
});

after(async () => {
  await browser?.close();
  await velto?.stop();
});

const notAllowed = (name) => ({ error: `Command ${name} not allowed by ACL` });

test("status is allowed from the indicator and refused from the idle bar", async () => {
  const status = await pages.indicator.invoke("status");
  assert.equal(Object.keys(status.ok).length, 64);
  assert.equal(status.ok.signedIn, false);
  assert.equal(status.ok.noticePage, false, "home-only values are false for the indicator");
  assert.deepEqual(await pages["idle-bar"].invoke("status"), notAllowed("status"));
  assert.deepEqual(await pages["idle-bar"].invoke("idle_bar", { action: "words" }), {
    ok: { language: "en", dictateKeys: ["Ctrl", "Win"], meetingKeys: ["Win", "Alt", "M"], dictation: false },
  });
  assert.deepEqual(await pages.home.invoke("idle_bar", { action: "words" }), notAllowed("idle_bar"));
});

test("pages reach only what their window and origin are granted", async () => {
  // The local screens' page reaches the bridge: its request is read (and this one lacks its address).
  assert.deepEqual(await pages["velto-local"].invoke("api_bridge", { request: {} }), {
    error: "invalid args `request` for command `api_bridge`: missing field `url`",
  });
  assert.deepEqual(await pages.velto.invoke("api_bridge", { request: {} }), notAllowed("api_bridge"));
  assert.deepEqual(await pages.home.invoke("api_bridge", { request: {} }), notAllowed("api_bridge"));
  // The web window on the web application's origin is one of the app's own pages; the home window is not granted it.
  assert.ok(["allowed", "blocked", "unknown"].includes((await pages.velto.invoke("microphone_access_state")).ok));
  assert.deepEqual(await pages.home.invoke("microphone_access_state"), notAllowed("microphone_access_state"));
  for (const name of ["recorder_test_scan", "recorder_test_info", "velto_flow_state", "velto_record_pause", "Status", "no_such_command"])
    assert.deepEqual(await pages.home.invoke(name), notAllowed(name));
  assert.deepEqual(await pages.indicator.invoke("velto_record_pause"), notAllowed("velto_record_pause"));
  // The shell's own default set passes the check in the local windows only (the dev shell has no such command).
  // Nobody is signed in: the totals answer is null, and only the home window may ask.
  assert.deepEqual(await pages.home.invoke("dictation_totals"), { ok: null });
  assert.deepEqual(await pages.indicator.invoke("dictation_totals"), notAllowed("dictation_totals"));
  assert.deepEqual(await pages.home.invoke("plugin:event|listen"), { error: "Command plugin:event|listen not found" });
  assert.deepEqual(await pages["velto-local"].invoke("plugin:event|listen"), notAllowed("plugin:event|listen"));
});

test("argument errors, async answers and answer records", async () => {
  assert.deepEqual(await pages.home.invoke("copy_text", { text: 5 }), {
    error: "invalid args `text` for command `copy_text`: invalid type: integer `5`, expected a string",
  });
  assert.deepEqual(await pages.home.invoke("check_totp_code", { code: 1 }), {
    error: "invalid args `code` for command `check_totp_code`: invalid type: integer `1`, expected a string",
  });
  assert.deepEqual(await pages.home.invoke("sign_in", { provider: 5 }), {
    error: "invalid args `provider` for command `sign_in`: invalid type: integer `5`, expected a string",
  });
  const view = await pages.home.invoke("ondevice_view");
  assert.deepEqual(Object.keys(view.ok), ["enabled", "engine", "pcModel", "models"]);
  const acted = await pages.home.invoke("ondevice_act", { act: { action: "engine", engine: "model" } });
  assert.equal(acted.ok.engine, "model");
  assert.deepEqual(await pages.home.invoke("onboarding_profile"), { ok: null });
});

// Last: the commands it calls change the windows (a web window opens, the home window may go).
test("every name a window is granted is taken by the dispatcher", async () => {
  const granted = {
    home: ["account_languages", "answer_crash_report", "answer_quit", "cancel_held_sign_in", "check_email_code",
      "check_totp_code", "clear_history", "close_your_velto_layer", "consent_active", "copy_text",
      "delete_waiting_meetings", "dictation_totals", "discard_dictation", "dismiss_first_run", "get_settings",
      "grant_consent", "history", "keep_account", "list_microphones", "live_words", "meeting_question",
      "meeting_workspaces", "notice_done", "onboarding_profile", "ondevice_act", "ondevice_view", "open_legal",
      "open_meetings_folder", "open_mic_settings", "open_web", "pause_meeting", "resume_meeting", "retry_dictation",
      "retry_uploads", "save_account_languages", "save_onboarding_answer", "send_email_code", "set_settings",
      "sign_in", "sign_out", "start_meeting", "status", "stop_meeting", "track_control", "velto_bt_check",
      "velto_bt_open_settings", "velto_import_automatic", "velto_import_open", "velto_import_remove", "velto_import_rows",
      "velto_import_set_automatic", "velto_import_set_remove_once_saved", "velto_import_try_again", "velto_scan",
      "velto_view", "withdraw_consent"],
    indicator: ["pause_meeting", "pill_place", "resume_meeting", "status", "stop_meeting"],
    "velto-local": ["api_bridge", "api_bridge_body", "api_bridge_close", "api_bridge_read", "api_bridge_write"],
    velto: ["microphone_access_state", "open_dictation_from_settings", "open_meetings_from_settings",
      "open_microphone_settings", "open_your_velto_from_settings", "pill_covered", "recording_state_from_home",
      "restart_to_update_from_home", "set_unsaved_input", "start_recording_from_home", "stop_recording_from_home",
      "sync_velto_from_home", "update_state_from_home", "your_velto_page_available"],
  };
  for (const [label, names] of Object.entries(granted))
    for (const name of names) {
      const answer = await pages[label].invoke(name);
      assert.ok("ok" in answer || !/not allowed by ACL|not found/.test(answer.error), `${name} from ${label}: ${JSON.stringify(answer)}`);
    }
});
