// What the home page's scripts share: finding and showing elements, the application's commands and
// events, and texts in the page's language.
(function () {
  "use strict";

  function $(id) {
    return document.getElementById(id);
  }
  function show(el, on) {
    if (el) el.hidden = !on;
  }
  function noop() {}
  function invoke(command, args) {
    return window.__VELTO__.invoke(command, args || {});
  }
  function listen(event, handler) {
    if (window.__VELTO__ && window.__VELTO__.listen) window.__VELTO__.listen(event, handler);
  }
  // The texts of the language `langOf` answers at each call. `setKey` keeps an element's text key,
  // so every translation of the page writes it again.
  function texts(langOf) {
    function t(key, vars) {
      return window.VELTO_I18N_TEXT(langOf(), key, vars);
    }
    function setKey(el, key, vars) {
      el.dataset.t = key;
      el.tVars = vars || null;
      el.textContent = t(key, vars);
    }
    return { t: t, setKey: setKey };
  }

  // Every helper at once, the texts in the language `langOf` answers.
  function kit(langOf) {
    var words = texts(langOf);
    return { $: $, show: show, noop: noop, invoke: invoke, listen: listen, t: words.t, setKey: words.setKey };
  }

  window.VELTO_PAGE_KIT = { $: $, show: show, noop: noop, invoke: invoke, listen: listen, texts: texts, kit: kit };
})();
