// The indicator pill: draws each state the program sends in the "phase" event, says it once for
// screen readers, reports where its buttons are ("pill-buttons"), sends the recording buttons'
// commands one press at a time, keeps the size choice, and drags a recording pill through a chain
// of `pill_place` calls. It decides nothing about which state shows or for how long, and keeps no
// timers: every change comes from an event, the pointer or an answer.
(function (global) {
  "use strict";

  var KEYS = ["listening", "meetingOn", "thinking", "pasted", "copied", "handsFree", "meeting", "paused", "pause",
    "resume", "end", "endRecording", "veltoOn", "smaller", "bigger"];

  // One row per language, its words in the order of KEYS.
  var ROWS = {
    de: ["Ich höre zu", "Aufnahme läuft", "Schreibe …", "Eingefügt", "Kopiert – mit Strg+V einfügen", "Freihändig",
      "Aufnahme", "Pausiert", "Aufnahme pausieren", "Aufnahme fortsetzen", "Beenden", "Aufnahme beenden",
      "Aufnahme auf deinem velto", "Kleiner", "Größer"],
    en: ["Listening", "Recording", "Writing…", "Pasted", "Copied – paste with Ctrl+V", "Hands-free", "Recording",
      "Paused", "Pause recording", "Resume recording", "End", "End recording", "Recording on your velto", "Smaller",
      "Bigger"],
    fr: ["À l’écoute", "Enregistrement en cours", "Rédaction…", "Collé", "Copié – collez avec Ctrl+V", "Mains libres",
      "Enregistrement", "En pause", "Mettre l’enregistrement en pause", "Reprendre l’enregistrement", "Terminer",
      "Terminer l’enregistrement", "Enregistrement sur ton velto", "Réduire", "Agrandir"],
    es: ["Escuchando", "Grabando", "Escribiendo…", "Pegado", "Copiado: pega con Ctrl+V", "Manos libres", "Grabando",
      "En pausa", "Pausar la grabación", "Reanudar la grabación", "Terminar", "Terminar la grabación",
      "Grabando en tu velto", "Más pequeño", "Más grande"],
    nl: ["Ik luister", "Opname loopt", "Bezig met schrijven…", "Geplakt", "Gekopieerd – plak met Ctrl+V", "Handsfree",
      "Opname", "Gepauzeerd", "Opname pauzeren", "Opname hervatten", "Stoppen", "Opname stoppen",
      "Opname op je velto", "Kleiner", "Groter"],
    ar: ["أستمع", "جارٍ التسجيل", "جارٍ الكتابة…", "تم اللصق", "تم النسخ – الصق باستخدام Ctrl+V", "دون استخدام اليدين",
      "تسجيل", "متوقف مؤقتًا", "إيقاف التسجيل مؤقتًا", "استئناف التسجيل", "إنهاء", "إنهاء التسجيل",
      "التسجيل على velto الخاص بك", "أصغر", "أكبر"],
    bg: ["Слушам", "Записва се", "Пиша…", "Поставено", "Копирано – поставете с Ctrl+V", "Без ръце", "Запис",
      "На пауза", "Пауза на записа", "Продължаване на записа", "Край", "Край на записа", "Запис на твоя velto",
      "По-малко", "По-голямо"],
    bn: ["শুনছি", "রেকর্ড হচ্ছে", "লিখছি…", "পেস্ট হয়েছে", "কপি হয়েছে – Ctrl+V দিয়ে পেস্ট করুন", "হ্যান্ডস-ফ্রি", "রেকর্ডিং",
      "বিরতি", "রেকর্ডিং বিরতি দিন", "রেকর্ডিং আবার শুরু করুন", "শেষ", "রেকর্ডিং শেষ করুন", "আপনার velto-তে রেকর্ড হচ্ছে",
      "ছোট", "বড়"],
    ca: ["Escoltant", "S’està enregistrant", "Escrivint…", "Enganxat", "Copiat: enganxa amb Ctrl+V", "Mans lliures",
      "Enregistrament", "En pausa", "Posa en pausa l’enregistrament", "Reprèn l’enregistrament", "Acaba",
      "Acaba l’enregistrament", "Enregistrant al teu velto", "Més petit", "Més gran"],
    cs: ["Poslouchám", "Nahrává se", "Píšu…", "Vloženo", "Zkopírováno – vložte pomocí Ctrl+V", "Bez rukou", "Nahrávání",
      "Pozastaveno", "Pozastavit nahrávání", "Pokračovat v nahrávání", "Ukončit", "Ukončit nahrávání",
      "Nahrávání na tvém velto", "Menší", "Větší"],
    da: ["Lytter", "Optager", "Skriver…", "Indsat", "Kopieret – indsæt med Ctrl+V", "Håndfri", "Optagelse", "På pause",
      "Sæt optagelsen på pause", "Genoptag optagelsen", "Afslut", "Afslut optagelsen", "Optager på din velto",
      "Mindre", "Større"],
    el: ["Ακούω", "Γίνεται εγγραφή", "Γράφω…", "Επικολλήθηκε", "Αντιγράφηκε – επικόλληση με Ctrl+V", "Χωρίς χέρια",
      "Εγγραφή", "Σε παύση", "Παύση εγγραφής", "Συνέχιση εγγραφής", "Τέλος", "Τερματισμός εγγραφής",
      "Εγγραφή στο velto σου", "Μικρότερο", "Μεγαλύτερο"],
    et: ["Kuulan", "Salvestan", "Kirjutan…", "Kleebitud", "Kopeeritud – kleebi klahvidega Ctrl+V", "Käed vabad",
      "Salvestus", "Peatatud", "Peata salvestus", "Jätka salvestust", "Lõpeta", "Lõpeta salvestus",
      "Salvestan sinu velto'sse", "Väiksem", "Suurem"],
    fa: ["در حال گوش دادن", "در حال ضبط", "در حال نوشتن…", "جای‌گذاری شد", "کپی شد – با Ctrl+V جای‌گذاری کنید", "بدون دست",
      "ضبط", "متوقف", "توقف موقت ضبط", "ادامهٔ ضبط", "پایان", "پایان ضبط", "ضبط روی velto شما", "کوچک‌تر", "بزرگ‌تر"],
    fi: ["Kuuntelen", "Tallennus käynnissä", "Kirjoitan…", "Liitetty", "Kopioitu – liitä näppäimillä Ctrl+V",
      "Kädet vapaina", "Tallennus", "Tauolla", "Keskeytä tallennus", "Jatka tallennusta", "Lopeta",
      "Lopeta tallennus", "Tallennus velto-laitteellesi", "Pienempi", "Suurempi"],
    fil: ["Nakikinig", "Nagre-record", "Nagsusulat…", "Na-paste", "Nakopya – i-paste gamit ang Ctrl+V", "Hands-free",
      "Recording", "Naka-pause", "I-pause ang recording", "Ituloy ang recording", "Tapusin", "Tapusin ang recording",
      "Nagre-record sa iyong velto", "Mas maliit", "Mas malaki"],
    gu: ["સાંભળી રહ્યો છું", "રેકોર્ડિંગ ચાલુ છે", "લખી રહ્યો છું…", "પેસ્ટ થયું", "કૉપિ થયું – Ctrl+V થી પેસ્ટ કરો", "હેન્ડ્સ-ફ્રી",
      "રેકોર્ડિંગ", "થોભાવેલું", "રેકોર્ડિંગ થોભાવો", "રેકોર્ડિંગ ફરી શરૂ કરો", "સમાપ્ત", "રેકોર્ડિંગ સમાપ્ત કરો",
      "તમારા velto પર રેકોર્ડિંગ", "નાનું", "મોટું"],
    he: ["מקשיב", "מקליט", "כותב…", "הודבק", "הועתק – הדבק עם Ctrl+V", "ללא ידיים", "הקלטה", "מושהה", "השהיית ההקלטה",
      "המשך ההקלטה", "סיום", "סיום ההקלטה", "מקליט ב-velto שלך", "קטן יותר", "גדול יותר"],
    hi: ["सुन रहा हूँ", "रिकॉर्डिंग जारी है", "लिख रहा हूँ…", "पेस्ट हो गया", "कॉपी हो गया – Ctrl+V से पेस्ट करें", "हैंड्स-फ़्री",
      "रिकॉर्डिंग", "रुका हुआ", "रिकॉर्डिंग रोकें", "रिकॉर्डिंग फिर शुरू करें", "समाप्त", "रिकॉर्डिंग समाप्त करें",
      "आपके velto पर रिकॉर्डिंग", "छोटा", "बड़ा"],
    hr: ["Slušam", "Snimanje u tijeku", "Pišem…", "Zalijepljeno", "Kopirano – zalijepite s Ctrl+V", "Bez ruku",
      "Snimanje", "Pauzirano", "Pauziraj snimanje", "Nastavi snimanje", "Završi", "Završi snimanje",
      "Snimanje na tvoj velto", "Manje", "Veće"],
    hu: ["Figyelek", "Felvétel folyamatban", "Írok…", "Beillesztve", "Másolva – illeszd be a Ctrl+V billentyűkkel",
      "Kéz nélkül", "Felvétel", "Szüneteltetve", "Felvétel szüneteltetése", "Felvétel folytatása", "Befejezés",
      "Felvétel befejezése", "Felvétel a veltódon", "Kisebb", "Nagyobb"],
    id: ["Mendengarkan", "Sedang merekam", "Menulis…", "Ditempel", "Disalin – tempel dengan Ctrl+V", "Tanpa tangan",
      "Merekam", "Dijeda", "Jeda rekaman", "Lanjutkan rekaman", "Akhiri", "Akhiri rekaman", "Merekam di velto-mu",
      "Lebih kecil", "Lebih besar"],
    it: ["In ascolto", "Registrazione in corso", "Sto scrivendo…", "Incollato", "Copiato – incolla con Ctrl+V",
      "Mani libere", "Registrazione", "In pausa", "Metti in pausa la registrazione", "Riprendi la registrazione",
      "Termina", "Termina la registrazione", "Registrazione sul tuo velto", "Più piccolo", "Più grande"],
    ja: ["聞いています", "録音中", "書き起こし中…", "貼り付けました", "コピーしました – Ctrl+V で貼り付け", "ハンズフリー", "録音中",
      "一時停止中", "録音を一時停止", "録音を再開", "終了", "録音を終了", "velto で録音中", "小さく", "大きく"],
    kn: ["ಕೇಳುತ್ತಿದ್ದೇನೆ", "ರೆಕಾರ್ಡ್ ಆಗುತ್ತಿದೆ", "ಬರೆಯುತ್ತಿದ್ದೇನೆ…", "ಅಂಟಿಸಲಾಗಿದೆ", "ನಕಲಿಸಲಾಗಿದೆ – Ctrl+V ಮೂಲಕ ಅಂಟಿಸಿ", "ಹ್ಯಾಂಡ್ಸ್-ಫ್ರೀ",
      "ರೆಕಾರ್ಡಿಂಗ್", "ವಿರಾಮ", "ರೆಕಾರ್ಡಿಂಗ್ ವಿರಾಮಗೊಳಿಸಿ", "ರೆಕಾರ್ಡಿಂಗ್ ಮುಂದುವರಿಸಿ", "ಮುಗಿಸಿ", "ರೆಕಾರ್ಡಿಂಗ್ ಮುಗಿಸಿ",
      "ನಿಮ್ಮ velto ನಲ್ಲಿ ರೆಕಾರ್ಡಿಂಗ್", "ಚಿಕ್ಕದು", "ದೊಡ್ಡದು"],
    ko: ["듣는 중", "녹음 중", "작성 중…", "붙여 넣음", "복사됨 – Ctrl+V로 붙여 넣기", "핸즈프리", "녹음", "일시 중지됨",
      "녹음 일시 중지", "녹음 다시 시작", "종료", "녹음 종료", "velto에서 녹음 중", "작게", "크게"],
    lt: ["Klausausi", "Įrašoma", "Rašau…", "Įklijuota", "Nukopijuota – įklijuokite su Ctrl+V", "Laisvos rankos",
      "Įrašas", "Pristabdyta", "Pristabdyti įrašymą", "Tęsti įrašymą", "Baigti", "Baigti įrašymą",
      "Įrašoma į tavo velto", "Mažiau", "Daugiau"],
    lv: ["Klausos", "Notiek ierakstīšana", "Rakstu…", "Ielīmēts", "Nokopēts – ielīmē ar Ctrl+V", "Brīvroku režīms",
      "Ieraksts", "Pauzēts", "Pauzēt ierakstu", "Turpināt ierakstu", "Beigt", "Beigt ierakstu",
      "Ieraksts tavā velto", "Mazāks", "Lielāks"],
    ml: ["കേൾക്കുന്നു", "റെക്കോർഡ് ചെയ്യുന്നു", "എഴുതുന്നു…", "ഒട്ടിച്ചു", "പകർത്തി – Ctrl+V ഉപയോഗിച്ച് ഒട്ടിക്കുക", "ഹാൻഡ്‌സ്-ഫ്രീ",
      "റെക്കോർഡിംഗ്", "താൽക്കാലികമായി നിർത്തി", "റെക്കോർഡിംഗ് താൽക്കാലികമായി നിർത്തുക", "റെക്കോർഡിംഗ് തുടരുക", "അവസാനിപ്പിക്കുക",
      "റെക്കോർഡിംഗ് അവസാനിപ്പിക്കുക", "നിങ്ങളുടെ velto-യിൽ റെക്കോർഡ് ചെയ്യുന്നു", "ചെറുത്", "വലുത്"],
    mr: ["ऐकत आहे", "रेकॉर्डिंग सुरू आहे", "लिहित आहे…", "पेस्ट झाले", "कॉपी झाले – Ctrl+V ने पेस्ट करा", "हँड्स-फ्री",
      "रेकॉर्डिंग", "थांबवले", "रेकॉर्डिंग थांबवा", "रेकॉर्डिंग पुन्हा सुरू करा", "संपवा", "रेकॉर्डिंग संपवा",
      "तुमच्या velto वर रेकॉर्डिंग", "लहान", "मोठे"],
    ms: ["Sedang mendengar", "Sedang merakam", "Sedang menulis…", "Ditampal", "Disalin – tampal dengan Ctrl+V",
      "Bebas tangan", "Rakaman", "Dijeda", "Jeda rakaman", "Sambung rakaman", "Tamat", "Tamatkan rakaman",
      "Merakam pada velto anda", "Lebih kecil", "Lebih besar"],
    nb: ["Lytter", "Tar opp", "Skriver…", "Limt inn", "Kopiert – lim inn med Ctrl+V", "Håndfri", "Opptak", "Satt på pause",
      "Sett opptaket på pause", "Fortsett opptaket", "Avslutt", "Avslutt opptaket", "Tar opp på din velto", "Mindre",
      "Større"],
    pa: ["ਸੁਣ ਰਿਹਾ ਹਾਂ", "ਰਿਕਾਰਡਿੰਗ ਜਾਰੀ ਹੈ", "ਲਿਖ ਰਿਹਾ ਹਾਂ…", "ਪੇਸਟ ਹੋ ਗਿਆ", "ਕਾਪੀ ਹੋ ਗਿਆ – Ctrl+V ਨਾਲ ਪੇਸਟ ਕਰੋ", "ਹੈਂਡਸ-ਫ੍ਰੀ",
      "ਰਿਕਾਰਡਿੰਗ", "ਰੁਕਿਆ ਹੋਇਆ", "ਰਿਕਾਰਡਿੰਗ ਰੋਕੋ", "ਰਿਕਾਰਡਿੰਗ ਮੁੜ ਸ਼ੁਰੂ ਕਰੋ", "ਖਤਮ", "ਰਿਕਾਰਡਿੰਗ ਖਤਮ ਕਰੋ",
      "ਤੁਹਾਡੇ velto 'ਤੇ ਰਿਕਾਰਡਿੰਗ", "ਛੋਟਾ", "ਵੱਡਾ"],
    pl: ["Słucham", "Trwa nagrywanie", "Piszę…", "Wklejono", "Skopiowano – wklej za pomocą Ctrl+V", "Bez użycia rąk",
      "Nagrywanie", "Wstrzymano", "Wstrzymaj nagrywanie", "Wznów nagrywanie", "Zakończ", "Zakończ nagrywanie",
      "Nagrywanie na twoim velto", "Mniejszy", "Większy"],
    pt: ["A ouvir", "A gravar", "A escrever…", "Colado", "Copiado – cole com Ctrl+V", "Mãos livres", "Gravação",
      "Em pausa", "Pausar a gravação", "Retomar a gravação", "Terminar", "Terminar a gravação",
      "A gravar no teu velto", "Mais pequeno", "Maior"],
    ro: ["Ascult", "Se înregistrează", "Scriu…", "Lipit", "Copiat – lipește cu Ctrl+V", "Mâini libere", "Înregistrare",
      "În pauză", "Întrerupe înregistrarea", "Reia înregistrarea", "Încheie", "Încheie înregistrarea",
      "Înregistrare pe velto-ul tău", "Mai mic", "Mai mare"],
    ru: ["Слушаю", "Идёт запись", "Пишу…", "Вставлено", "Скопировано – вставьте с помощью Ctrl+V", "Без рук", "Запись",
      "Пауза", "Приостановить запись", "Продолжить запись", "Завершить", "Завершить запись", "Запись на твоём velto",
      "Меньше", "Больше"],
    sk: ["Počúvam", "Nahráva sa", "Píšem…", "Vložené", "Skopírované – vložte pomocou Ctrl+V", "Bez použitia rúk",
      "Nahrávanie", "Pozastavené", "Pozastaviť nahrávanie", "Pokračovať v nahrávaní", "Ukončiť", "Ukončiť nahrávanie",
      "Nahrávanie na tvojom velto", "Menšie", "Väčšie"],
    sl: ["Poslušam", "Snemanje poteka", "Pišem…", "Prilepljeno", "Kopirano – prilepite s Ctrl+V", "Prostoročno",
      "Snemanje", "Začasno ustavljeno", "Začasno ustavi snemanje", "Nadaljuj snemanje", "Končaj", "Končaj snemanje",
      "Snemanje na tvoj velto", "Manjše", "Večje"],
    sr: ["Слушам", "Снимање у току", "Пишем…", "Налепљено", "Копирано – налепите помоћу Ctrl+V", "Без руку", "Снимање",
      "Паузирано", "Паузирај снимање", "Настави снимање", "Заврши", "Заврши снимање", "Снимање на твој velto", "Мање",
      "Веће"],
    sv: ["Lyssnar", "Spelar in", "Skriver…", "Inklistrat", "Kopierat – klistra in med Ctrl+V", "Handsfree", "Inspelning",
      "Pausad", "Pausa inspelningen", "Återuppta inspelningen", "Avsluta", "Avsluta inspelningen",
      "Spelar in på din velto", "Mindre", "Större"],
    sw: ["Ninasikiliza", "Inarekodi", "Ninaandika…", "Imebandikwa", "Imenakiliwa – bandika kwa Ctrl+V", "Bila mikono",
      "Kurekodi", "Imesitishwa", "Sitisha kurekodi", "Endelea kurekodi", "Maliza", "Maliza kurekodi",
      "Inarekodi kwenye velto yako", "Ndogo zaidi", "Kubwa zaidi"],
    ta: ["கேட்கிறேன்", "பதிவாகிறது", "எழுதுகிறேன்…", "ஒட்டப்பட்டது", "நகலெடுக்கப்பட்டது – Ctrl+V மூலம் ஒட்டவும்", "கைகளின்றி",
      "பதிவு", "இடைநிறுத்தப்பட்டது", "பதிவை இடைநிறுத்து", "பதிவைத் தொடர்", "முடி", "பதிவை முடி",
      "உங்கள் velto-வில் பதிவாகிறது", "சிறியது", "பெரியது"],
    te: ["వింటున్నాను", "రికార్డ్ అవుతోంది", "రాస్తున్నాను…", "అతికించబడింది", "కాపీ అయింది – Ctrl+V తో అతికించండి", "హ్యాండ్స్-ఫ్రీ",
      "రికార్డింగ్", "పాజ్ చేయబడింది", "రికార్డింగ్‌ను పాజ్ చేయండి", "రికార్డింగ్‌ను కొనసాగించండి", "ముగించు", "రికార్డింగ్ ముగించు",
      "మీ velto లో రికార్డింగ్", "చిన్నది", "పెద్దది"],
    th: ["กำลังฟัง", "กำลังบันทึก", "กำลังเขียน…", "วางแล้ว", "คัดลอกแล้ว – วางด้วย Ctrl+V", "แฮนด์ฟรี", "การบันทึก",
      "หยุดชั่วคราว", "หยุดการบันทึกชั่วคราว", "บันทึกต่อ", "จบ", "จบการบันทึก", "กำลังบันทึกบน velto ของคุณ",
      "เล็กลง", "ใหญ่ขึ้น"],
    tr: ["Dinliyorum", "Kayıt yapılıyor", "Yazıyorum…", "Yapıştırıldı", "Kopyalandı – Ctrl+V ile yapıştır", "Eller serbest",
      "Kayıt", "Duraklatıldı", "Kaydı duraklat", "Kayda devam et", "Bitir", "Kaydı bitir", "velto’nda kayıt yapılıyor",
      "Küçült", "Büyüt"],
    uk: ["Слухаю", "Триває запис", "Пишу…", "Вставлено", "Скопійовано – вставте за допомогою Ctrl+V", "Без рук", "Запис",
      "Призупинено", "Призупинити запис", "Продовжити запис", "Завершити", "Завершити запис", "Запис на твоєму velto",
      "Менше", "Більше"],
    ur: ["سن رہا ہوں", "ریکارڈنگ جاری ہے", "لکھ رہا ہوں…", "پیسٹ ہو گیا", "کاپی ہو گیا – Ctrl+V سے پیسٹ کریں", "ہینڈز فری",
      "ریکارڈنگ", "رکا ہوا", "ریکارڈنگ روکیں", "ریکارڈنگ دوبارہ شروع کریں", "ختم", "ریکارڈنگ ختم کریں",
      "آپ کے velto پر ریکارڈنگ", "چھوٹا", "بڑا"],
    vi: ["Đang nghe", "Đang ghi âm", "Đang viết…", "Đã dán", "Đã sao chép – dán bằng Ctrl+V", "Rảnh tay", "Ghi âm",
      "Đã tạm dừng", "Tạm dừng ghi âm", "Tiếp tục ghi âm", "Kết thúc", "Kết thúc ghi âm", "Đang ghi âm trên velto của bạn",
      "Nhỏ hơn", "Lớn hơn"],
    zh: ["正在聆听", "正在录音", "正在书写…", "已粘贴", "已复制 – 按 Ctrl+V 粘贴", "免手持", "录音", "已暂停", "暂停录音", "继续录音",
      "结束", "结束录音", "正在你的 velto 上录音", "缩小", "放大"],
  };

  var WORDS = {};
  Object.keys(ROWS).forEach(function (code) {
    var row = {};
    KEYS.forEach(function (key, i) { row[key] = ROWS[code][i]; });
    WORDS[code] = row;
  });

  var RECORDING = ["meeting", "meetingPaused", "velto", "veltoPaused"];
  var MESSAGES = ["error", "notice", "warning"];
  var COLOURS = ["lightblue", "navy", "silver"];
  var SHAPES = [0.55, 0.8, 1, 0.8, 0.55];
  var SIZE_KEY = "velto.pill.small";

  // ---- Pure parts, also on the window for outside checks ----

  function clock(value) {
    if (typeof value !== "number" || !isFinite(value) || value <= 0) return "0:00";
    var total = Math.floor(value + 0.5);
    var h = Math.floor(total / 3600), m = Math.floor((total % 3600) / 60), s = total % 60;
    var two = function (n) { return (n < 10 ? "0" : "") + n; };
    return h > 0 ? h + ":" + two(m) + ":" + two(s) : m + ":" + two(s);
  }

  function barHeight(level, shape) {
    var l = typeof level === "number" && isFinite(level) ? level : 0;
    return 4 + (16 - 4) * Math.min(Math.sqrt(Math.max(l, 0)) * 1.2, 1) * 0.7 * shape;
  }

  function hitArea(boxes) {
    var area = [];
    (boxes || []).forEach(function (b) {
      if (!b) return;
      var ok = [b.left, b.top, b.width, b.height].every(function (v) { return typeof v === "number" && isFinite(v); });
      if (!ok || b.width <= 0 || b.height <= 0) return;
      var x = Math.floor(b.left), y = Math.floor(b.top);
      area.push({ x: x, y: y, w: Math.ceil(b.left + b.width) - x, h: Math.ceil(b.top + b.height) - y });
    });
    return area;
  }

  function takesClick(area, x, y) {
    return (area || []).some(function (b) { return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h; });
  }

  global.mirtPillClock = clock;
  global.mirtPillHitArea = hitArea;
  global.mirtPillTakesClick = takesClick;
  global.mirtPillWords = WORDS;

  // ---- The page ----

  var shell = global.__VELTO__;
  var doc = global.document;
  var pill = doc.getElementById("pill");
  var say = doc.getElementById("say");
  var page = {
    words: WORDS.en, paused: false, velto: false, pending: false, small: false, meetingShown: false,
    onScreen: false, lastArea: null, lastSaid: null, drag: null, queue: Promise.resolve(), moveQueued: false,
    latest: null, labelled: false,
  };
  var info = el("span", "info");
  var row = el("span", "buttons");
  row.removeAttribute("aria-hidden");  // the buttons speak for themselves
  var pauseButton = button("pause-resume");
  var endButton = button("end");
  var sizeButton = button("size");
  row.append(pauseButton, endButton, sizeButton);

  try { page.small = global.localStorage.getItem(SIZE_KEY) === "1"; } catch (e) { page.small = false; }

  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    if (tag !== "button") e.setAttribute("aria-hidden", "true");
    return e;
  }

  function button(cls) {
    var b = doc.createElement("button");
    b.type = "button";
    b.className = "pill-button " + cls;
    return b;
  }

  function invoke(command, args) {
    if (!shell) return Promise.reject("no shell");
    try { return Promise.resolve(shell.invoke(command, args || {})); } catch (e) { return Promise.reject(e); }
  }

  function emit(event, payload) {
    if (!shell || !shell.emit) return Promise.reject("no shell");
    try { return Promise.resolve(shell.emit(event, payload)); } catch (e) { return Promise.reject(e); }
  }

  function askLanguage() {
    return invoke("status").then(function (status) {
      var code = status && typeof status.language === "string" ? status.language : "en";
      page.words = WORDS[code] || WORDS.en;
      if (global.VELTO_APPLY_LANG) global.VELTO_APPLY_LANG(doc, WORDS[code] ? code : "en");
      if (page.labelled) labelButtons();
    }, function () {});
  }

  function sentence(state) {
    var w = page.words;
    switch (state.phase) {
      case "listening": return state.handsFree === true ? w.listening + ", " + w.handsFree : w.listening;
      case "transcribing": return w.thinking;
      case "done": return state.copiedOnly === true ? w.copied : w.pasted;
      case "error": case "notice": case "warning": case "working": return String(state.message == null ? "" : state.message);
      case "meeting": return w.meetingOn;
      case "meetingPaused": return w.paused;
      case "velto": return w.veltoOn;
      case "veltoPaused": return "velto, " + w.paused;
      default: return null;
    }
  }

  function announce(state) {
    var text = sentence(state);
    if (text == null) { page.lastSaid = null; return; }
    if (text === page.lastSaid) return;
    page.lastSaid = text;
    var error = state.phase === "error";
    say.setAttribute("role", error ? "alert" : "status");
    say.setAttribute("aria-live", error ? "assertive" : "polite");
    say.textContent = text;
  }

  function dot(still) { return el("span", still ? "dot still" : "dot"); }

  function bars(level) {
    var box = el("span", "bars");
    SHAPES.forEach(function (shape) {
      var bar = el("span", "bar");
      bar.style.height = barHeight(level, shape) + "px";
      box.append(bar);
    });
    return box;
  }

  function spinner() { return el("span", "spinner"); }
  function label(text, cls) { return el("span", "label" + (cls ? " " + cls : ""), text); }
  function mark(sign) { return el("span", sign === "!" ? "mark bad" : "mark good", sign); }

  function recorderPicture(colour) {
    var img = doc.createElement("img");
    img.className = "recorder";
    img.alt = "";
    img.setAttribute("aria-hidden", "true");
    img.src = "img/velto-flat-" + (COLOURS.indexOf(colour) >= 0 ? colour : "lightblue") + ".png";
    return img;
  }

  function labelButtons() {
    var w = page.words;
    var pauseName = page.paused ? w.resume : w.pause;
    pauseButton.title = pauseName;
    pauseButton.setAttribute("aria-label", pauseName);
    pauseButton.classList.toggle("resume", page.paused);
    endButton.textContent = w.end;
    endButton.title = w.endRecording;
    endButton.setAttribute("aria-label", w.endRecording);
    sizeButton.textContent = page.small ? "+" : "–";
    sizeButton.title = page.small ? w.bigger : w.smaller;
    sizeButton.setAttribute("aria-label", sizeButton.title);
    page.labelled = true;
  }

  function drawRecording(state) {
    var paused = state.phase === "meetingPaused" || state.phase === "veltoPaused";
    page.velto = state.phase === "velto" || state.phase === "veltoPaused";
    var parts = [];
    if (page.velto) {
      parts.push(recorderPicture(state.colour), label((paused ? page.words.paused : page.words.veltoOn) + " ·", "word"));
    } else {
      parts.push(dot(paused), label(paused ? page.words.paused : page.words.meeting, paused ? "word" : "word running"));
    }
    parts.push(el("span", "clock", clock(state.seconds)));
    info.replaceChildren.apply(info, parts);
    if (pill.firstChild !== info || pill.lastChild !== row) pill.replaceChildren(info, row);
    if (!page.labelled || paused !== page.paused) {
      page.paused = paused;
      labelButtons();
    }
  }

  function draw(state) {
    if (!state || typeof state !== "object") state = { phase: "hidden" };
    page.state = state;
    announce(state);
    var phase = state.phase;
    var controlled = RECORDING.indexOf(phase) >= 0;
    var known = controlled || MESSAGES.indexOf(phase) >= 0 ||
      ["listening", "transcribing", "done", "working"].indexOf(phase) >= 0;
    if (!known) {
      // Hidden: the pill shows nothing, as velto records nothing and says nothing now (a page
      // that stays open, like the dev shell's tab, does not keep the last recording's clock).
      pill.replaceChildren();
      askLanguage();
      page.meetingShown = false;
      page.onScreen = false;
      pill.classList.remove("enter");
      reportArea();
      return;
    }
    pill.classList.toggle("message", MESSAGES.indexOf(phase) >= 0);
    pill.classList.toggle("controlled", controlled);
    pill.classList.toggle("small", controlled && page.small);
    page.meetingShown = controlled;
    switch (phase) {
      case "listening": {
        var parts = [dot(false), bars(state.level)];
        if (state.handsFree === true) parts.push(label(page.words.handsFree));
        pill.replaceChildren.apply(pill, parts);
        break;
      }
      case "transcribing": pill.replaceChildren(spinner(), label(page.words.thinking)); break;
      case "working": pill.replaceChildren(spinner(), label(String(state.message == null ? "" : state.message))); break;
      case "done":
        pill.replaceChildren(mark("✓"), label(state.copiedOnly === true ? page.words.copied : page.words.pasted));
        break;
      case "error": case "warning":
        pill.replaceChildren(mark("!"), label(String(state.message == null ? "" : state.message)));
        break;
      case "notice": pill.replaceChildren(mark("✓"), label(String(state.message == null ? "" : state.message))); break;
      default: drawRecording(state);
    }
    if (!page.onScreen) {
      page.onScreen = true;
      pill.classList.remove("enter");
      void pill.offsetWidth;  // the animation starts again from its beginning
      pill.classList.add("enter");
    }
    reportArea();
  }

  function currentArea() {
    if (!page.meetingShown) return [];
    return hitArea([pill, pauseButton, endButton].map(function (e) { return e.getBoundingClientRect(); }));
  }

  function reportArea() {
    var area = currentArea();
    var text = JSON.stringify(area);
    if (text === page.lastArea) return;
    page.lastArea = text;
    emit("pill-buttons", area).catch(function () { if (page.lastArea === text) page.lastArea = null; });
  }

  function press(pause) {
    if (page.pending || !page.meetingShown) return;
    var command;
    if (pause) command = page.velto ? (page.paused ? "velto_record_resume" : "velto_record_pause")
      : (page.paused ? "resume_meeting" : "pause_meeting");
    else command = page.velto ? "velto_record_end" : "stop_meeting";
    page.pending = true;
    invoke(command).then(function () {}, function () {}).then(function () { page.pending = false; });
  }

  function toggleSize() {
    page.small = !page.small;
    try { global.localStorage.setItem(SIZE_KEY, page.small ? "1" : "0"); } catch (e) { /* kept for this page's life */ }
    pill.classList.toggle("small", page.meetingShown && page.small);
    labelButtons();
    reportArea();
  }

  pauseButton.addEventListener("click", function () { press(true); });
  endButton.addEventListener("click", function () { press(false); });
  sizeButton.addEventListener("click", toggleSize);

  // ---- Dragging the recording pill ----

  function chain(step) {
    page.queue = page.queue.then(step).then(function () {}, function () {});
    return page.queue;
  }

  function place(args) { return invoke("pill_place", args); }

  function askMove() {
    if (page.moveQueued) return;
    page.moveQueued = true;
    chain(function () {
      page.moveQueued = false;
      var move = page.latest;
      page.latest = null;
      return move ? place(move) : null;
    });
  }

  function onButton(target) {
    return [pauseButton, endButton, sizeButton].some(function (b) { return b === target || b.contains(target); });
  }

  pill.addEventListener("pointerdown", function (e) {
    if (!page.meetingShown || e.button !== 0 || onButton(e.target)) return;
    page.drag = { x: e.screenX, y: e.screenY, id: e.pointerId, moving: false, dx: 0, dy: 0 };
    try { pill.setPointerCapture(e.pointerId); } catch (err) { /* the drag works while on the pill */ }
  });

  pill.addEventListener("pointermove", function (e) {
    var d = page.drag;
    if (!d || e.pointerId !== d.id) return;
    d.dx = e.screenX - d.x;
    d.dy = e.screenY - d.y;
    if (!d.moving) {
      if (Math.hypot(d.dx, d.dy) < 3) return;
      d.moving = true;
      pill.classList.add("dragging");
      chain(function () { return place({ action: "pick" }); });
      return;
    }
    page.latest = { action: "move", dx: d.dx, dy: d.dy };
    askMove();
  });

  function endDrag(e) {
    var d = page.drag;
    if (!d || (e.pointerId !== undefined && e.pointerId !== d.id)) return;
    page.drag = null;
    page.latest = null;
    pill.classList.remove("dragging");
    if (e.type === "pointerup") {
      d.dx = e.screenX - d.x;
      d.dy = e.screenY - d.y;
    }
    try { pill.releasePointerCapture(d.id); } catch (err) { /* already released */ }
    if (d.moving) chain(function () { return place({ action: "end", dx: d.dx, dy: d.dy }); });
  }

  pill.addEventListener("pointerup", endDrag);
  pill.addEventListener("pointercancel", endDrag);
  pill.addEventListener("lostpointercapture", endDrag);
  pill.addEventListener("animationend", function (e) { if (e.target === pill) reportArea(); });
  // A font that arrives after the drawing changes the pill's width.
  if (doc.fonts && doc.fonts.addEventListener) doc.fonts.addEventListener("loadingdone", reportArea);

  global.mirtPillDraw = draw;
  if (shell) shell.listen("phase", function (e) { draw(e && e.payload); });
  // The interface language changed: the pill shows what it shows in the new one at once.
  if (shell) shell.listen("language-changed", function () {
    askLanguage().then(function () {
      if (!page.state || page.state.phase === "hidden") return;
      page.lastSaid = null;
      page.labelled = false;
      draw(page.state);
    });
  });
  askLanguage();
})(typeof window !== "undefined" ? window : globalThis);
