// The dictation numbers and the words for when a dictation was spoken, without a page, in a fixed
// time zone so that local days and weeks are the same on every machine.
process.env.TZ = "Europe/Berlin";
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInThisContext } from "node:vm";

runInThisContext(readFileSync(new URL("../../pages/dictation-stats.js", import.meta.url), "utf8"));
runInThisContext(readFileSync(new URL("../../pages/dictation-home.js", import.meta.url), "utf8"));
const S = globalThis.VELTO_DICTATION_STATS;
const D = globalThis.VELTO_DICTATION_HOME;

// Wednesday 10 December 2025, 15:00 in Berlin.
const NOW = new Date(2025, 11, 10, 15, 0, 0).getTime();
const DAY = 86400000;
const text = (n) => Array(n).fill("w").join(" ");

test("time saved in compact words", () => {
  const cases = [
    [3, { key: "stats.sec", n: 3 }],
    [1000, { key: "stats.min", n: 18 }],
    [4000, { key: "stats.hrs", n: "1.2" }],
  ];
  for (const [words, want] of cases) assert.deepEqual(S.savedParts(S.secondsSaved(words)), want, `${words} words`);
  assert.deepEqual(S.savedParts(59.6), { key: "stats.min", n: 1 });
  assert.equal(S.secondsSaved(0), 0);
  assert.equal(S.secondsSaved(-5), 0);
  assert.equal(S.speedMultiple(), 4);
  assert.equal(S.words("  one\ttwo\n three "), 3);
  assert.equal(S.words(undefined), 0);
});

test("speaking speed needs ten seconds of speech", () => {
  const item = (durationMs, words) => ({ atMs: NOW, text: text(words), durationMs });
  assert.equal(S.stats([item(9999, 50)], { now: NOW }).wpm, null);
  assert.equal(S.stats([item(10000, 50)], { now: NOW }).wpm, 300);
  // Only timed dictations count towards the speed; either spelling of the fields is read.
  const mixed = [item(10000, 50), { at_ms: NOW, text: text(40), duration_ms: 0 }];
  assert.equal(S.stats(mixed, { now: NOW }).wpm, 300);
  assert.equal(S.stats(mixed, { now: NOW }).words, 90);
  assert.equal(S.lifetimeStats({ timedWords: 50, spokenMs: 10000, words: 90, dictations: 2 }, [], { now: NOW }).wpm, 300);
  assert.equal(S.lifetimeStats({ timedWords: 50, spokenMs: 9999 }, [], { now: NOW }).wpm, null);
});

test("the streak of days and the week", () => {
  const at = (daysAgo) => ({ atMs: NOW - daysAgo * DAY, text: "a" });
  assert.equal(S.dayStreak([at(1), at(2)], NOW), 2);
  assert.equal(S.dayStreak([at(0), at(1), at(2)], NOW), 3);
  assert.equal(S.dayStreak([at(2), at(3)], NOW), 0);
  assert.equal(S.dayStreak([], NOW), 0);
  assert.equal(S.streakOfDays(new Set(["2025-12-09", "2025-12-08", "bad"]), NOW), 2);
  // Sunday 7 December: in the new week when weeks start on Sunday, in the old one from Monday.
  const sunday = [{ atMs: new Date(2025, 11, 7, 9).getTime(), text: "a b" }];
  assert.equal(S.stats(sunday, { now: NOW, firstDay: 7 }).weekWords, 2);
  assert.equal(S.stats(sunday, { now: NOW, firstDay: 1 }).weekWords, 0);
  assert.equal(S.weekStartMs(NOW, 1), new Date(2025, 11, 8).getTime());
  assert.equal(S.dayKey(new Date(2025, 0, 5, 23, 59).getTime()), "2025-01-05");
});

test("words per application", () => {
  const totals = {
    dictations: 3, words: 17, apps: { "Code.exe": 5, "Code.EXE": 2, "WINWORD.EXE": 7, "Word.exe": 3, "x.exe": 0 },
    days: ["2025-12-10", "2025-12-9"],
  };
  const n = S.lifetimeStats(totals, [], { now: NOW });
  assert.deepEqual(n.apps, [{ app: "Code", words: 7 }, { app: "WINWORD", words: 7 }, { app: "Word", words: 3 }]);
  assert.equal(n.lifetime, true);
  assert.equal(n.streak, 1);
  assert.equal(S.lifetimeStats(null, [], { now: NOW }).lifetime, false);
  // Equal words are ordered by name; six applications give five.
  const items = ["f", "e", "d", "c", "b", "a"].map((a) => ({ atMs: NOW, text: "x", targetApp: a + ".exe" }));
  assert.deepEqual(S.stats(items, { now: NOW }).apps.map((a) => a.app), ["a", "b", "c", "d", "e"]);
  assert.equal(S.appName("WINWORD.EXE"), "WINWORD");
});

test("when a dictation was spoken", () => {
  const cases = [
    [44, "now"],
    [-3, "now"],
    [90, "2 min. ago"],
    [84960, "yesterday"],
    [3 * DAY / 1000 + 100, "3 days ago"],
  ];
  for (const [seconds, want] of cases) assert.equal(D.formatWhen(NOW - seconds * 1000, NOW, "en"), want, `${seconds} s`);
  assert.deepEqual(D.relativeBucket(84960), { unit: "day", value: 1 });
  assert.deepEqual(D.relativeBucket(90), { unit: "minute", value: 2 });
  assert.equal(D.formatWhen(new Date(2025, 10, 2).getTime(), NOW, "en"), "2 Nov 2025");
  assert.equal(D.formatWhen(undefined, NOW, "en"), "–");
  assert.equal(D.firstDay("sun"), 7);
  assert.equal(D.firstDay("mon"), 1);
});
