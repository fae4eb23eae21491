// The decisions of the Your velto section and its dialog that need no page, as plain functions over
// the application's answers: the words a card shows for a move, which screen a flow view ends on,
// the old-pairing lines, the one tip of the not-found step, the Bluetooth step, the hand-over and
// give steps, and the remove question. A text is { key, vars } (looked up in the page's language)
// or { text } (shown as it is). Usable without a page (also as a CommonJS module).
(function (global) {
  "use strict";

  var KINDS = ["mac", "windows", "ipad", "iphone", "android", "androidTablet"];
  var COLOURS = ["lightblue", "navy", "silver"];

  function say(key, vars) {
    return { key: key, vars: vars || null };
  }
  function plain(text) {
    return { text: String(text == null ? "" : text) };
  }
  function action(label, does, kind) {
    return { label: label, does: does, kind: kind || "outline" };
  }
  var NOT_NOW = action(say("velto.notNow"), "leave", "quiet");
  var HELP = action(say("legal.help"), "help", "quiet");
  var CLOSE = action(say("velto.close"), "leave");
  var CANCEL = action(say("cancel"), "leave");
  var SETTINGS = action(say("meeting.openSettings"), "settings");
  var AGAIN = action(say("dictation.tryAgain"), "again", "primary");

  // ---- The cards ----

  function colourOf(card) {
    var c = card && card.colour;
    return COLOURS.indexOf(c) >= 0 ? c : "lightblue";
  }
  function flatPicture(card) {
    var base = "img/velto-flat-" + colourOf(card);
    return { src: base + ".png", src2x: base + "@2x.png" };
  }

  // The key of a move text for the other device: its kind, or ".other" when the move names the
  // device (two of one kind) or the kind is none of the six.
  function moveKey(base, move) {
    var kind = move && move.deviceKind;
    var named = !!(move && move.deviceName);
    return base + "." + (!named && KINDS.indexOf(kind) >= 0 ? kind : "other");
  }

  // What a card says beyond its link: null for the plain card, else { state, line, button, connect,
  // give } with texts for the pill, the line below and the "Use on this PC" button.
  function cardWords(card, move, busyRecording) {
    var c = card || {};
    if (c.replaced === true)
      return { state: say("velto.notConnected"), line: say("velto.keyReplaced"), button: null, connect: true, give: false };
    if (c.connected === true || !move) return null;
    var vars = { name: move.deviceName || "…", velto: c.name || "" };
    var S = function (base) {
      return say(moveKey(base, move), vars);
    };
    var use = say("velto.moveUseHere");
    var again = say("dictation.tryAgain");
    // Where the recorder is, in one wording for every state in which another device of the person
    // holds it (held, let go to it, asleep or busy there): "… is on …", which stays true while that
    // device has not connected yet.
    var there = S("velto.moveStatusLetGo");
    switch (move.state) {
      case "elsewhere":
        return { state: there, line: S("velto.moveNoteElsewhere"), button: use, connect: false, give: true };
      case "moving":
      case "movingWithKey":
        return { state: S("velto.moveStatusMoving"), line: S("velto.moveNoteLetsGo"), button: null, connect: false, give: true };
      case "connecting":
        return { state: say("velto.connectingTo", { name: c.name || "" }), line: null, button: null, connect: true, give: true };
      case "letGo":
        return { state: there, line: null, button: use, connect: false, give: true };
      case "asleep":
        return { state: there, line: S("velto.moveAsleep"), button: again, connect: true, give: true };
      case "busy":
        return {
          state: there,
          line: S(busyRecording ? "velto.moveBusyRecording" : "velto.moveBusyOther"),
          button: again,
          connect: true,
          give: true,
        };
      case "keyReplaced":
        return { state: say("velto.notConnected"), line: say("velto.keyReplaced"), button: null, connect: false, give: false };
      default:
        return null;
    }
  }

  // The card's pill, its buttons and which of them is the page's main one. `linked` is the name of
  // another recorder that is connected now: this PC holds one link at a time, so a card that is not
  // connected for that reason says so.
  function cardLook(card, move, busyRecording, linked) {
    var c = card || {};
    var words = cardWords(c, move, busyRecording);
    if (!words && c.connected !== true && c.phase !== "reconnecting" && typeof linked === "string")
      words = { state: say("velto.notConnected"), line: say("velto.oneAtATime", { name: linked }), button: null, connect: true, give: true };
    var state = words
      ? words.state
      : c.connected === true
        ? say("velto.connected")
        : c.phase === "reconnecting"
          ? say("velto.reconnecting")
          : say("velto.notConnected");
    var connect = c.connected !== true && (!words || words.connect);
    return {
      state: state,
      dot: c.connected === true && !words,
      line: words ? words.line : null,
      useHere: words ? words.button : null,
      useHereLook: connect ? "outline" : "primary",
      connect: connect,
      give: !words || words.give,
    };
  }

  function sameId(a, b) {
    return typeof a === "string" && typeof b === "string" && a.toLowerCase() === b.toLowerCase();
  }

  // The server line, in English: nothing for the live server.
  function serverLine(state) {
    var s = state || {};
    if (s.server === "live") return null;
    if (s.server === "test") return "Test server";
    return "The recorder has no server: " + (s.refusal || "");
  }

  // ---- The search ----

  // The recorders that count: not rejected in this run and, with a wanted card, only that one.
  function counting(found, rejected, wanted) {
    var list = Array.isArray(found) ? found : [];
    return list.filter(function (r) {
      if (!r || typeof r.address !== "string") return false;
      if ((rejected || []).some(function (a) { return sameId(a, r.address); })) return false;
      return !wanted || sameId(r.address, wanted);
    });
  }

  // The one tip of the not-found step: the old pairing first, then the switch from the second miss
  // on, else the hold.
  function notFoundTip(misses, hasOld) {
    if (hasOld) return "velto.oldRemove";
    if (misses >= 2) return "velto.switchUp";
    return "velto.holdUntilWhite";
  }
  function notFoundActions(misses, hasOld) {
    var list = [action(say("dictation.tryAgain"), "search", "primary")];
    if (hasOld) list.push(SETTINGS);
    if (misses >= 2) list.push(HELP);
    list.push(NOT_NOW);
    return list;
  }

  // The old-pairing lines for a Windows name, the first time or repeated. Each step asks one thing:
  // the step that names the pairing to remove is the removal (a further "remove the old pairing"
  // would say it twice).
  function oldPairingLines(name, repeated) {
    var steps = [say("velto.stalePairingOpen"), say("velto.stalePairingName", { name: name })];
    if (!repeated) steps.push(say("velto.holdForWhite"));
    var lines = [say(repeated ? "velto.stillNotConnected" : "velto.stalePairingIntro")];
    steps.forEach(function (line, i) {
      line.prefix = i + 1 + ". ";
      lines.push(line);
    });
    return lines;
  }

  // The Bluetooth step for a check.
  function bluetoothScreen(check) {
    var c = check || {};
    var radio = c.radio || {};
    var access = c.access || {};
    var actions = [];
    var s;
    if (radio.state === "problem") {
      s = { title: say("velto.btOff"), lines: [say("velto.btOffBody")] };
      if (radio.opens) actions.push({ label: say("velto.btTurnOn"), does: "open", page: radio.opens, kind: "primary" });
    } else if (access.state === "problem") {
      s = { title: say("velto.btNotAllowed"), lines: [] };
      if (access.opens) actions.push({ label: say("meeting.openSettings"), does: "open", page: access.opens, kind: "primary" });
    } else {
      s = { title: say("velto.btNotReady"), lines: [say("velto.btNotReadyBody")] };
    }
    actions.push(NOT_NOW);
    s.picture = "bluetooth";
    s.actions = actions;
    return s;
  }

  // ---- The end of a step, by the flow view ----

  // `ctx`: { replaced (the recorder's card is replaced), oldShown (an old-pairing failure was shown
  // in this dialog), foundName (the found recorder's name) }. The answer is { end, screen } where
  // `end` names what the page does ("connected", "close", "confirm", "bluetooth", "handover",
  // "screen") and `screen` is the description for "screen" and "connected"; `oldShown` true marks
  // that an old-pairing failure shows now.
  function viewEnd(view, ctx) {
    var v = view || {};
    var c = ctx || {};
    var name = v.name || c.foundName || "";
    var again = v.tryAgain === true;
    switch (v.screen) {
      case "connected":
        return { end: "connected", screen: { picture: "looking", title: plain(name), lines: [say("velto.connected")], actions: [action(say("velto.done"), "leave", "primary")] } };
      case "card":
        return { end: "close" };
      case "confirm":
        return { end: "confirm" };
      case "bluetooth":
        return { end: "bluetooth" };
      case "handover":
        return { end: "handover" };
      case "otherAccount":
        return { end: "screen", screen: { title: say("velto.otherAccount"), lines: [say("velto.otherAccountBody")], actions: [AGAIN, HELP, NOT_NOW] } };
      case "setUpOnPhone":
        return { end: "screen", screen: { title: say("velto.onPhoneFirst"), lines: [], actions: [AGAIN, HELP, NOT_NOW] } };
      case "refused":
        return { end: "screen", screen: { title: plain("The recorder has no server"), lines: [plain(v.refusal || ""), plain("Nothing was sent.")], actions: [NOT_NOW] } };
      default:
        return failureEnd(v, name, again, c);
    }
  }

  function failureEnd(v, name, again, c) {
    var f = v.failure;
    var titled = say("velto.couldNotAdd", { name: name });
    if ((f === "couldNotConnect" && c.replaced) || f === "stalePairing") {
      var windowsName = f === "stalePairing" ? v.bluetoothName || "velto" : c.foundName || "velto";
      var actions = [];
      if (again) actions.push(action(say("velto.connectAgain"), "again", "primary"));
      actions.push(SETTINGS, CLOSE);
      return {
        end: "screen",
        oldShown: true,
        screen: { picture: "bluetooth", title: say("velto.connectAgainTitle", { name: name }), lines: oldPairingLines(windowsName, !!c.oldShown), actions: actions },
      };
    }
    if (f === "couldNotConnect") {
      var list = again ? [AGAIN, HELP, NOT_NOW] : [HELP, NOT_NOW];
      return { end: "screen", screen: { title: say("velto.couldNotConnect", { name: name }), lines: [say("velto.couldNotConnectBody")], actions: list } };
    }
    // The recorder waits for its button before it takes the key: the next step, not a failure, so
    // the screen is titled for the recorder and not "couldn't be added".
    if (f === "holdButton") {
      var hold = again ? [action(say("dictation.tryAgain"), "tryAgain", "primary"), NOT_NOW] : [NOT_NOW];
      return { end: "screen", screen: { title: say("velto.connectName", { name: name }), lines: [say("velto.holdButton")], actions: hold } };
    }
    if (["signedOut", "unreachable", "keysUnreadable", "keyReplaced"].indexOf(f) >= 0)
      return { end: "screen", screen: { title: titled, lines: [say("velto." + f)], actions: again ? [AGAIN, NOT_NOW] : [NOT_NOW] } };
    if (f === "otherAccountKey")
      return { end: "screen", screen: { title: titled, lines: [say("velto.otherAccountKey")], actions: [HELP, NOT_NOW] } };
    // The recorder refused a key: velto never sends it one again, so there is nothing to try again;
    // a person of the maker is the way out, and the details say why in the person's words.
    if (f === "keyRefused")
      return { end: "screen", screen: { title: titled, lines: [say("velto.contactUs")], more: { label: say("velto.more"), lines: [say("velto.keyRefusedMore")] }, actions: [HELP, NOT_NOW] } };
    return { end: "screen", screen: { title: titled, lines: [say("velto.contactUs")], actions: [HELP, NOT_NOW] } };
  }

  // The confirm of a view: title, line, hint, details and the hold button's label.
  function confirmScreen(view) {
    var v = view || {};
    var c = v.confirm || {};
    var ends = say("velto.idEnds", { tail: c.word || "" });
    if (c.takeover === true)
      return { title: say("velto.takeoverTitle"), lines: [say("velto.takeoverShort")], hints: [], more: { label: say("velto.whatHappens"), lines: [say("velto.takeoverWhat"), ends] }, hold: say("velto.eraseUseHere") };
    if (c.kind === "useHere")
      return { title: say("velto.eraseThis"), lines: [say("velto.eraseThisBody")], hints: [ends], more: null, hold: say("velto.eraseConnect") };
    return { title: say("velto.eraseAll", { name: v.name || "" }), lines: [say("velto.eraseBody")], hints: [ends], more: null, hold: say("velto.eraseSetUp") };
  }

  // ---- The hand-over and the give ----

  // `ctx`: { replaced, moveStatus (a text or null), eraseOffered }. The answer is { end, screen }
  // with `end` one of "screen", "wait" (the screen, then wait for the other device), "restart"
  // (the screen, then start again after 10 s), "view" (the flow view's end) or "leave".
  function handoverStep(answer, ctx) {
    var a = answer || {};
    var c = ctx || {};
    var erase = c.eraseOffered ? [action(say("velto.eraseConnect"), "erase")] : [];
    var startAgain = [action(say("velto.handoverStartAgain"), "startAgain", "primary")];
    var replaced = c.replaced ? [say("velto.keyReplaced")] : [];
    var title = say("velto.bringToPc");
    switch (a.step) {
      case "code": {
        var lines = (a.codeDidNotMatch === true ? [say("velto.handoverNewCode")] : []).concat([say("velto.scanCode")]);
        var more = replaced.concat(c.moveStatus ? [c.moveStatus] : [], [say("velto.handoverOpenPhone"), say("velto.handoverPcWaiting")]);
        return {
          end: "wait",
          screen: {
            title: title,
            lines: lines,
            more: { label: say("velto.more"), lines: more },
            qr: Array.isArray(a.qr) ? a.qr : [],
            code: typeof a.code === "string" ? a.code : "",
            actions: [action(say("velto.handoverCopy"), "copy")].concat(erase, [CANCEL]),
          },
        };
      }
      case "digits":
        return { end: "screen", screen: { title: say("velto.handoverDigits"), lines: [], digits: true, actions: [CANCEL] } };
      case "wrongDigits":
        return { end: "screen", screen: { title: say("velto.handoverDigits"), lines: [say("velto.handoverWrong")], actions: startAgain.concat(erase, [CANCEL]) } };
      case "waitPhone":
        return { end: "restart", screen: { title: title, lines: replaced.concat([say("velto.handoverWaitPhone")]), actions: erase.concat([CANCEL]) } };
      case "expired":
        return { end: "screen", screen: { title: title, lines: [say("velto.handoverExpired")], actions: startAgain.concat(erase, [CANCEL]) } };
      case "end":
        return { end: "view", view: a.view || null };
      case "cancelled":
        return { end: "leave" };
      default:
        return { end: "screen", screen: { title: say("velto.couldNotAdd", { name: c.name || "" }), lines: [say("velto.contactUs")], actions: [HELP, NOT_NOW] } };
    }
  }

  // The line of an ended give.
  function giveEndLine(step) {
    if (step === "badCode") return say("velto.giveBadCode");
    if (step === "failed") return say("velto.giveFailed");
    return say("velto.giveNothingSent");
  }

  // The QR code's black modules: [row, column] in a square of rows plus the quiet zone of four.
  function qrModules(rows) {
    var list = Array.isArray(rows) ? rows : [];
    var cells = [];
    list.forEach(function (row, r) {
      String(row).split("").forEach(function (bit, col) {
        if (bit === "1") cells.push([r + 4, col + 4]);
      });
    });
    var width = list.reduce(function (w, row) {
      return Math.max(w, String(row).length);
    }, list.length);
    return { side: width + 8, cells: cells };
  }

  // ---- The import values ----

  // Whether the values were read, and which rows show.
  function importShown(values) {
    var v = values || {};
    var read = v.shown === true && typeof v.on === "boolean";
    return { read: read, remove: read && typeof v.removeOnceSaved === "boolean" };
  }

  // What the page does about the remove question: "ask", "tell" (on without a question) or null.
  function removeQuestion(values, ctx) {
    var v = values || {};
    var c = ctx || {};
    if (!importShown(v).remove || v.removeOnceSaved !== true || v.removeAnswered === true) return null;
    if (c.asked || !c.hasCard || c.dialogOpen || !c.onScreen) return null;
    return Number(v.removeWaiting) > 0 ? "ask" : "tell";
  }

  // The frames of a picture, light or dark.
  function frames(picture, dark) {
    var look = dark ? "dark" : "light";
    var names = { switch: ["switch-down", "switch-up"], hold: ["light-off", "light-white"], looking: ["looking"] }[picture];
    return (names || []).map(function (f) {
      return "img/velto-" + f + "-" + look + ".webp";
    });
  }

  var api = {
    KINDS: KINDS,
    colourOf: colourOf,
    flatPicture: flatPicture,
    moveKey: moveKey,
    cardWords: cardWords,
    cardLook: cardLook,
    sameId: sameId,
    serverLine: serverLine,
    counting: counting,
    notFoundTip: notFoundTip,
    notFoundActions: notFoundActions,
    oldPairingLines: oldPairingLines,
    bluetoothScreen: bluetoothScreen,
    viewEnd: viewEnd,
    confirmScreen: confirmScreen,
    handoverStep: handoverStep,
    giveEndLine: giveEndLine,
    qrModules: qrModules,
    importShown: importShown,
    removeQuestion: removeQuestion,
    frames: frames,
  };
  global.VELTO_FLOW_LOGIC = api;
  if (typeof module !== "undefined" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
