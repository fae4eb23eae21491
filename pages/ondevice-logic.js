// What the text-on-this-PC row shows for the application's answer, as plain functions over plain
// values: the engine choices, the choice shown, each model's line and buttons, the line under the
// list and whether to ask again. Usable without a page (also as a CommonJS module).
(function (global) {
  "use strict";

  var CHOICES = ["auto", "pc", "model"];
  var NAMES = { "whisper-tiny-int8": "ondevice.light", "whisper-small-int8": "ondevice.accurate" };
  var ERRORS = ["space", "checksum", "failed", "notOffered"];

  function number(v) {
    return typeof v === "number" && isFinite(v) ? v : 0;
  }
  function modelsOf(view) {
    return view && Array.isArray(view.models) ? view.models : [];
  }

  function rowShown(view) {
    return !!view && view.enabled === true;
  }
  function engineOptions(view) {
    return rowShown(view) && modelsOf(view).length > 0 ? CHOICES.slice() : ["auto", "pc"];
  }
  function shownEngine(view) {
    var engine = view ? view.engine : null;
    return engineOptions(view).indexOf(engine) >= 0 ? engine : "auto";
  }

  function modelRow(model) {
    var m = model || {};
    var sizeMb = number(m.sizeMb);
    var done = Math.min(Math.max(number(m.doneMb), 0), Math.max(sizeMb, 0));
    var line = {
      id: m.id,
      nameKey: NAMES[m.id] || "ondevice.model",
      sizeMb: sizeMb,
      buttons: [],
      progress: null,
      errorKey: null,
    };
    var installed = m.installed === true;
    var downloading = m.downloading === true;
    if (!installed && !downloading && ERRORS.indexOf(m.error) >= 0) line.errorKey = "ondevice.error." + m.error;
    if (installed) {
      line.buttons = ["delete"];
    } else if (downloading) {
      line.buttons = ["cancel"];
      line.progress = { doneMb: done, sizeMb: sizeMb };
    } else if (done > 0) {
      line.buttons = ["download", "delete"];
      line.progress = { doneMb: done, sizeMb: sizeMb };
    } else {
      line.buttons = ["download"];
    }
    return line;
  }

  function modelRows(view) {
    return rowShown(view) && Array.isArray(view.models) ? view.models.map(modelRow) : [];
  }

  function hintKey(view) {
    if (!rowShown(view)) return null;
    var anyInstalled = modelsOf(view).some(function (m) {
      return m && m.installed === true;
    });
    var pc = view.pcModel === true;
    switch (shownEngine(view)) {
      case "pc":
        return pc ? "ondevice.hint" : "ondevice.noPcModel";
      case "model":
        return anyInstalled ? "ondevice.hint" : "ondevice.needsModel";
      default:
        return pc || anyInstalled ? "ondevice.hint" : "ondevice.needsModel";
    }
  }

  function polls(view) {
    return (
      rowShown(view) &&
      modelsOf(view).some(function (m) {
        return m && m.downloading === true;
      })
    );
  }

  var api = {
    rowShown: rowShown,
    engineOptions: engineOptions,
    shownEngine: shownEngine,
    modelRow: modelRow,
    modelRows: modelRows,
    hintKey: hintKey,
    polls: polls,
  };
  global.VELTO_ONDEVICE = api;
  if (typeof module !== "undefined" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
