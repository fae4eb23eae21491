// The dictation numbers drawn into the home page's `dictation-stats` element, and the words for
// when each recent dictation was spoken (VELTO_DICTATION_HOME). The numbers come from
// dictation-stats.js over the history the page read and the lifetime totals the application keeps.
(function (global) {
  "use strict";

  var S = global.VELTO_DICTATION_STATS;
  var renders = 0;

  function t(lang, key, vars) {
    return global.VELTO_I18N_TEXT(lang, key, vars);
  }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function block(width, height) {
    var b = el("div", "skeleton");
    b.style.width = width;
    b.style.height = height;
    b.setAttribute("aria-hidden", "true");
    return b;
  }

  // English dates are written day first.
  function dateLocale(lang) {
    return lang === "en" ? "en-GB" : lang || "en-GB";
  }

  function relativeBucket(seconds) {
    if (typeof seconds !== "number" || !isFinite(seconds) || seconds < 45) return { unit: "now", value: 0 };
    var minutes = Math.round(seconds / 60);
    if (minutes < 60) return { unit: "minute", value: minutes };
    var hours = Math.round(seconds / 3600);
    if (hours < 24) return { unit: "hour", value: hours };
    if (seconds < 604800) return { unit: "day", value: Math.max(1, Math.floor(seconds / 86400)) };
    return { unit: "date", value: 0 };
  }

  function formatWhen(atMs, nowMs, lang) {
    if (typeof atMs !== "number" || !isFinite(atMs)) return "–";
    var bucket = relativeBucket((nowMs - atMs) / 1000);
    var locale = dateLocale(lang);
    if (bucket.unit === "date")
      return new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", year: "numeric" }).format(
        new Date(atMs),
      );
    var rtf = new Intl.RelativeTimeFormat(lang || "en", { style: "short", numeric: "auto" });
    if (bucket.unit === "now") return rtf.format(0, "second");
    return rtf.format(-bucket.value, bucket.unit);
  }

  function firstDay(weekStart) {
    if (weekStart === "mon") return 1;
    if (weekStart === "sun") return 7;
    try {
      var lang = (global.navigator && global.navigator.language) || "de";
      var locale = new Intl.Locale(lang);
      var info = locale.getWeekInfo ? locale.getWeekInfo() : locale.weekInfo;
      var day = info && info.firstDay;
      return day >= 1 && day <= 7 ? day : 1;
    } catch (e) {
      return 1;
    }
  }

  function skeleton(box, lang) {
    box.setAttribute("aria-busy", "true");
    var saved = el("div", "card stats-saved");
    saved.append(block("96px", "12px"), block("160px", "28px"), block("140px", "12px"));
    var tiles = el("div", "stat-tiles");
    for (var i = 0; i < 4; i++) {
      var tile = el("div", "stat-tile");
      tile.append(block("60%", "12px"), block("40%", "18px"), block("50%", "12px"));
      tiles.appendChild(tile);
    }
    var apps = el("div", "card stats-apps");
    apps.append(block("96px", "12px"), block("100%", "12px"), block("55%", "12px"));
    var status = el("p", "sr-only", t(lang, "stats.loading"));
    status.setAttribute("role", "status");
    box.replaceChildren(saved, tiles, apps, status);
  }

  function draw(box, n, lang) {
    var nf = new Intl.NumberFormat(lang || "en");
    var f = function (v) {
      return nf.format(v);
    };
    var scope = t(lang, n.lifetime ? "stats.allTime" : "stats.recent");
    var x = S.speedMultiple();
    box.removeAttribute("aria-busy");

    var saved = el("div", "card stats-saved");
    saved.title =
      n.words > 0 ? t(lang, "stats.estimated", { n: f(n.words), wpm: S.TYPING_WPM }) : t(lang, "stats.addsUp", { wpm: S.TYPING_WPM });
    saved.appendChild(el("p", "stat-label", t(lang, "stats.timeSaved")));
    if (n.words > 0) {
      var parts = S.savedParts(n.secondsSaved);
      saved.appendChild(el("p", "stat-big", t(lang, parts.key, { n: parts.n })));
      saved.appendChild(el("p", "stat-caption", t(lang, "stats.faster", { x: x })));
      var week = el("p", "stat-caption stat-week");
      week.append(
        el("span", "stat-label", t(lang, "stats.thisWeek") + " "),
        el("span", "stat-week-words", f(n.weekWords) + " " + t(lang, n.weekWords === 1 ? "stats.word" : "stats.words")),
        document.createTextNode(" · " + t(lang, "stats.dictationsN", { n: f(n.weekDictations) })),
      );
      saved.appendChild(week);
    } else {
      saved.appendChild(el("p", "stat-big faint", "–"));
      saved.appendChild(el("p", "stat-caption", t(lang, "stats.fasterEmpty", { x: x })));
    }

    var tiles = el("div", "stat-tiles");
    [
      ["stats.dictations", f(n.dictations), scope],
      ["stats.wordsLabel", f(n.words), scope],
      ["stats.wpm", n.wpm === null ? "–" : f(n.wpm), t(lang, "stats.wpmCaption")],
      ["stats.streak", f(n.streak), t(lang, "stats.streakCaption")],
    ].forEach(function (tile) {
      var box = el("div", "stat-tile");
      box.append(el("p", "stat-label", t(lang, tile[0])), el("p", "stat-value", tile[1]), el("p", "stat-caption", tile[2]));
      tiles.appendChild(box);
    });

    var apps = el("div", "card stats-apps");
    apps.appendChild(el("p", "stat-label", t(lang, "stats.perApp")));
    if (n.apps.length === 0) {
      apps.appendChild(el("p", "stat-caption", t(lang, "stats.perAppEmpty")));
    } else {
      var list = el("div", "stat-app-list");
      var most = n.apps[0].words;
      n.apps.forEach(function (a) {
        var bar = el("div", "stat-bar");
        bar.setAttribute("aria-hidden", "true");
        var fill = el("span");
        fill.style.width = Math.max(4, Math.round((a.words / most) * 100)) + "%";
        bar.appendChild(fill);
        list.append(el("span", "app-name", a.app), bar, el("span", "app-words", f(a.words)));
      });
      apps.appendChild(list);
    }
    box.replaceChildren(saved, tiles, apps);
  }

  // Items not a list: the skeleton at once. A list: the numbers once the totals answer; only the
  // newest render draws.
  function render(items, lang, weekStart) {
    var box = document.getElementById("dictation-stats");
    var mine = ++renders;
    if (!box) return Promise.resolve();
    if (!Array.isArray(items)) {
      skeleton(box, lang);
      return Promise.resolve();
    }
    var opts = { now: Date.now(), firstDay: firstDay(weekStart) };
    return global.__VELTO__
      .invoke("dictation_totals", {})
      .then(
        function (totals) {
          return totals;
        },
        function () {
          return null;
        },
      )
      .then(function (totals) {
        if (mine !== renders) return;
        draw(box, S.lifetimeStats(totals, items, opts), lang);
      });
  }

  global.VELTO_DICTATION_HOME = {
    render: render,
    relativeBucket: relativeBucket,
    formatWhen: formatWhen,
    firstDay: firstDay,
  };
})(typeof window !== "undefined" ? window : globalThis);
