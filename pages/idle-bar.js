// The idle bar: a thin line that opens into a capsule of buttons while the pointer is on the window.
// Everything goes through the command `idle_bar` with one action; every answer brings the words
// (language and the shortcuts' key caps), which are drawn again. Tooltips show after a short rest
// on a button. The application sizes and places the window; the page only follows the pointer.
(function (global) {
  "use strict";

  var KEYS = ["dictate", "record", "quickNote", "options"];
  var TIP_DELAY_MS = 350;

  // One row per language, its words in the order of KEYS.
  var ROWS = {
    de: ["Diktieren", "Notiz aufnehmen", "Schnelle Notiz", "Aufnahmeoptionen"],
    en: ["Dictate", "Record note", "Quick note", "Recording options"],
    fr: ["Dicter", "Enregistrer une note", "Note rapide", "Options d’enregistrement"],
    es: ["Dictar", "Grabar nota", "Nota rápida", "Opciones de grabación"],
    nl: ["Dicteren", "Notitie opnemen", "Snelle notitie", "Opnameopties"],
    ar: ["إملاء", "تسجيل ملاحظة", "ملاحظة سريعة", "خيارات التسجيل"],
    bg: ["Диктуване", "Запис на бележка", "Бърза бележка", "Опции за запис"],
    bn: ["ডিক্টেট করুন", "নোট রেকর্ড করুন", "দ্রুত নোট", "রেকর্ডিং বিকল্প"],
    ca: ["Dicta", "Enregistra una nota", "Nota ràpida", "Opcions d’enregistrament"],
    cs: ["Diktovat", "Nahrát poznámku", "Rychlá poznámka", "Možnosti nahrávání"],
    da: ["Diktér", "Optag note", "Hurtig note", "Optagelsesindstillinger"],
    el: ["Υπαγόρευση", "Εγγραφή σημείωσης", "Γρήγορη σημείωση", "Επιλογές εγγραφής"],
    et: ["Dikteeri", "Salvesta märge", "Kiirmärge", "Salvestuse valikud"],
    fa: ["دیکته", "ضبط یادداشت", "یادداشت سریع", "گزینه‌های ضبط"],
    fi: ["Sanele", "Tallenna muistiinpano", "Pikamuistiinpano", "Tallennusasetukset"],
    fil: ["Mag-dictate", "Mag-record ng tala", "Mabilis na tala", "Mga opsyon sa pag-record"],
    gu: ["લખાવો", "નોંધ રેકોર્ડ કરો", "ઝડપી નોંધ", "રેકોર્ડિંગ વિકલ્પો"],
    he: ["הכתבה", "הקלטת פתק", "פתק מהיר", "אפשרויות הקלטה"],
    hi: ["डिक्टेट करें", "नोट रिकॉर्ड करें", "झटपट नोट", "रिकॉर्डिंग विकल्प"],
    hr: ["Diktiraj", "Snimi bilješku", "Brza bilješka", "Mogućnosti snimanja"],
    hu: ["Diktálás", "Jegyzet felvétele", "Gyors jegyzet", "Felvételi beállítások"],
    id: ["Dikte", "Rekam catatan", "Catatan cepat", "Opsi perekaman"],
    it: ["Detta", "Registra nota", "Nota rapida", "Opzioni di registrazione"],
    ja: ["音声入力", "ノートを録音", "クイックノート", "録音オプション"],
    kn: ["ಡಿಕ್ಟೇಟ್ ಮಾಡಿ", "ಟಿಪ್ಪಣಿ ರೆಕಾರ್ಡ್ ಮಾಡಿ", "ತ್ವರಿತ ಟಿಪ್ಪಣಿ", "ರೆಕಾರ್ಡಿಂಗ್ ಆಯ್ಕೆಗಳು"],
    ko: ["받아쓰기", "노트 녹음", "빠른 노트", "녹음 옵션"],
    lt: ["Diktuoti", "Įrašyti užrašą", "Greitas užrašas", "Įrašymo parinktys"],
    lv: ["Diktēt", "Ierakstīt piezīmi", "Ātrā piezīme", "Ierakstīšanas opcijas"],
    ml: ["ഡിക്റ്റേറ്റ് ചെയ്യുക", "കുറിപ്പ് റെക്കോർഡ് ചെയ്യുക", "പെട്ടെന്നുള്ള കുറിപ്പ്", "റെക്കോർഡിംഗ് ഓപ്ഷനുകൾ"],
    mr: ["डिक्टेट करा", "नोट रेकॉर्ड करा", "झटपट नोट", "रेकॉर्डिंग पर्याय"],
    ms: ["Imlak", "Rakam nota", "Nota pantas", "Pilihan rakaman"],
    nb: ["Dikter", "Ta opp notat", "Hurtignotat", "Opptaksvalg"],
    pa: ["ਬੋਲ ਕੇ ਲਿਖਾਓ", "ਨੋਟ ਰਿਕਾਰਡ ਕਰੋ", "ਝਟਪਟ ਨੋਟ", "ਰਿਕਾਰਡਿੰਗ ਵਿਕਲਪ"],
    pl: ["Dyktuj", "Nagraj notatkę", "Szybka notatka", "Opcje nagrywania"],
    pt: ["Ditar", "Gravar nota", "Nota rápida", "Opções de gravação"],
    ro: ["Dictează", "Înregistrează o notiță", "Notiță rapidă", "Opțiuni de înregistrare"],
    ru: ["Диктовать", "Записать заметку", "Быстрая заметка", "Параметры записи"],
    sk: ["Diktovať", "Nahrať poznámku", "Rýchla poznámka", "Možnosti nahrávania"],
    sl: ["Nareknaj", "Posnemi zapisek", "Hitri zapisek", "Možnosti snemanja"],
    sr: ["Диктирај", "Сними белешку", "Брза белешка", "Опције снимања"],
    sv: ["Diktera", "Spela in anteckning", "Snabbanteckning", "Inspelningsalternativ"],
    sw: ["Amuru maandishi", "Rekodi dokezo", "Dokezo la haraka", "Chaguo za kurekodi"],
    ta: ["டிக்டேட் செய்", "குறிப்பைப் பதிவு செய்", "விரைவுக் குறிப்பு", "பதிவு விருப்பங்கள்"],
    te: ["డిక్టేట్ చేయండి", "నోట్ రికార్డ్ చేయండి", "త్వరిత నోట్", "రికార్డింగ్ ఎంపికలు"],
    th: ["พิมพ์ด้วยเสียง", "บันทึกโน้ต", "โน้ตด่วน", "ตัวเลือกการบันทึก"],
    tr: ["Dikte et", "Not kaydet", "Hızlı not", "Kayıt seçenekleri"],
    uk: ["Диктувати", "Записати нотатку", "Швидка нотатка", "Параметри запису"],
    ur: ["ڈکٹیٹ کریں", "نوٹ ریکارڈ کریں", "فوری نوٹ", "ریکارڈنگ کے اختیارات"],
    vi: ["Đọc chính tả", "Ghi âm ghi chú", "Ghi chú nhanh", "Tùy chọn ghi âm"],
    zh: ["听写", "录制笔记", "快速笔记", "录制选项"],
  };

  var doc = global.document;
  var root = doc.documentElement;
  var bar = doc.getElementById("bar");
  var timer = null;

  // The button of each slot with its tooltip, the key list it shows and its action.
  var slots = [
    { key: "dictate", action: "dictate", keys: "dictateKeys", slot: doc.getElementById("dictate-slot") },
    { key: "record", action: "record", keys: "meetingKeys", slot: doc.getElementById("record-slot") },
    { key: "options", action: "options", keys: null, slot: doc.getElementById("options-slot") },
    { key: "quickNote", action: "quick-note", keys: null, slot: doc.getElementById("quick-slot") },
  ];
  slots.forEach(function (s) {
    s.button = s.slot.querySelector("button");
    s.tip = s.slot.querySelector(".tip");
  });

  function wordsOf(language) {
    var row = Object.prototype.hasOwnProperty.call(ROWS, language) ? ROWS[language] : ROWS.en;
    var words = {};
    KEYS.forEach(function (k, i) { words[k] = row[i]; });
    return words;
  }

  function hideTips() {
    if (timer !== null) global.clearTimeout(timer);
    timer = null;
    slots.forEach(function (s) { if (s.tip) s.tip.classList.remove("shown"); });
  }

  function fillTip(tip, word, caps) {
    while (tip.firstChild) tip.removeChild(tip.firstChild);
    var w = doc.createElement("span");
    w.className = "word";
    w.textContent = word;
    tip.appendChild(w);
    (Array.isArray(caps) ? caps : []).forEach(function (c) {
      var cap = doc.createElement("span");
      cap.className = "cap";
      cap.textContent = String(c);
      tip.appendChild(cap);
    });
  }

  // Draws an answer of `idle_bar`: the language's words, Dictate only when offered, the tooltips.
  function apply(answer) {
    if (!answer || typeof answer !== "object") return;
    var language = typeof answer.language === "string" ? answer.language : "en";
    var known = Object.prototype.hasOwnProperty.call(ROWS, language);
    var words = wordsOf(language);
    if (global.VELTO_APPLY_LANG) global.VELTO_APPLY_LANG(doc, known ? language : "en");
    slots[0].slot.classList.toggle("offered", answer.dictation === true);
    slots.forEach(function (s) {
      s.button.setAttribute("aria-label", words[s.key]);
      if (s.tip) fillTip(s.tip, words[s.key], s.keys ? answer[s.keys] : []);
    });
  }

  function send(action) {
    var shell = global.__VELTO__;
    if (!shell || typeof shell.invoke !== "function") return;
    var call;
    try {
      call = shell.invoke("idle_bar", { action: action });
    } catch (e) {
      return;
    }
    Promise.resolve(call).then(apply, function () {});
  }

  root.addEventListener("mouseenter", function () {
    bar.classList.add("open");
    send("open");
  });
  root.addEventListener("mouseleave", function () {
    bar.classList.remove("open");
    hideTips();
    send("close");
  });

  slots.forEach(function (s) {
    if (s.tip) {
      s.button.addEventListener("mouseenter", function () {
        hideTips();
        timer = global.setTimeout(function () {
          timer = null;
          s.tip.classList.add("shown");
        }, TIP_DELAY_MS);
      });
      s.button.addEventListener("mouseleave", hideTips);
    }
    s.button.addEventListener("click", function () {
      hideTips();
      send(s.action);
    });
  });

  global.VELTO_IDLE_BAR = { KEYS: KEYS.slice(), ROWS: ROWS, apply: apply };
  apply({ language: "en", dictateKeys: [], meetingKeys: [], dictation: false });
  send("words");
})(window);
