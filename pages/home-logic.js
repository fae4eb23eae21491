// The home page's few real decisions, as plain functions over plain values, apart from the page:
// which card's answer is the one main button, whether the cloud-processing consent card shows and
// how a "Not now" is kept, which account card shows, the words of the e-mail code's resend
// button, the pieces of the sign-in agree sentence, the run of one sign-in click, and how a button
// that asks the application for something reports failure. Usable without a page.
(function (global) {
  "use strict";

  // Most urgent first: a card and its answer button.
  var MAIN_BUTTON_PRIORITY = [
    { card: "failed-take", button: "retry-take" },
    { card: "consent-card", button: "grant-consent" },
    { card: "voice-cloud-card", button: "voice-cloud-allow" },
    { card: "voice-local-card", button: "voice-local-allow" },
    { card: "crash-card", button: "crash-send" },
    { card: "first-run", button: "first-run-ok" },
  ];

  // True when neither the element nor any element around it is hidden.
  function shown(el) {
    if (!el) return false;
    for (var e = el; e; e = e.parentElement) if (e.hidden) return false;
    return true;
  }

  // The id of the main button; "" while a recording meeting's Stop is; null when no card shows.
  function mainButton(cardShown, options) {
    var o = options || {};
    if (o.stopIsMain) return "";
    var order = MAIN_BUTTON_PRIORITY.slice();
    if (o.takeWaitsOnConsent) order = [order[1], order[0]].concat(order.slice(2));
    for (var i = 0; i < order.length; i++) if (cardShown(order[i].card)) return order[i].button;
    return null;
  }

  function uniqueSorted(list) {
    var out = [];
    list.forEach(function (x) {
      if (out.indexOf(x) < 0) out.push(x);
    });
    return out.sort();
  }

  function putOff(active, waitingIds, fileIds) {
    return { active: active, seen: uniqueSorted((waitingIds || []).concat(fileIds || [])) };
  }

  function consentCard(input) {
    var i = input || {};
    var waiting = i.waitingIds || [];
    if (i.signedIn !== true) return { show: false, canPutOff: true, later: null };
    if (i.takeWaitsOnConsent && i.active === false) return { show: true, canPutOff: false, later: null };
    var later = i.later || null;
    if (later) {
      var fresh = waiting.some(function (id) {
        return later.seen.indexOf(id) < 0;
      });
      if (fresh || (later.active === true && i.active === false)) later = null;
    }
    var wanted = (i.active === false && !i.neverGiven) || waiting.length > 0;
    return { show: wanted && !later, canPutOff: true, later: later };
  }

  function laterToStore(later, account) {
    if (!later || !account) return null;
    return JSON.stringify({ account: account, active: later.active, seen: later.seen });
  }

  function laterFromStore(text, account) {
    if (!text || !account) return null;
    var v;
    try {
      v = JSON.parse(text);
    } catch (e) {
      return null;
    }
    if (!v || typeof v !== "object" || Array.isArray(v) || v.account !== account) return null;
    if (!Array.isArray(v.seen)) return null;
    if (v.active !== true && v.active !== false && v.active !== null) return null;
    return {
      active: v.active,
      seen: v.seen.filter(function (x) {
        return typeof x === "string";
      }),
    };
  }

  // Runs the action; a throw or a rejected promise shows `failKey` through `fail` and gives false.
  function attempt(action, failKey, fail) {
    return Promise.resolve()
      .then(action)
      .then(
        function () {
          return true;
        },
        function () {
          fail(failKey);
          return false;
        },
      );
  }

  // The agree sentence cut at its {terms}…{/terms} and {privacy}…{/privacy} marks.
  function agreeParts(sentence) {
    var text = String(sentence || "");
    var parts = [];
    var mark = /\{(terms|privacy)\}([^{}]*)\{\/\1\}/g;
    var last = 0;
    var m;
    while ((m = mark.exec(text))) {
      if (m.index > last) parts.push({ text: text.slice(last, m.index) });
      parts.push({ legal: m[1], text: m[2] });
      last = mark.lastIndex;
    }
    if (last < text.length) parts.push({ text: text.slice(last) });
    return parts;
  }

  // At most one card: the authenticator code first, then the e-mail code, then the deletion.
  function accountCards(s) {
    var signedIn = s.signedIn === true;
    var totp = signedIn && s.totpOwed === true;
    var emailCode = signedIn && !totp && s.emailCodeOwed === true;
    var deletion = signedIn && s.deletionRequested === true && !totp && !emailCode;
    return { deletion: deletion, totp: totp, emailCode: emailCode };
  }

  function resendWords(waitUntil, now) {
    var left = Math.ceil(((waitUntil || 0) - now) / 1000);
    if (left > 0) return { key: "emailCode.resendIn", n: left };
    return { key: "emailCode.resend", n: 0 };
  }

  // One sign-in click: the command's answer drives the view; busy is switched off in every outcome.
  function runSignIn(call, args, view) {
    view.busy(true);
    return Promise.resolve()
      .then(function () {
        return call("sign_in", args);
      })
      .then(
        function (answer) {
          if (answer === "browser") view.browserOpen();
          else if (answer === "address") view.address();
          else if (answer === "noOrganisation") view.noOrganisation();
        },
        function () {
          view.failed();
        },
      )
      .then(function () {
        view.busy(false);
      });
  }

  global.VELTO_HOME = {
    MAIN_BUTTON_PRIORITY: MAIN_BUTTON_PRIORITY,
    shown: shown,
    mainButton: mainButton,
    consentCard: consentCard,
    putOff: putOff,
    laterToStore: laterToStore,
    laterFromStore: laterFromStore,
    attempt: attempt,
    agreeParts: agreeParts,
    accountCards: accountCards,
    resendWords: resendWords,
    runSignIn: runSignIn,
  };
})(typeof window !== "undefined" ? window : globalThis);
