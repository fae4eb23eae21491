// The home page's decisions without a page: main button, consent card and its put-off, account
// cards, resend words, the agree sentence, a sign-in click and a button that reports failure.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

runInThisContext(readFileSync(new URL("../../pages/home-logic.js", import.meta.url), "utf8"));
const H = globalThis.VELTO_HOME;

test("the main button follows the priority, the consent wait and a recording meeting", () => {
  const showing = (...cards) => (card) => cards.includes(card);
  const cases = [
    [showing("failed-take", "consent-card"), {}, "retry-take"],
    [showing("failed-take", "consent-card"), { takeWaitsOnConsent: true }, "grant-consent"],
    [showing("crash-card", "first-run", "voice-local-card"), {}, "voice-local-allow"],
    [showing("first-run"), { takeWaitsOnConsent: true }, "first-run-ok"],
    [showing("failed-take", "crash-card"), { stopIsMain: true }, ""],
    [showing(), {}, null],
  ];
  for (const [cardShown, options, want] of cases) assert.equal(H.mainButton(cardShown, options), want);
  assert.equal(H.MAIN_BUTTON_PRIORITY.length, 6);
});

test("shown reads each element's hidden flag up to the root", () => {
  const root = { hidden: false, parentElement: null };
  const card = { hidden: false, parentElement: root };
  const button = { hidden: false, parentElement: card };
  assert.equal(H.shown(button), true);
  root.hidden = true;
  assert.equal(H.shown(button), false);
  assert.equal(H.shown(null), false);
});

test("the consent card: what shows it and when a put-off ends", () => {
  const card = (input) => H.consentCard({ signedIn: true, ...input });
  assert.deepEqual(H.consentCard({ signedIn: false, active: false }), { show: false, canPutOff: true, later: null });
  assert.equal(card({ active: null }).show, false);
  assert.equal(card({ active: false, neverGiven: true }).show, false);
  assert.equal(card({ active: false }).show, true);
  assert.equal(card({ active: true, waitingIds: ["a"] }).show, true);
  assert.deepEqual(card({ active: false, takeWaitsOnConsent: true, later: H.putOff(false, ["a"]) }), {
    show: true, canPutOff: false, later: null,
  });
  const seen = H.putOff(true, ["b", "a"], ["a"]);
  assert.deepEqual(seen, { active: true, seen: ["a", "b"] });
  assert.deepEqual(card({ active: true, waitingIds: ["b", "a"], later: seen }), { show: false, canPutOff: true, later: seen });
  assert.deepEqual(card({ active: true, waitingIds: ["a", "c"], later: seen }), { show: true, canPutOff: true, later: null });
  // Consent that stood ends the put-off once it is missing; one made while it was missing stays.
  assert.equal(card({ active: false, later: seen }).later, null);
  const whileMissing = H.putOff(false, ["a"]);
  assert.equal(card({ active: true, waitingIds: ["a"], later: whileMissing }).later, whileMissing);
});

test("a stored put-off belongs to its account and keeps only texts", () => {
  const stored = H.laterToStore({ active: null, seen: ["m1"] }, "ann");
  assert.deepEqual(JSON.parse(stored), { account: "ann", active: null, seen: ["m1"] });
  assert.deepEqual(H.laterFromStore(stored, "ann"), { active: null, seen: ["m1"] });
  assert.equal(H.laterToStore(null, "ann"), null);
  assert.equal(H.laterToStore({ active: true, seen: [] }, ""), null);
  const cases = [
    [stored, "bob", null],
    ["not json", "ann", null],
    ['[1]', "ann", null],
    ['{"account":"ann","active":true,"seen":"m1"}', "ann", null],
    ['{"account":"ann","active":"yes","seen":[]}', "ann", null],
    ['{"account":"ann","active":false,"seen":["m1",2,null,"m2"]}', "ann", { active: false, seen: ["m1", "m2"] }],
    [null, "ann", null],
  ];
  for (const [text, account, want] of cases) assert.deepEqual(H.laterFromStore(text, account), want, String(text));
});

test("account cards: at most one, codes before the deletion", () => {
  const cases = [
    [{ signedIn: true, emailCodeOwed: true, totpOwed: true, deletionRequested: true }, { deletion: false, totp: true, emailCode: false }],
    [{ signedIn: true, emailCodeOwed: true, deletionRequested: true }, { deletion: false, totp: false, emailCode: true }],
    [{ signedIn: true, deletionRequested: true }, { deletion: true, totp: false, emailCode: false }],
    [{ signedIn: false, totpOwed: true, deletionRequested: true }, { deletion: false, totp: false, emailCode: false }],
    [{ signedIn: true, totpOwed: "true", emailCodeOwed: 1 }, { deletion: false, totp: false, emailCode: false }],
  ];
  for (const [input, want] of cases) assert.deepEqual(H.accountCards(input), want, JSON.stringify(input));
});

test("resend words count whole seconds up", () => {
  assert.deepEqual(H.resendWords(12_001, 10_000), { key: "emailCode.resendIn", n: 3 });
  assert.deepEqual(H.resendWords(10_000, 10_000), { key: "emailCode.resend", n: 0 });
  assert.deepEqual(H.resendWords(undefined, 10_000), { key: "emailCode.resend", n: 0 });
});

test("the agree sentence is cut at matching marks only", () => {
  assert.deepEqual(H.agreeParts("By going on you accept the {terms}Terms{/terms} of velto."), [
    { text: "By going on you accept the " }, { legal: "terms", text: "Terms" }, { text: " of velto." },
  ]);
  assert.deepEqual(H.agreeParts("{terms}T{/terms} and {privacy}P{/privacy}"), [
    { legal: "terms", text: "T" }, { text: " and " }, { legal: "privacy", text: "P" },
  ]);
  assert.deepEqual(H.agreeParts("See {terms}Terms{/privacy}."), [{ text: "See {terms}Terms{/privacy}." }]);
  assert.deepEqual(H.agreeParts("No marks here."), [{ text: "No marks here." }]);
  assert.deepEqual(H.agreeParts(""), []);
});

test("a sign-in click drives the view by the answer and ends busy in every outcome", async () => {
  const run = async (call) => {
    const seen = [];
    const view = {
      busy: (on) => seen.push(on ? "busy" : "idle"),
      browserOpen: () => seen.push("browser"),
      address: () => seen.push("address"),
      noOrganisation: () => seen.push("noOrganisation"),
      failed: () => seen.push("failed"),
    };
    await H.runSignIn(call, { provider: null, email: null }, view);
    return seen;
  };
  for (const answer of ["browser", "address", "noOrganisation"])
    assert.deepEqual(await run(async () => answer), ["busy", answer, "idle"]);
  assert.deepEqual(await run(async () => "failed"), ["busy", "idle"]);
  assert.deepEqual(await run(async () => { throw "refused"; }), ["busy", "failed", "idle"]);
  const args = [];
  await H.runSignIn(async (c, a) => args.push([c, a]), { provider: null, email: "a@b.c" }, { busy() {} });
  assert.deepEqual(args, [["sign_in", { provider: null, email: "a@b.c" }]]);
});

test("attempt reports a failure through the given function", async () => {
  const failed = [];
  assert.equal(await H.attempt(() => {}, "k", (k) => failed.push(k)), true);
  assert.equal(await H.attempt(() => { throw new Error("x"); }, "k1", (k) => failed.push(k)), false);
  assert.equal(await H.attempt(() => Promise.reject("no"), "k2", (k) => failed.push(k)), false);
  assert.deepEqual(failed, ["k1", "k2"]);
});
