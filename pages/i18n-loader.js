// The text lookup of the local pages: loads a further language's file on demand, picks the plural
// form a count needs by the language's own rule, falls back to English, and fills placeholders.
(function (global) {
  "use strict";
  var FILES = ["ar", "bg", "bn", "ca", "cs", "da", "el", "et", "fa", "fi", "fil", "gu", "he", "hi", "hr", "hu",
    "id", "it", "ja", "kn", "ko", "lt", "lv", "ml", "mr", "ms", "nb", "pa", "pl", "pt", "ro", "ru", "sk", "sl",
    "sr", "sv", "sw", "ta", "te", "th", "tr", "uk", "ur", "vi", "zh"];
  var pending = {};
  var rules = {};

  function catalogue() {
    if (!global.VELTO_I18N) global.VELTO_I18N = {};
    return global.VELTO_I18N;
  }

  function load(code, doc) {
    var cat = catalogue();
    if (Object.prototype.hasOwnProperty.call(cat, code) || FILES.indexOf(code) < 0) return Promise.resolve();
    if (pending[code]) return pending[code];
    var d = doc || global.document;
    var p = new Promise(function (resolve) {
      var script = d.createElement("script");
      script.src = "i18n/" + code + ".js";
      script.addEventListener("load", function () { resolve(); });
      script.addEventListener("error", function () {
        // The page goes on in English; the next load of this code asks for the file again.
        if (global.console) global.console.warn("velto: the texts for " + code + " did not load; showing English");
        resolve();
      });
      d.head.appendChild(script);
    }).then(function () {
      delete pending[code];
    });
    pending[code] = p;
    return p;
  }

  function category(lang, n) {
    if (!Object.prototype.hasOwnProperty.call(rules, lang)) {
      try {
        rules[lang] = new Intl.PluralRules(lang);
      } catch (e) {
        rules[lang] = null;
      }
    }
    var rule = rules[lang];
    if (!rule) return n === 1 ? "one" : "other";
    return rule.select(n);
  }

  function own(block, key) {
    return block && Object.prototype.hasOwnProperty.call(block, key) && block[key] ? block[key] : "";
  }

  // Plain search and replace: nothing in a value has a special meaning.
  function fill(text, vars) {
    if (!vars) return text;
    Object.keys(vars).forEach(function (name) {
      var value = vars[name];
      text = text.split("{" + name + "}").join(value == null ? "" : String(value));
    });
    return text;
  }

  function text(lang, key, vars) {
    var cat = global.VELTO_I18N || {};
    var block = cat[lang] || {};
    var english = cat.en || {};
    var counted = !!vars && vars.n !== undefined && vars.n !== null && vars.n !== "";
    var n = counted ? Number(vars.n) : NaN;
    var ownKey = counted ? key + "." + category(lang, n) : key;
    var englishKey = counted && n === 1 ? key + ".one" : key;
    var found = own(block, ownKey) || own(block, key) || own(english, englishKey) || own(english, key);
    return fill(found, vars);
  }

  global.VELTO_I18N_FILES = FILES.slice();
  global.VELTO_I18N_LOAD = load;
  global.VELTO_I18N_TEXT = text;
})(typeof window !== "undefined" ? window : globalThis);
