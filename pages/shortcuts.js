// The shortcut choices of the Settings card, as plain functions over plain values: which choices
// would put two actions on one press (the application refuses such a save; the page never offers
// one), the voice-edit choice to save after the dictation keys changed, and a shortcut's keys in
// the words of the page language. Usable without a page.
(function (global) {
  "use strict";

  // The keys each paste-last choice holds down together with V.
  var PASTE_HELD = {
    "Win+Alt+V": ["Win", "Alt"],
    "Ctrl+Alt+Shift+V": ["Ctrl", "Alt", "Shift"],
    Off: [],
  };

  // A key's words by language: Ctrl, Shift, Space, Right Alt, Right Ctrl. English, and a language
  // without a row, reads the keys as the application names them.
  function row(ctrl, shift, space, rightAlt, rightCtrl) {
    return { Ctrl: ctrl, Shift: shift, Space: space, "Right Alt": rightAlt, "Right Ctrl": rightCtrl };
  }
  function altGr(space, rightCtrl, shift) {
    return row("Ctrl", shift || "Shift", space, "Alt Gr", rightCtrl);
  }
  var KEY_WORDS = {
    de: row("Strg", "Umschalt", "Leertaste", "rechte Alt-Taste", "rechte Strg-Taste"),
    fr: row("Ctrl", "Maj", "Espace", "Alt Gr", "Ctrl droite"),
    es: row("Ctrl", "Mayús", "Espacio", "Alt Gr", "Ctrl derecha"),
    nl: row("Ctrl", "Shift", "Spatiebalk", "Alt Gr", "rechter Ctrl"),
    ja: row("Ctrl", "Shift", "Space", "Alt Gr", "右Ctrl"),
    zh: row("Ctrl", "Shift", "Space", "Alt Gr", "右 Ctrl"),
    ar: altGr("مسافة", "Ctrl الأيمن"),
    bg: altGr("Интервал", "десен Ctrl"),
    bn: altGr("স্পেস", "ডান Ctrl"),
    ca: altGr("Espai", "Ctrl dreta", "Maj"),
    cs: altGr("Mezerník", "pravý Ctrl"),
    da: altGr("Mellemrum", "højre Ctrl"),
    el: altGr("Διάστημα", "δεξί Ctrl"),
    et: altGr("Tühik", "parem Ctrl"),
    fa: altGr("فاصله", "Ctrl راست"),
    fi: altGr("Välilyönti", "oikea Ctrl"),
    fil: altGr("Space", "kanang Ctrl"),
    gu: altGr("સ્પેસ", "જમણું Ctrl"),
    he: altGr("רווח", "Ctrl ימני"),
    hi: altGr("स्पेस", "दायाँ Ctrl"),
    hr: altGr("Razmaknica", "desni Ctrl"),
    hu: altGr("Szóköz", "jobb Ctrl"),
    id: altGr("Spasi", "Ctrl kanan"),
    it: altGr("Spazio", "Ctrl destro", "Maiusc"),
    kn: altGr("ಸ್ಪೇಸ್", "ಬಲ Ctrl"),
    ko: altGr("스페이스", "오른쪽 Ctrl"),
    lt: altGr("Tarpas", "dešinysis Ctrl"),
    lv: altGr("Atstarpe", "labais Ctrl"),
    ml: altGr("സ്പേസ്", "വലത് Ctrl"),
    mr: altGr("स्पेस", "उजवा Ctrl"),
    ms: altGr("Ruang", "Ctrl kanan"),
    nb: altGr("Mellomrom", "høyre Ctrl"),
    pa: altGr("ਸਪੇਸ", "ਸੱਜਾ Ctrl"),
    pl: altGr("Spacja", "prawy Ctrl"),
    pt: altGr("Espaço", "Ctrl direito"),
    ro: altGr("Spațiu", "Ctrl dreapta"),
    ru: altGr("Пробел", "правый Ctrl"),
    sk: altGr("Medzerník", "pravý Ctrl"),
    sl: altGr("Preslednica", "desni Ctrl"),
    sr: altGr("Размак", "десни Ctrl"),
    sv: altGr("Blanksteg", "höger Ctrl"),
    sw: altGr("Nafasi", "Ctrl ya kulia"),
    ta: altGr("ஸ்பேஸ்", "வலது Ctrl"),
    te: altGr("స్పేస్", "కుడి Ctrl"),
    th: altGr("เว้นวรรค", "Ctrl ขวา"),
    tr: altGr("Boşluk", "sağ Ctrl"),
    uk: altGr("Пробіл", "правий Ctrl"),
    ur: altGr("اسپیس", "دایاں Ctrl"),
    vi: altGr("Dấu cách", "Ctrl phải"),
  };

  function keysOf(choice) {
    return String(choice == null ? "" : choice)
      .split("+")
      .map(function (k) {
        return k.trim();
      })
      .filter(function (k) {
        return k !== "";
      });
  }

  // Either side of Ctrl or Alt may be the one pressed.
  function family(key) {
    if (key === "Ctrl" || key === "Right Ctrl") return "Ctrl";
    if (key === "Alt" || key === "Right Alt") return "Alt";
    return null;
  }
  function mayPress(a, b) {
    return a === b || (family(a) !== null && family(a) === family(b));
  }
  function holdsAll(outer, inner) {
    return inner.every(function (b) {
      return outer.some(function (a) {
        return mayPress(a, b);
      });
    });
  }
  // A letter shortcut is pressed with the left-hand keys, so here the keys must match exactly.
  function pasteHolds(pasteLast, hold) {
    var held = PASTE_HELD[pasteLast] || [];
    if (held.length === 0) return false;
    return keysOf(hold).every(function (k) {
      return held.indexOf(k) >= 0;
    });
  }

  // The message key of the clash, or null.
  function conflict(dictation, voiceEdit, pasteLast) {
    var paste = pasteLast === undefined ? "Off" : pasteLast;
    if (voiceEdit && holdsAll(keysOf(dictation), keysOf(voiceEdit))) return "shortcut.conflictVoiceEdit";
    if (pasteHolds(paste, dictation)) return "shortcut.conflictPasteLast";
    if (voiceEdit && pasteHolds(paste, voiceEdit)) return "shortcut.conflictPasteLast";
    return null;
  }

  // values: {dictation, voiceEdit, voiceEditOn, pasteLast}; lists: each list's values. Gives, for
  // each list, the values not to offer.
  function blocked(values, lists) {
    var voiceEdit = values.voiceEditOn && values.voiceEdit ? values.voiceEdit : null;
    var none = function (list) {
      return list || [];
    };
    return {
      dictation: none(lists.dictation).filter(function (v) {
        return conflict(v, voiceEdit, values.pasteLast) !== null;
      }),
      voiceEdit: none(lists.voiceEdit).filter(function (v) {
        return !!v && conflict(values.dictation, v, values.pasteLast) !== null;
      }),
      pasteLast: none(lists.pasteLast).filter(function (v) {
        return conflict(values.dictation, voiceEdit, v) !== null;
      }),
    };
  }

  // The voice-edit choice to save: one the dictation keys would press too goes back to the default.
  function settledVoiceEdit(dictation, voiceEdit) {
    if (!voiceEdit) return "";
    return conflict(dictation, voiceEdit, "Off") === "shortcut.conflictVoiceEdit" ? "" : voiceEdit;
  }

  function keyWords(choice, lang) {
    var words = KEY_WORDS[lang] || {};
    return keysOf(choice)
      .map(function (k) {
        return words[k] || k;
      })
      .join(" + ");
  }

  global.VELTO_SHORTCUTS = {
    KEY_WORDS: KEY_WORDS,
    keysOf: keysOf,
    conflict: conflict,
    blocked: blocked,
    settledVoiceEdit: settledVoiceEdit,
    keyWords: keyWords,
  };
})(typeof window !== "undefined" ? window : globalThis);
