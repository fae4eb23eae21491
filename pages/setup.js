// The dictation set-up on the home page: welcome, use cases, the shortcut, the spoken languages,
// the questions about the person, a practice dictation, what happens to the voice and the finish,
// drawn into the home page's `first-run` box. The home page shows the box and hands over every
// status (VELTO_SETUP.update); the decisions are setup-logic.js's (VELTO_SETUP_LOGIC). The step
// reached is kept in the page's storage per signed-in person.
(function () {
  "use strict";
  var L = window.VELTO_SETUP_LOGIC;
  var JUDGE_MS = 500;
  var SHORTCUTS = [
    ["Ctrl+Win", "keys.ctrlWin"],
    ["Right Alt", "keys.rightAlt"],
    ["Ctrl+Shift+Space", "keys.ctrlShiftSpace"],
    ["Right Ctrl", "keys.rightCtrl"],
  ];

  var st = {
    status: {},
    lang: "en",
    started: false,
    loadedFor: null,
    person: 0,
    back: false,
    progress: defaults(),
    langs: null,
    about: null,
    practice: null,
    lit: false,
    speechMode: null,
    speechReading: false,
    finishing: false,
    drawnStep: null,
    actions: { main: null, second: null },
  };
  var api = { update: update, refresh: null };

  var kit = window.VELTO_PAGE_KIT;
  var $ = kit.$;
  var invoke = kit.invoke;
  var noop = kit.noop;
  var t = kit.texts(function () {
    return st.lang;
  }).t;
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function runRefresh() {
    if (typeof api.refresh === "function") api.refresh();
  }
  function boxShown() {
    for (var e = $("first-run"); e; e = e.parentElement) if (e.hidden) return false;
    return !!$("first-run");
  }
  function userId() {
    return st.status && typeof st.status.userId === "string" ? st.status.userId : null;
  }

  // ---- Progress, kept per person ----

  function defaults() {
    return { step: "welcome", useCases: [], shortcutTried: false, languagesChosen: false, firstDictation: false };
  }
  function freshLangs() {
    return { pick: null, search: "", reading: false, unread: false, warned: false, owner: null };
  }
  function freshAbout() {
    return { profile: undefined, pages: [], index: 0, answers: {}, busy: false, reading: false };
  }
  function freshPractice() {
    return { index: 0, done: {}, phase: "waiting", before: "", newest: 0, words: 0, texts: {} };
  }

  function load(key) {
    st.loadedFor = key;
    st.person++;
    st.langs = freshLangs();
    st.about = freshAbout();
    st.practice = freshPractice();
    st.progress = defaults();
    if (key) {
      try {
        var stored = JSON.parse(window.localStorage.getItem(key));
        if (stored && typeof stored === "object" && !Array.isArray(stored))
          Object.keys(stored).forEach(function (k) {
            st.progress[k] = stored[k];
          });
      } catch (e) {
        // Unreadable storage: the defaults.
      }
    }
    st.progress.step = L.resumeStep(st.progress.step);
    var picked = Array.isArray(st.progress.useCases) ? st.progress.useCases : [];
    st.progress.useCases = picked.filter(function (u, i) {
      return L.USE_CASES.indexOf(u) >= 0 && picked.indexOf(u) === i;
    });
  }
  function store() {
    if (!st.loadedFor) return;
    try {
      window.localStorage.setItem(st.loadedFor, JSON.stringify(st.progress));
    } catch (e) {
      // The progress lasts until the page reloads.
    }
  }
  function forget(key) {
    try {
      if (key) window.localStorage.removeItem(key);
    } catch (e) {
      // Nothing to do.
    }
  }

  // ---- Update from the home page ----

  function update(status, lang) {
    st.status = status || {};
    var changed = lang !== st.lang;
    st.lang = lang || "en";
    if (!boxShown()) return;
    var key = L.storeKey(userId());
    if (!st.started || key !== st.loadedFor) {
      load(key);
      st.started = true;
      draw();
      return;
    }
    var step = st.progress.step;
    if (changed || step === "shortcut" || step === "welcome") draw();
  }

  // ---- The frame ----

  function setError(key) {
    var line = $("setup-error");
    if (key) {
      line.dataset.t = key;
      line.textContent = t(key);
    } else {
      delete line.dataset.t;
      line.textContent = "";
    }
    line.hidden = !key;
  }

  // What had the focus inside the content, to find it again after a redraw.
  function focusMark() {
    var body = $("setup-body");
    var a = document.activeElement;
    if (!a || !body.contains(a) || a === body) return null;
    var name = a.getAttribute("name") || a.getAttribute("aria-label") || a.textContent || "";
    return {
      id: a.id,
      tag: a.tagName,
      name: name.replace(/ ✓$/, ""),
      start: a.selectionStart,
      end: a.selectionEnd,
    };
  }
  function refocus(mark) {
    var body = $("setup-body");
    var found = null;
    if (mark.id) found = document.getElementById(mark.id);
    if (!found)
      Array.prototype.some.call(body.getElementsByTagName(mark.tag), function (e) {
        var name = (e.getAttribute("name") || e.getAttribute("aria-label") || e.textContent || "").replace(/ ✓$/, "");
        if (name === mark.name) found = e;
        return !!found;
      });
    if (found && body.contains(found)) {
      found.focus({ preventScroll: true });
      if (typeof mark.start === "number" && typeof found.setSelectionRange === "function")
        try {
          found.setSelectionRange(mark.start, mark.end);
        } catch (e) {
          // Not a text box.
        }
    } else {
      $("setup-title").focus({ preventScroll: true });
    }
  }

  function draw() {
    var step = st.progress.step;
    var view = (STEPS[step] || STEPS.welcome)();
    var mark = st.drawnStep === step ? focusMark() : null;
    st.drawnStep = step;
    var dots = $("setup-progress");
    var p = view.noProgress ? null : L.progress(step);
    if (p) {
      var spans = [];
      for (var i = 0; i < p.total; i++) spans.push(el("span", i < p.current ? "on" : ""));
      dots.replaceChildren.apply(dots, spans);
      dots.setAttribute("aria-label", t("setup.progress", { current: p.current, total: p.total }));
    }
    dots.hidden = !p;
    $("setup-title").textContent = view.title || "";
    var sub = $("setup-sub");
    sub.textContent = view.sub || "";
    sub.hidden = !view.sub;
    var body = $("setup-body");
    body.replaceChildren.apply(body, view.content || []);
    var ok = $("first-run-ok");
    st.actions.main = view.main ? view.main.action : null;
    ok.hidden = !view.main;
    if (view.main) {
      ok.textContent = view.main.text;
      ok.disabled = !!view.main.disabled;
    }
    var second = $("setup-secondary");
    st.actions.second = view.second ? view.second.action : null;
    second.hidden = !view.second;
    if (view.second) second.textContent = view.second.text;
    var back = $("setup-back");
    back.textContent = t("setup.back");
    back.hidden = view.back === false;
    $("first-run").dataset.step = step;
    if (mark) refocus(mark);
    if (view.after) view.after();
  }

  function go(step) {
    go.to(step, false);
  }
  go.to = function (step, backwards) {
    if (!step) return;
    st.back = backwards;
    st.progress.step = step;
    // The questions start at the first, or at the last when the step is reached by Back.
    if (step === "aboutYou" && st.about.profile !== undefined)
      st.about.index = backwards ? Math.max(0, st.about.pages.length - 1) : 0;
    store();
    setError(null);
    st.drawnStep = null;
    draw();
    if (boxShown()) $("setup-title").focus({ preventScroll: true });
  };
  function nextStep() {
    go(L.next(st.progress.step));
  }

  $("first-run-ok").addEventListener("click", function () {
    if (st.actions.main) st.actions.main();
  });
  $("setup-secondary").addEventListener("click", function () {
    if (st.actions.second) st.actions.second();
  });
  $("setup-back").addEventListener("click", function () {
    var step = st.progress.step;
    if (step === "aboutYou" && st.about.pages.length > 0 && st.about.index > 0) {
      st.about.index--;
      setError(null);
      st.drawnStep = null;
      draw();
      $("setup-title").focus({ preventScroll: true });
      return;
    }
    if (step === "practice" && st.practice.index > 0) {
      st.practice.index--;
      st.practice.phase = "waiting";
      draw();
      return;
    }
    go.to(L.previous(step), true);
  });

  function tile(id, label, pressed, onClick) {
    var b = el("button", "setup-tile", label);
    b.type = "button";
    if (id) b.id = id;
    b.setAttribute("aria-pressed", pressed ? "true" : "false");
    b.addEventListener("click", onClick);
    return b;
  }
  function grid(cls, children) {
    var g = el("div", "setup-grid " + cls);
    g.append.apply(g, children);
    return g;
  }
  function keyCaps(shortcut, lit) {
    var box = el("div", "setup-keys");
    String(shortcut)
      .split("+")
      .map(function (k) {
        return k.trim();
      })
      .filter(Boolean)
      .forEach(function (k, i) {
        if (i > 0) box.appendChild(document.createTextNode(" + "));
        box.appendChild(el("kbd", lit ? "lit" : "", k));
      });
    return box;
  }
  function statusLine(key, vars, look) {
    var line = el("p", "setup-status" + (look ? " " + look : ""), t(key, vars));
    line.id = "setup-status";
    line.setAttribute("role", "status");
    return line;
  }

  // ---- The steps ----

  var STEPS = {
    welcome: function () {
      var who = st.status.name || st.status.email;
      return {
        noProgress: true,
        back: false,
        title: t("setup.welcome.title"),
        sub: t("setup.welcome.sub"),
        content: who ? [el("p", "hint setup-who", t("setup.welcome.signedIn", { name: who }))] : [],
        main: { text: t("setup.welcome.start"), action: nextStep },
      };
    },

    useCases: function () {
      var picked = st.progress.useCases;
      var tiles = L.USE_CASES.map(function (u) {
        return tile("setup-uc-" + u, t("setup.useCase." + u), picked.indexOf(u) >= 0, function () {
          var i = picked.indexOf(u);
          if (i >= 0) picked.splice(i, 1);
          else picked.push(u);
          store();
          draw();
        });
      });
      return {
        title: t("setup.useCases.title"),
        sub: t("setup.useCases.sub"),
        content: [grid("two", tiles)],
        main: { text: t(picked.length > 0 ? "setup.continue" : "setup.skip"), action: nextStep },
      };
    },

    shortcut: function () {
      var current = st.status.shortcut || "Ctrl+Win";
      var row = el("div", "row");
      var label = el("label", "name", t("settings.shortcut"));
      label.htmlFor = "setup-shortcut";
      var select = el("select", "select");
      select.id = "setup-shortcut";
      SHORTCUTS.forEach(function (s) {
        var o = el("option", "", t(s[1]));
        o.value = s[0];
        select.appendChild(o);
      });
      select.value = current;
      if (select.value !== current) select.selectedIndex = -1;
      select.addEventListener("change", function () {
        chooseShortcut(select.value);
      });
      row.append(label, select);
      var content = [keyCaps(current, st.lit), row, el("p", "hint", t("dictation.double"))];
      if (st.status.hookActive !== true) {
        var off = el("p", "error", t("dictation.hookOff"));
        off.setAttribute("role", "alert");
        content.push(off);
      } else if (st.progress.shortcutTried) {
        content.push(statusLine("setup.shortcut.works", null, "ok"));
      } else {
        content.push(statusLine("setup.shortcut.try"));
      }
      return {
        title: t("setup.shortcut.title"),
        sub: t("setup.shortcut.sub"),
        content: content,
        main: { text: t("setup.continue"), action: nextStep },
      };
    },

    languages: languagesStep,
    aboutYou: aboutStep,
    practice: practiceStep,

    privacy: function () {
      if (st.speechMode === null && !st.speechReading) {
        st.speechReading = true;
        invoke("get_settings")
          .then(
            function (s) {
              return s && s.speechMode === "server" ? "server" : "local";
            },
            function () {
              return "local";
            },
          )
          .then(function (mode) {
            st.speechMode = mode;
            st.speechReading = false;
            if (st.progress.step === "privacy") draw();
          });
      }
      var rows = [];
      if (st.speechMode === "server") rows.push(["setup.privacy.serverTitle", "setup.privacy.serverBody"]);
      else if (st.speechMode === "local")
        rows.push(["setup.privacy.localTitle", "setup.privacy.localBody"], [
          "setup.privacy.serverOffTitle",
          "setup.privacy.serverOffBody",
        ]);
      if (st.speechMode !== null) rows.push(["setup.privacy.historyTitle", "setup.privacy.historyBody"]);
      var content = rows.map(function (r) {
        var box = el("div", "setup-promise");
        box.append(el("h3", "", t(r[0])), el("p", "", t(r[1])));
        return box;
      });
      return {
        title: t("setup.privacy.title"),
        sub: t("setup.privacy.sub"),
        content: content,
        main: { text: t("setup.continue"), action: nextStep },
      };
    },

    finish: function () {
      var list = el("ul", "setup-checklist");
      L.checklist(st.progress).forEach(function (item) {
        var li = el("li", "setup-check-item");
        var mark = el("span", "setup-check" + (item.done ? " done" : ""), item.done ? "✓" : "");
        mark.setAttribute("role", "img");
        mark.setAttribute("aria-label", t(item.done ? "setup.check.done" : "setup.check.open"));
        var words = el("div");
        words.appendChild(el("p", "name", t("setup.check." + item.kind)));
        if (!item.done) words.appendChild(el("p", "hint", t("setup.check." + item.kind + "Pending")));
        li.append(mark, words);
        list.appendChild(li);
      });
      return {
        noProgress: true,
        back: false,
        title: t("setup.finish.title"),
        sub: t("setup.finish.sub"),
        content: [list, el("p", "hint", t("firstRun.record")), el("p", "hint", t("setup.finish.defaults"))],
        main: { text: t("openVelto"), action: finish },
      };
    },
  };

  // ---- The shortcut ----

  function chooseShortcut(value) {
    var person = st.person;
    invoke("get_settings")
      .then(function (settings) {
        var changed = Object.assign({}, settings || {}, { shortcut: value });
        return invoke("set_settings", { settings: changed });
      })
      .then(
        function () {
          ["s-shortcut", "s-shortcut-out"].forEach(function (id) {
            if ($(id)) $(id).value = value;
          });
          st.status = Object.assign({}, st.status, { shortcut: value });
        },
        function () {
          if (person === st.person) setError("setup.saveFailed");
        },
      )
      .then(function () {
        runRefresh();
        if (person === st.person && st.progress.step === "shortcut") draw();
      });
  }

  // ---- Languages ----

  function titleCase(s) {
    return s ? s.charAt(0).toUpperCase() + s.slice(1) : s;
  }
  function languageName(code, inLang) {
    try {
      var name = new Intl.DisplayNames([inLang], { type: "language", fallback: "none" }).of(code);
      return name ? titleCase(name) : code;
    } catch (e) {
      return code;
    }
  }
  function systemLanguages() {
    var list = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""];
    return Array.prototype.slice.call(list);
  }
  function systemRegion() {
    var first = String(systemLanguages()[0] || "");
    var i = first.indexOf("-");
    return i < 0 ? "" : first.slice(i + 1);
  }

  function readLanguages() {
    var l = st.langs;
    if (l.reading) return;
    l.reading = true;
    var person = st.person;
    var owner = userId();
    l.owner = owner;
    invoke("account_languages", { ownerId: owner })
      .then(
        function (codes) {
          return { codes: codes, read: true };
        },
        function () {
          return { codes: [], read: false };
        },
      )
      .then(function (answer) {
        if (person !== st.person || owner !== userId()) return;
        l.reading = false;
        l.unread = !answer.read;
        var pick = L.sanitized(answer.codes);
        l.pick = pick.length > 0 ? pick : L.defaultSelection(st.lang);
        if (st.progress.step === "languages") draw();
      });
  }

  function languageTiles() {
    var l = st.langs;
    var q = l.search.trim().toLowerCase();
    var full = l.pick.length >= L.MAX_LANGUAGES;
    var tiles = [];
    L.OFFERED.forEach(function (code) {
      var name = languageName(code, st.lang);
      var own = languageName(code, code);
      if (q && name.toLowerCase().indexOf(q) < 0 && own.toLowerCase().indexOf(q) < 0) return;
      var picked = l.pick.indexOf(code) >= 0;
      var b = tile("setup-lang-" + code, null, picked, function () {
        pickLanguage(code);
      });
      b.appendChild(el("span", "name", name));
      if (own.toLowerCase() !== name.toLowerCase()) {
        var inOwn = el("span", "hint", own);
        inOwn.lang = code;
        b.appendChild(el("br"));
        b.appendChild(inOwn);
      }
      if (!picked && full) b.classList.add("dim");
      tiles.push(b);
    });
    if (tiles.length === 0) return [el("p", "hint", t("setup.languages.none"))];
    return [grid("three setup-lang-grid", tiles)];
  }

  function pickLanguage(code) {
    st.langs.pick = L.toggled(code, st.langs.pick);
    draw();
    var search = $("setup-lang-search");
    if (st.langs.search && search) {
      search.focus({ preventScroll: true });
      search.setSelectionRange(search.value.length, search.value.length);
    }
  }

  function languagesStep() {
    var l = st.langs;
    if (l.pick === null) {
      readLanguages();
      return {
        title: t("setup.languages.title"),
        sub: t("setup.languages.sub"),
        content: [el("p", "hint", t("stats.loading"))],
        main: { text: t("setup.continue"), action: noop, disabled: true },
      };
    }
    var pickCol = el("div", "setup-lang-pick");
    var search = el("input", "field");
    search.id = "setup-lang-search";
    search.type = "search";
    search.placeholder = t("setup.languages.search");
    search.setAttribute("aria-label", t("setup.languages.search"));
    search.value = l.search;
    var gridBox = el("div", "setup-lang-tiles");
    gridBox.append.apply(gridBox, languageTiles());
    search.addEventListener("input", function () {
      l.search = search.value;
      gridBox.replaceChildren.apply(gridBox, languageTiles());
    });
    pickCol.appendChild(search);
    if (l.pick.length < L.MAX_LANGUAGES) {
      var chips = el("div", "setup-chips");
      L.suggestions(systemLanguages(), systemRegion(), l.pick).forEach(function (code) {
        var chip = el("button", "btn outline sm", t("setup.languages.add", { name: languageName(code, st.lang) }));
        chip.type = "button";
        chip.addEventListener("click", function () {
          pickLanguage(code);
        });
        chips.appendChild(chip);
      });
      if (chips.childNodes.length > 0) pickCol.appendChild(chips);
    }
    pickCol.appendChild(gridBox);

    var side = el("div", "setup-lang-side");
    var autoRow = el("label", "row");
    var auto = el("input", "switch");
    auto.type = "checkbox";
    auto.id = "setup-lang-auto";
    auto.setAttribute("role", "switch");
    auto.checked = l.pick.length === 0;
    auto.addEventListener("change", function () {
      l.pick = auto.checked ? [] : L.defaultSelection(st.lang);
      draw();
    });
    autoRow.append(el("span", "name", t("setup.languages.auto")), auto);
    side.appendChild(autoRow);
    side.appendChild(
      el(
        "p",
        "hint",
        l.pick.length === 0
          ? t("setup.languages.any")
          : t("setup.languages.picked", { n: l.pick.length, max: L.MAX_LANGUAGES }),
      ),
    );
    var pickedList = el("ul", "setup-picked");
    l.pick.forEach(function (code) {
      var li = el("li");
      var name = languageName(code, st.lang);
      var minus = el("button", "round-btn", "−");
      minus.type = "button";
      minus.setAttribute("aria-label", t("setup.languages.remove", { name: name }));
      minus.addEventListener("click", function () {
        pickLanguage(code);
      });
      li.append(el("span", "", name), minus);
      pickedList.appendChild(li);
    });
    side.appendChild(pickedList);
    var columns = el("div", "setup-lang-columns");
    columns.append(pickCol, side);
    return {
      title: t("setup.languages.title"),
      sub: t("setup.languages.sub"),
      content: [columns],
      main: { text: t("setup.continue"), action: saveLanguages },
    };
  }

  function saveLanguages() {
    var l = st.langs;
    var person = st.person;
    var owner = l.owner;
    var pick = l.pick.slice();
    var reread = l.unread
      ? invoke("account_languages", { ownerId: owner }).then(
          function () {
            l.unread = false;
          },
          noop,
        )
      : Promise.resolve();
    reread
      .then(function () {
        if (person !== st.person) return null;
        if (l.unread) return false;
        return invoke("save_account_languages", { codes: pick, ownerId: owner }).then(
          function () {
            return true;
          },
          function () {
            return false;
          },
        );
      })
      .then(function (saved) {
        if (saved === null || person !== st.person) return;
        if (!saved && !l.warned) {
          l.warned = true;
          setError("settings.notSaved");
          return;
        }
        var hint = L.spokenHint(pick);
        return invoke("get_settings")
          .then(function (settings) {
            return invoke("set_settings", { settings: Object.assign({}, settings || {}, { language: hint }) });
          })
          .then(function () {
            if ($("s-language")) $("s-language").value = hint || "";
          }, noop)
          .then(function () {
            if (person !== st.person) return;
            if (saved) st.progress.languagesChosen = true;
            store();
            nextStep();
          });
      });
  }

  // ---- About you ----

  function aboutStep() {
    var a = st.about;
    if (a.profile === undefined) {
      if (!a.reading) {
        a.reading = true;
        var person = st.person;
        invoke("onboarding_profile")
          .then(
            function (p) {
              return p && typeof p === "object" ? p : null;
            },
            function () {
              return null;
            },
          )
          .then(function (profile) {
            if (person !== st.person) return;
            a.reading = false;
            a.profile = profile;
            a.pages = L.pagesToAsk(profile);
            a.index = st.back ? Math.max(0, a.pages.length - 1) : 0;
            if (st.progress.step === "aboutYou") draw();
          });
      }
      return {
        title: t("about.eyebrow"),
        content: [el("p", "hint", t("stats.loading"))],
        main: { text: t("setup.next"), action: noop, disabled: true },
      };
    }
    if (a.pages.length === 0) {
      return {
        title: "",
        content: [],
        after: function () {
          setTimeout(function () {
            if (st.progress.step !== "aboutYou") return;
            if (st.back) go.to(L.previous("aboutYou"), true);
            else nextStep();
          }, 0);
        },
      };
    }
    var field = a.pages[Math.min(a.index, a.pages.length - 1)];
    var q = L.question(field);
    var answer = a.answers[field];
    var tiles = q.options.map(function (o) {
      var pressed = q.multiple ? Array.isArray(answer) && answer.indexOf(o.value) >= 0 : answer === o.value;
      return tile(null, t(o.key), pressed, function () {
        a.answers[field] = L.choose(field, a.answers[field], o.value);
        setError(null);
        draw();
      });
    });
    var content = [el("p", "stat-label", t(q.eyebrow)), grid("two", tiles)];
    return {
      title: t(q.title),
      sub: t(q.lede),
      content: content,
      main: { text: t("setup.next"), action: saveAnswer, disabled: a.busy || !L.canContinue(field, answer) },
      second: { text: t("setup.skip"), action: nextQuestion },
    };
  }

  function nextQuestion() {
    var a = st.about;
    setError(null);
    if (a.index + 1 < a.pages.length) {
      a.index++;
      st.drawnStep = null;
      draw();
      $("setup-title").focus({ preventScroll: true });
    } else {
      nextStep();
    }
  }

  function saveAnswer() {
    var a = st.about;
    var field = a.pages[a.index];
    var values = L.answerValues(field, a.answers[field]);
    if (!values || a.busy) return;
    a.busy = true;
    draw();
    var person = st.person;
    invoke("save_onboarding_answer", { owner: userId(), field: field, values: values }).then(
      function () {
        if (person !== st.person) return;
        a.busy = false;
        nextQuestion();
      },
      function () {
        if (person !== st.person) return;
        a.busy = false;
        draw();
        setError("setup.saveFailed");
      },
    );
  }

  // ---- Practice ----

  function practiceScreen(variant) {
    var p = st.practice;
    var sandbox = el("div", "setup-sandbox setup-" + variant);
    var box = el("textarea", "setup-box");
    box.id = "setup-practice-box";
    box.spellcheck = false;
    box.rows = variant === "chat" ? 2 : 5;
    box.setAttribute("aria-label", t("setup.useCase." + variant));
    if (variant === "email") {
      sandbox.append(
        el("h3", "", t("setup.practice.emailTitle")),
        el("p", "hint", t("setup.practice.to") + ": " + t("setup.practice.toName")),
        el("p", "hint", t("setup.practice.subject") + ": " + t("setup.practice.emailTitle")),
      );
      box.placeholder = t("setup.practice.emailBox");
    } else if (variant === "chat") {
      sandbox.appendChild(el("p", "setup-bubble", t("setup.practice.chatQuestion")));
      box.placeholder = t("setup.practice.chatBox");
    } else if (variant === "code") {
      var title = el("h3", "mono", "send.js");
      sandbox.appendChild(title);
      box.classList.add("mono");
    } else {
      sandbox.appendChild(el("h3", "", t("setup.practice.notesTitle")));
      box.placeholder = t("setup.practice.notesBox");
    }
    var remembered = p.texts[variant];
    box.value = remembered !== undefined ? remembered : variant === "code" ? "function send() {\n    // " : "";
    box.addEventListener("input", function () {
      p.texts[variant] = box.value;
    });
    sandbox.appendChild(box);
    return sandbox;
  }

  function practiceStatus() {
    var p = st.practice;
    var phase = p.phase === "judging" ? "transcribing" : p.phase;
    var look = phase === "inserted" ? "ok" : phase === "notInserted" || phase === "nothingHeard" ? "warn" : "";
    return statusLine("setup.practice." + phase, { n: p.words }, look);
  }

  function practiceStep() {
    var p = st.practice;
    var variants = L.practiceVariants(st.progress.useCases);
    p.index = Math.min(p.index, variants.length - 1);
    var variant = variants[p.index];
    var content = [];
    if (variants.length > 1) {
      var chips = el("div", "setup-chips");
      variants.forEach(function (v, i) {
        var chip = el("button", "btn outline sm", t("setup.useCase." + v) + (p.done[v] ? " ✓" : ""));
        chip.type = "button";
        chip.setAttribute("aria-pressed", i === p.index ? "true" : "false");
        chip.addEventListener("click", function () {
          p.index = i;
          p.phase = "waiting";
          draw();
        });
        chips.appendChild(chip);
      });
      content.push(chips);
    }
    content.push(practiceScreen(variant), practiceStatus());
    var last = p.index === variants.length - 1;
    var onward = function () {
      if (last) {
        if (Object.keys(p.done).length > 0) st.progress.firstDictation = true;
        store();
        nextStep();
      } else {
        p.index++;
        p.phase = "waiting";
        draw();
      }
    };
    var keys = st.status.firstRunKeys || st.status.shortcut || "";
    return {
      title: t("setup.practice.title"),
      sub: t("setup.practice.hold", { keys: keys }),
      content: content,
      main: p.done[variant] ? { text: t(last ? "setup.continue" : "setup.next"), action: onward } : null,
      second: p.done[variant] ? null : { text: t("setup.practice.skipOne"), action: onward },
    };
  }

  function newestDictation() {
    return invoke("history").then(
      function (items) {
        var newest = 0;
        (Array.isArray(items) ? items : []).forEach(function (item) {
          var at = item && (item.at_ms !== undefined ? item.at_ms : item.atMs);
          if (typeof at === "number" && at > newest) newest = at;
        });
        return newest;
      },
      function () {
        return 0;
      },
    );
  }

  function redrawStatus() {
    var line = $("setup-status");
    if (line) line.replaceWith(practiceStatus());
  }

  function onPractice(phase) {
    var p = st.practice;
    var box = $("setup-practice-box");
    var person = st.person;
    var variant = L.practiceVariants(st.progress.useCases)[p.index];
    if (phase === "listening") {
      p.before = box ? box.value : "";
      p.phase = "listening";
      redrawStatus();
      newestDictation().then(function (newest) {
        if (person !== st.person) return;
        p.newest = newest;
        redrawStatus();
        var b = $("setup-practice-box");
        if (b) b.focus({ preventScroll: true });
      });
    } else if (phase === "transcribing") {
      if (p.phase === "listening") {
        p.phase = "transcribing";
        redrawStatus();
      }
    } else if (p.phase === "listening" || p.phase === "transcribing") {
      p.phase = "judging";
      redrawStatus();
      setTimeout(function () {
        if (person !== st.person) return;
        var b = $("setup-practice-box");
        var after = b ? b.value : p.texts[variant] !== undefined ? p.texts[variant] : p.before;
        newestDictation().then(function (newest) {
          if (person !== st.person) return;
          var outcome = L.practiceOutcome(p.before, after, newest > p.newest);
          p.texts[variant] = after;
          p.phase = outcome.phase;
          p.words = outcome.words;
          if (outcome.phase === "inserted") p.done[variant] = true;
          if (st.progress.step === "practice") draw();
        });
      }, JUDGE_MS);
    }
  }

  function onPhase(e) {
    var phase = e && typeof e === "object" ? e.payload : e;
    if (!st.started || !boxShown()) return;
    var step = st.progress.step;
    if (step === "shortcut") {
      if (phase === "listening") {
        st.lit = true;
        st.progress.shortcutTried = true;
        store();
        draw();
      } else if (st.lit) {
        st.lit = false;
        draw();
      }
    } else if (step === "practice") {
      onPractice(phase);
    }
  }
  if (window.__VELTO__ && window.__VELTO__.listen) window.__VELTO__.listen("dictation-phase", onPhase);

  // ---- Finish ----

  function finish() {
    if (st.finishing) return;
    st.finishing = true;
    var person = st.person;
    var key = st.loadedFor;
    invoke("track_control", { control: "home_first_run_ok" }).catch(noop);
    invoke("dismiss_first_run")
      .then(
        function () {
          if (person === st.person) {
            forget(key);
            st.started = false;
          }
          if (st.status.hasWebApp === true) invoke("open_web", { path: null }).catch(noop);
        },
        function () {
          setError("setup.saveFailed");
        },
      )
      .then(function () {
        st.finishing = false;
        runRefresh();
      });
  }

  window.VELTO_SETUP = api;
})();
