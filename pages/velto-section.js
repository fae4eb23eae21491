// The Your velto section of the home page: shown only in the recorder layer that the web window lays
// over its Settings, and only when the application says it is available. It draws the person's
// recorders as cards with what each can do, the account's two import values with the remove
// question, the forget question, and reads the link every 15 s (only the newest read writes; no read
// of the import values draws over a save of their switches). The dialog's steps are in velto-flow.js
// and velto-handover.js; the decisions in velto-flow-logic.js.
(function () {
  "use strict";
  var L = window.VELTO_FLOW_LOGIC;
  var LINK_EVERY_MS = 15000;
  var NOTE_MS = 6000;

  // The one record of the section and its dialog.
  var S = {
    lang: "en",
    layer: null, // the page is the recorder layer (null before the first status)
    person: null, // the signed-in person the section shows
    shown: false,
    on: false,
    cards: [],
    moves: {},
    busyRecording: {},
    arriving: null,
    noteTimer: null,
    importValues: null,
    importRead: false,
    removeAsked: false,
    reads: 0,
    importReads: 0, // the newest read of the import values
    importOpen: 0, // reads of them on their way
    importSaving: 0, // saves of their switches on their way
    importAgain: false, // read them once the last save has ended

    loads: 0,
    dialog: {
      screen: null,
      step: 0,
      timer: null,
      no: null,
      moreOpen: false,
      rejected: [],
      misses: 0,
      oldShown: false,
      wanted: null,
      eraseAsked: null,
      noErase: {},
      giveOpen: false,
      clip: null,
    },
  };

  var kit = window.VELTO_PAGE_KIT.kit(function () {
    return S.lang;
  });
  var $ = kit.$;
  var show = kit.show;
  var noop = kit.noop;
  var invoke = kit.invoke;
  var t = kit.t;

  // A text of the logic: { text } as it is, else its key in the page's language, after its prefix.
  function say(item) {
    if (!item) return "";
    if (item.text !== undefined) return item.text;
    return (item.prefix || "") + t(item.key, item.vars || undefined);
  }
  // A command's failure as its one text.
  function failText(e) {
    return typeof e === "string" ? e : String((e && e.message) || e);
  }
  function el(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function button(className, text, run) {
    var b = el("button", "btn " + className, text);
    b.type = "button";
    if (run) b.addEventListener("click", run);
    return b;
  }
  function idOf(card) {
    return card && typeof card.mac12 === "string" ? card.mac12.toLowerCase() : "";
  }
  function cardById(id) {
    return S.cards.filter(function (c) {
      return L.sameId(c.mac12, id);
    })[0];
  }
  function moveOf(card) {
    return S.moves[idOf(card)] || null;
  }
  function dialogOpen() {
    return $("velto-dialog").open === true;
  }
  function onScreen() {
    return S.layer === true && S.on && document.visibilityState !== "hidden";
  }
  function flow() {
    return window.VELTO_FLOW;
  }

  // ---- The note under the cards ----

  function note(key, vars) {
    var line = $("velto-note");
    line.textContent = t(key, vars);
    show(line, true);
    clearTimeout(S.noteTimer);
    S.noteTimer = setTimeout(function () {
      show(line, false);
    }, NOTE_MS);
  }

  // ---- Loading (at every settings load, and when the page turns out to be the layer) ----

  function hideFlow() {
    S.on = false;
    show($("velto-flow"), false);
    if (dialogOpen() && flow()) flow().close();
  }

  function load() {
    if (S.layer !== true) return Promise.resolve();
    var n = ++S.loads;
    return invoke("velto_view")
      .then(
        function (v) {
          return !!v && v.shown === true;
        },
        function () {
          return false;
        },
      )
      .then(function (shown) {
        if (n !== S.loads) return;
        S.shown = shown;
        show($("your-velto"), shown && S.layer === true);
        if (!shown) return hideFlow();
        return invoke("velto_flow_state").then(
          function (state) {
            if (n !== S.loads) return;
            S.removeAsked = false;
            if (!state || state.on !== true) return hideFlow();
            S.on = true;
            S.cards = Array.isArray(state.cards) ? state.cards : [];
            show($("velto-flow"), true);
            var server = L.serverLine(state);
            $("velto-server").textContent = server || "";
            show($("velto-server"), !!server);
            return readMoves(true)
              .then(function () {
                if (n === S.loads) drawCards();
              })
              .then(readImport);
          },
          function () {
            if (n === S.loads) hideFlow();
          },
        );
      });
  }

  function keepMoves(list) {
    if (!Array.isArray(list)) return;
    var byId = {};
    list.forEach(function (m) {
      if (m && typeof m.mac12 === "string") byId[m.mac12.toLowerCase()] = m;
    });
    S.moves = byId;
  }
  function readMoves(fresh) {
    return invoke("velto_move_state", { fresh: fresh }).then(keepMoves, noop);
  }

  // ---- Reading the link: only the newest read writes ----

  function readLink() {
    if (!S.on) return Promise.resolve();
    var n = ++S.reads;
    var moves = null;
    return invoke("velto_move_state", { fresh: false })
      .catch(function () {
        return null;
      })
      .then(function (m) {
        moves = m;
        return invoke("velto_flow_link").catch(function () {
          return null;
        });
      })
      .then(function (cards) {
        if (n !== S.reads || !Array.isArray(cards)) return;
        keepMoves(moves);
        S.cards = cards;
        drawCards();
        var here = S.arriving && cardById(S.arriving);
        if (here && here.connected === true) {
          S.arriving = null;
          note("velto.moveIsHere", { velto: here.name || "" });
        }
      });
  }

  setInterval(function () {
    if (S.on && S.layer === true && document.visibilityState !== "hidden" && !dialogOpen()) readLink();
  }, LINK_EVERY_MS);
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible") readLink();
  });
  kit.listen("velto-link-changed", function () {
    readLink();
    readImport();
  });

  // ---- The cards ----

  function drawCard(card) {
    var linked = S.cards.filter(function (other) {
      return other !== card && other.connected === true;
    })[0];
    var look = L.cardLook(card, moveOf(card), S.busyRecording[idOf(card)] === true, linked ? linked.name || "" : undefined);
    var box = el("div", "card velto-card");
    box.dataset.mac12 = card.mac12 || "";
    var hero = el("div", "velto-hero");
    var pic = L.flatPicture(card);
    var img = el("img", "velto-pic");
    img.src = pic.src;
    img.srcset = pic.src + " 1x, " + pic.src2x + " 2x";
    img.alt = "";
    img.setAttribute("aria-hidden", "true");
    hero.appendChild(img);
    var side = el("div", "velto-card-side");
    side.appendChild(el("p", "velto-name", card.name || ""));
    var line = el("div", "velto-line");
    var pill = el("span", "status-pill velto-state");
    pill.appendChild(el("span", "status-dot" + (look.dot ? " ok" : "")));
    pill.appendChild(el("span", null, say(look.state)));
    line.appendChild(pill);
    var name = card.name || "";
    if (look.useHere) {
      var use = button(look.useHereLook + " sm velto-use-here", say(look.useHere), function () {
        useHere(card);
      });
      use.setAttribute("aria-label", say(look.useHere) + ": " + name);
      line.appendChild(use);
    }
    if (look.connect) {
      var connect = button("primary sm velto-connect", t("velto.connect"), function () {
        if (flow()) flow().connect(card);
      });
      connect.setAttribute("aria-label", t("velto.connectName", { name: name }));
      line.appendChild(connect);
    }
    if (look.give) {
      var give = button("outline sm velto-give", t("velto.giveButton"), function () {
        if (window.VELTO_HANDOVER) window.VELTO_HANDOVER.give(card);
      });
      give.setAttribute("aria-label", t("velto.giveButton") + ": " + name);
      line.appendChild(give);
    }
    side.appendChild(line);
    if (look.line) side.appendChild(el("p", "hint velto-words", say(look.line)));
    hero.appendChild(side);
    box.appendChild(hero);
    return box;
  }

  function drawForgets() {
    var group = $("velto-forgets");
    var two = S.cards.length >= 2;
    group.replaceChildren.apply(
      group,
      S.cards.map(function (card) {
        var row = el("div", "velto-forget");
        row.appendChild(el("span", "velto-forget-words", t("velto.forget") + (two ? " · " + (card.name || "") : "")));
        var b = button("quiet sm danger-text", t("velto.forgetShort"), function () {
          forgetQuestion(card);
        });
        b.setAttribute("aria-label", t("velto.forget") + ": " + (card.name || ""));
        row.appendChild(b);
        return row;
      }),
    );
  }

  function drawCards() {
    if (!S.on) return;
    var any = S.cards.length > 0;
    show($("velto-none"), !any);
    show($("velto-cards"), any);
    show($("velto-more"), any);
    show($("velto-forgets"), any);
    show($("velto-automatic"), any && S.importRead);
    var box = $("velto-cards");
    box.replaceChildren.apply(box, S.cards.map(drawCard));
    drawForgets();
    askRemoveIfDue();
  }

  // ---- Use on this PC ----

  function useHere(card) {
    var id = idOf(card);
    delete S.busyRecording[id];
    return invoke("velto_move_ask", { mac12: card.mac12 })
      .catch(function () {
        return null;
      })
      .then(function (answer) {
        if (answer === "busyRecording") S.busyRecording[id] = true;
        readLink();
        if (answer === "released" || answer === "nobody" || answer === "alreadyHere") {
          S.arriving = card.mac12;
          // The other device let it go: the recorder needs no switch or button, only finding.
          if (flow()) flow().connect(card, true);
        }
      });
  }

  // ---- Forget on this PC ----

  function forgetQuestion(card) {
    var F = flow();
    F.show(function () {
      return {
        title: { key: "velto.forgetTitle", vars: { name: card.name || "" } },
        lines: [{ key: "velto.forgetBody" }],
        actions: [
          {
            label: { key: "velto.forget" },
            kind: "primary",
            run: function () {
              F.close();
              invoke("velto_flow_forget", { mac12: card.mac12 }).then(function (cards) {
                if (!Array.isArray(cards)) return;
                S.cards = cards;
                drawCards();
              }, noop);
            },
          },
          F.leaveButton("cancel"),
        ],
      };
    });
  }

  // ---- The import values and the remove question ----

  // velto runs the section's commands side by side: a read begun before a switch's save can answer
  // after it with the value that stood before. Only the newest read draws, none while a save is on
  // its way, and a read wanted or dropped meanwhile runs once the last save has ended.
  function readImport() {
    if (!S.on) return Promise.resolve();
    if (S.importSaving > 0) {
      S.importAgain = true;
      return Promise.resolve();
    }
    var person = S.person;
    var n = ++S.importReads;
    S.importOpen += 1;
    return invoke("velto_import_automatic").then(
      function (v) {
        S.importOpen -= 1;
        if (S.person === person && n === S.importReads) drawImport(v);
      },
      function () {
        S.importOpen -= 1;
        if (S.person === person && n === S.importReads) drawImport(null);
      },
    );
  }

  // Runs `save` (a save of the switch `sw`, to its end) with the switch held still and the reads held
  // back as above.
  function savingImport(sw, save) {
    if (S.importOpen > 0) S.importAgain = true;
    S.importReads += 1;
    S.importSaving += 1;
    sw.disabled = true;
    return save()
      .catch(noop)
      .then(function () {
        sw.disabled = false;
        S.importSaving -= 1;
        if (S.importSaving > 0 || !S.importAgain) return;
        S.importAgain = false;
        return readImport();
      });
  }

  function drawImport(v) {
    var shown = L.importShown(v);
    S.importValues = shown.read ? v : null;
    S.importRead = shown.read;
    if (shown.read) $("s-velto-auto-import").checked = v.on === true;
    show($("velto-remove-row"), shown.remove);
    if (shown.remove) $("s-velto-remove-once-saved").checked = v.removeOnceSaved === true;
    show($("velto-automatic"), shown.read && S.cards.length > 0 && S.on);
    askRemoveIfDue();
  }

  function askRemoveIfDue() {
    var v = S.importValues;
    var todo = L.removeQuestion(v, { asked: S.removeAsked, hasCard: S.cards.length > 0, dialogOpen: dialogOpen(), onScreen: onScreen() });
    if (!todo) return;
    S.removeAsked = true;
    if (todo === "ask") removeQuestion(Number(v.removeWaiting), true);
    else saveRemove(true, false);
  }

  function saveRemove(on, confirmed) {
    var sw = $("s-velto-remove-once-saved");
    return savingImport(sw, function () {
      return invoke("velto_import_set_remove_once_saved", { on: on, confirmed: confirmed }).then(
        function (held) {
          sw.checked = held === true;
        },
        function () {
          note("velto.unreachable");
          return readImport();
        },
      );
    });
  }

  // `wasOn`: the value was on already (the no turns it off); else the person's own "on" (the no
  // sends nothing).
  function removeQuestion(n, wasOn) {
    var F = flow();
    F.show(function () {
      return {
        title: { key: "velto.removeAskTitle" },
        lines: [{ key: "velto.removeAsk", vars: { n: n } }],
        actions: [
          {
            label: { key: "velto.removeAskTurnOn" },
            kind: "primary",
            run: function () {
              F.close();
              saveRemove(true, true);
            },
          },
          F.leaveButton("cancel"),
        ],
      };
    });
    F.setNo(function () {
      if (wasOn) saveRemove(false, false);
    });
  }

  $("s-velto-auto-import").addEventListener("change", function (e) {
    var sw = e.target;
    var wanted = sw.checked;
    savingImport(sw, function () {
      return invoke("velto_import_set_automatic", { on: wanted }).then(
        function (held) {
          sw.checked = held === true;
        },
        function () {
          sw.checked = !wanted;
          note("velto.unreachable");
        },
      );
    });
  });

  $("s-velto-remove-once-saved").addEventListener("change", function (e) {
    var sw = e.target;
    if (!sw.checked) {
      savingImport(sw, function () {
        return invoke("velto_import_set_remove_once_saved", { on: false, confirmed: false }).then(
          function (held) {
            sw.checked = held === true;
          },
          function () {
            sw.checked = true;
            note("velto.unreachable");
          },
        );
      });
      return;
    }
    savingImport(sw, function () {
      return invoke("velto_import_set_remove_once_saved", { on: true, confirmed: false }).then(
        function (held) {
          sw.checked = held === true;
        },
        function (e) {
          sw.checked = false;
          if (failText(e) !== "ask first") {
            note("velto.unreachable");
            return;
          }
          return invoke("velto_import_automatic").then(function (v) {
            var was = S.removeAsked;
            S.removeAsked = true;
            drawImport(v);
            S.removeAsked = was;
            if (v && Number(v.removeWaiting) > 0) removeQuestion(Number(v.removeWaiting), false);
          }, noop);
        },
      );
    });
  });

  // ---- The layer ----

  // `person`: the signed-in user id; another person's answers still on their way are dropped and
  // the section is read anew for the new one.
  function setLayer(on, person) {
    var was = S.layer;
    if (person !== undefined && person !== S.person) {
      var before = S.person;
      S.person = person;
      if (before !== null) {
        S.loads += 1;
        S.reads += 1;
        S.cards = [];
        S.moves = {};
        S.busyRecording = {};
        S.arriving = null;
        S.importValues = null;
        S.importRead = false;
        if (dialogOpen() && flow()) flow().close();
        if (on) was = null;
      }
    }
    S.layer = on;
    if (!on) {
      show($("your-velto"), false);
      if (dialogOpen() && flow()) flow().close();
      S.on = false;
      return;
    }
    show($("your-velto"), S.shown);
    if (was !== true) load();
  }

  function leaveLayer() {
    if (dialogOpen() && flow()) flow().leave();
    invoke("close_your_velto_layer").catch(noop);
  }
  $("velto-back").addEventListener("click", leaveLayer);
  [$("velto-add"), $("velto-add-more")].forEach(function (b) {
    b.addEventListener("click", function () {
      if (flow()) flow().connect(null);
    });
  });

  function translate(lang) {
    S.lang = lang || "en";
    $("velto-back").setAttribute("aria-label", t("velto.close"));
    if (!S.on) return;
    drawCards();
    if (dialogOpen() && flow()) flow().redraw();
  }

  window.VELTO_SECTION = {
    record: S,
    say: say,
    failText: failText,
    el: el,
    button: button,
    t: t,
    invoke: invoke,
    noop: noop,
    load: load,
    readLink: readLink,
    readImport: readImport,
    drawCards: drawCards,
    cardById: cardById,
    moveOf: moveOf,
    note: note,
    setLayer: setLayer,
    leaveLayer: leaveLayer,
    translate: translate,
    askRemoveIfDue: askRemoveIfDue,
  };
})();
