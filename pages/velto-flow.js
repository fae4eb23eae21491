// The recorder dialog of the Your velto section and its connect flow. Each step is a screen: a
// function answering a description (title, picture, lines, fields, buttons) that the dialog draws
// anew, so a change of language draws the same step again. Every new screen and every close raises
// the step number; an answer that comes back after the person left its step is dropped (and a flow
// command that was on its way is cancelled in the application). The application decides every
// outcome; this file only shows the step each command answers with.
(function () {
  "use strict";
  var L = window.VELTO_FLOW_LOGIC;
  var Y = window.VELTO_SECTION;
  var S = Y.record;
  var D = S.dialog;
  var $ = window.VELTO_PAGE_KIT.$;
  var show = window.VELTO_PAGE_KIT.show;
  var say = Y.say;
  var el = Y.el;
  var t = Y.t;
  var invoke = Y.invoke;
  var noop = Y.noop;

  var HOLD_MS = 5000;
  var SEARCH_MS = 30000;
  var NOT_FINDING_MS = 15000;
  var OLD_EVERY_MS = 3000;
  var BT_EVERY_MS = 2000;
  var SLOW_MS = 30000;
  var SCAN_TRIES = 5;
  var SCAN_TRY_GAP_MS = 1000;
  var SCAN_GAP_MS = 1000;
  var SVG = "http://www.w3.org/2000/svg";

  function sleep(ms) {
    return new Promise(function (resolve) {
      setTimeout(resolve, ms);
    });
  }
  function key(k, vars) {
    return { key: k, vars: vars || null };
  }
  function current(step) {
    return D.step === step && D.screen !== null;
  }
  function dialog() {
    return $("velto-dialog");
  }
  function dropClip() {
    if (window.VELTO_HANDOVER) window.VELTO_HANDOVER.dropClip();
  }

  // ---- Showing, drawing, closing and leaving ----

  function stopTimer() {
    clearTimeout(D.timer);
    D.timer = null;
  }
  // The step's one timer: runs only while the step is still the current one.
  function later(step, ms, run) {
    stopTimer();
    D.timer = setTimeout(function () {
      D.timer = null;
      if (current(step)) run();
    }, ms);
  }

  function showScreen(screen) {
    dropClip();
    D.step += 1;
    stopTimer();
    D.no = null;
    D.moreOpen = false;
    D.screen = screen;
    draw(true);
    return D.step;
  }
  function setNo(run) {
    D.no = run;
  }

  function close() {
    D.no = null;
    D.oldShown = false;
    dropClip();
    D.step += 1;
    stopTimer();
    D.screen = null;
    var scrim = $("velto-scrim");
    scrim.classList.remove("velto-scrim");
    show(scrim, false);
    if (dialog().open) dialog().close();
    show($("your-velto"), S.layer === true && S.shown);
    Y.askRemoveIfDue();
  }

  function leave() {
    var no = D.no;
    if (D.giveOpen) {
      D.giveOpen = false;
      invoke("velto_give_cancel").catch(noop);
    }
    close();
    return invoke("velto_flow_cancel")
      .catch(noop)
      .then(Y.readLink)
      .then(function () {
        if (no) no();
      });
  }
  function leaveButton(labelKey) {
    return { label: key(labelKey === "cancel" ? "cancel" : labelKey), kind: labelKey === "velto.notNow" ? "quiet" : "outline", run: leave };
  }
  var cancel = function () {
    return leaveButton("cancel");
  };

  dialog().addEventListener("cancel", function (e) {
    e.preventDefault();
    leave();
  });
  // A dialog the browser closed by itself (a second Escape it would not let the page keep) is a
  // leave all the same.
  dialog().addEventListener("close", function () {
    if (D.screen !== null && !dialog().open) leave();
  });

  function isDark() {
    var theme = document.documentElement.dataset.theme;
    if (theme === "dark") return true;
    if (theme === "light") return false;
    return !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
  }

  // The pictures follow the system's theme while a step shows, without drawing the step again.
  if (window.matchMedia)
    window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", function () {
      var look = isDark() ? "dark" : "light";
      Array.prototype.forEach.call(document.querySelectorAll("#velto-dialog .velto-stage img"), function (img) {
        img.src = img.getAttribute("src").replace(/-(light|dark)\.webp$/, "-" + look + ".webp");
      });
    });

  function drawPicture(name) {
    var holder = el("div", "velto-picture");
    holder.setAttribute("aria-hidden", "true");
    if (name === "bluetooth") {
      var rune = document.createElementNS(SVG, "svg");
      rune.setAttribute("viewBox", "0 0 24 24");
      rune.setAttribute("width", "72");
      rune.setAttribute("height", "72");
      rune.setAttribute("class", "velto-rune");
      var path = document.createElementNS(SVG, "path");
      path.setAttribute("d", "M7 7l10 10-5 4V3l5 4L7 17");
      path.setAttribute("fill", "none");
      path.setAttribute("stroke", "currentColor");
      path.setAttribute("stroke-width", "1.8");
      path.setAttribute("stroke-linecap", "round");
      path.setAttribute("stroke-linejoin", "round");
      rune.appendChild(path);
      holder.appendChild(rune);
      return holder;
    }
    var files = L.frames(name, isDark());
    var stage = el("div", "velto-stage" + (files.length > 1 ? " velto-stage-moves" : ""));
    files.forEach(function (src, i) {
      var img = el("img", i > 0 ? "velto-frame-end" : "velto-frame");
      img.src = src;
      img.alt = "";
      img.width = 192;
      img.height = 240;
      stage.appendChild(img);
    });
    if (name === "switch") {
      var arrow = document.createElementNS(SVG, "svg");
      arrow.setAttribute("viewBox", "0 0 20 56");
      arrow.setAttribute("class", "velto-arrow");
      var up = document.createElementNS(SVG, "path");
      up.setAttribute("d", "M10 52V6M3 14l7-8 7 8");
      up.setAttribute("fill", "none");
      arrow.appendChild(up);
      stage.appendChild(arrow);
    }
    holder.appendChild(stage);
    return holder;
  }

  function drawQr(rows, label) {
    var q = L.qrModules(rows);
    var svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("viewBox", "0 0 " + q.side + " " + q.side);
    svg.setAttribute("class", "velto-qr");
    svg.setAttribute("width", "264");
    svg.setAttribute("height", "264");
    svg.setAttribute("shape-rendering", "crispEdges");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", label);
    var white = document.createElementNS(SVG, "rect");
    white.setAttribute("width", String(q.side));
    white.setAttribute("height", String(q.side));
    white.setAttribute("fill", "#ffffff");
    svg.appendChild(white);
    var d = q.cells
      .map(function (c) {
        return "M" + c[1] + " " + c[0] + "h1v1h-1z";
      })
      .join("");
    var black = document.createElementNS(SVG, "path");
    black.setAttribute("d", d);
    black.setAttribute("fill", "#000000");
    svg.appendChild(black);
    var box = el("div", "velto-qr-box");
    box.appendChild(svg);
    return box;
  }

  function textField(value, label) {
    var field = el("input", "field velto-code");
    field.type = "text";
    field.readOnly = true;
    field.value = value;
    field.setAttribute("aria-label", label);
    field.addEventListener("focus", function () {
      field.select();
    });
    return field;
  }

  function digitsField(desc, run) {
    var field = el("input", "field velto-digits");
    field.type = "text";
    field.inputMode = "numeric";
    field.autocomplete = "off";
    field.placeholder = "000000";
    field.maxLength = 6;
    field.setAttribute("aria-label", say(desc.title));
    field.addEventListener("input", function () {
      var digits = field.value.replace(/[^0-9]/g, "").slice(0, 6);
      field.value = digits;
      if (digits.length === 6) {
        field.value = "";
        run(digits);
      }
    });
    return field;
  }

  // The red button that answers only when held for 5 s: a click alone does nothing.
  function holdButton(desc) {
    var b = el("button", "btn hold lg wide velto-hold");
    b.type = "button";
    var fill = el("span", "hold-fill");
    b.appendChild(fill);
    b.appendChild(el("span", null, say(desc.label)));
    var started = null;
    var timer = null;
    var frame = null;
    var done = false;
    function tick() {
      if (started === null) return;
      fill.style.width = Math.min(100, ((Date.now() - started) / HOLD_MS) * 100) + "%";
      frame = requestAnimationFrame(tick);
    }
    function start() {
      if (done || started !== null) return;
      started = Date.now();
      timer = setTimeout(finish, HOLD_MS);
      tick();
    }
    function stop() {
      if (done) return;
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      started = null;
      fill.style.width = "0";
    }
    function finish() {
      done = true;
      cancelAnimationFrame(frame);
      fill.style.width = "100%";
      b.disabled = true;
      desc.run();
    }
    b.addEventListener("pointerdown", function (e) {
      if (e.isPrimary && e.button === 0) start();
    });
    ["pointerup", "pointerleave", "pointercancel", "blur"].forEach(function (name) {
      b.addEventListener(name, stop);
    });
    b.addEventListener("keydown", function (e) {
      if (e.key !== " " && e.key !== "Enter") return;
      e.preventDefault();
      if (!e.repeat) start();
    });
    b.addEventListener("keyup", function (e) {
      if (e.key === " " || e.key === "Enter") stop();
    });
    b.addEventListener("click", function (e) {
      e.preventDefault();
    });
    return b;
  }

  function actionButton(a) {
    var b = el("button", "btn " + (a.kind || "outline"), say(a.label));
    b.type = "button";
    b.addEventListener("click", function () {
      a.run();
    });
    return b;
  }

  function draw(fresh) {
    if (!D.screen) return;
    var desc = D.screen();
    var body = $("velto-dialog-body");
    var actions = $("velto-dialog-actions");
    $("velto-dialog-title").textContent = say(desc.title);
    var parts = [];
    if (desc.picture) parts.push(drawPicture(desc.picture));
    if (desc.busy !== undefined && desc.busy !== null) {
      var busy = el("p", "velto-busy" + (desc.busy ? "" : " velto-busy-alone"));
      busy.appendChild(el("span", "velto-spinner"));
      if (desc.busy) busy.appendChild(el("span", null, say(desc.busy)));
      parts.push(busy);
    }
    (desc.lines || []).forEach(function (line) {
      parts.push(el("p", "velto-line-text", say(line)));
    });
    (desc.hints || []).forEach(function (line) {
      parts.push(el("p", "hint", say(line)));
    });
    if (desc.qr && desc.qr.length) parts.push(drawQr(desc.qr, t("velto.handoverCopy")));
    if (desc.code) parts.push(textField(desc.code.value, say(desc.code.label)));
    if (desc.digits) parts.push(digitsField(desc, desc.digits.run));
    if (desc.more) {
      var more = el("div", "velto-more");
      var link = el("button", "velto-more-link", say(desc.more.label));
      link.type = "button";
      var panel = el("div", "velto-more-panel");
      (desc.more.lines || []).forEach(function (line) {
        panel.appendChild(el("p", "hint", say(line)));
      });
      var open = function () {
        link.setAttribute("aria-expanded", D.moreOpen ? "true" : "false");
        panel.hidden = !D.moreOpen;
      };
      link.addEventListener("click", function () {
        D.moreOpen = !D.moreOpen;
        open();
      });
      open();
      more.appendChild(link);
      more.appendChild(panel);
      parts.push(more);
    }
    var buttons = [];
    if (desc.paste) {
      var paste = el("input", "field velto-paste");
      paste.type = "text";
      paste.autocomplete = "off";
      paste.spellcheck = false;
      paste.setAttribute("aria-label", say(desc.paste.label));
      var send = el("button", "btn primary velto-paste-send", say(desc.paste.action));
      send.type = "button";
      send.disabled = true;
      var go = function () {
        var code = paste.value.trim();
        if (code) desc.paste.run(code);
      };
      paste.addEventListener("input", function () {
        send.disabled = paste.value.trim() === "";
      });
      paste.addEventListener("keydown", function (e) {
        if (e.key !== "Enter") return;
        // The next step's focused button must not take this key's press.
        e.preventDefault();
        go();
      });
      send.addEventListener("click", go);
      parts.push(paste);
      buttons.push(send);
    }
    if (desc.hold) {
      parts.push(el("p", "hint velto-hold-hint", t("velto.holdToConfirm")));
      buttons.push(holdButton(desc.hold));
    }
    (desc.list || []).forEach(function (item) {
      buttons.push(actionButton({ label: item.label, kind: "outline velto-found", run: item.run }));
    });
    (desc.actions || []).forEach(function (a) {
      buttons.push(actionButton(a));
    });
    body.replaceChildren.apply(body, parts);
    actions.replaceChildren.apply(actions, buttons);
    var d = dialog();
    if (!d.open) {
      var scrim = $("velto-scrim");
      scrim.classList.add("velto-scrim");
      show(scrim, true);
      d.showModal();
    }
    if (fresh) {
      var typed = body.querySelector("input:not([readonly])");
      var last = actions.lastElementChild;
      var target = typed || last || $("velto-dialog-title");
      target.focus({ preventScroll: true });
      d.scrollTop = 0;
    }
  }

  // Turns the logic's actions ({ does }) into buttons, with the step's own handlers.
  function bind(list, handlers) {
    var h = handlers || {};
    return (list || []).map(function (a) {
      if (a.run) return a;
      var run;
      if (h[a.does]) run = h[a.does];
      else if (a.does === "leave") run = leave;
      else if (a.does === "help") run = openHelp;
      else if (a.does === "settings") run = openSettings("bluetooth");
      else if (a.does === "open") run = openSettings(a.page);
      else run = leave;
      return { label: a.label, kind: a.kind, run: run };
    });
  }
  function openHelp() {
    invoke("open_legal", { kind: "help" }).catch(noop);
  }
  function openSettings(page) {
    return function () {
      invoke("velto_bt_open_settings", { page: page || "bluetooth" }).catch(noop);
    };
  }
  function screenOf(desc, handlers) {
    var out = Object.assign({}, desc);
    out.actions = bind(desc.actions, handlers);
    return function () {
      return out;
    };
  }

  // ---- The connect flow ----

  function oldPairings() {
    return invoke("velto_flow_old_pairings").then(
      function (names) {
        return Array.isArray(names)
          ? names.filter(function (n) {
              return typeof n === "string";
            })
          : [];
      },
      function () {
        return [];
      },
    );
  }

  // A card's Connect (with its card) or "Add a velto" (without). `ready`: nothing on the recorder
  // needs doing (the device that held it let it go, so it advertises as it is): after the old
  // pairings the search begins, without the switch and button steps.
  function connect(card, ready) {
    D.rejected = [];
    D.misses = 0;
    D.wanted = card ? card.mac12 : null;
    var step = showScreen(function () {
      return { title: card ? key("velto.connectName", { name: card.name || "" }) : key("velto.add"), busy: "", actions: [cancel()] };
    });
    return oldPairings().then(function (names) {
      if (!current(step)) return;
      if (names.length) oldPairingStep(card, names, ready);
      else if (ready) search();
      else switchStep();
    });
  }

  function oldPairingStep(card, names, ready) {
    var shown = names;
    var step = showScreen(function () {
      // The recorder as velto names it: the card's name, else the product word. The Windows name of
      // the pairing is the step's, where the person looks for it in Windows' list.
      var name = card ? card.name || "" : "velto";
      return {
        picture: "bluetooth",
        title: key("velto.connectAgainTitle", { name: name }),
        lines: L.oldPairingLines(shown.join(", "), false),
        actions: [
          { label: key("meeting.openSettings"), kind: "outline", run: openSettings("bluetooth") },
          { label: key("velto.connectAgain"), kind: "primary", run: function () { connect(card, ready); } },
          cancel(),
        ],
      };
    });
    (function poll() {
      later(step, OLD_EVERY_MS, function () {
        oldPairings().then(function (now) {
          if (!current(step)) return;
          if (!now.length) return ready ? search() : switchStep();
          if (now.join("\n") !== shown.join("\n")) {
            shown = now;
            draw(false);
          }
          poll();
        });
      });
    })();
  }

  function switchStep() {
    showScreen(function () {
      return {
        picture: "switch",
        title: key("velto.switchUp"),
        hints: [key("velto.switchWhere")],
        actions: [{ label: key("velto.itsOn"), kind: "primary", run: holdStep }, cancel()],
      };
    });
  }

  function holdStep() {
    showScreen(function () {
      return {
        picture: "hold",
        title: key("velto.holdUntilWhite"),
        more: { label: key("velto.more"), lines: [key("velto.aboutFive")] },
        actions: [{ label: key("velto.stepsReady"), kind: "primary", run: search }, cancel()],
      };
    });
  }

  // One scan: { left }, { problem: check } or { found: [...] }.
  function scanOnce(step) {
    return invoke("velto_bt_check")
      .catch(function () {
        return null;
      })
      .then(function (check) {
        if (!current(step)) return { left: true };
        if (check && check.ok === false) return { problem: check };
        var tries = 0;
        function attempt() {
          tries += 1;
          return invoke("velto_scan").then(
            function () {
              return invoke("velto_flow_found").then(
                function (found) {
                  return { found: Array.isArray(found) ? found : [] };
                },
                function () {
                  return { found: [] };
                },
              );
            },
            function (e) {
              var why = Y.failText(e);
              if (why === "bluetooth")
                return invoke("velto_bt_check")
                  .catch(function () {
                    return null;
                  })
                  .then(function (c) {
                    return { problem: c || {} };
                  });
              if (why === "busy" && tries < SCAN_TRIES)
                return sleep(SCAN_TRY_GAP_MS).then(function () {
                  return current(step) ? attempt() : { left: true };
                });
              return { found: [] };
            },
          );
        }
        return attempt();
      });
  }

  function lookingTitle() {
    var text = t("velto.looking");
    return { text: /…$/.test(text) ? text : text + "…" };
  }

  function search() {
    var began = Date.now();
    var notFinding = false;
    var step = showScreen(function () {
      return {
        picture: "looking",
        title: lookingTitle(),
        busy: "",
        more: notFinding ? { label: key("velto.notFinding"), lines: [key("velto.holdUntilWhite")] } : null,
        actions: [cancel()],
      };
    });
    later(step, NOT_FINDING_MS, function () {
      notFinding = true;
      draw(false);
    });
    (function round() {
      if (!current(step)) return;
      var roundBegan = Date.now();
      scanOnce(step).then(function (r) {
        if (!current(step) || r.left) return;
        if (r.problem) return bluetoothStep(r.problem);
        var counts = L.counting(r.found, D.rejected, D.wanted);
        if (counts.length) return chooseFrom(counts);
        return wantedLinked().then(function (linked) {
          if (!current(step)) return;
          if (linked) {
            var card = linked.card;
            return end({ screen: "connected", name: card.name, cards: linked.cards }, { address: card.mac12, name: card.name });
          }
          if (Date.now() - began >= SEARCH_MS) return notFound(step);
          sleep(Math.max(0, SCAN_GAP_MS - (Date.now() - roundBegan))).then(round);
        });
      });
    })();
  }

  // A card's recorder that linked while it was looked for (it came back by itself): a linked
  // recorder is not seen by a scan, so the search would end as not found.
  function wantedLinked() {
    if (!D.wanted) return Promise.resolve(null);
    return invoke("velto_flow_link")
      .catch(function () {
        return null;
      })
      .then(function (cards) {
        if (!Array.isArray(cards)) return null;
        var card = cards.find(function (c) {
          return c && L.sameId(c.mac12, D.wanted) && c.connected === true;
        });
        return card ? { card: card, cards: cards } : null;
      });
  }

  function foundLabel(r) {
    return { text: (r.name || "") + " · " + t("velto.idEnds", { tail: r.tail || "" }) };
  }

  function chooseFrom(counts) {
    if (D.wanted) return pick(counts[0]);
    if (counts.length === 1) {
      var r = counts[0];
      return showScreen(function () {
        return {
          title: key("velto.isThis"),
          lines: [{ text: r.name || "" }],
          hints: [key("velto.idEnds", { tail: r.tail || "" })],
          actions: [
            { label: key("velto.yesAdd"), kind: "primary", run: function () { pick(r); } },
            { label: key("velto.notThis"), kind: "outline", run: function () { D.rejected.push(r.address); search(); } },
            cancel(),
          ],
        };
      });
    }
    showScreen(function () {
      return {
        title: key("velto.which"),
        list: counts.map(function (r) {
          return { label: foundLabel(r), run: function () { pick(r); } };
        }),
        actions: [cancel()],
      };
    });
  }

  function notFound(searchStep) {
    D.misses += 1;
    var misses = D.misses;
    return oldPairings().then(function (names) {
      if (!current(searchStep)) return;
      var hasOld = names.length > 0;
      showScreen(
        screenOf(
          {
            picture: "looking",
            title: key("velto.couldNotFind"),
            more: { label: key("velto.helpLink"), lines: [key(L.notFoundTip(misses, hasOld))] },
            actions: L.notFoundActions(misses, hasOld),
          },
          { search: search },
        ),
      );
    });
  }

  function bluetoothStep(check) {
    var shown = check;
    var step = showScreen(function () {
      return screenOf(L.bluetoothScreen(shown))();
    });
    (function poll() {
      later(step, BT_EVERY_MS, function () {
        invoke("velto_bt_check")
          .catch(function () {
            return null;
          })
          .then(function (c) {
            if (!current(step)) return;
            if (c && c.ok === true) return search();
            if (c) {
              shown = c;
              draw(false);
            }
            poll();
          });
      });
    })();
  }

  // The working step while a command runs for a recorder; answers its step number.
  function working(name) {
    var slow = false;
    var step = showScreen(function () {
      return {
        title: key("velto.connectingTo", { name: name || "" }),
        busy: "",
        hints: [key("velto.connectingHint")].concat(slow ? [key("velto.slow")] : []),
        actions: [cancel()],
      };
    });
    later(step, SLOW_MS, function () {
      slow = true;
      draw(false);
    });
    return step;
  }

  // Runs a flow command for a found recorder ({ address, name, tail }) and shows its end.
  function runFlow(command, args, found) {
    var step = working(found.name);
    return invoke(command, args)
      .then(
        function (view) {
          return { view: view };
        },
        function (e) {
          return { error: Y.failText(e) };
        },
      )
      .then(function (r) {
        if (!current(step)) {
          invoke("velto_flow_cancel").catch(noop).then(Y.readLink);
          return;
        }
        if (r.view && typeof r.view === "object") return end(r.view, found);
        var actions = r.error === "busy" ? [{ label: key("dictation.tryAgain"), kind: "primary", run: function () { pick(found); } }] : [];
        actions.push(leaveButton("velto.notNow"));
        showScreen(function () {
          return { title: key("velto.couldNotConnect", { name: found.name || "" }), lines: [key("velto.couldNotConnectBody")], actions: actions };
        });
      });
  }

  function pick(found) {
    return runFlow("velto_flow_pick", { address: found.address }, found);
  }

  // The end of a step, by the view's screen.
  function end(view, found) {
    var address = view.address || found.address;
    var name = view.name || found.name || "";
    var here = { address: address, name: name, tail: found.tail };
    if (Array.isArray(view.cards)) {
      S.cards = view.cards;
      Y.drawCards();
    }
    if (D.eraseAsked && L.sameId(D.eraseAsked, address) && view.screen === "handover") D.noErase[address.toLowerCase()] = true;
    D.eraseAsked = null;
    var card = Y.cardById(address);
    var r = L.viewEnd(view, { replaced: !!card && card.replaced === true, oldShown: D.oldShown, foundName: found.name });
    if (r.oldShown) D.oldShown = true;
    switch (r.end) {
      case "close":
        close();
        return Y.readLink();
      case "confirm":
        return confirmStep(view, here);
      case "bluetooth":
        if (!D.wanted) D.wanted = address;
        return invoke("velto_bt_check")
          .catch(function () {
            return {};
          })
          .then(function (check) {
            bluetoothStep(check || {});
          });
      case "handover":
        return window.VELTO_HANDOVER.receive(here);
      default:
        showScreen(
          screenOf(r.screen, {
            again: function () {
              pick(here);
            },
            tryAgain: function () {
              runFlow("velto_flow_try_again", { address: address }, here);
            },
          }),
        );
    }
  }

  function confirmStep(view, found) {
    var c = L.confirmScreen(view);
    var word = view.confirm && view.confirm.word ? view.confirm.word : "";
    showScreen(function () {
      return {
        title: c.title,
        lines: c.lines,
        hints: c.hints,
        more: c.more,
        hold: {
          label: c.hold,
          run: function () {
            runFlow("velto_flow_confirm", { address: found.address, typed: word }, found);
          },
        },
        actions: [cancel()],
      };
    });
  }

  window.VELTO_FLOW = {
    show: showScreen,
    redraw: function () {
      draw(false);
    },
    close: close,
    leave: leave,
    leaveButton: leaveButton,
    setNo: setNo,
    current: current,
    later: later,
    working: working,
    bind: bind,
    screenOf: screenOf,
    connect: connect,
    runFlow: runFlow,
    pick: pick,
    end: end,
    openHelp: openHelp,
  };
})();
