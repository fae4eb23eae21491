// The key hand-over steps of the recorder dialog: receiving the key on this PC (a code as text and
// QR code for the device that holds it, then six digits from that device) and giving this PC's key
// to another device (paste its code, confirm the device, show six digits). The application makes
// and checks every code; the page shows each step it answers and drops an answer that comes after
// the person left its step. A copied code leaves the clipboard when its step ends.
(function () {
  "use strict";
  var L = window.VELTO_FLOW_LOGIC;
  var Y = window.VELTO_SECTION;
  var F = window.VELTO_FLOW;
  var D = Y.record.dialog;
  var invoke = Y.invoke;
  var noop = Y.noop;
  var WAIT_PHONE_AGAIN_MS = 10000;

  function key(k, vars) {
    return { key: k, vars: vars || null };
  }
  function cancel() {
    return F.leaveButton("cancel");
  }
  function readMoves() {
    return invoke("velto_move_state", { fresh: false }).then(function (list) {
      if (!Array.isArray(list)) return;
      var byId = {};
      list.forEach(function (m) {
        if (m && typeof m.mac12 === "string") byId[m.mac12.toLowerCase()] = m;
      });
      Y.record.moves = byId;
    }, noop);
  }

  // ---- The clipboard ----

  function copyCode(code) {
    if (!navigator.clipboard) return;
    navigator.clipboard.writeText(code).then(function () {
      D.clip = code;
    }, noop);
  }
  // Forgets a copied code and empties the clipboard when it still holds exactly that code; a
  // clipboard that cannot be read is left alone.
  function dropClip() {
    var code = D.clip;
    if (code === null || code === undefined) return;
    D.clip = null;
    if (!navigator.clipboard || !navigator.clipboard.readText) return;
    navigator.clipboard.readText().then(function (now) {
      if (now === code) return navigator.clipboard.writeText("");
    }, noop).catch(noop);
  }

  // ---- Receiving ----

  function receive(found) {
    var step = F.show(function () {
      return { title: key("velto.bringToPc"), busy: "", actions: [cancel()] };
    });
    var answer = null;
    return invoke("velto_handover_start", { address: found.address })
      .catch(function () {
        return null;
      })
      .then(function (a) {
        answer = a;
        return readMoves();
      })
      .then(function () {
        if (!F.current(step)) {
          invoke("velto_flow_cancel").catch(noop);
          return;
        }
        showStep(answer, found);
      });
  }

  function contextOf(found) {
    var card = Y.cardById(found.address);
    var move = card ? Y.moveOf(card) : null;
    return {
      name: found.name || (card && card.name) || "",
      replaced: !!card && card.replaced === true,
      moveStatus: move ? key(L.moveKey("velto.moveStatusLetGo", move), { name: move.deviceName || "…", velto: card.name || "" }) : null,
      eraseOffered: !D.noErase[String(found.address || "").toLowerCase()],
    };
  }

  function showStep(answer, found) {
    var r = L.handoverStep(answer, contextOf(found));
    if (r.end === "leave") return F.leave();
    if (r.end === "view") {
      if (r.view && typeof r.view === "object") return F.end(r.view, found);
      r = L.handoverStep(null, contextOf(found));
    }
    var desc = Object.assign({}, r.screen);
    if (desc.code) desc.code = { value: desc.code, label: key("velto.handoverCopy") };
    else delete desc.code;
    if (desc.digits)
      desc.digits = {
        run: function (digits) {
          sendDigits(found, digits);
        },
      };
    var code = r.screen.code;
    var step = F.show(
      F.screenOf(desc, {
        copy: function () {
          copyCode(code);
        },
        erase: function () {
          D.eraseAsked = found.address;
          F.runFlow("velto_own_erase", { address: found.address }, found);
        },
        startAgain: function () {
          receive(found);
        },
      }),
    );
    if (r.end === "wait") {
      invoke("velto_handover_wait", { address: found.address })
        .catch(function () {
          return null;
        })
        .then(function (next) {
          if (F.current(step)) showStep(next, found);
        });
    } else if (r.end === "restart") {
      F.later(step, WAIT_PHONE_AGAIN_MS, function () {
        invoke("velto_handover_start", { address: found.address })
          .catch(function () {
            return null;
          })
          .then(function (next) {
            if (F.current(step)) showStep(next, found);
          });
      });
    }
  }

  function sendDigits(found, digits) {
    var step = F.working(found.name);
    invoke("velto_handover_digits", { address: found.address, digits: digits })
      .catch(function () {
        return null;
      })
      .then(function (answer) {
        if (!F.current(step)) {
          invoke("velto_flow_cancel").catch(noop).then(Y.readLink);
          return;
        }
        showStep(answer, found);
      });
  }

  // ---- Giving ("Bring to another device") ----

  function give(card) {
    D.giveOpen = true;
    var title = key("velto.giveTitle", { name: card.name || "" });
    F.show(function () {
      return {
        title: title,
        lines: [key("velto.givePaste")],
        paste: {
          label: key("velto.givePaste"),
          action: key("emailCode.continue"),
          run: function (code) {
            sendCode(card, code);
          },
        },
        actions: [cancel()],
      };
    });
  }

  function onlyCancel(title) {
    return F.show(function () {
      return { title: title, busy: "", actions: [cancel()] };
    });
  }

  function sendCode(card, code) {
    var title = key("velto.giveTitle", { name: card.name || "" });
    var step = onlyCancel(title);
    invoke("velto_give_read", { mac12: card.mac12, code: code })
      .catch(function () {
        return null;
      })
      .then(function (a) {
        if (!F.current(step)) return;
        if (!a || a.step !== "confirm") return ended(card, a && a.step);
        F.show(function () {
          return {
            title: title,
            lines: [key("velto.giveOnlyYours", { end: a.linkEnd || "" })],
            actions: [
              {
                label: key("velto.giveSend"),
                kind: "primary",
                run: function () {
                  sendKey(card);
                },
              },
              cancel(),
            ],
          };
        });
      });
  }

  function sendKey(card) {
    var step = onlyCancel(key("velto.giveTitle", { name: card.name || "" }));
    invoke("velto_give_send", { mac12: card.mac12 })
      .catch(function () {
        return null;
      })
      .then(function (a) {
        if (!F.current(step)) return;
        if (!a || a.step !== "digits" || typeof a.digits !== "string") return ended(card, a && a.step);
        F.show(function () {
          return {
            title: key("velto.giveDigits"),
            code: { value: a.digits, label: key("velto.giveDigits") },
            actions: [F.leaveButton("velto.close")],
          };
        });
      });
  }

  function ended(card, step) {
    F.show(function () {
      return {
        title: key("velto.giveTitle", { name: card.name || "" }),
        lines: [L.giveEndLine(step)],
        actions: [
          {
            label: key("dictation.tryAgain"),
            kind: "primary",
            run: function () {
              give(card);
            },
          },
          F.leaveButton("velto.close"),
        ],
      };
    });
  }

  window.VELTO_HANDOVER = { receive: receive, give: give, dropClip: dropClip };
})();
