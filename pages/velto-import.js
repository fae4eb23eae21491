// The recorder import on the home page: one row per recording the import takes off the recorder,
// each in a place of its own that it keeps while its state changes, with Open, Try again and Remove
// where the application offers them. The application decides whether the list shows at all; a
// removal takes this PC's copy only and is asked about first in the shared dialog. One refresh
// runs at a time: a refresh asked for meanwhile joins it.
(function () {
  "use strict";
  if (!window.__VELTO__ || typeof window.__VELTO__.invoke !== "function") return;

  var list = {
    section: null, heading: null, rows: null, gone: null, byId: new Map(), running: null, view: null,
    // Why the last Try again of a row failed (a text key, drawn in the page's language), by row id.
    failed: new Map(),
  };

  function lang() {
    var l = document.documentElement.getAttribute("lang");
    return l ? l : "en";
  }
  function t(item, vars) {
    return window.VELTO_I18N_TEXT ? window.VELTO_I18N_TEXT(lang(), "veltoImport." + item, vars) : item;
  }
  function invoke(command, args) {
    try {
      return Promise.resolve(window.__VELTO__.invoke(command, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // ---- The element ----

  function place(section) {
    var meetings = document.getElementById("h-meetings");
    var holder = meetings ? meetings.closest("section") || meetings.parentElement : null;
    if (holder && holder.parentNode) {
      holder.parentNode.insertBefore(section, holder.nextSibling);
      return;
    }
    (document.querySelector("main") || document.body).appendChild(section);
  }

  function element() {
    if (list.section && list.section.isConnected) return list.section;
    var section = document.getElementById("velto-import");
    if (!section) {
      section = document.createElement("section");
      section.className = "sec";
      section.id = "velto-import";
      place(section);
    }
    section.hidden = true;
    section.setAttribute("aria-labelledby", "h-velto-import");
    section.textContent = "";
    var heading = document.createElement("h2");
    heading.id = "h-velto-import";
    var rows = document.createElement("div");
    rows.className = "card rows";
    rows.setAttribute("role", "list");
    // Says that a note the person opened is no longer in the account (its row left the list).
    var gone = document.createElement("p");
    gone.className = "velto-import-gone";
    gone.setAttribute("role", "status");
    gone.hidden = true;
    // Says that the import found one of its own files on this PC unreadable and set it aside.
    var aside = document.createElement("p");
    aside.className = "velto-import-set-aside";
    aside.setAttribute("role", "status");
    aside.hidden = true;
    section.appendChild(heading);
    section.appendChild(rows);
    section.appendChild(gone);
    section.appendChild(aside);
    list.section = section;
    list.heading = heading;
    list.rows = rows;
    list.gone = gone;
    list.aside = aside;
    list.byId = new Map();
    return section;
  }

  function workspace() {
    var section = element();
    var ws = section.getAttribute("data-workspace");
    return ws ? ws : null;
  }

  // ---- Drawing ----

  function title(row) {
    var r = row.recorded;
    if (!r || typeof r !== "object") return t("title");
    var when = new Date(r.year, r.month - 1, r.day, r.hour, r.minute, r.second);
    // The hour counts to 24 in every language, as a meeting's time does in its title and notice.
    var options = { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
    var text;
    try {
      text = new Intl.DateTimeFormat(lang(), options).format(when);
    } catch (e) {
      text = new Intl.DateTimeFormat("en", options).format(when);
    }
    return t("recordingFrom", { when: text });
  }

  // Why a recording stays on the recorder for good (saved, or never to be a note), by the
  // application's word for it.
  var STAYS = {
    noRecordingTime: "staysNoTime",
    notMatched: "staysNotMatched",
    notTaken: "staysNotTaken",
    nameNotAskable: "staysNameNotAskable",
    tooLarge: "staysTooLarge",
    copyDamaged: "staysCopyDamaged",
    emptyOnVelto: "staysEmptyOnVelto",
  };

  // The state, then why the recording is not whole or why it stays on the recorder, when it is so.
  function status(row) {
    var words = t(String(row.state));
    if (row.cut === true) words += " · " + t("notWhole");
    if (typeof row.stays === "string" && Object.prototype.hasOwnProperty.call(STAYS, row.stays))
      words += " · " + t(STAYS[row.stays]);
    return words;
  }

  // What the person reads when Try again failed: the change could not be saved on this PC, or it
  // could not be done now (the row moved on, the person signed out, the import is off).
  function tryAgainFailure(error) {
    var why = error && typeof error === "object" && "message" in error ? error.message : error;
    return String(why) === "not saved" ? "tryAgainNotSaved" : "tryAgainFailed";
  }

  function tryAgain(id) {
    return invoke("velto_import_try_again", { id: id })
      .then(
        function () {
          list.failed.delete(id);
        },
        function (e) {
          list.failed.set(id, tryAgainFailure(e));
        }
      )
      .then(refresh);
  }

  function button(kind, text, onClick) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = "btn sm " + kind;
    b.textContent = text;
    b.addEventListener("click", onClick);
    return b;
  }

  function newRowElement(id) {
    var el = document.createElement("div");
    el.className = "row";
    el.setAttribute("role", "listitem");
    el.dataset.id = id;
    var name = document.createElement("div");
    name.className = "name";
    var titleEl = document.createElement("span");
    titleEl.className = "velto-import-title";
    var stateEl = document.createElement("span");
    stateEl.className = "state";
    stateEl.setAttribute("role", "status");
    name.appendChild(titleEl);
    name.appendChild(document.createTextNode(" · "));
    name.appendChild(stateEl);
    var failure = document.createElement("div");
    failure.className = "velto-import-failure error";
    failure.setAttribute("role", "alert");
    failure.hidden = true;
    name.appendChild(failure);
    var actions = document.createElement("div");
    actions.className = "velto-import-actions";
    el.appendChild(name);
    el.appendChild(actions);
    return el;
  }

  function drawRow(el, row) {
    var titleText = title(row);
    el.querySelector(".velto-import-title").textContent = titleText;
    el.querySelector(".state").textContent = status(row);
    // A failed Try again is shown while the row can still be tried again.
    if (row.tryAgain !== true) list.failed.delete(row.id);
    var failure = el.querySelector(".velto-import-failure");
    var failedKey = list.failed.get(row.id);
    failure.textContent = failedKey ? t(failedKey) : "";
    failure.hidden = !failedKey;
    el.setAttribute("aria-busy", row.busy === true ? "true" : "false");
    var actions = el.querySelector(".velto-import-actions");
    actions.textContent = "";
    if (typeof row.note === "string" && row.note) {
      actions.appendChild(
        button("quiet", t("open"), function () {
          // velto asks the account first: a note it no longer holds is not opened, and its row goes.
          invoke("velto_import_open", { id: row.id })
            .then(function (answer) {
              if (!answer || answer.gone !== true) return;
              list.goneShown = true;
              return refresh();
            })
            .catch(function () {});
        })
      );
    }
    if (row.tryAgain === true) {
      actions.appendChild(
        button("outline", t("tryAgain"), function () {
          tryAgain(row.id);
        })
      );
    }
    if (row.remove === true) {
      actions.appendChild(
        button("quiet", t("remove"), function () {
          askRemove(row.id, titleText);
        })
      );
    }
  }

  function draw(view) {
    list.view = view;
    element();
    var rows = view && view.shown === true && Array.isArray(view.rows) ? view.rows : [];
    list.heading.textContent = t("title");
    var ids = new Set();
    rows.forEach(function (row) {
      if (row && typeof row.id === "string") ids.add(row.id);
    });
    list.byId.forEach(function (el, id) {
      if (!ids.has(id)) {
        el.remove();
        list.byId.delete(id);
        list.failed.delete(id);
      }
    });
    rows.forEach(function (row) {
      if (!row || typeof row.id !== "string") return;
      var el = list.byId.get(row.id);
      if (!el) {
        el = newRowElement(row.id);
        list.rows.appendChild(el);
        list.byId.set(row.id, el);
      }
      drawRow(el, row);
    });
    list.gone.hidden = list.goneShown !== true;
    list.gone.textContent = list.goneShown === true ? t("noteGone") : "";
    // The application says it once; the page keeps saying it until it is loaded again.
    if (view && view.setAside === true) list.asideShown = true;
    list.aside.hidden = list.asideShown !== true;
    list.aside.textContent = list.asideShown === true ? t("setAside") : "";
    list.rows.hidden = list.byId.size === 0;
    list.section.hidden = list.byId.size === 0 && list.goneShown !== true && list.asideShown !== true;
  }

  // ---- Asking before Remove ----

  function askRemove(id, name) {
    var scrim = document.createElement("div");
    scrim.className = "velto-scrim";
    var dialog = document.createElement("div");
    dialog.className = "velto-dialog";
    dialog.setAttribute("role", "alertdialog");
    dialog.setAttribute("aria-modal", "true");
    var headingId = "velto-import-remove-title";
    dialog.setAttribute("aria-labelledby", headingId);
    var heading = document.createElement("h2");
    heading.id = headingId;
    heading.textContent = t("removeTitle", { name: name });
    var body = document.createElement("p");
    body.textContent = t("removeBody");
    var actions = document.createElement("div");
    actions.className = "velto-dialog-actions";
    function close() {
      document.removeEventListener("keydown", onKey, true);
      scrim.remove();
    }
    function onKey(e) {
      if (e.key === "Escape") {
        e.preventDefault();
        close();
      }
    }
    var cancel = button("outline", t("cancel"), close);
    var remove = button("danger", t("remove"), function () {
      close();
      invoke("velto_import_remove", { id: id, confirmed: true }).catch(function () {}).then(refresh);
    });
    actions.appendChild(cancel);
    actions.appendChild(remove);
    dialog.appendChild(heading);
    dialog.appendChild(body);
    dialog.appendChild(actions);
    scrim.appendChild(dialog);
    scrim.addEventListener("click", function (e) {
      if (e.target === scrim) close();
    });
    document.addEventListener("keydown", onKey, true);
    document.body.appendChild(scrim);
    cancel.focus();
  }

  // ---- Refresh ----

  function refresh() {
    if (list.running) return list.running;
    list.running = invoke("velto_import_rows", { workspace: workspace() })
      .then(draw, function () {
        draw(null);
      })
      .then(function () {
        list.running = null;
      });
    return list.running;
  }

  // The home page sets its language on the document once it has read the application's status,
  // which may answer after the rows: the rows are drawn again in the language the page now has.
  if (typeof MutationObserver === "function") {
    new MutationObserver(function () {
      if (list.section) draw(list.view);
    }).observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
  }
  if (window.__VELTO__.listen) {
    ["velto-import-changed", "session-changed", "language-changed"].forEach(function (event) {
      window.__VELTO__.listen(event, function () {
        refresh();
      });
    });
  }
  if (document.readyState === "complete") refresh();
  else window.addEventListener("load", refresh);
})();
