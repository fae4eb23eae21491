// The pages' own behaviour: the navigation mark, and the note kept in the app's page storage
// (the local origin's "/__state": GET gives every item, POST changes one).
(function () {
  "use strict";
  var path = location.pathname.replace(/\.html$/, "");
  document.querySelectorAll("nav a").forEach(function (a) {
    if (a.getAttribute("href") === path || (path === "/index" && a.getAttribute("href") === "/")) {
      a.setAttribute("aria-current", "page");
    }
  });

  var key = "velto:note";
  var field = document.getElementById("note");
  var keep = document.getElementById("keep");
  var shown = document.getElementById("kept");
  if (!field || !keep) return;

  function show(value) {
    field.value = value || "";
    if (shown) shown.textContent = value ? "Kept: " + value : "Nothing kept yet.";
  }

  fetch("/__state", { cache: "no-store" })
    .then(function (r) { return r.ok ? r.json() : { local: {} }; })
    .then(function (state) { show((state.local || {})[key]); })
    .catch(function () { show(""); });

  keep.addEventListener("click", function () {
    var value = field.value;
    fetch("/__state", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ scope: "local", key: key, value: value })
    }).then(function (r) { if (r.ok) show(value); });
  });
})();
