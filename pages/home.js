// The home page: its view modes, the refresh that redraws everything from the application's
// status record, the events it listens to, the sign-in page, the account cards and the sign-out
// steps. The page keeps nothing that matters beyond one run: every change goes through a command
// and the page asks again afterwards. Decisions live in home-logic.js (VELTO_HOME).
(function () {
  "use strict";
  var H = window.VELTO_HOME;
  var root = document.documentElement;
  var SIGN_IN_WAIT_MS = 605000;
  var NOTICE_WAIT_MS = 1500;

  var page = {
    status: null,
    settings: null,
    lang: "en",
    wasSignedIn: null,
    person: null,
    part: null,
    // The part last opened at its top.
    shownPart: null,
    notice: false,
    // Commands the person started that are still on their way.
    busy: { signOut: false, emailCode: false, totp: false, clear: false },
  };

  const { $, show, noop, invoke, listen, t, setKey } = window.VELTO_PAGE_KIT.kit(() => page.lang);
  function setLook(button, look) {
    if (!button) return;
    button.classList.remove("primary", "outline");
    button.classList.add(look);
  }
  function anyDialogOpen() {
    return !!document.querySelector("dialog[open]");
  }

  // ---- Page-wide services ----

  var announceTimer = null;
  function announce(text) {
    var live = $("live");
    live.textContent = "";
    clearTimeout(announceTimer);
    announceTimer = setTimeout(function () {
      live.textContent = text;
    }, 60);
  }

  var TRACKED = {
    "sign-in": "home_sign_in",
    "org-continue": "home_sign_in_org_submit",
    "sign-out": "home_sign_out",
    "open-web": "home_open_web",
    "lang-toggle": "home_language_toggle",
    retry: "home_retry_uploads",
    "delete-waiting": "home_delete_waiting",
    clear: "home_clear_history",
    "retry-take": "home_retry_dictation",
    "discard-take": "home_discard_dictation",
    "grant-consent": "home_grant_consent",
    "consent-ok": "home_meeting_agree_start",
  };
  function controlKey(button) {
    var s = page.status || {};
    if (button.dataset.legal) return "home_legal";
    if (button.id === "meeting") return s.meetingRecording ? "home_meeting_stop" : "home_meeting_start";
    if (button.id === "meeting-pause") return s.meetingPaused ? "home_meeting_resume" : "home_meeting_pause";
    return TRACKED[button.id] || null;
  }
  document.addEventListener(
    "click",
    function (e) {
      var button = e.target && e.target.closest ? e.target.closest("button") : null;
      var key = button && controlKey(button);
      if (key) invoke("track_control", { control: key }).catch(noop);
    },
    true,
  );

  document.addEventListener("click", function (e) {
    var link = e.target && e.target.closest ? e.target.closest("[data-legal]") : null;
    if (link) invoke("open_legal", { kind: link.dataset.legal }).catch(noop);
  });

  // ---- Translation ----

  var agreeWritten = null;
  function drawAgree(force) {
    var sentence = t("signIn.agree");
    if (!force && sentence === agreeWritten) return;
    agreeWritten = sentence;
    var holder = $("sign-in-agree");
    holder.replaceChildren();
    H.agreeParts(sentence).forEach(function (part) {
      if (!part.legal) {
        holder.appendChild(document.createTextNode(part.text));
        return;
      }
      var link = document.createElement("button");
      link.type = "button";
      link.className = "link";
      link.dataset.legal = part.legal;
      link.textContent = part.text;
      holder.appendChild(link);
    });
  }

  function translate() {
    window.VELTO_APPLY_LANG(document, page.lang);
    Array.prototype.forEach.call(document.querySelectorAll("[data-t]"), function (el) {
      el.textContent = t(el.dataset.t, el.tVars);
    });
    document.title = "velto";
    drawAgree(false);
    drawResend();
    if (window.VELTO_SECTION) window.VELTO_SECTION.translate(page.lang);
    if (shownConfirm) drawSignOutDialog(shownConfirm.check);
  }

  // ---- Settings (read at the start, after a sign-in change, and by the language toggle) ----

  function readSettings() {
    return invoke("get_settings").then(function (s) {
      page.settings = s;
      $("s-shortcut-out").value = s && s.shortcut ? s.shortcut : "Ctrl+Win";
      return loadSettingsCard(s).then(function () {
        return s;
      });
    });
  }

  function saveSettings(change) {
    var next = Object.assign({}, page.settings || {}, change);
    return invoke("set_settings", { settings: next }).then(
      function () {
        page.settings = next;
        show($("sign-in-save-error"), false);
        $("s-shortcut-out").value = next.shortcut || "Ctrl+Win";
        return true;
      },
      function () {
        // Said on the sign-in page itself too: the settings card's line is not on screen there.
        show($("sign-in-save-error"), true);
        return false;
      },
    );
  }

  // ---- The refresh ----

  function refresh() {
    // A check an earlier pass set waits for this one: it would judge what this pass draws as soon
    // as it shows, not the notice wait after it.
    clearTimeout(noticeTimer);
    return drawPass()
      .catch(function (e) {
        if (e instanceof Error) console.error(e);
      })
      .then(scheduleNoticeCheck);
  }

  function drawPass() {
    var first = page.status === null;
    return invoke("status").then(function (s) {
      page.status = s;
      page.notice = s.noticePage === true;
      if (s.openPart) page.part = s.openPart;
      var partMode = !page.notice && (page.part === "dictation" || page.part === "meetings");
      root.classList.toggle("notice-page", page.notice);
      root.classList.toggle("part-page", partMode);
      if (partMode) root.dataset.part = page.part;
      else delete root.dataset.part;
      show($("part-bar"), partMode);
      // The recorder layer: the web window lays this page over its Settings for Your velto alone.
      page.veltoLayer = s.yourVeltoPage === true;
      root.classList.toggle("velto-layer", page.veltoLayer);
      $("home").classList.toggle("velto-page", page.veltoLayer);
      show($("notice-close"), page.notice);
      if (page.part) setKey($("part-title"), page.part);
      root.classList.toggle("dictation-on", s.dictationEnabled === true);
      root.classList.toggle("live-transcript-on", s.liveTranscriptEnabled === true);
      setKey($("page-title"), s.dictationEnabled === true ? "app.title" : "app.titleNotes");
      page.lang = s.language || "en";
      return window.VELTO_I18N_LOAD(page.lang)
        .then(function () {
          if (page.status === s) drawStatus(s, first);
        })
        .then(function () {
          if (page.status === s) return readConsent(s);
        });
    });
  }

  function drawStatus(s, first) {
    var signedIn = s.signedIn === true;
    translate();
    $("part-back").setAttribute("aria-label", t("velto.close"));
    $("notice-close").setAttribute("aria-label", t("velto.close"));
    show($("page-loading"), false);
    show($("signed-out"), !signedIn);
    show($("signed-in"), signedIn);
    show($("sign-out"), signedIn);
    if (!signedIn && page.wasSignedIn) clearStaleLines();
    page.person = signedIn ? s.userId || null : null;

    drawLangToggle();
    if (window.VELTO_SECTION) window.VELTO_SECTION.setLayer(page.veltoLayer === true && signedIn, signedIn ? s.userId || null : null);
    $("who").textContent = signedIn ? s.name || s.email || "" : "";
    // A part opens at its top, its bar with the way back in view; a later refresh leaves the
    // person's scrolling alone.
    if (signedIn && page.part && !page.notice && page.shownPart !== page.part) {
      page.shownPart = page.part;
      window.scrollTo(0, 0);
    }
    show($("open-web"), s.hasWebApp === true);
    show($("open-help"), signedIn && s.hasWebApp === true);
    show($("no-web"), s.hasWebApp !== true);
    show($("hook-off"), s.hookActive === false);
    [$("network-block"), $("network-block-out")].forEach(function (line) {
      if (s.networkBlock) setKey(line, "network." + s.networkBlock);
      show(line, !!s.networkBlock);
    });
    drawOffline(s);
    if (signedIn) hideOrgForm();
    if (!first && page.wasSignedIn !== null && page.wasSignedIn !== signedIn) {
      var title = signedIn ? $("page-title") : $("sign-in-title");
      title.focus({ preventScroll: true });
    }

    show($("crash-card"), s.crashQuestion === true);
    if (s.quitQuestion && !$("quit-dialog").open) $("quit-dialog").showModal();
    if (s.signOutQuestion && signedIn) signOutSteps(true);
    setKey($("version"), "version", { v: s.version || "" });

    drawSettingsStatus(s);
    drawSignIn(s);
    drawAccountCards(s);
    drawDictation(s);
    if (window.VELTO_MEETINGS_CARD) window.VELTO_MEETINGS_CARD.draw(s, page.lang);
    page.wasSignedIn = signedIn;
    rankMainButton();
  }

  // ---- Cloud-processing consent: the card and the Settings row ----
  // The service keeps the consent; the page keeps what it last heard, for the current person only.
  // Every read and change takes a number from `reads`: a read that answers after a newer read, a
  // grant or a withdraw began or ended is dropped. The card's "Not now" is kept in the page storage
  // under a hash of the person's id, never their address.

  var CONSENT_LATER_KEY = "velto.consentLater";
  var consent = {
    person: null,
    active: null,
    never: false,
    withdrawing: false,
    justWithdrawn: false,
    personal: false,
    reads: 0,
    lastKnown: null,
    later: null,
    laterRead: false,
    takeWaits: false,
  };

  function forgetConsent() {
    consent.active = null;
    consent.never = false;
    consent.justWithdrawn = false;
    consent.lastKnown = null;
    consent.later = null;
    consent.laterRead = false;
  }
  function consentAccount() {
    return window.VELTO_SETUP_LOGIC.storeKey(consent.person);
  }
  function storeLater(later) {
    try {
      var text = H.laterToStore(later, consentAccount());
      if (text) window.localStorage.setItem(CONSENT_LATER_KEY, text);
      else window.localStorage.removeItem(CONSENT_LATER_KEY);
    } catch (e) {
      // No page storage: the put-off holds until the page ends.
    }
  }
  function storedLater() {
    try {
      return H.laterFromStore(window.localStorage.getItem(CONSENT_LATER_KEY), consentAccount());
    } catch (e) {
      return null;
    }
  }
  function consentWaitingIds(s) {
    var ids = (s.meetingsAwaitingAgreeIds || []).slice();
    if (consent.active !== true)
      (s.dictationsAwaitingAgreeIds || []).forEach(function (id) {
        ids.push("dictation:" + id);
      });
    return ids;
  }
  function takeWaitsOnConsent(s) {
    return !!s.failedTake && consent.active === false && (page.settings || {}).speechMode !== "local";
  }

  function readConsentScope(person) {
    invoke("meeting_workspaces")
      .then(
        function (answer) {
          return !(answer && Array.isArray(answer.options) && answer.options.length > 0);
        },
        function () {
          return false;
        },
      )
      .then(function (personal) {
        if (consent.person !== person) return;
        consent.personal = personal;
        drawConsentRow();
      });
  }

  function readConsent(s) {
    var person = s.signedIn === true ? s.userId || null : null;
    if (person !== consent.person) {
      // Signing out forgets the put-off, so whoever signs in next is asked again.
      if (consent.person !== null && person === null) storeLater(null);
      forgetConsent();
      consent.person = person;
    }
    if (person === null) {
      drawConsent(s);
      return Promise.resolve();
    }
    readConsentScope(person);
    var number = ++consent.reads;
    return invoke("consent_active")
      .catch(function () {
        return null;
      })
      .then(function (answer) {
        if (consent.person !== person) return;
        if (consent.reads === number) {
          consent.active = answer === null || answer === undefined ? null : answer === "active";
          consent.never = answer === "not_granted";
        }
        if (!consent.laterRead) {
          consent.laterRead = true;
          consent.later = storedLater();
        }
        drawConsent(page.status);
      });
  }

  function drawCount(id, key, n) {
    if (n > 0) setKey($(id), key, { n: n });
    show($(id), n > 0);
  }

  function drawConsent(s) {
    var signedIn = s.signedIn === true;
    var meetings = (s.meetingsAwaitingAgreeIds || []).length;
    var dictations = consent.active !== true ? (s.dictationsAwaitingAgreeIds || []).length : 0;
    consent.takeWaits = signedIn && takeWaitsOnConsent(s);
    var decided = H.consentCard({
      signedIn: signedIn,
      active: consent.active,
      neverGiven: consent.never,
      waitingIds: consentWaitingIds(s),
      takeWaitsOnConsent: consent.takeWaits,
      later: consent.later,
    });
    if (consent.later && !decided.later) {
      consent.later = null;
      storeLater(null);
    }
    var wanted = decided.show;
    // Beside the set-up card the consent card waits for something to wait on it.
    if (wanted && H.shown($("first-run")) && meetings === 0 && dictations === 0 && !consent.takeWaits) wanted = false;
    var card = $("consent-card");
    if (wanted && card.hidden) show($("consent-error"), false);
    show(card, wanted);
    show($("consent-later"), decided.canPutOff);
    drawCount("consent-waiting", "processing.waiting", meetings);
    drawCount("consent-waiting-dictations", "processing.waitingDictations", dictations);
    drawConsentRow();
    rankMainButton();
  }

  function drawConsentRow() {
    var signedIn = !!page.status && page.status.signedIn === true;
    show($("s-processing-scope"), consent.personal);
    if (consent.active === true) consent.justWithdrawn = false;
    if (consent.active !== null && signedIn)
      consent.lastKnown = {
        person: consent.person,
        active: consent.active,
        never: consent.never,
        withdrawn: consent.justWithdrawn,
      };
    var stale = consent.active === null && !!consent.lastKnown && consent.lastKnown.person === consent.person;
    var known = stale
      ? consent.lastKnown
      : consent.active === null
        ? null
        : { active: consent.active, never: consent.never, withdrawn: consent.justWithdrawn };
    var line;
    if (consent.withdrawing) line = t("withdraw.withdrawing");
    else if (!known) line = t("withdraw.stateUnknown");
    else {
      line = t(
        known.active
          ? "withdraw.stateOn"
          : known.withdrawn
            ? "withdraw.stateWithdrawn"
            : known.never
              ? "withdraw.stateNotYet"
              : "withdraw.stateOff",
      );
      if (stale) line += " · " + t("withdraw.stateUnknown");
    }
    $("s-processing-state").textContent = line;
    var turnOn = consent.active === false && !consent.withdrawing;
    var withdraw = $("withdraw-consent");
    withdraw.disabled = !(consent.active === true && !consent.withdrawing);
    show(withdraw, !turnOn);
    show($("s-grant-consent"), turnOn);
  }

  // The Agree of the card, or the row's Turn on after its question.
  function agreeToProcessing(button, errorLine) {
    show(errorLine, false);
    button.disabled = true;
    consent.reads++;
    var person = consent.person;
    return invoke("grant_consent").then(
      function () {
        consent.reads++;
        button.disabled = false;
        if (consent.person !== person) return;
        consent.later = null;
        storeLater(null);
        consent.active = true;
        consent.never = false;
        show($("consent-card"), false);
        drawConsentRow();
        rankMainButton();
      },
      function () {
        consent.reads++;
        button.disabled = false;
        show(errorLine, true);
      },
    );
  }

  $("grant-consent").addEventListener("click", function () {
    agreeToProcessing($("grant-consent"), $("consent-error"));
  });
  $("consent-later").addEventListener("click", function () {
    var s = page.status || {};
    consent.later = H.putOff(consent.active, consentWaitingIds(s), s.meetingsOnThisPcIds || []);
    consent.laterRead = true;
    storeLater(consent.later);
    show($("consent-error"), false);
    show($("consent-card"), false);
    rankMainButton();
  });
  // Turn on and Withdraw each ask first; their questions open with Cancel focused.
  [
    ["s-grant-consent", "turn-on-dialog", "turn-on-cancel"],
    ["withdraw-consent", "withdraw-dialog", "withdraw-cancel"],
  ].forEach(function (ids) {
    $(ids[0]).addEventListener("click", function () {
      show($("withdraw-error"), false);
      $(ids[1]).showModal();
    });
    $(ids[2]).addEventListener("click", function () {
      $(ids[1]).close();
    });
  });
  $("turn-on-ok").addEventListener("click", function () {
    $("turn-on-dialog").close();
    agreeToProcessing($("s-grant-consent"), $("withdraw-error"));
  });
  $("withdraw-ok").addEventListener("click", function () {
    $("withdraw-dialog").close();
    if (consent.withdrawing) return;
    consent.withdrawing = true;
    consent.reads++;
    drawConsentRow();
    var person = consent.person;
    invoke("withdraw_consent")
      .then(
        function (stillActive) {
          if (consent.person !== person) return;
          consent.active = stillActive === true;
          consent.never = false;
          if (!consent.active) consent.justWithdrawn = true;
          consent.later = null;
          storeLater(null);
          announce(t("withdraw.stateWithdrawn"));
        },
        function () {
          show($("withdraw-error"), true);
        },
      )
      .then(function () {
        consent.withdrawing = false;
        consent.reads++;
        drawConsentRow();
        return refresh();
      });
  });
  listen("session-changed", forgetConsent);

  // ---- Main button: one navy button per view ----

  function rankMainButton() {
    var main = H.mainButton(
      function (card) {
        return H.shown($(card));
      },
      { stopIsMain: (page.status || {}).meetingRecording === true, takeWaitsOnConsent: consent.takeWaits },
    );
    H.MAIN_BUTTON_PRIORITY.forEach(function (p) {
      setLook($(p.button), p.button === main ? "primary" : "outline");
    });
    var formOpen = !$("org-form").hidden;
    setLook($("sign-in"), !main && !formOpen ? "primary" : "outline");
    setLook($("org-continue"), !main && formOpen ? "primary" : "outline");
  }

  // ---- Offline lines ----

  var countdown = null;
  function drawOffline(s) {
    var signedIn = s.signedIn === true;
    var offline = s.offline === true;
    show($("offline-banner"), offline && signedIn);
    show($("offline-wait"), offline && !signedIn);
    $("offline-detail").textContent = s.offlineDetail || "";
    $("offline-wait-detail").textContent = s.offlineDetail || "";
    clearInterval(countdown);
    var tick = function () {
      var left = s.offlineRetryAtMs ? Math.max(0, Math.ceil((s.offlineRetryAtMs - Date.now()) / 1000)) : 0;
      $("offline-countdown").textContent = left > 0 ? t("offline.countdown", { seconds: left }) : "";
    };
    tick();
    if (offline) countdown = setInterval(tick, 1000);
  }
  [
    ["offline-toggle", "offline-detail"],
    ["offline-wait-toggle", "offline-wait-detail"],
  ].forEach(function (pair) {
    $(pair[0]).addEventListener("click", function () {
      var line = $(pair[1]);
      line.hidden = !line.hidden;
      $(pair[0]).setAttribute("aria-expanded", String(!line.hidden));
    });
  });

  // ---- The notice check ----

  var noticeTimer = null;
  function somethingWaits() {
    var s = page.status;
    if (!s || !page.notice) return true;
    if (s.signedIn !== true) return true;
    if (s.quitQuestion || s.signOutQuestion || s.crashQuestion || s.meetingConsentPending) return true;
    if (page.busy.signOut || page.busy.emailCode || page.busy.totp || page.busy.clear) return true;
    if (anyDialogOpen()) return true;
    var cards = ["first-run", "email-code-card", "totp-card", "deletion-card", "consent-card", "voice-cloud-card",
      "voice-local-card", "crash-card", "meeting-error"];
    return cards.some(function (id) {
      var el = $(id);
      return !!el && !el.hidden;
    });
  }
  function scheduleNoticeCheck() {
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () {
      if (!somethingWaits()) invoke("notice_done").catch(noop);
    }, NOTICE_WAIT_MS);
  }

  // ---- Sign-in page ----

  var signIn = { starting: false, heldGen: null, waitTimer: null };

  function otherLanguage() {
    return page.lang === "en" ? "de" : "en";
  }
  function drawLangToggle() {
    var other = otherLanguage();
    var toggle = $("lang-toggle");
    toggle.textContent = t("lang.other");
    toggle.setAttribute("lang", other);
  }

  function drawSignIn(s) {
    var signedIn = s.signedIn === true;
    if (!signIn.starting && (signedIn || s.signInWaiting !== true)) show($("sign-in-waiting"), false);
    var held = !signedIn && s.signInHeld === true;
    show($("sign-in-held"), held);
    show($("sign-in"), !held);
    if (held) {
      signIn.heldGen = s.signInHeldGen === undefined ? null : s.signInHeldGen;
      show($("sign-in-waiting"), false);
    }
    var notice = $("sign-in-notice");
    if (!signedIn && s.signInNotice) {
      notice.removeAttribute("data-t");
      notice.textContent = s.signInNotice;
      show(notice, true);
    } else if (notice.dataset.t !== "processing.failed" || signedIn) {
      show(notice, false);
    }
    show($("sign-in-notice-link"), !signedIn && !!s.signInNotice && !!s.signInNoticeLink);
    var waiting = s.meetingsOnThisPcIds || [];
    if (!signedIn && waiting.length > 0) setKey($("signed-out-meetings"), "meeting.onThisPc", { n: waiting.length });
    show($("signed-out-meetings"), !signedIn && waiting.length > 0);
    var recording = !signedIn && s.meetingRecording === true;
    if (recording)
      setKey($("signed-out-recording"), s.recordingCannotBeSaved ? "meeting.accountDeleted" : "meeting.recordsOnSignedOut");
    show($("signed-out-recording"), recording);
  }

  function hideOrgForm() {
    $("org-email").value = "";
    show($("org-error"), false);
    show($("org-form"), false);
  }

  function clearStaleLines() {
    show($("org-error"), false);
    show($("sign-in-save-error"), false);
    var notice = $("sign-in-notice");
    if (notice.dataset.t === "processing.failed") show(notice, false);
  }

  function signInClick(args) {
    if (signIn.starting) return;
    show($("sign-in-waiting"), false);
    show($("org-error"), false);
    signIn.starting = true;
    clearTimeout(signIn.waitTimer);
    signIn.waitTimer = setTimeout(refresh, SIGN_IN_WAIT_MS);
    var failed = false;
    var button = $("sign-in");
    H.runSignIn(invoke, args, {
      busy: function (on) {
        button.disabled = on;
        setKey(button, on ? "signIn.held" : "signIn.button");
      },
      browserOpen: function () {
        show($("sign-in-waiting"), true);
      },
      address: function () {
        show($("sign-in-waiting"), false);
        show($("org-form"), true);
        rankMainButton();
        $("org-email").focus();
      },
      noOrganisation: function () {
        show($("sign-in-waiting"), false);
        setKey($("org-error"), "signIn.noOrganisation");
        show($("org-error"), true);
        $("org-email").focus();
      },
      failed: function () {
        failed = true;
      },
    }).then(function () {
      signIn.starting = false;
      return refresh().then(function () {
        var s = page.status || {};
        if (failed && s.signedIn !== true && !s.signInNotice) {
          setKey($("sign-in-notice"), "processing.failed");
          show($("sign-in-notice"), true);
        }
      });
    });
  }

  $("sign-in").addEventListener("click", function () {
    signInClick({ provider: null, email: null });
  });
  $("org-form").addEventListener("submit", function (e) {
    e.preventDefault();
    var field = $("org-email");
    var address = field.value.trim();
    field.value = address;
    if (!address || !field.checkValidity()) {
      setKey($("org-error"), "signIn.orgEmailInvalid");
      show($("org-error"), true);
      field.focus();
      return;
    }
    signInClick({ provider: null, email: address });
  });
  $("sign-in-held-cancel").addEventListener("click", function () {
    var button = $("sign-in-held-cancel");
    button.disabled = true;
    invoke("cancel_held_sign_in", { shown: signIn.heldGen })
      .then(function (check) {
        if (check && check.ask) showSignOutDialog(check);
      }, noop)
      .then(function () {
        button.disabled = false;
        return refresh();
      });
  });
  $("lang-toggle").addEventListener("click", function () {
    var other = otherLanguage();
    var ready = page.settings ? Promise.resolve() : readSettings();
    ready
      .then(function () {
        return saveSettings({ uiLanguage: other });
      })
      .catch(function () {
        show($("sign-in-save-error"), true);
      })
      .then(function () {
        return readSettings().catch(noop);
      })
      .then(refresh);
  });
  // The sign-in page's dictation list is the Settings card's, shown before sign-in.
  $("s-shortcut-out").addEventListener("change", function () {
    $("s-shortcut").value = $("s-shortcut-out").value;
    saveCard().then(function (saved) {
      show($("sign-in-save-error"), !saved);
    });
  });
  $("open-backups-help").addEventListener("click", function () {
    invoke("open_legal", { kind: "retention" }).catch(noop);
  });

  // ---- Account cards ----

  var code = { asked: false, sending: false, waitUntil: 0, resendTimer: null, keepAfterCode: false };
  var deletion = { started: false, keeping: false };

  function drawAccountCards(s) {
    var cards = H.accountCards(s);
    if (s.signedIn !== true || s.deletionRequested !== true) code.keepAfterCode = false;
    drawDeletionCard(cards.deletion);
    drawTotpCard(cards.totp, s.totpSetupOnly === true);
    drawEmailCard(cards.emailCode, s);
    show($("sign-in-not-kept"), s.signInNotKept === true);
  }

  function drawEmailCard(on, s) {
    var card = $("email-code-card");
    if (!on) {
      card.hidden = true;
      code.asked = false;
      code.waitUntil = 0;
      clearTimeout(code.resendTimer);
      code.resendTimer = null;
      $("email-code").value = "";
      show($("email-code-error"), false);
      return;
    }
    card.hidden = false;
    show($("email-code-keeps"), code.keepAfterCode);
    var sent = $("email-code-sent");
    if (code.sending) setKey(sent, "emailCode.sending");
    else if (s && s.emailCodeDestination) setKey(sent, "emailCode.sent", { address: s.emailCodeDestination });
    show(sent, code.sending || !!(s && s.emailCodeDestination));
    $("email-code-continue").disabled = page.busy.emailCode;
    drawResend();
    if (!code.asked && !(s && s.emailCodeDestination)) sendEmailCode();
  }

  function drawResend() {
    var button = $("email-code-resend");
    var words = H.resendWords(code.waitUntil, Date.now());
    setKey(button, words.key, words.n > 0 ? { n: words.n } : null);
    button.disabled = page.busy.emailCode || words.n > 0;
    clearTimeout(code.resendTimer);
    code.resendTimer = null;
    if (words.n > 0 && !$("email-code-card").hidden) code.resendTimer = setTimeout(drawResend, 1000);
  }

  function showCodeError(lineId, key, vars) {
    var line = $(lineId);
    if (key) setKey(line, key, vars);
    show(line, !!key);
  }

  // After either code: a refresh, then "Keep my account" again when a code check stood before it.
  function afterCode(answer) {
    return refresh().then(function () {
      var s = page.status || {};
      if (answer.done && code.keepAfterCode && s.deletionRequested === true) {
        code.keepAfterCode = false;
        keepAccount();
      }
    });
  }

  function codeAnswer(promise) {
    return promise.then(
      function (a) {
        return a && typeof a === "object" ? a : { done: false, error: "processing.failed" };
      },
      function () {
        return { done: false, error: "processing.failed" };
      },
    );
  }

  function handleEmailAnswer(answer) {
    if (answer.waitSeconds) code.waitUntil = Date.now() + answer.waitSeconds * 1000;
    showCodeError("email-code-error", answer.error || null);
    if (answer.done) $("email-code").value = "";
    return afterCode(answer);
  }

  function sendEmailCode() {
    code.asked = true;
    code.sending = true;
    page.busy.emailCode = true;
    show($("email-code-error"), false);
    drawEmailCard(true, page.status);
    codeAnswer(invoke("send_email_code")).then(function (answer) {
      code.sending = false;
      page.busy.emailCode = false;
      return handleEmailAnswer(answer);
    });
  }

  function checkEmailCode() {
    if (page.busy.emailCode) return;
    page.busy.emailCode = true;
    show($("email-code-error"), false);
    drawEmailCard(true, page.status);
    codeAnswer(invoke("check_email_code", { code: $("email-code").value })).then(function (answer) {
      page.busy.emailCode = false;
      return handleEmailAnswer(answer).then(function () {
        if (!answer.done) $("email-code").focus();
      });
    });
  }

  $("email-code").addEventListener("input", function () {
    var field = $("email-code");
    var digits = field.value.replace(/[^0-9]/g, "").slice(0, 6);
    if (digits !== field.value) field.value = digits;
  });
  $("email-code").addEventListener("keydown", function (e) {
    if (e.key === "Enter") checkEmailCode();
  });
  $("email-code-continue").addEventListener("click", checkEmailCode);
  $("email-code-resend").addEventListener("click", sendEmailCode);

  function drawTotpCard(on, setupOnly) {
    var card = $("totp-card");
    if (!on) {
      card.hidden = true;
      $("totp-code").value = "";
      show($("totp-error"), false);
      return;
    }
    card.hidden = false;
    $("totp-continue").disabled = page.busy.totp;
    show($("totp-code"), !setupOnly);
    show($("totp-continue"), !setupOnly);
    if (setupOnly) showCodeError("totp-error", "totp.setup");
    show($("totp-keeps"), code.keepAfterCode);
  }

  function checkTotp() {
    if (page.busy.totp) return;
    page.busy.totp = true;
    show($("totp-error"), false);
    drawTotpCard(true, false);
    codeAnswer(invoke("check_totp_code", { code: $("totp-code").value })).then(function (answer) {
      page.busy.totp = false;
      if (answer.error === "totp.tooMany" && answer.waitSeconds)
        showCodeError("totp-error", "totp.tooManyWait", { minutes: Math.max(1, Math.ceil(answer.waitSeconds / 60)) });
      else showCodeError("totp-error", answer.error || null);
      if (answer.done) $("totp-code").value = "";
      return afterCode(answer).then(function () {
        if (!answer.done) $("totp-code").focus();
      });
    });
  }
  $("totp-code").addEventListener("keydown", function (e) {
    if (e.key === "Enter") checkTotp();
  });
  $("totp-continue").addEventListener("click", checkTotp);

  function drawDeletionCard(on) {
    var card = $("deletion-card");
    card.hidden = !on;
    if (!on) {
      deletion.started = false;
      show($("deletion-error"), false);
      return;
    }
    setKey($("deletion-title"), deletion.started ? "deletion.inProgress" : "deletion.requested");
    setKey($("deletion-line"), deletion.started ? "deletion.cantStop" : "deletion.waiting");
    show($("keep-account"), !deletion.started);
    $("keep-account").disabled = deletion.keeping;
  }

  function keepAccount() {
    if (deletion.keeping) return;
    deletion.keeping = true;
    show($("deletion-error"), false);
    drawDeletionCard(true);
    invoke("keep_account")
      .catch(function () {
        return "failed";
      })
      .then(function (answer) {
        deletion.keeping = false;
        if (answer === "inProgress") deletion.started = true;
        code.keepAfterCode = answer === "codeFirst";
        showCodeError("deletion-error", answer === "failed" ? "processing.failed" : null);
        return refresh();
      });
  }
  $("keep-account").addEventListener("click", keepAccount);

  // ---- Sign-out ----

  var shownConfirm = null;

  function signOutSteps(question) {
    var button = $("sign-out");
    if (page.busy.signOut || $("sign-out-dialog").open) return;
    page.busy.signOut = true;
    button.disabled = true;
    var s = page.status || {};
    setKey(button, s.pendingMeetings > 0 || s.uploadingMeetings > 0 ? "signOut.uploading" : "signOut");
    invoke("sign_out", question ? { question: true } : {})
      .then(function (check) {
        if (check && check.ask) showSignOutDialog(check);
      }, noop)
      .then(function () {
        page.busy.signOut = false;
        button.disabled = false;
        setKey(button, "signOut");
        return refresh();
      });
  }

  function confirmOf(check) {
    return {
      history: check.history === true,
      totals: check.totals === true,
      failedTake: check.failedTake === true,
      person: check.person == null ? null : check.person,
      historyItems: check.historyItems || 0,
      historyNewestMs: check.historyNewestMs == null ? null : check.historyNewestMs,
      totalsDictations: check.totalsDictations || 0,
      failedTakeMs: check.failedTakeMs || 0,
    };
  }

  function drawSignOutDialog(check) {
    var web = check.webSignedOut === true;
    setKey($("sign-out-title"), web ? "signOut.webTitle" : "signOut.askTitle");
    if (web) setKey($("sign-out-web"), "signOut.webBody", { account: check.account || "" });
    show($("sign-out-web"), web);
    var list = $("sign-out-list");
    list.replaceChildren();
    [
      ["history", "signOut.askHistory"],
      ["totals", "signOut.askTotals"],
      // One failed take or several: the line names as many as the question counts.
      ["failedTake", "signOut.askFailedTake", { n: Math.max(1, check.failedTakes || 0) }],
    ].forEach(function (item) {
      if (check[item[0]] !== true) return;
      var li = document.createElement("li");
      li.textContent = t(item[1], item[2]);
      list.appendChild(li);
    });
    var removes = list.children.length > 0;
    show($("sign-out-removes"), removes);
    show(list, removes);
    show($("sign-out-waiting"), check.waiting === true || check.waiting > 0);
    var ok = $("sign-out-ok");
    ok.classList.remove("danger", "primary");
    ok.classList.add(removes ? "danger" : "primary");
    setKey(ok, removes ? "signOut.askRemove" : "signOut");
  }

  function showSignOutDialog(check) {
    shownConfirm = { check: check, confirm: confirmOf(check) };
    drawSignOutDialog(check);
    var dialog = $("sign-out-dialog");
    if (!dialog.open) dialog.showModal();
  }

  $("sign-out").addEventListener("click", function () {
    signOutSteps(false);
  });
  $("sign-out-ok").addEventListener("click", function () {
    if (!shownConfirm) return;
    var ok = $("sign-out-ok");
    ok.disabled = true;
    invoke("sign_out", { confirm: shownConfirm.confirm })
      .then(
        function (answer) {
          if (answer && answer.ask) {
            showSignOutDialog(answer);
            return;
          }
          shownConfirm = null;
          $("sign-out-dialog").close();
        },
        noop,
      )
      .then(function () {
        ok.disabled = false;
        return refresh();
      });
  });
  function cancelSignOut() {
    shownConfirm = null;
    if ($("sign-out-dialog").open) $("sign-out-dialog").close();
    invoke("sign_out", { cancel: true })
      .catch(noop)
      .then(refresh);
  }
  $("sign-out-cancel").addEventListener("click", cancelSignOut);
  $("sign-out-dialog").addEventListener("cancel", function (e) {
    e.preventDefault();
    cancelSignOut();
  });

  // ---- Quit question, crash question, the part's back button and the notice's close ----

  function answerQuit(yes) {
    var dialog = $("quit-dialog");
    if (dialog.open) dialog.close();
    invoke("answer_quit", { yes: yes })
      .catch(noop)
      .then(refresh);
  }
  $("quit-ok").addEventListener("click", function () {
    answerQuit(true);
  });
  $("quit-keep").addEventListener("click", function () {
    answerQuit(false);
  });
  $("quit-dialog").addEventListener("cancel", function (e) {
    e.preventDefault();
    answerQuit(false);
  });

  function answerCrash(send) {
    show($("crash-card"), false);
    rankMainButton();
    invoke("answer_crash_report", { send: send })
      .catch(noop)
      .then(refresh);
  }
  $("crash-send").addEventListener("click", function () {
    answerCrash(true);
  });
  $("crash-skip").addEventListener("click", function () {
    answerCrash(false);
  });

  function noticeDone() {
    invoke("notice_done").catch(noop);
  }
  $("notice-close").addEventListener("click", noticeDone);
  $("part-back").addEventListener("click", noticeDone);
  $("open-web").addEventListener("click", function () {
    invoke("open_web", { path: null }).catch(noop);
  });
  document.addEventListener("keydown", function (e) {
    if (e.key !== "Escape" || anyDialogOpen()) return;
    if (page.veltoLayer && window.VELTO_SECTION) window.VELTO_SECTION.leaveLayer();
    else if (page.notice || root.classList.contains("part-page")) noticeDone();
  });

  // A drop-down list shows its chosen option's text as its tooltip, so a cut long choice can be read.
  Array.prototype.forEach.call(document.querySelectorAll("select.select"), function (list) {
    var tip = function () {
      var chosen = list.options[list.selectedIndex];
      list.title = chosen ? chosen.textContent : "";
    };
    ["pointerover", "focus", "change"].forEach(function (name) {
      list.addEventListener(name, tip);
    });
  });

  // Every dialog starts a refresh right after it closes.
  Array.prototype.forEach.call(document.querySelectorAll("dialog"), function (dialog) {
    dialog.addEventListener("close", function () {
      setTimeout(refresh, 0);
    });
  });

  // ---- Settings card, the account's language lists, the shortcut choices and the text-on-this-PC
  //      row (the last two lists sit in the Meetings section) ----

  var SC = window.VELTO_SHORTCUTS;
  var OD = window.VELTO_ONDEVICE;
  var LANGUAGES_RETRY_MS = 30000;
  var LANGUAGES_FOCUS_MS = 10000;
  var ONDEVICE_POLL_MS = 1000;

  // The languages the speech model reads, each by its own name.
  var SPOKEN = [
    ["af", "Afrikaans"], ["am", "አማርኛ"], ["ar", "العربية"], ["as", "অসমীয়া"], ["az", "Azərbaycanca"],
    ["ba", "Башҡортса"], ["be", "Беларуская"], ["bg", "Български"], ["bn", "বাংলা"], ["bo", "བོད་སྐད་"],
    ["br", "Brezhoneg"], ["bs", "Bosanski"], ["ca", "Català"], ["cs", "Čeština"], ["cy", "Cymraeg"], ["da", "Dansk"],
    ["de", "Deutsch"], ["el", "Ελληνικά"], ["en", "English"], ["es", "Español"], ["et", "Eesti"], ["eu", "Euskara"],
    ["fa", "فارسی"], ["fi", "Suomi"], ["fo", "Føroyskt"], ["fr", "Français"], ["gl", "Galego"], ["gu", "ગુજરાતી"],
    ["ha", "Hausa"], ["haw", "ʻŌlelo Hawaiʻi"], ["he", "עברית"], ["hi", "हिन्दी"], ["hr", "Hrvatski"],
    ["ht", "Kreyòl ayisyen"], ["hu", "Magyar"], ["hy", "Հայերեն"], ["id", "Bahasa Indonesia"], ["is", "Íslenska"],
    ["it", "Italiano"], ["ja", "日本語"], ["jw", "Basa Jawa"], ["ka", "ქართული"], ["kk", "Қазақша"], ["km", "ភាសាខ្មែរ"],
    ["kn", "ಕನ್ನಡ"], ["ko", "한국어"], ["la", "Latina"], ["lb", "Lëtzebuergesch"], ["ln", "Lingála"], ["lo", "ລາວ"],
    ["lt", "Lietuvių"], ["lv", "Latviešu"], ["mg", "Malagasy"], ["mi", "Māori"], ["mk", "Македонски"],
    ["ml", "മലയാളം"], ["mn", "Монгол"], ["mr", "मराठी"], ["ms", "Bahasa Melayu"], ["mt", "Malti"], ["my", "မြန်မာ"],
    ["ne", "नेपाली"], ["nl", "Nederlands"], ["nn", "Nynorsk"], ["no", "Norsk"], ["oc", "Occitan"], ["pa", "ਪੰਜਾਬੀ"],
    ["pl", "Polski"], ["ps", "پښتو"], ["pt", "Português"], ["ro", "Română"], ["ru", "Русский"], ["sa", "संस्कृतम्"],
    ["sd", "سنڌي"], ["si", "සිංහල"], ["sk", "Slovenčina"], ["sl", "Slovenščina"], ["sn", "chiShona"],
    ["so", "Soomaali"], ["sq", "Shqip"], ["sr", "Српски"], ["su", "Basa Sunda"], ["sv", "Svenska"],
    ["sw", "Kiswahili"], ["ta", "தமிழ்"], ["te", "తెలుగు"], ["tg", "Тоҷикӣ"], ["th", "ไทย"], ["tk", "Türkmençe"],
    ["tl", "Tagalog"], ["tr", "Türkçe"], ["tt", "Татарча"], ["uk", "Українська"], ["ur", "اردو"], ["uz", "Oʻzbekcha"],
    ["vi", "Tiếng Việt"], ["yi", "ייִדיש"], ["yo", "Yorùbá"], ["zh", "中文"],
  ];
  // Written in the page itself: they head the lists, in this order.
  var PAGE_LANGUAGES = ["de", "en", "fr", "es", "it", "pt", "nl", "pl", "tr"];
  // The languages of the app's own texts, by their own names.
  var UI_LANGUAGES = [
    ["de", "Deutsch"], ["en", "English"], ["fr", "Français"], ["es", "Español"], ["nl", "Nederlands"],
    ["ar", "العربية"], ["bg", "Български"], ["bn", "বাংলা"], ["ca", "Català"], ["cs", "Čeština"], ["da", "Dansk"],
    ["el", "Ελληνικά"], ["et", "Eesti"], ["fa", "فارسی"], ["fi", "Suomi"], ["fil", "Filipino"], ["gu", "ગુજરાતી"],
    ["he", "עברית"], ["hi", "हिन्दी"], ["hr", "Hrvatski"], ["hu", "Magyar"], ["id", "Bahasa Indonesia"],
    ["it", "Italiano"], ["ja", "日本語"], ["kn", "ಕನ್ನಡ"], ["ko", "한국어"], ["lt", "Lietuvių"], ["lv", "Latviešu"],
    ["ml", "മലയാളം"], ["mr", "मराठी"], ["ms", "Bahasa Melayu"], ["nb", "Norsk bokmål"], ["pa", "ਪੰਜਾਬੀ"],
    ["pl", "Polski"], ["pt", "Português"], ["ro", "Română"], ["ru", "Русский"], ["sk", "Slovenčina"],
    ["sl", "Slovenščina"], ["sr", "Српски"], ["sv", "Svenska"], ["sw", "Kiswahili"], ["ta", "தமிழ்"],
    ["te", "తెలుగు"], ["th", "ไทย"], ["tr", "Türkçe"], ["uk", "Українська"], ["ur", "اردو"], ["vi", "Tiếng Việt"],
    ["zh", "中文"],
  ];
  var CARD_LISTS = ["s-shortcut", "s-microphone", "s-cleanup", "s-speech", "s-language", "s-ui-language", "s-paste-last",
    "s-meeting-keys", "s-voice-keys"];
  var CARD_SWITCHES = ["s-autostart", "s-sounds", "s-offer-notes", "s-call-auto", "s-voice-edit", "s-voice-cloud",
    "s-voice-local"];

  // The full language lists every narrowing copies from: list id -> [[code, own name], ...].
  var fullLists = {};
  var card = { loaded: false };
  // "My languages" of the account: whose, as last read or saved, whether known, the one retry timer,
  // the last read at a window focus and the recording-language picks, one after another.
  var langs = { person: null, codes: [], known: false, retry: null, lastFocusRead: 0, picks: Promise.resolve() };
  var ondevice = { view: null, answered: false, timer: null, drawnLang: null };

  function each(list, fn) {
    Array.prototype.forEach.call(list, fn);
  }
  function hasOption(list, value) {
    return Array.prototype.some.call(list.options, function (o) {
      return o.value === value;
    });
  }
  // An option with a text key, or with plain words in the language `lang`.
  function option(value, key, words, lang) {
    var o = document.createElement("option");
    o.value = value;
    if (key) setKey(o, key);
    else o.textContent = words;
    if (lang) o.lang = lang;
    return o;
  }
  // Chooses the value; one the list does not offer is added as it is, so a save never loses it.
  function choose(list, value) {
    if (typeof value !== "string") return;
    list.value = value;
    if (list.value === value) return;
    list.appendChild(option(value, null, value));
    list.value = value;
  }

  function buildLanguageLists() {
    var names = {};
    SPOKEN.forEach(function (l) {
      names[l[0]] = l[1];
    });
    var first = PAGE_LANGUAGES.map(function (code) {
      return [code, names[code]];
    });
    var collator = new Intl.Collator("en");
    var others = SPOKEN.filter(function (l) {
      return PAGE_LANGUAGES.indexOf(l[0]) < 0;
    }).sort(function (a, b) {
      return collator.compare(a[1], b[1]);
    });
    fullLists["s-language"] = first.concat(others);
    fullLists["s-meeting-language"] = first;
    narrowLanguages([]);
    var ui = $("s-ui-language");
    ui.replaceChildren(option("", "uiLanguage.auto"));
    UI_LANGUAGES.forEach(function (l) {
      ui.appendChild(option(l[0], null, l[1], l[0]));
    });
  }

  // Both spoken-language lists offer Automatic, the codes (all when there are none) and what is
  // chosen now, so a choice never vanishes.
  function narrowLanguages(codes) {
    ["s-language", "s-meeting-language"].forEach(function (id) {
      var list = $(id);
      var value = list.value;
      var kept = [option("", "spoken.auto")];
      fullLists[id].forEach(function (l) {
        if (codes.length === 0 || codes.indexOf(l[0]) >= 0 || l[0] === value) kept.push(option(l[0], null, l[1], l[0]));
      });
      if (value && !kept.some(function (o) {
        return o.value === value;
      }))
        kept.push(option(value, null, value));
      list.replaceChildren.apply(list, kept);
      list.value = value;
    });
  }

  function forgetLanguages() {
    langs.person = null;
    langs.codes = [];
    langs.known = false;
    clearTimeout(langs.retry);
    langs.retry = null;
    narrowLanguages([]);
  }

  function showAccountFirstLanguage() {
    var box = $("s-meeting-language");
    if (langs.known && langs.codes.length > 0 && hasOption(box, langs.codes[0])) box.value = langs.codes[0];
  }

  // Reads "My languages" of the person the lists follow; `keepBox` when a pick waits on this read.
  function readLanguages(keepBox) {
    var person = langs.person;
    if (!person) return Promise.resolve();
    return invoke("account_languages", { ownerId: person }).then(
      function (codes) {
        if (langs.person !== person) return;
        codes = Array.isArray(codes)
          ? codes.filter(function (c) {
              return typeof c === "string";
            })
          : [];
        langs.known = true;
        narrowLanguages(codes);
        langs.codes = codes;
        if (!keepBox) showAccountFirstLanguage();
      },
      function () {
        if (langs.person !== person) return;
        // No answer is not "no languages": the lists stay, and one timer tries again.
        langs.known = false;
        clearTimeout(langs.retry);
        langs.retry = setTimeout(function () {
          langs.retry = null;
          if (langs.person && !langs.known) readLanguages(false);
        }, LANGUAGES_RETRY_MS);
      },
    );
  }

  // A recording-language pick: saved to the account first, then shown as the application keeps it.
  function runPick(code, person) {
    var box = $("s-meeting-language");
    function refuse() {
      box.value = (page.settings && page.settings.meetingLanguage) || "";
      show($("s-meeting-language-error"), true);
    }
    if (!langs.person || langs.person !== person) return Promise.resolve();
    var ready = langs.known ? Promise.resolve() : readLanguages(true);
    return ready.then(function () {
      if (langs.person !== person) return;
      if (!langs.known) return refuse();
      var codes = code
        ? [code]
            .concat(
              langs.codes.filter(function (c) {
                return c !== code;
              }),
            )
            .slice(0, 4)
        : [];
      return invoke("save_account_languages", { codes: codes, ownerId: person }).then(
        function () {
          if (langs.person !== person) return;
          langs.codes = codes;
          return invoke("get_settings").then(function (s) {
            if (langs.person !== person) return;
            var kept = (s && s.meetingLanguage) || "";
            box.value = kept;
            if (box.value !== kept) return refuse();
            if (page.settings) page.settings.meetingLanguage = kept || null;
            show($("s-meeting-language-error"), false);
          }, refuse);
        },
        function () {
          if (langs.person !== person) return;
          langs.known = false;
          refuse();
        },
      );
    });
  }
  $("s-meeting-language").addEventListener("change", function () {
    var code = $("s-meeting-language").value;
    var person = langs.person;
    langs.picks = langs.picks.then(function () {
      return runPick(code, person);
    }).catch(noop);
  });

  // Sets every control from the settings record, then draws the microphones and the
  // text-on-this-PC row, in this order.
  function loadSettingsCard(s) {
    if (!s || typeof s !== "object") return Promise.resolve();
    choose($("s-shortcut"), s.shortcut);
    choose($("s-cleanup"), s.cleanup);
    choose($("s-speech"), s.speechMode);
    choose($("s-language"), s.language || "");
    $("s-meeting-language").value = s.meetingLanguage || "";
    choose($("s-ui-language"), s.uiLanguage || "");
    $("s-autostart").checked = s.launchAtLogin === true;
    $("s-sounds").checked = s.playSounds === true;
    $("s-offer-notes").checked = s.offerMeetingNotes === true;
    $("s-call-auto").checked = s.callAutoStart === true;
    $("s-voice-edit").checked = s.voiceEdit === true;
    $("s-voice-cloud").checked = s.voiceEditCloud === true;
    $("s-voice-local").checked = s.voiceEditLocal === true;
    choose($("s-paste-last"), s.pasteLastKeys);
    choose($("s-meeting-keys"), s.meetingKeys);
    choose($("s-voice-keys"), s.voiceEditKeys || "");
    card.loaded = true;
    showAccountFirstLanguage();
    drawVoiceRows();
    drawShortcutLists();
    return drawMicrophones()
      .then(readOndevice)
      .then(function () {
        if (window.VELTO_SECTION) return window.VELTO_SECTION.load();
      });
  }

  // The record in hand with every control's value; fields the page does not know go back as read.
  function cardRecord(extra) {
    var next = Object.assign({}, page.settings || {});
    next.shortcut = $("s-shortcut").value;
    next.microphone = $("s-microphone").value || null;
    next.cleanup = $("s-cleanup").value;
    next.speechMode = $("s-speech").value;
    next.language = $("s-language").value || null;
    next.uiLanguage = $("s-ui-language").value || null;
    next.launchAtLogin = $("s-autostart").checked;
    next.playSounds = $("s-sounds").checked;
    next.offerMeetingNotes = $("s-offer-notes").checked;
    next.callAutoStart = $("s-call-auto").checked;
    next.voiceEdit = $("s-voice-edit").checked;
    next.voiceEditCloud = $("s-voice-cloud").checked;
    next.voiceEditLocal = $("s-voice-local").checked;
    next.pasteLastKeys = $("s-paste-last").value;
    next.meetingKeys = $("s-meeting-keys").value;
    next.voiceEditKeys = SC.settledVoiceEdit(next.shortcut, $("s-voice-keys").value) || null;
    return Object.assign(next, extra || {});
  }

  // Saves the whole record; a refusal says why and puts the saved values back. True when saved.
  function saveCard(extra) {
    if (!page.settings) return Promise.resolve(false);
    var next = cardRecord(extra);
    $("s-voice-keys").value = next.voiceEditKeys || "";
    $("s-shortcut-out").value = next.shortcut;
    return invoke("set_settings", { settings: next }).then(
      function () {
        page.settings = next;
        show($("s-shortcut-error"), false);
        show($("s-save-error"), false);
        show($("sign-in-save-error"), false);
        drawMicrophones();
        refresh();
        return true;
      },
      function (e) {
        var text = typeof e === "string" ? e : String((e && e.message) || e);
        var clash = text.indexOf("shortcut.") === 0;
        if (clash) setKey($("s-shortcut-error"), text);
        show($("s-shortcut-error"), clash);
        show($("s-save-error"), !clash);
        return readSettings()
          .catch(noop)
          .then(function () {
            return false;
          });
      },
    );
  }

  CARD_LISTS.concat(CARD_SWITCHES).forEach(function (id) {
    $(id).addEventListener("change", function () {
      var extra = null;
      if (id === "s-voice-cloud") extra = { voiceEditCloudAnswered: true };
      if (id === "s-voice-local") extra = { voiceEditLocalAnswered: true };
      drawVoiceRows();
      saveCard(extra);
    });
  });

  // A voice-edit question card's answer goes into its switch and is never asked again.
  function answerVoiceQuestion(which, allow) {
    $(which === "cloud" ? "s-voice-cloud" : "s-voice-local").checked = allow;
    show($("voice-" + which + "-card"), false);
    rankMainButton();
    drawVoiceRows();
    saveCard(which === "cloud" ? { voiceEditCloudAnswered: true } : { voiceEditLocalAnswered: true });
  }
  [
    ["voice-cloud-allow", "cloud", true],
    ["voice-cloud-deny", "cloud", false],
    ["voice-local-allow", "local", true],
    ["voice-local-deny", "local", false],
  ].forEach(function (b) {
    $(b[0]).addEventListener("click", function () {
      answerVoiceQuestion(b[1], b[2]);
    });
  });

  // ---- Microphones ----

  function drawMicrophones() {
    if (!card.loaded) return Promise.resolve();
    var list = $("s-microphone");
    var picked = (page.settings && page.settings.microphone) || "";
    // Until the list comes, the picked one stays chosen, so a save meanwhile keeps it.
    if (picked && list.value !== picked) {
      list.appendChild(option(picked, null, picked));
      list.value = picked;
    }
    return invoke("list_microphones")
      .then(
        function (names) {
          return Array.isArray(names) ? names : [];
        },
        function () {
          return [];
        },
      )
      .then(function (names) {
        var chosen = (page.settings && page.settings.microphone) || "";
        var options = [option("", "microphone.auto")];
        names.forEach(function (name) {
          if (typeof name === "string" && name) options.push(option(name, null, name));
        });
        var gone = !!chosen && names.indexOf(chosen) < 0;
        if (gone) {
          var o = option(chosen, null, "");
          setKey(o, "microphone.gone", { name: chosen });
          options.push(o);
        }
        list.replaceChildren.apply(list, options);
        list.value = chosen;
        show($("s-microphone-gone"), gone);
      });
  }

  // ---- Voice-edit rows and the shortcut lists ----

  function drawVoiceRows() {
    var s = page.status || {};
    setKey($("s-voice-edit-hint"), "voiceEdit.hint", { keys: SC.keyWords(s.voiceEditShortcut || "", page.lang) });
    var on = $("s-voice-edit").checked;
    ["s-voice-keys-row", "s-voice-local-row", "s-voice-cloud-row"].forEach(function (id) {
      show($(id), on);
    });
    setKey($("s-voice-cloud-hint"), $("s-voice-cloud").checked ? "voiceEditCloud.on" : "voiceEditCloud.off");
    setKey($("s-voice-local-hint"), $("s-voice-local").checked ? "voiceEditLocal.on" : "voiceEditLocal.off");
  }

  function valuesOf(id) {
    return Array.prototype.map.call($(id).options, function (o) {
      return o.value;
    });
  }

  function drawShortcutLists() {
    if (!card.loaded) return;
    var s = page.status || {};
    var blocked = SC.blocked(
      {
        dictation: $("s-shortcut").value,
        voiceEdit: $("s-voice-keys").value,
        voiceEditOn: $("s-voice-edit").checked,
        pasteLast: $("s-paste-last").value,
      },
      { dictation: valuesOf("s-shortcut"), voiceEdit: valuesOf("s-voice-keys"), pasteLast: valuesOf("s-paste-last") },
    );
    [
      ["s-shortcut", blocked.dictation],
      ["s-voice-keys", blocked.voiceEdit],
      ["s-paste-last", blocked.pasteLast],
    ].forEach(function (pair) {
      each($(pair[0]).options, function (o) {
        if (o.dataset.name === undefined) o.dataset.name = o.dataset.t || "";
        var isDefault = o.id === "s-voice-keys-default";
        var key = isDefault ? "keys.voiceDefault" : o.dataset.name;
        var vars = isDefault ? { keys: s.voiceEditDefaultKeys || "" } : null;
        var off = pair[1].indexOf(o.value) >= 0;
        o.disabled = off;
        if (off) setKey(o, "shortcut.inUse", { name: key ? t(key, vars) : o.value });
        else if (key) setKey(o, key, vars);
      });
    });
    show($("s-paste-last-taken"), s.pasteLastUnavailable === true);
    var names = s.meetingKeyNames || {};
    each($("s-meeting-keys").options, function (o) {
      if (o.value !== "Off") o.textContent = typeof names[o.value] === "string" ? names[o.value] : o.value;
    });
    var taken = $("meeting-key-taken");
    if (s.meetingKeyTaken === true) setKey(taken, "meeting.keyTaken", { keys: s.meetingKeyKeys || "" });
    show(taken, s.meetingKeyTaken === true);
  }

  // ---- Text on this PC ----

  function readOndevice() {
    return invoke("ondevice_view")
      .catch(function () {
        return null;
      })
      .then(function (view) {
        ondevice.view = view;
        ondevice.answered = true;
        drawOndevice();
      });
  }

  function ondeviceAct(act) {
    invoke("ondevice_act", { act: act }).then(function (view) {
      ondevice.view = view;
      drawOndevice();
    }, noop);
  }

  function modelLine(line) {
    var row = document.createElement("div");
    row.className = "row";
    var about = document.createElement("div");
    var name = document.createElement("span");
    name.className = "name";
    var words = t(line.nameKey);
    name.textContent = t("ondevice.size", { name: words, size: line.sizeMb });
    about.appendChild(name);
    var status = null;
    if (line.errorKey) {
      status = document.createElement("p");
      status.className = "error";
      status.textContent = t(line.errorKey);
    } else if (line.progress) {
      status = document.createElement("p");
      status.className = "hint";
      status.textContent = t("ondevice.progress", { done: Math.round(line.progress.doneMb), size: line.progress.sizeMb });
    }
    if (status) {
      status.setAttribute("role", "status");
      about.appendChild(status);
    }
    var actions = document.createElement("div");
    actions.className = "row-actions";
    line.buttons.forEach(function (action) {
      var button = document.createElement("button");
      button.type = "button";
      button.className = "btn quiet sm";
      var label = t(action === "cancel" ? "cancel" : "ondevice." + action);
      button.textContent = label;
      button.setAttribute("aria-label", label + ": " + words);
      button.addEventListener("click", function () {
        ondeviceAct({ action: action, model: line.id });
      });
      actions.appendChild(button);
    });
    row.appendChild(about);
    row.appendChild(actions);
    return row;
  }

  function drawOndevice() {
    clearTimeout(ondevice.timer);
    ondevice.timer = null;
    ondevice.drawnLang = page.lang;
    var view = ondevice.view;
    if (!OD.rowShown(view)) {
      show($("ondevice"), false);
      return;
    }
    show($("ondevice"), true);
    var list = $("s-ondevice-engine");
    list.replaceChildren.apply(
      list,
      OD.engineOptions(view).map(function (choice) {
        return option(choice, "ondevice." + choice);
      }),
    );
    list.value = OD.shownEngine(view);
    setKey($("s-ondevice-hint"), OD.hintKey(view));
    var rows = $("s-ondevice-models");
    rows.replaceChildren.apply(rows, OD.modelRows(view).map(modelLine));
    if (OD.polls(view)) ondevice.timer = setTimeout(readOndevice, ONDEVICE_POLL_MS);
  }
  $("s-ondevice-engine").addEventListener("change", function () {
    ondeviceAct({ action: "engine", engine: $("s-ondevice-engine").value });
  });

  // ---- At every refresh ----

  function drawSettingsStatus(s) {
    var signedIn = s.signedIn === true;
    show($("s-call-auto-row"), s.callAutoStartAvailable === true);
    // Held-back languages leave the app-language list (the chosen one stays, so a save keeps it).
    var heldBack = Array.isArray(s.heldBackLanguages) ? s.heldBackLanguages : [];
    var ui = $("s-ui-language");
    each(Array.prototype.slice.call(ui.options), function (o) {
      if (o.value && heldBack.indexOf(o.value) >= 0 && o.value !== ui.value) o.remove();
    });
    show($("ui-language-row"), !signedIn);
    var person = signedIn ? s.userId || null : null;
    if (person !== langs.person) {
      forgetLanguages();
      langs.person = person;
      readLanguages(false);
    }
    show($("voice-cloud-card"), signedIn && s.voiceEditCloudQuestion === true);
    show($("voice-local-card"), signedIn && s.voiceEditLocalQuestion === true);
    if (ondevice.answered && ondevice.drawnLang !== page.lang) drawOndevice();
    drawVoiceRows();
    drawShortcutLists();
  }

  listen("session-changed", forgetLanguages);
  window.addEventListener("focus", function () {
    drawMicrophones();
    if (langs.person && Date.now() - langs.lastFocusRead >= LANGUAGES_FOCUS_MS) {
      langs.lastFocusRead = Date.now();
      readLanguages(false);
    }
  });
  buildLanguageLists();

  // ---- Dictation: the numbers, the Recent list, the failed take and the set-up box ----

  var DH = window.VELTO_DICTATION_HOME;
  var HISTORY_ROWS = 20;
  var COPIED_MS = 1500;
  // Each history read takes a number; only the newest read draws.
  var dict = { reads: 0 };

  function drawDictation(s) {
    var signedIn = s.signedIn === true;
    var keys = $("keys");
    var parts = String(s.shortcut || "")
      .split("+")
      .map(function (k) {
        return k.trim();
      })
      .filter(function (k) {
        return k !== "";
      });
    var drawn = [];
    parts.forEach(function (k, i) {
      if (i > 0) drawn.push(document.createTextNode(" + "));
      var cap = document.createElement("kbd");
      cap.textContent = k;
      drawn.push(cap);
    });
    keys.replaceChildren.apply(keys, drawn);
    show($("failed-take"), signedIn && s.failedTake === true);
    drawFailedTakes(signedIn ? s : {});
    // While a take's audio waits on this PC (for another try, or for the person's agreement), the
    // hint says so rather than that no audio is kept.
    var audioKept = signedIn && (s.failedTake === true || (s.dictationsAwaitingAgreeIds || []).length > 0);
    setKey($("dictation-privacy"), audioKept ? "dictation.privacyKept" : "dictation.privacy");
    var recording = s.meetingRecording === true || s.otherAccountRecording === true;
    show($("first-run"), signedIn && !!s.firstRunKeys && !recording && s.dictationEnabled === true);
    if (window.VELTO_SETUP) window.VELTO_SETUP.update(s, page.lang);
    readHistory();
  }

  function readHistory() {
    var s = page.status || {};
    var mine = ++dict.reads;
    var read = s.signedIn === true ? invoke("history") : Promise.resolve([]);
    return read.then(
      function (items) {
        if (mine !== dict.reads) return;
        drawHistory(Array.isArray(items) ? items : [], Date.now());
      },
      noop,
    );
  }

  function drawHistory(items, now) {
    var list = $("history");
    list.replaceChildren.apply(
      list,
      items.slice(0, HISTORY_ROWS).map(function (item) {
        return historyRow(item, now);
      }),
    );
    show($("history-empty"), items.length === 0);
    show($("history-foot"), items.length > 0);
    DH.render(items, page.lang, (page.status || {}).weekStart);
  }

  function historyRow(item, now) {
    var at = item.atMs !== undefined ? item.atMs : item.at_ms;
    var app = item.targetApp !== undefined ? item.targetApp : item.target_app;
    var when = DH.formatWhen(at, now, page.lang);
    var li = document.createElement("li");
    var body = document.createElement("div");
    body.style.flex = "1";
    body.style.minWidth = "0";
    var text = document.createElement("p");
    text.className = "text";
    text.textContent = typeof item.text === "string" ? item.text : "";
    var meta = document.createElement("p");
    meta.className = "meta";
    meta.textContent = app ? when + " · " + app : when;
    body.append(text, meta);
    var copy = document.createElement("button");
    copy.type = "button";
    copy.className = "btn quiet sm copy";
    copy.textContent = t("copy");
    copy.setAttribute("aria-label", t("copy.item", { when: when }));
    copy.addEventListener("click", function () {
      invoke("track_control", { control: "home_history_copy" }).catch(noop);
      invoke("copy_text", { text: text.textContent }).then(function () {
        copy.textContent = t("copied");
        announce(t("copied"));
        clearTimeout(copy.timer);
        copy.timer = setTimeout(function () {
          copy.textContent = t("copy");
        }, COPIED_MS);
      }, noop);
    });
    li.append(body, copy);
    return li;
  }

  $("clear").addEventListener("click", function () {
    $("clear-dialog").showModal();
    $("clear-cancel").focus();
  });
  $("clear-cancel").addEventListener("click", function () {
    $("clear-dialog").close();
  });
  $("clear-ok").addEventListener("click", function () {
    $("clear-dialog").close();
    page.busy.clear = true;
    // Said beside the list: the Meetings card is not on screen in the dictation part view.
    var line = $("history-error");
    invoke("clear_history")
      .then(
        function () {
          show(line, false);
        },
        function () {
          setKey(line, "processing.failed");
          show(line, true);
        },
      )
      .then(readHistory)
      .then(function () {
        page.busy.clear = false;
      });
  });
  // The card's own buttons act on the person's last failed take (the one in memory, else the newest
  // on this PC); every other one kept on this PC gets a line of its own, named by when it was
  // dictated and how long it is, with its own buttons.
  function drawFailedTakes(s) {
    var ids = s.failedTakeIds || [];
    var rest = s.failedTakeInMemory === true ? ids : ids.slice(0, -1);
    var list = $("failed-takes");
    list.replaceChildren.apply(
      list,
      rest.map(function (id) {
        var parts = String(id).split("-");
        var at = new Date(Number(parts[0]));
        var seconds = Math.max(1, Math.round(Number(parts[1]) / 1000));
        var line = document.createElement("li");
        line.dataset.take = id;
        var when = document.createElement("span");
        var day = isNaN(at.getTime())
          ? ""
          : at.toLocaleString(page.lang || undefined, { dateStyle: "medium", timeStyle: "short" });
        when.textContent = day + " · " + Math.floor(seconds / 60) + ":" + String(seconds % 60).padStart(2, "0");
        line.appendChild(when);
        [
          ["retry_dictation", "dictation.tryAgain", "btn outline"],
          ["discard_dictation", "dictation.discard", "btn quiet"],
        ].forEach(function (b) {
          var button = document.createElement("button");
          button.type = "button";
          button.className = b[2];
          button.dataset.command = b[0];
          setKey(button, b[1]);
          button.addEventListener("click", function () {
            invoke(b[0], { id: id }).then(refresh, noop);
          });
          line.appendChild(button);
        });
        return line;
      }),
    );
    show(list, rest.length > 0);
  }
  [
    ["retry-take", "retry_dictation"],
    ["discard-take", "discard_dictation"],
  ].forEach(function (pair) {
    $(pair[0]).addEventListener("click", function () {
      invoke(pair[1]).then(refresh, noop);
    });
  });
  listen("history-changed", readHistory);
  if (window.VELTO_SETUP) window.VELTO_SETUP.refresh = refresh;
  DH.render(null, page.lang);

  // ---- Events ----

  listen("session-changed", function () {
    clearStaleLines();
    show($("sign-in-waiting"), false);
    refresh().then(function () {
      return readSettings().catch(noop);
    });
  });
  ["offline-changed", "language-changed", "account-preferences-changed", "pending-changed", "sign-in-started",
    "velto-recording-changed", "meeting-consent", "quit-question", "home-page"].forEach(function (name) {
    listen(name, refresh);
  });
  listen("settings-changed", function () {
    readSettings().catch(noop);
  });
  listen("sign-out-question", function () {
    signOutSteps(true);
  });
  window.addEventListener("focus", refresh);

  // ---- Start: the settings, then the first refresh, which needs only the status ----

  readSettings()
    .catch(noop)
    .then(refresh);

  window.VELTO_HOME_PAGE = { refresh: refresh, announce: announce };
})();
