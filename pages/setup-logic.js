// The dictation set-up's decisions, as plain functions over plain values, apart from the page: the
// steps and their order, the languages a person picks, the questions about the person, the judging
// of a practice dictation, the finish checklist and the storage name of the progress
// (VELTO_SETUP_LOGIC; also a module export for tests).
(function (global) {
  "use strict";

  var STEPS = ["welcome", "useCases", "shortcut", "languages", "aboutYou", "practice", "privacy", "finish"];
  var PROGRESS_STEPS = STEPS.slice(1, 7);
  var USE_CASES = ["email", "chat", "notes", "code"];
  var MAX_LANGUAGES = 4;
  var OFFERED = ["en", "de", "es", "fr", "it", "pt", "nl", "pl", "ja", "zh", "ko", "ru", "tr", "uk", "sv", "da", "nb",
    "fi", "cs", "ar", "hi"];
  var REGIONS = {
    CH: ["de", "fr", "it"], AT: ["de"], DE: ["de"], BE: ["nl", "fr", "de"], NL: ["nl"], LU: ["fr", "de"],
    CA: ["en", "fr"], US: ["en", "es"], ES: ["es"], MX: ["es"], FR: ["fr"], IT: ["it"], PT: ["pt"], BR: ["pt"],
    PL: ["pl"], JP: ["ja"], CN: ["zh"], TW: ["zh"], KR: ["ko"], RU: ["ru"], TR: ["tr"], UA: ["uk"], SE: ["sv"],
    DK: ["da"], NO: ["nb"], FI: ["fi"], CZ: ["cs"], IN: ["hi", "en"], GB: ["en"], IE: ["en"], AU: ["en"],
  };

  function question(field, eyebrow, multiple, options) {
    return {
      field: field,
      eyebrow: eyebrow,
      title: "about." + field + ".title",
      lede: "about." + field + ".lede",
      multiple: multiple,
      options: options.map(function (o) {
        return { key: "about.opt." + o[0], value: o[1] };
      }),
    };
  }
  var ABOUT_YOU = [
    question("role", "about.eyebrow", false, [
      ["salesPartnerships", "Sales / Partnerships"], ["engineering", "Engineering"],
      ["marketingCreative", "Marketing / Creative"], ["consultingAdvisor", "Consulting / Advisor"],
      ["cSuiteFounder", "C-Suite / Founder"], ["legalCompliance", "Legal / Compliance"], ["healthcare", "Healthcare"],
      ["other", "Other"],
    ]),
    question("workType", "about.eyebrow", false, [
      ["trades", "Trades"], ["hrRecruiting", "HR / Recruiting"], ["itSystems", "IT / Systems"],
      ["strategyOperationsData", "Strategy / Operations / Data"], ["healthcareProvider", "Healthcare Provider"],
      ["financeAccounting", "Finance / Accounting"], ["realEstate", "Real Estate"], ["other", "Other"],
    ]),
    question("industry", "about.eyebrow", false, [
      ["constructionTrades", "Construction / Trades"], ["mediaEntertainment", "Media / Entertainment"],
      ["financialServices", "Financial Services / Investments"], ["consultingServices", "Consulting / Pro. Services"],
      ["retail", "Retail"], ["manufacturing", "Manufacturing"], ["healthcare", "Healthcare"],
      ["aiTechnology", "AI / Technology"],
    ]),
    question("seniority", "about.eyebrow", false, [
      ["vpDirectorHead", "VP / Director / Head"], ["managerLead", "Manager / Lead"],
      ["executivePartner", "Executive / C-Suite / Partner"], ["entryLevelIc", "Entry-Level Individual Contributor"],
      ["seniorIc", "Senior Individual Contributor"], ["other", "Other"],
    ]),
    question("useCases", "about.useCasesEyebrow", true, [
      ["internalMeetings", "Internal meetings"], ["customerMeetings", "Customer meetings"],
      ["conferences", "Conferences"], ["oneOnOnes", "1:1s & coaching"], ["dictatingIdeas", "Dictating ideas"],
      ["personalUse", "Personal use"],
    ]),
  ];

  // ---- Steps ----

  function next(step) {
    var i = STEPS.indexOf(step);
    return i < 0 || i === STEPS.length - 1 ? null : STEPS[i + 1];
  }
  function previous(step) {
    var i = STEPS.indexOf(step);
    return i <= 0 ? null : STEPS[i - 1];
  }
  function resumeStep(value) {
    return STEPS.indexOf(value) >= 0 ? value : "welcome";
  }
  function progress(step) {
    var i = PROGRESS_STEPS.indexOf(step);
    return i < 0 ? null : { current: i + 1, total: PROGRESS_STEPS.length };
  }
  function practiceVariants(picked) {
    var list = Array.isArray(picked) ? picked : [];
    var out = USE_CASES.filter(function (u) {
      return list.indexOf(u) >= 0;
    });
    return out.length > 0 ? out : ["notes"];
  }

  // ---- Languages ----

  function normalized(code) {
    var s = code === undefined || code === null ? "" : String(code);
    var base = s.split(/[-_]/)[0].toLowerCase();
    return base === "no" || base === "nn" ? "nb" : base;
  }
  function sanitized(codes) {
    var out = [];
    var list = Array.isArray(codes) ? codes : [];
    for (var i = 0; i < list.length && out.length < MAX_LANGUAGES; i++) {
      var c = normalized(list[i]);
      if (/^[a-z]{2}$/.test(c) && out.indexOf(c) < 0) out.push(c);
    }
    return out;
  }
  function defaultSelection(pageLanguage) {
    var c = normalized(pageLanguage);
    if (OFFERED.indexOf(c) < 0 || c === "en") return ["en"];
    return [c, "en"];
  }
  function toggled(code, pick) {
    var i = pick.indexOf(code);
    if (i >= 0)
      return pick.filter(function (c) {
        return c !== code;
      });
    if (pick.length >= MAX_LANGUAGES) return pick;
    return pick.concat([code]);
  }
  function suggestions(preferred, region, pick, limit) {
    var max = limit === undefined ? 3 : limit;
    var chosen = Array.isArray(pick) ? pick : [];
    var from = (Array.isArray(preferred) ? preferred : []).concat(REGIONS[String(region || "").toUpperCase()] || []);
    var out = [];
    from.forEach(function (code) {
      var c = normalized(code);
      if (OFFERED.indexOf(c) >= 0 && chosen.indexOf(c) < 0 && out.indexOf(c) < 0) out.push(c);
    });
    return out.slice(0, max);
  }
  function spokenHint(pick) {
    return Array.isArray(pick) && pick.length === 1 ? pick[0] : null;
  }

  // ---- Questions about the person ----

  function question_(field) {
    for (var i = 0; i < ABOUT_YOU.length; i++) if (ABOUT_YOU[i].field === field) return ABOUT_YOU[i];
    return null;
  }
  function pagesToAsk(profile) {
    if (!profile || typeof profile !== "object")
      return ABOUT_YOU.map(function (q) {
        return q.field;
      });
    return ABOUT_YOU.filter(function (q) {
      var v = profile[q.field];
      if (q.multiple) return !Array.isArray(v) || v.length === 0;
      return v === null || v === undefined;
    }).map(function (q) {
      return q.field;
    });
  }
  function choose(field, answer, value) {
    var q = question_(field);
    if (!q) return answer;
    if (!q.multiple) return value;
    var list = Array.isArray(answer) ? answer : [];
    return list.indexOf(value) >= 0
      ? list.filter(function (v) {
          return v !== value;
        })
      : list.concat([value]);
  }
  function canContinue(field, answer) {
    var q = question_(field);
    if (!q) return false;
    if (q.multiple) return Array.isArray(answer) && answer.length > 0;
    return typeof answer === "string" && answer !== "";
  }
  function answerValues(field, answer) {
    if (!canContinue(field, answer)) return null;
    var q = question_(field);
    var values = q.multiple ? answer : [answer];
    var allowed = q.options.map(function (o) {
      return o.value;
    });
    return values.every(function (v) {
      return allowed.indexOf(v) >= 0;
    })
      ? values
      : null;
  }

  // ---- Practice ----

  function insertedText(before, after) {
    var b = before === undefined || before === null ? "" : String(before);
    var a = after === undefined || after === null ? "" : String(after);
    if (a === b) return null;
    var gain;
    if (a.indexOf(b) === 0) gain = a.slice(b.length);
    else if (b !== "" && a.indexOf(b) >= 0) gain = a.replace(b, function () {
      return "";
    });
    else gain = a;
    gain = gain.trim();
    return gain === "" ? null : gain;
  }
  function wordCount(text) {
    var s = text === undefined || text === null ? "" : String(text);
    return s.split(/\s+/).filter(function (w) {
      return w !== "";
    }).length;
  }
  function practiceOutcome(before, after, listMoved) {
    var gain = insertedText(before, after);
    if (gain !== null) return { phase: "inserted", words: wordCount(gain) };
    return { phase: listMoved ? "notInserted" : "nothingHeard", words: 0 };
  }

  // ---- Finish and storage ----

  function checklist(p) {
    var o = p || {};
    return [
      { kind: "shortcut", done: !!o.shortcutTried },
      { kind: "languages", done: !!o.languagesChosen },
      { kind: "firstDictation", done: !!o.firstDictation },
    ];
  }

  function hex8(n) {
    return ("00000000" + (n >>> 0).toString(16)).slice(-8);
  }
  // cyrb53 (seed 0) over the UTF-16 code units, written as h2 then h1.
  function storeKey(accountId) {
    if (typeof accountId !== "string") return null;
    var s = accountId.trim().toLowerCase();
    if (s === "") return null;
    var h1 = 0xdeadbeef;
    var h2 = 0x41c6ce57;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return "velto.setup.v1." + hex8(h2) + hex8(h1);
  }

  var api = {
    STEPS: STEPS,
    PROGRESS_STEPS: PROGRESS_STEPS,
    USE_CASES: USE_CASES,
    OFFERED: OFFERED,
    ABOUT_YOU: ABOUT_YOU,
    MAX_LANGUAGES: MAX_LANGUAGES,
    next: next,
    previous: previous,
    resumeStep: resumeStep,
    progress: progress,
    practiceVariants: practiceVariants,
    normalized: normalized,
    sanitized: sanitized,
    defaultSelection: defaultSelection,
    toggled: toggled,
    suggestions: suggestions,
    spokenHint: spokenHint,
    pagesToAsk: pagesToAsk,
    question: question_,
    choose: choose,
    canContinue: canContinue,
    answerValues: answerValues,
    insertedText: insertedText,
    wordCount: wordCount,
    practiceOutcome: practiceOutcome,
    checklist: checklist,
    storeKey: storeKey,
  };
  global.VELTO_SETUP_LOGIC = api;
  if (typeof module === "object" && module && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
