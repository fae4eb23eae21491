// The Meetings card of the home page: Record and Stop, Pause and Resume, the one recording-notice
// confirm where a workspace asks for it, why a start did not work (with the way to Windows'
// microphone settings), what waits to upload and why, the last upload, and the lines that say
// another account's meeting or the recorder records instead. The recording is the application's:
// the card only asks and shows, and draws again from every status the home page reads
// (VELTO_HOME_PAGE). A start is one at a time (the starting mark), and a confirm belongs to the
// session in which it opened.
(function () {
  "use strict";
  var LIVE_WORDS_EVERY_MS = 300000;
  var NO_ANSWER = { ask: false, required: false, known: false, acknowledgeIn: [] };

  var card = {
    status: null,
    lang: "en",
    starting: false,
    deleting: false,
    session: 0,
    confirmQuestion: null,
    confirmSession: 0,
    lastUploadNote: null,
    live: { answer: { line: "notYet", plan: null, plansPath: null }, person: null, at: 0 },
  };

  const { $, show, noop, invoke, listen, t, setKey } = window.VELTO_PAGE_KIT.kit(() => card.lang);
  function setText(el, text) {
    delete el.dataset.t;
    el.tVars = null;
    el.textContent = text;
  }
  function refresh() {
    return window.VELTO_HOME_PAGE ? window.VELTO_HOME_PAGE.refresh() : Promise.resolve();
  }
  function announce(text) {
    if (window.VELTO_HOME_PAGE) window.VELTO_HOME_PAGE.announce(text);
  }
  function recordingHere(s) {
    return !!s && (s.meetingRecording === true || s.otherAccountRecording === true || s.veltoRecording === true);
  }

  // ---- Drawing ----

  function draw(s, lang) {
    var before = card.status;
    card.lang = lang || s.language || "en";
    card.status = s;
    var signedIn = s.signedIn === true;
    var recording = s.meetingRecording === true;
    var paused = recording && s.meetingPaused === true;
    var other = s.otherAccountRecording === true;

    // 1. Say what changed, unless only whose meeting it looks like changed.
    if (before && (before.otherAccountRecording === s.otherAccountRecording || before.otherAccountRecording === undefined)) {
      var wasRecording = before.meetingRecording === true;
      var wasPaused = wasRecording && before.meetingPaused === true;
      if (wasRecording !== recording || wasPaused !== paused)
        announce(t(!recording ? "say.meetingStopped" : paused ? "say.meetingPaused" : "say.meetingStarted"));
    }
    if (before && before.signedIn === true && !signedIn) clearStale();

    // 2-3. The record button, and the lines that say who records instead.
    var button = $("meeting");
    setKey($("meeting-label"), recording ? "meeting.stop" : "meeting.start");
    button.classList.toggle("on", recording);
    button.disabled = card.starting || other;
    show($("meeting-other-account"), other);
    var recorderInstead = s.veltoRecording === true && !recording && !other;
    show(button, !recorderInstead);
    show($("meeting-velto-recording"), recorderInstead);

    // 4. Pause and Resume.
    var pause = $("meeting-pause");
    show(pause, recording && s.meetingPauseOffered === true);
    setKey($("meeting-pause-label"), paused ? "meeting.resume" : "meeting.pause");

    // 5-9. What waits.
    var uploading = s.uploadingMeetings > 0 ? s.uploadingMeetings : 0;
    var pending = s.pendingMeetings > 0 ? s.pendingMeetings : 0;
    var parts = [];
    if (uploading > 0) parts.push(t("meeting.uploading"));
    if (pending > 0) parts.push(t("meeting.pending", { n: pending }));
    setText($("pending-text"), parts.join(" · "));
    show($("pending"), parts.length > 0);

    var problem = $("pending-problem");
    var offline = s.offline === true;
    var hasProblem = typeof s.uploadProblem === "string" && s.uploadProblem !== "";
    setText(problem, hasProblem ? s.uploadProblem : "");
    problem.className = offline ? "hint" : "error";
    show(problem, hasProblem && !(offline && signedIn));
    show($("pending-plans"), s.uploadProblemPlans === true && s.hasWebApp === true);

    var setAside = s.meetingsSetAside > 0 ? s.meetingsSetAside : 0;
    if (setAside > 0) setKey($("set-aside-text"), "meeting.setAside", { n: setAside });
    show($("set-aside"), setAside > 0);
    show($("meeting-files"), pending > 0 || setAside > 0);
    show($("retry"), pending > 0 || s.meetingsRoleRefused > 0);
    show($("pending-locked"), pending > 0);
    $("delete-waiting").disabled = card.deleting;

    // 10. The last upload.
    var last = s.lastUpload;
    var lastShown = !!last && typeof last === "object" && !recording;
    if (lastShown) {
      setText($("last-upload-text"), last.line || "");
      setText($("last-upload-open"), last.open || "");
      card.lastUploadNote = last.note || null;
    }
    show($("last-upload"), lastShown);

    drawLiveWords(s);

    // 11. A start asked for while the page was closed runs as a Record click.
    if (s.meetingConsentPending === true && signedIn) record();
  }

  function clearStale() {
    var line = $("meeting-error");
    setText(line, "");
    show(line, false);
    show($("mic-blocked"), false);
    show($("mic-settings"), false);
  }

  // ---- Errors ----

  function showError(key) {
    var line = $("meeting-error");
    if (key === "error.micPrivacy") {
      setText(line, "");
      show(line, false);
      show($("mic-blocked"), true);
      show($("mic-settings"), true);
      return;
    }
    if (typeof key !== "string" || !t(key)) key = "meeting.startFailed";
    setKey(line, key);
    show(line, true);
    show($("mic-settings"), key === "meeting.startMicBlocked");
  }

  // ---- Record, the confirm, Stop, Pause ----

  function startWith(confirmed, question) {
    show($("meeting-error"), false);
    show($("mic-blocked"), false);
    show($("mic-settings"), false);
    return invoke("start_meeting", { confirmed: confirmed, question: question }).then(noop, showError);
  }

  function finishStart() {
    card.starting = false;
    return refresh();
  }

  function record() {
    var s = card.status;
    if (card.starting || $("consent").open || recordingHere(s)) return;
    card.starting = true;
    $("meeting").disabled = true;
    var session = card.session;
    invoke("meeting_question")
      .then(
        function (q) {
          return q && typeof q === "object" ? q : NO_ANSWER;
        },
        function () {
          return NO_ANSWER;
        },
      )
      .then(function (q) {
        if (q.ask === true) {
          if (!$("consent").open && !recordingHere(card.status)) openConfirm(q, session);
          return;
        }
        return startWith(false, q);
      })
      .then(finishStart, finishStart);
  }

  function openConfirm(question, session) {
    card.confirmQuestion = question;
    card.confirmSession = session;
    $("consent").showModal();
    $("consent-cancel").focus();
  }

  function closeConfirm() {
    if ($("consent").open) $("consent").close();
    card.confirmQuestion = null;
  }

  $("meeting").addEventListener("click", function () {
    var s = card.status || {};
    if (s.meetingRecording === true) {
      if (card.starting || s.otherAccountRecording === true) return;
      invoke("stop_meeting").then(refresh, noop);
      return;
    }
    record();
  });
  $("meeting-pause").addEventListener("click", function () {
    var s = card.status || {};
    if (s.meetingRecording !== true) return;
    invoke(s.meetingPaused === true ? "resume_meeting" : "pause_meeting").then(refresh, noop);
  });
  $("consent-ok").addEventListener("click", function () {
    if (card.starting || !$("consent").open) return;
    var question = card.confirmQuestion;
    var session = card.confirmSession;
    closeConfirm();
    if (!question || session !== card.session) return;
    card.starting = true;
    $("meeting").disabled = true;
    startWith(true, question).then(finishStart, finishStart);
  });
  $("consent-cancel").addEventListener("click", closeConfirm);

  // ---- What waits: Try again, Delete, the plans, the last upload ----

  $("retry").addEventListener("click", function () {
    invoke("retry_uploads").then(refresh, noop);
  });
  $("delete-waiting").addEventListener("click", function () {
    $("delete-dialog").showModal();
    $("delete-cancel").focus();
  });
  $("delete-cancel").addEventListener("click", function () {
    $("delete-dialog").close();
  });
  $("delete-ok").addEventListener("click", function () {
    $("delete-dialog").close();
    show($("meeting-error"), false);
    card.deleting = true;
    $("delete-waiting").disabled = true;
    invoke("delete_waiting_meetings")
      .then(noop, function () {
        showError("meeting.deleteFailed");
      })
      .then(function () {
        card.deleting = false;
        return refresh();
      });
  });
  $("pending-plans").addEventListener("click", function () {
    invoke("open_web", { path: "/settings/plans" }).catch(noop);
  });
  $("last-upload-open").addEventListener("click", function () {
    if (card.lastUploadNote)
      invoke("open_web", { path: "/recordings/" + encodeURIComponent(card.lastUploadNote) }).catch(noop);
  });
  $("mic-settings").addEventListener("click", function () {
    invoke("open_mic_settings").catch(function () {
      showError("error.micPrivacy");
    });
  });

  // ---- The live-words line (shown only while the application offers live words) ----

  function drawLiveWords(s) {
    var on = s.liveTranscriptEnabled === true;
    show($("meeting-live"), on);
    if (!on) return;
    var signedIn = s.signedIn === true;
    var live = card.live;
    if (!signedIn) {
      live.answer = { line: "notYet", plan: null, plansPath: null };
      live.person = null;
      live.at = 0;
    } else if (live.person !== s.userId || Date.now() - live.at >= LIVE_WORDS_EVERY_MS) {
      askLiveWords(s.userId);
    }
    var a = live.answer;
    var text = $("meeting-live-text");
    var plans = $("meeting-live-plans");
    if (a.line === "notInPlan") {
      if (a.plan) setKey(text, "meeting.liveWordsPlan", { plan: a.plan });
      else setKey(text, "meeting.liveWordsNoPlan");
      setKey(plans, a.plan ? "meeting.livePlansUnlock" : "meeting.livePlans");
    } else {
      setKey(text, a.line === "workspaceOff" ? "meeting.liveWordsOff" : "meeting.liveWords");
    }
    show(plans, a.line === "notInPlan" && !!a.plansPath && s.hasWebApp === true);
  }

  function askLiveWords(person) {
    var live = card.live;
    live.at = Date.now();
    live.person = person;
    invoke("live_words").then(
      function (answer) {
        var s = card.status || {};
        if (s.userId !== person || !answer || typeof answer !== "object") return;
        live.answer = answer;
        drawLiveWords(s);
      },
      function () {
        live.answer = { line: "notYet", plan: null, plansPath: null };
        live.at = 0;
      },
    );
  }

  $("meeting-live-plans").addEventListener("click", function () {
    invoke("open_web", { path: card.live.answer.plansPath || "/settings/plans" }).catch(noop);
  });
  window.addEventListener("focus", function () {
    var s = card.status;
    if (s && s.signedIn === true && s.liveTranscriptEnabled === true) askLiveWords(s.userId);
  });

  // ---- The person changes ----

  listen("session-changed", function () {
    card.session += 1;
    closeConfirm();
    clearStale();
  });

  window.VELTO_MEETINGS_CARD = { draw: draw };
})();
