// What dictation has done for the person, worked out on this PC from the dictation history and the
// lifetime counters: time saved, this week's words, totals, speaking speed, streak of days and words
// per application. Plain functions over plain values, usable without a page (VELTO_DICTATION_STATS).
(function (global) {
  "use strict";

  var TYPING_WPM = 40;
  var SPEAKING_WPM = 150;
  var DAY_MS = 86400000;
  var SPEED_MIN_MS = 10000;
  var APPS_SHOWN = 5;

  function words(text) {
    if (typeof text !== "string") return 0;
    return text.split(/\s+/).filter(function (w) {
      return w !== "";
    }).length;
  }

  function secondsSaved(n) {
    if (!(n > 0)) return 0;
    return Math.max(0, (n / TYPING_WPM) * 60 - (n / SPEAKING_WPM) * 60);
  }

  function speedMultiple() {
    return Math.round(SPEAKING_WPM / TYPING_WPM);
  }

  function savedParts(seconds) {
    var s = Math.round(seconds);
    if (s < 60) return { key: "stats.sec", n: s };
    var m = Math.round(s / 60);
    if (m < 60) return { key: "stats.min", n: m };
    return { key: "stats.hrs", n: (s / 3600).toFixed(1) };
  }

  function pad(n, width) {
    var s = String(n);
    while (s.length < width) s = "0" + s;
    return s;
  }

  function dayKey(ms) {
    var d = new Date(ms);
    return pad(d.getFullYear(), 4) + "-" + pad(d.getMonth() + 1, 2) + "-" + pad(d.getDate(), 2);
  }

  // Monday 1 to Sunday 7.
  function weekday(date) {
    return ((date.getDay() + 6) % 7) + 1;
  }

  function weekStartMs(now, firstDay) {
    var first = firstDay >= 1 && firstDay <= 7 ? Math.floor(firstDay) : 1;
    var d = new Date(now);
    d.setHours(0, 0, 0, 0);
    d.setDate(d.getDate() - ((weekday(d) - first + 7) % 7));
    return d.getTime();
  }

  // Days in a row with a dictation, ending today (or yesterday while today has none yet).
  function streakOfDays(days, now) {
    if (!days || days.size === 0) return 0;
    var d = new Date(now);
    d.setHours(12, 0, 0, 0);
    if (!days.has(dayKey(d.getTime()))) d.setDate(d.getDate() - 1);
    var n = 0;
    while (days.has(dayKey(d.getTime()))) {
      n++;
      d.setDate(d.getDate() - 1);
    }
    return n;
  }

  function num(v) {
    return typeof v === "number" && isFinite(v) && v > 0 ? v : 0;
  }

  function itemAt(item) {
    return item.atMs !== undefined ? item.atMs : item.at_ms;
  }
  function itemDuration(item) {
    return num(item.durationMs !== undefined ? item.durationMs : item.duration_ms);
  }
  function itemApp(item) {
    var app = item.targetApp !== undefined ? item.targetApp : item.target_app;
    return typeof app === "string" ? app : "";
  }

  function dayStreak(items, now) {
    var days = new Set();
    (Array.isArray(items) ? items : []).forEach(function (item) {
      var at = item ? itemAt(item) : undefined;
      if (typeof at === "number" && isFinite(at)) days.add(dayKey(at));
    });
    return streakOfDays(days, now);
  }

  function appName(file) {
    return String(file || "").replace(/\.exe$/i, "");
  }

  function wpmOf(timedWords, spokenMs) {
    if (spokenMs < SPEED_MIN_MS || !(timedWords > 0)) return null;
    return Math.round(timedWords / (spokenMs / 60000));
  }

  function topApps(byApp) {
    return Object.keys(byApp)
      .map(function (app) {
        return { app: app, words: byApp[app] };
      })
      .sort(function (a, b) {
        if (a.words !== b.words) return b.words - a.words;
        return a.app < b.app ? -1 : a.app > b.app ? 1 : 0;
      })
      .slice(0, APPS_SHOWN);
  }

  function options(opts) {
    var o = opts || {};
    return { now: typeof o.now === "number" ? o.now : Date.now(), firstDay: o.firstDay || 1 };
  }

  function stats(items, opts) {
    var o = options(opts);
    var list = Array.isArray(items) ? items : [];
    var start = weekStartMs(o.now, o.firstDay);
    var end = start + 7 * DAY_MS;
    var total = 0;
    var timedWords = 0;
    var spokenMs = 0;
    var weekWords = 0;
    var weekDictations = 0;
    var byApp = Object.create(null);
    var days = new Set();
    list.forEach(function (item) {
      if (!item || typeof item !== "object") return;
      var n = words(item.text);
      total += n;
      var length = itemDuration(item);
      if (length > 0) {
        timedWords += n;
        spokenMs += length;
      }
      var at = itemAt(item);
      if (typeof at === "number" && isFinite(at)) {
        days.add(dayKey(at));
        if (at >= start && at < end) {
          weekWords += n;
          weekDictations++;
        }
      }
      var name = appName(itemApp(item));
      if (name && n > 0) byApp[name] = (byApp[name] || 0) + n;
    });
    return {
      dictations: list.length,
      words: total,
      weekWords: weekWords,
      weekDictations: weekDictations,
      wpm: wpmOf(timedWords, spokenMs),
      streak: streakOfDays(days, o.now),
      apps: topApps(byApp),
      secondsSaved: secondsSaved(total),
    };
  }

  var DAY_TEXT = /^\d{4}-\d{2}-\d{2}$/;

  function lifetimeStats(totals, items, opts) {
    var o = options(opts);
    var out = stats(items, o);
    if (!totals || typeof totals !== "object" || Array.isArray(totals)) {
      out.lifetime = false;
      return out;
    }
    var byApp = Object.create(null);
    var apps = totals.apps && typeof totals.apps === "object" ? totals.apps : {};
    Object.keys(apps).forEach(function (file) {
      var n = num(apps[file]);
      var name = appName(file);
      if (n > 0 && name) byApp[name] = (byApp[name] || 0) + n;
    });
    var days = new Set(
      (Array.isArray(totals.days) ? totals.days : []).filter(function (d) {
        return typeof d === "string" && DAY_TEXT.test(d);
      }),
    );
    out.lifetime = true;
    out.dictations = num(totals.dictations);
    out.words = num(totals.words);
    out.wpm = wpmOf(num(totals.timedWords), num(totals.spokenMs));
    out.streak = streakOfDays(days, o.now);
    out.apps = topApps(byApp);
    out.secondsSaved = secondsSaved(out.words);
    return out;
  }

  global.VELTO_DICTATION_STATS = {
    TYPING_WPM: TYPING_WPM,
    SPEAKING_WPM: SPEAKING_WPM,
    words: words,
    secondsSaved: secondsSaved,
    speedMultiple: speedMultiple,
    savedParts: savedParts,
    dayKey: dayKey,
    weekStartMs: weekStartMs,
    dayStreak: dayStreak,
    streakOfDays: streakOfDays,
    appName: appName,
    stats: stats,
    lifetimeStats: lifetimeStats,
  };
})(typeof window !== "undefined" ? window : globalThis);
