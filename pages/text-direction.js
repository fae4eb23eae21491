// Reading direction of a page language, and setting language and direction on a document.
(function (global) {
  "use strict";
  var RTL = ["ar", "fa", "he", "ur"];

  function dir(code) {
    var base = String(code == null ? "" : code).toLowerCase().split(/[-_]/)[0];
    return RTL.indexOf(base) >= 0 ? "rtl" : "ltr";
  }

  function applyLang(doc, code) {
    var root = doc.documentElement;
    root.setAttribute("lang", String(code));
    root.setAttribute("dir", dir(code));
  }

  global.VELTO_RTL = RTL.slice();
  global.VELTO_DIR = dir;
  global.VELTO_APPLY_LANG = applyLang;
})(typeof window !== "undefined" ? window : globalThis);
