/*
 * Builds a nearly empty HTML shell on the server and leaves the rest to one script in the browser.
 * The shell carries the header, the person's name and an empty main, and links /app.css and
 * /app.js, which are served from the two constants below. Once loaded, the script asks the API for
 * the account's language, rewrites the header in it, then picks the settings, one note or the list
 * from the address and fills main. Ids, class names and data-name tie shell, style and script
 * together, so a change to one must be carried to the others. No state is kept here between
 * requests.
 */
#include "dev_service/web_app.h"

#include <fmt/format.h>

#include "platform/dev_shell/index_page.h"

namespace velto::dev_service {
namespace {

// The script builds the lists, cards and badges these rules match, so a class or id renamed here
// must be renamed in kScript too, and header a.here in web_app_shell. A badge carries the class
// status plus the note's state: "status ready" turns green through the more specific
// .status.ready, while "status processing" matches .status alone and stays blue. In the list,
// flex: 1 on the title link pushes the time and the badge to the right edge. The pre-wrap on
// #transcript keeps the line breaks of a transcript, which is set as plain text and would
// otherwise collapse into one run.
constexpr std::string_view kStyle = R"css(
body { font: 15px system-ui, sans-serif; margin: 0; color: #1d1d1f; background: #fafafa; }
header { display: flex; gap: 1.5em; align-items: baseline; padding: .8em 2em; background: #fff;
  border-bottom: 1px solid #e3e3e3; }
header strong { font-size: 1.2em; }
header a { color: #444; text-decoration: none; }
header a.here { color: #0b57d0; font-weight: 600; }
header #who { margin-left: auto; color: #666; font-size: .9em; }
main { padding: 1.5em 2em; max-width: 48em; }
ul.notes { list-style: none; padding: 0; margin: 0; }
ul.notes li { display: flex; gap: 1em; align-items: baseline; padding: .7em .9em; margin: 0 0 .5em;
  background: #fff; border: 1px solid #e3e3e3; border-radius: 8px; }
ul.notes li a { flex: 1; color: #1d1d1f; font-weight: 600; text-decoration: none; }
time, .muted { color: #666; font-size: .9em; }
.status { font-size: .8em; padding: .15em .6em; border-radius: 1em; background: #eef3fd; color: #0b57d0; }
.status.ready { background: #e6f4ea; color: #137333; }
.card { background: #fff; border: 1px solid #e3e3e3; border-radius: 8px; padding: 1em 1.2em; margin: 0 0 1em; }
.card h2 { font-size: 1em; margin: 0 0 .4em; }
button, select { font: inherit; padding: .35em 1em; }
#transcript { white-space: pre-wrap; }
audio { width: 100%; margin: .5em 0; }
)css";

// t() looks a key up in the account's language, then in English: with "it" the texts are English,
// but lang stays "it" and dates are written in Italian. Drawing waits for the preferences reply,
// or its failure, because headings are written once. A poll on the note page rebuilds the body but
// leaves the audio card alone (audioShown), so playback is not cut off. Titles and transcripts go
// in through textContent, so markup in them shows as plain letters. The literal must stay UTF-8,
// since its accented and Japanese letters are served under that charset.
constexpr std::string_view kScript = R"js(
"use strict";
(function () {
  var main = document.querySelector("main");
  var desktop = window.__VELTO__ && typeof window.__VELTO__.invoke === "function" ? window.__VELTO__ : null;

  // The application's words in the account's language (English for a language without its own).
  var WORDS = {
    en: {
      notes: "Notes", settings: "Settings", signedInAs: "Signed in as {name}", untitled: "Untitled note",
      noNotes: "No notes yet.", noAnswer: "The service did not answer. Try again in a moment.",
      gone: "This note is no longer in your account.",
      statuses: { ready: "ready", processing: "processing", uploaded: "uploaded", created: "created" }, allNotes: "All notes", audio: "Audio",
      download: "Download the audio", bytes: "{n} bytes", transcript: "Transcript", noWords: "(no words were heard)",
      noTranscript: "No transcript was made.",
      onItsWay: "The recording is on its way: its audio has not been uploaded yet.",
      beingMade: "The note is being made. This takes a few seconds.",
      fromVelto: "This opens in velto's own window: open this page from velto.", notOpened: "velto did not open it: {why}",
      dictation: "Dictation", dictationText: "Shortcut, microphone and how dictation types.",
      dictationOpen: "Open dictation settings", meetings: "Meetings",
      meetingsText: "Record a meeting on this PC and see what waits to upload.", meetingsOpen: "Open meetings",
      yourVelto: "Your velto", yourVeltoText: "The velto recorder that goes with this account.",
      yourVeltoOpen: "Open Your velto", yourVeltoNotYet: "Your velto is not available yet.",
      language: "Interface language", languageText: "The language of velto's windows and of this application.",
      saved: "Saved.", notSaved: "Not saved. Try again in a moment.", signOut: "Sign out",
      signOutText: "Signs this window out of the account. velto asks whether it signs out too."
    },
    de: {
      notes: "Notizen", settings: "Einstellungen", signedInAs: "Angemeldet als {name}", untitled: "Notiz ohne Titel",
      noNotes: "Noch keine Notizen.", noAnswer: "Der Dienst hat nicht geantwortet. Versuche es gleich noch einmal.",
      gone: "Diese Notiz ist nicht mehr in deinem Konto.",
      statuses: { ready: "fertig", processing: "in Arbeit", uploaded: "hochgeladen", created: "unterwegs" }, allNotes: "Alle Notizen",
      audio: "Audio", download: "Audio herunterladen", bytes: "{n} Byte", transcript: "Transkript",
      noWords: "(es wurden keine Wörter gehört)", noTranscript: "Es wurde kein Transkript erstellt.",
      onItsWay: "Die Aufnahme ist unterwegs: Ihr Audio ist noch nicht hochgeladen.",
      beingMade: "Die Notiz wird erstellt. Das dauert ein paar Sekunden.",
      fromVelto: "Das öffnet sich in veltos eigenem Fenster: Öffne diese Seite aus velto.",
      notOpened: "velto hat es nicht geöffnet: {why}", dictation: "Diktieren",
      dictationText: "Tastenkürzel, Mikrofon und wie das Diktat schreibt.", dictationOpen: "Diktier-Einstellungen öffnen",
      meetings: "Meetings", meetingsText: "Nimm ein Meeting auf diesem PC auf und sieh, was auf das Hochladen wartet.",
      meetingsOpen: "Meetings öffnen", yourVelto: "Dein velto",
      yourVeltoText: "Der velto-Rekorder, der zu diesem Konto gehört.", yourVeltoOpen: "Dein velto öffnen",
      yourVeltoNotYet: "Dein velto ist noch nicht verfügbar.", language: "Sprache der Oberfläche",
      languageText: "Die Sprache von veltos Fenstern und dieser Anwendung.", saved: "Gespeichert.",
      notSaved: "Nicht gespeichert. Versuche es gleich noch einmal.", signOut: "Abmelden",
      signOutText: "Meldet dieses Fenster vom Konto ab. velto fragt, ob es sich auch abmeldet."
    },
    fr: {
      notes: "Notes", settings: "Réglages", signedInAs: "Connecté en tant que {name}", untitled: "Note sans titre",
      noNotes: "Pas encore de notes.", noAnswer: "Le service n'a pas répondu. Réessayez dans un instant.",
      gone: "Cette note n'est plus dans votre compte.",
      statuses: { ready: "prête", processing: "en cours", uploaded: "envoyée", created: "en route" }, allNotes: "Toutes les notes",
      audio: "Audio", download: "Télécharger l'audio", bytes: "{n} octets", transcript: "Transcription",
      noWords: "(aucun mot n'a été entendu)", noTranscript: "Aucune transcription n'a été faite.",
      onItsWay: "L'enregistrement est en route : son audio n'est pas encore envoyé.",
      beingMade: "La note est en cours. Cela prend quelques secondes.",
      fromVelto: "Ceci s'ouvre dans la fenêtre de velto : ouvrez cette page depuis velto.",
      notOpened: "velto ne l'a pas ouvert : {why}", dictation: "Dictée",
      dictationText: "Raccourci, micro et façon dont la dictée écrit.", dictationOpen: "Ouvrir les réglages de dictée",
      meetings: "Réunions", meetingsText: "Enregistrez une réunion sur ce PC et voyez ce qui attend l'envoi.",
      meetingsOpen: "Ouvrir les réunions", yourVelto: "Votre velto",
      yourVeltoText: "L'enregistreur velto qui va avec ce compte.", yourVeltoOpen: "Ouvrir Votre velto",
      yourVeltoNotYet: "Votre velto n'est pas encore disponible.", language: "Langue de l'interface",
      languageText: "La langue des fenêtres de velto et de cette application.", saved: "Enregistré.",
      notSaved: "Non enregistré. Réessayez dans un instant.", signOut: "Se déconnecter",
      signOutText: "Déconnecte cette fenêtre du compte. velto demande s'il se déconnecte aussi."
    },
    es: {
      notes: "Notas", settings: "Ajustes", signedInAs: "Sesión iniciada como {name}", untitled: "Nota sin título",
      noNotes: "Aún no hay notas.", noAnswer: "El servicio no respondió. Vuelve a intentarlo en un momento.",
      gone: "Esta nota ya no está en tu cuenta.",
      statuses: { ready: "lista", processing: "procesando", uploaded: "subida", created: "en camino" }, allNotes: "Todas las notas",
      audio: "Audio", download: "Descargar el audio", bytes: "{n} bytes", transcript: "Transcripción",
      noWords: "(no se oyó ninguna palabra)", noTranscript: "No se hizo ninguna transcripción.",
      onItsWay: "La grabación está en camino: su audio aún no se ha subido.",
      beingMade: "La nota se está haciendo. Tarda unos segundos.",
      fromVelto: "Esto se abre en la ventana de velto: abre esta página desde velto.",
      notOpened: "velto no lo abrió: {why}", dictation: "Dictado",
      dictationText: "Atajo, micrófono y cómo escribe el dictado.", dictationOpen: "Abrir los ajustes de dictado",
      meetings: "Reuniones", meetingsText: "Graba una reunión en este PC y mira lo que espera para subirse.",
      meetingsOpen: "Abrir reuniones", yourVelto: "Tu velto",
      yourVeltoText: "La grabadora velto que va con esta cuenta.", yourVeltoOpen: "Abrir Tu velto",
      yourVeltoNotYet: "Tu velto aún no está disponible.", language: "Idioma de la interfaz",
      languageText: "El idioma de las ventanas de velto y de esta aplicación.", saved: "Guardado.",
      notSaved: "No guardado. Vuelve a intentarlo en un momento.", signOut: "Cerrar sesión",
      signOutText: "Cierra la sesión de esta ventana. velto pregunta si también la cierra."
    },
    nl: {
      notes: "Notities", settings: "Instellingen", signedInAs: "Aangemeld als {name}", untitled: "Naamloze notitie",
      noNotes: "Nog geen notities.", noAnswer: "De dienst antwoordde niet. Probeer het zo nog eens.",
      gone: "Deze notitie staat niet meer in je account.",
      statuses: { ready: "klaar", processing: "bezig", uploaded: "geüpload", created: "onderweg" }, allNotes: "Alle notities",
      audio: "Audio", download: "De audio downloaden", bytes: "{n} bytes", transcript: "Transcript",
      noWords: "(er werden geen woorden gehoord)", noTranscript: "Er is geen transcript gemaakt.",
      onItsWay: "De opname is onderweg: de audio is nog niet geüpload.",
      beingMade: "De notitie wordt gemaakt. Dat duurt een paar seconden.",
      fromVelto: "Dit opent in het eigen venster van velto: open deze pagina vanuit velto.",
      notOpened: "velto opende het niet: {why}", dictation: "Dicteren",
      dictationText: "Sneltoets, microfoon en hoe het dicteren typt.", dictationOpen: "Dicteerinstellingen openen",
      meetings: "Vergaderingen", meetingsText: "Neem een vergadering op deze pc op en zie wat op uploaden wacht.",
      meetingsOpen: "Vergaderingen openen", yourVelto: "Jouw velto",
      yourVeltoText: "De velto-recorder die bij dit account hoort.", yourVeltoOpen: "Jouw velto openen",
      yourVeltoNotYet: "Jouw velto is nog niet beschikbaar.", language: "Taal van de interface",
      languageText: "De taal van de vensters van velto en van deze toepassing.", saved: "Opgeslagen.",
      notSaved: "Niet opgeslagen. Probeer het zo nog eens.", signOut: "Afmelden",
      signOutText: "Meldt dit venster af bij het account. velto vraagt of het zich ook afmeldt."
    }
  };
  var lang = "en";
  function t(key, vars) {
    var words = WORDS[lang] || WORDS.en;
    var text = words[key] !== undefined ? words[key] : WORDS.en[key];
    Object.keys(vars || {}).forEach(function (k) { text = text.split("{" + k + "}").join(String(vars[k])); });
    return text;
  }
  // A note's state as its badge shows it, in the page's language.
  function statusWord(status) {
    var words = (WORDS[lang] || WORDS.en).statuses || WORDS.en.statuses;
    return words[status] || WORDS.en.statuses[status] || String(status);
  }
  // The language the account keeps ("en" when it keeps none or the service does not say).
  function useLanguage(code) {
    lang = typeof code === "string" && /^[a-z]{2,3}$/.test(code) ? code : "en";
    document.documentElement.lang = lang;
    var notesLink = document.querySelector("header a[href='/notes']");
    var settingsLink = document.querySelector("header a[href='/settings']");
    var who = document.getElementById("who");
    if (notesLink) notesLink.textContent = t("notes");
    if (settingsLink) settingsLink.textContent = t("settings");
    if (who) who.textContent = t("signedInAs", { name: who.getAttribute("data-name") || "" });
  }

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function when(text) {
    if (!text) return "";
    var d = new Date(text);
    if (isNaN(d.getTime())) return text;
    // As velto writes a meeting's time in its notices, in the account's language: "Dec 30, 2026, 02:41".
    var options = { month: "short", day: "numeric", year: "numeric", hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
    try { return new Intl.DateTimeFormat(lang, options).format(d); }
    catch (e) { return new Intl.DateTimeFormat("en", options).format(d); }
  }
  function api(method, path, body) {
    var init = { method: method, credentials: "same-origin", headers: {} };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (r) {
      if (r.status === 401) { location.assign("/sign-in"); throw new Error("signed out"); }
      if (!r.ok) {
        // The request line is for the console; the page says what it means to the person.
        console.warn(method + " " + path + ": " + r.status);
        var error = new Error(String(r.status));
        error.status = r.status;
        throw error;
      }
      return r.status === 204 ? null : r.json();
    });
  }
  // A note the account no longer holds says so; any other failure, that the service did not answer.
  function failed(where, e, note) {
    where.textContent = "";
    var gone = note && e && e.status === 404;
    where.appendChild(el("p", { id: gone ? "gone" : "failed", "class": "muted" }, t(gone ? "gone" : "noAnswer")));
  }

  // ---- The notes list ----
  function notesPage() {
    var list = el("ul", { "class": "notes", id: "notes" });
    main.appendChild(el("h1", {}, t("notes")));
    main.appendChild(list);
    var timer = null;
    function draw() {
      api("GET", "/v1/recordings?limit=100").then(function (answer) {
        list.textContent = "";
        var waiting = false;
        (answer.items || []).forEach(function (n) {
          var li = el("li", { "class": "note", "data-id": n.id });
          li.appendChild(el("a", { href: "/recordings/" + encodeURIComponent(n.id) }, n.title || t("untitled")));
          if (n.createdAt) li.appendChild(el("time", { datetime: n.createdAt }, when(n.recordedAt || n.createdAt)));
          var status = n.status || "ready";
          li.appendChild(el("span", { "class": "status " + status, "data-status": status }, statusWord(status)));
          waiting = waiting || status === "processing" || status === "uploaded";
          list.appendChild(li);
        });
        if (!list.children.length) list.appendChild(el("li", { id: "empty" }, t("noNotes")));
        clearTimeout(timer);
        if (waiting) timer = setTimeout(draw, 1000);
      }, function (e) { failed(list, e); });
    }
    window.addEventListener("mirt:recordings-changed", draw);
    draw();
  }

  // ---- One note ----
  function notePage(id) {
    var title = el("h1", { id: "title" }, "");
    var status = el("p", {}, "");
    var body = el("div", { id: "body" });
    main.appendChild(el("p", {}, "")).appendChild(el("a", { href: "/notes" }, t("allNotes")));
    main.appendChild(title);
    main.appendChild(status);
    main.appendChild(body);
    var audioShown = false;
    function draw() {
      api("GET", "/v1/recordings/" + encodeURIComponent(id)).then(function (n) {
        title.textContent = n.title || t("untitled");
        status.textContent = "";
        if (n.recordedAt || n.createdAt) status.appendChild(el("time", {}, when(n.recordedAt || n.createdAt)));
        status.appendChild(document.createTextNode(" "));
        status.appendChild(el("span", { id: "status", "class": "status " + n.status, "data-status": n.status },
          statusWord(n.status)));
        if (n.audio && !audioShown) {
          audioShown = true;
          var card = el("div", { "class": "card" });
          card.appendChild(el("h2", {}, t("audio")));
          card.appendChild(el("audio", { id: "audio", controls: "", preload: "metadata", src: n.audio.url }));
          var link = el("a", { id: "download", href: n.audio.url, download: id + ".wav" }, t("download"));
          card.appendChild(link);
          card.appendChild(el("span", { "class": "muted" }, " (" + t("bytes", { n: n.audio.byteSize }) + ")"));
          main.insertBefore(card, body);
        }
        body.textContent = "";
        if (n.status === "ready") {
          var card2 = el("div", { "class": "card" });
          card2.appendChild(el("h2", {}, t("transcript")));
          if (n.transcript !== null && n.transcript !== undefined)
            card2.appendChild(el("p", { id: "transcript" }, n.transcript || t("noWords")));
          // The service says why in English: another language says that none was made.
          else card2.appendChild(el("p", { id: "no-transcript", "class": "muted" },
            lang === "en" && n.noTranscript ? n.noTranscript : t("noTranscript")));
          body.appendChild(card2);
        } else if (n.status === "created") {
          body.appendChild(el("p", { id: "waiting", "class": "muted" }, t("onItsWay")));
          setTimeout(draw, 2000);
        } else {
          body.appendChild(el("p", { id: "waiting", "class": "muted" }, t("beingMade")));
          setTimeout(draw, 1000);
        }
      }, function (e) { failed(body, e, true); });
    }
    draw();
  }

  // ---- Settings ----
  var LANGUAGES = [["en", "English"], ["de", "Deutsch"], ["fr", "Français"], ["es", "Español"], ["it", "Italiano"],
    ["nl", "Nederlands"], ["pt", "Português"], ["ja", "日本語"]];

  function settingsPage() {
    main.appendChild(el("h1", {}, t("settings")));
    function card(id, heading, text) {
      var c = el("div", { "class": "card", id: id });
      c.appendChild(el("h2", {}, heading));
      if (text) c.appendChild(el("p", { "class": "muted" }, text));
      main.appendChild(c);
      return c;
    }
    function desktopEntry(id, heading, text, label, run) {
      var c = card(id, heading, text);
      var line = el("p", { "class": "muted answer" }, "");
      var b = el("button", { id: id + "-open" }, label);
      b.addEventListener("click", function () {
        line.textContent = "";
        if (!desktop) { line.textContent = t("fromVelto"); return; }
        Promise.resolve().then(run).catch(function (e) { line.textContent = t("notOpened", { why: e && e.message ? e.message : e }); });
      });
      c.appendChild(b);
      c.appendChild(line);
      return line;
    }
    desktopEntry("dictation", t("dictation"), t("dictationText"), t("dictationOpen"),
      function () { return desktop.invoke("open_dictation_from_settings"); });
    desktopEntry("meetings", t("meetings"), t("meetingsText"), t("meetingsOpen"),
      function () { return window.__VELTO_OPEN_MEETINGS__ ? window.__VELTO_OPEN_MEETINGS__() : desktop.invoke("open_meetings_from_settings"); });
    var yours = desktopEntry("your-velto", t("yourVelto"), t("yourVeltoText"), t("yourVeltoOpen"),
      function () {
        var ask = window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__ ? window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__() : false;
        return Promise.resolve(ask).then(function (available) {
          if (!available) { yours.textContent = t("yourVeltoNotYet"); return; }
          return desktop.invoke("open_your_velto_from_settings");
        });
      });
    yours.id = "your-velto-answer";

    var languageCard = card("language", t("language"), t("languageText"));
    var select = el("select", { id: "language-choice" });
    LANGUAGES.forEach(function (l) { select.appendChild(el("option", { value: l[0] }, l[1])); });
    // A page that a language change loaded again says that the change was kept.
    var saved = el("span", { "class": "muted", id: "language-saved" }, /[?&]language-saved=1/.test(location.search) ? t("saved") : "");
    languageCard.appendChild(select);
    languageCard.appendChild(document.createTextNode(" "));
    languageCard.appendChild(saved);
    select.value = lang;
    // A new language is the page's at once: it loads again in it (and velto, seeing a page load in its
    // window, reads the account's language for its own windows).
    select.addEventListener("change", function () {
      saved.textContent = "";
      api("PATCH", "/v1/me/preferences", { appLanguage: select.value }).then(function () {
        location.replace("/settings?language-saved=1");
      }, function () { saved.textContent = t("notSaved"); });
    });

    var out = card("sign-out", t("signOut"), t("signOutText"));
    var so = el("button", { id: "sign-out-button" }, t("signOut"));
    so.addEventListener("click", function () {
      api("POST", "/v1/auth/web-session/sign-out").catch(function () {}).then(function () {
        location.assign("/sign-in?signed_out=" + Date.now());
      });
    });
    out.appendChild(so);
  }

  function draw() {
    var path = location.pathname;
    if (path === "/settings") settingsPage();
    else if (path.indexOf("/recordings/") === 0) notePage(decodeURIComponent(path.slice("/recordings/".length)));
    else notesPage();
  }
  // The pages speak the account's language.
  api("GET", "/v1/me/preferences").then(function (p) { useLanguage(p && p.appLanguage); }, function () { useLanguage("en"); })
    .then(draw);
})();
)js";

}  // namespace

// Gives the same page for a note, the list or an unknown path, apart from the marked header link.
// The id in the address is not read here: for /recordings/7 the answer has an empty main, and the
// script takes 7 from location.pathname and asks the API for it, so a note that does not exist
// shows only after the page has loaded. The header is written in English so that it reads properly
// before the script runs; useLanguage() then replaces the link texts, the signed-in line and the
// document's language. The session is the caller's to check, before the name is written out.
std::string web_app_shell(std::string_view path, std::string_view person_name) {
    // Yields the whole class attribute or nothing. Its leading space matters, because the
    // placeholder sits directly after the closing quote of href and the two attributes would run
    // together without it. The test is on the prefix: for /notes, here("/settings") gives the
    // empty text and here("/") the attribute, and for /recordings/7 here("/") matches as well,
    // which keeps Notes marked while a note is open. Both results are string literals, so nothing
    // is allocated and the pointer stays valid after the call. The class name has to match header
    // a.here in kStyle.
    const auto here = [&](std::string_view prefix) { return path.starts_with(prefix) ? " class=\"here\"" : ""; };
    // The prefix "/" matches a path that starts with a slash, /settings included, so Notes needs
    // this exact comparison to stay unmarked on the settings page. With /settings this is true:
    // the first placeholder gets the empty text and the second the class. With /notes it is false:
    // the first gets the class through here("/") and the second stays empty. Another page with a
    // header link of its own would need the same exclusion, or Notes would be marked beside it.
    // The script's draw() chooses the settings page by the same exact comparison.
    const bool settings = path == "/settings";
    // The four placeholders take, in order, the Notes class, the Settings class, the name as an
    // attribute and the name as text. The name is escaped both times, since a quote in it could
    // end data-name and a less-than sign could open a tag. data-name holds the bare name, from
    // which the script rebuilds the sentence in another language ("Angemeldet als {name}"). defer
    // holds the script back until the document is parsed; it looks up main in its first lines and
    // would find none if it ran straight from the head. A literal brace added to this text must be
    // doubled for fmt.
    return fmt::format(
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>velto notes</title>\n<link rel=\"stylesheet\" href=\"/app.css\">\n"
        "<script src=\"/app.js\" defer></script>\n</head><body>\n"
        "<header><strong>velto</strong><a href=\"/notes\"{}>Notes</a><a href=\"/settings\"{}>Settings</a>"
        "<span id=\"who\" data-name=\"{}\">Signed in as {}</span></header>\n<main></main>\n</body></html>\n",
        settings ? "" : here("/"), here("/settings"), platform::dev_shell::html_escape(person_name),
        platform::dev_shell::html_escape(person_name));
}

// The text goes out on a public route, to callers without a session too, so nothing about an
// account may be written into it. The script finds out at run time: a 401 from an API call sends
// the browser to /sign-in, and a 404 on the note page says that the note is gone. It asks again on
// timers, after one second while a note is processing or uploaded, and after two on the page of a
// note whose audio has not arrived. In the list, clearTimeout() before a new timer keeps a redraw
// by the recordings event from starting a second round of polling.
std::string_view web_app_script() { return kScript; }
// Like the script, this is a view of a constant with static storage, so it stays valid for the
// whole run; the route copies it into its response. Neither text passes through fmt::format, which
// is why their braces are single: there, a rule's braces would be read as replacement fields. A
// value that differs by person or request therefore belongs in the shell or in an API answer, not
// in these two. The shell links this text as /app.css, and the route has to keep that name, or the
// pages load without their style.
std::string_view web_app_style() { return kStyle; }

// web_page sends this as a header with each shell it returns, and it limits how the pages may be
// written. script-src and style-src list 'self' alone, so the browser would ignore an inline
// script, an onclick attribute or a style attribute in the shell. The shell therefore links its
// script and style by address, the script attaches its handlers with addEventListener, looks are
// set through classes, and the name travels in data-name and not in a script block. The routes for
// the script and the style do not add the header; the page's own policy governs what the page
// loads.
std::string_view web_app_policy() {
    // default-src 'none' refuses fetches that have no directive of their own, so a page that
    // starts to use a web font, for example, needs a new entry here first; the style sheet names
    // only generic fonts and no url. 'self' means the same scheme, host and port: the script's API
    // calls use relative paths and pass, while the address in n.audio.url has to be on the page's
    // own origin for the player to load it. The two literals join into one value, and a directive
    // added at the join needs its own semicolon, or it merges with the next.
    return "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self' blob:; media-src 'self'; "
           "img-src 'self' data:; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace velto::dev_service
