/*
 * Builds the JavaScript that is put into the app's web pages, from constant templates whose values
 * are filled in by the functions at the end. The screens script replaces the page's storage,
 * online state and fetch with versions that go through the app. The layer script notices when the
 * page heads for the device settings and asks the app to open its layer instead. The home
 * functions script defines globals that invoke app commands. Each script tests the page's origin
 * before it does anything else, and its variables last only as long as the page, so every page
 * load starts afresh.
 */
#include "app/handoff/page_scripts.h"

#include <fmt/format.h>

namespace velto::app::handoff {
namespace {

// The screens window's script. It runs before the pages' own scripts, only on the local origin.
constexpr std::string_view kScreensScript = R"JS((function () {
  "use strict";
  if (location.origin !== "http://velto.localhost") return;
  var API = __API_BASE__;
  var LOCAL_ROUTES = /^\/(session\/(identity|notifications)|sign-in\/|api\/)/;
  var SMALL_BODY = 262144;
  var PIECE = 8388608;
  var PROBE_EVERY = 30000;
  var noop = function () {};

  function invoke(command, args, options) {
    return window.__VELTO__.invoke(command, args, options);
  }
  // A call whose failure nobody waits for.
  function quietly(command, args) {
    try {
      Promise.resolve(invoke(command, args)).catch(noop);
    } catch (e) {}
  }
  function command(name) {
    return function () {
      return invoke(name);
    };
  }

  // The pages' globals.
  window.__VELTO_WINDOWS_APP__ = true;
  window.__VELTO_SHELL__ = "windows";
  window.__VELTO_START_RECORDING__ = command("start_recording_from_home");
  window.__VELTO_STOP_RECORDING__ = command("stop_recording_from_home");
  window.__VELTO_RECORDING_STATE__ = command("recording_state_from_home");
  window.__VELTO_OPEN_MICROPHONE_SETTINGS__ = command("open_microphone_settings");
  window.__VELTO_MICROPHONE_ACCESS__ = command("microphone_access_state");
  window.__VELTO_SYNC_VELTO__ = command("sync_velto_from_home");
  window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__ = command("your_velto_page_available");
  window.__VELTO_UPDATE__ = command("update_state_from_home");
  window.__VELTO_RESTART_TO_UPDATE__ = command("restart_to_update_from_home");
__APP_PARTS__

  // Somebody is signed in (the handle says who, not how).
  document.cookie = "mirt_session=" + __HANDLE__ + "; path=/; SameSite=Lax";

  // Local and session storage, kept by the app. Every change is sent at once and synchronously,
  // so that a change made just before a navigation is not lost.
  function request(method, body) {
    var x = new XMLHttpRequest();
    x.open(method, "/__state", false);
    if (body !== undefined) x.setRequestHeader("Content-Type", "application/json");
    x.send(body === undefined ? null : body);
    return x;
  }
  var kept = null;
  try {
    var got = request("GET");
    if (got.status === 200) kept = JSON.parse(got.responseText);
  } catch (e) {
    kept = null;
  }
  function with_placeholder(items) {
    var map = new Map();
    if (items && typeof items === "object")
      Object.keys(items).forEach(function (k) {
        if (items[k] !== null && items[k] !== undefined) map.set(k, String(items[k]));
      });
    return map;
  }
  function storage(scope, map) {
    // False when the app refused the write for the storage's quota.
    function post(key, value) {
      try {
        return request("POST", JSON.stringify({ scope: scope, key: key, value: value })).status !== 413;
      } catch (e) {
        return true;
      }
    }
    var s = {
      key: function (i) {
        var n = Number(i) >>> 0;
        var at = 0;
        var found = null;
        map.forEach(function (_v, k) {
          if (at++ === n) found = k;
        });
        return found;
      },
      getItem: function (k) {
        k = String(k);
        return map.has(k) ? map.get(k) : null;
      },
      setItem: function (k, v) {
        k = String(k);
        v = String(v);
        if (!post(k, v)) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
        map.set(k, v);
      },
      removeItem: function (k) {
        k = String(k);
        map.delete(k);
        post(k, null);
      },
      clear: function () {
        map.clear();
        post(null, null);
      },
    };
    Object.defineProperty(s, "length", {
      get: function () {
        return map.size;
      },
    });
    return s;
  }
  var localStore = storage("local", with_placeholder(kept && kept.local));
  var sessionStore = storage("session", with_placeholder(kept && kept.session));
  Object.defineProperty(window, "localStorage", {
    configurable: true,
    enumerable: true,
    get: function () {
      return localStore;
    },
  });
  Object.defineProperty(window, "sessionStorage", {
    configurable: true,
    enumerable: true,
    get: function () {
      return sessionStore;
    },
  });

  // The pages' offline database of answers is the app's to keep.
  try {
    if (window.IDBFactory) {
      var open = IDBFactory.prototype.open;
      IDBFactory.prototype.open = function (name) {
        if (String(name) === "velto-swr") throw new DOMException("not available", "SecurityError");
        return open.apply(this, arguments);
      };
    }
  } catch (e) {}

  // Online only while the app reaches the service and the network adapter is up.
  var offline = false;
  var probe = null;
  var adapter = Object.getOwnPropertyDescriptor(Navigator.prototype, "onLine");
  Object.defineProperty(navigator, "onLine", {
    configurable: true,
    enumerable: true,
    get: function () {
      var up = adapter && adapter.get ? adapter.get.call(navigator) : true;
      return !offline && up;
    },
  });
  function mark(nowOffline) {
    if (nowOffline === offline) return;
    offline = nowOffline;
    if (offline && probe === null) probe = setInterval(look, PROBE_EVERY);
    if (!offline && probe !== null) {
      clearInterval(probe);
      probe = null;
    }
    window.dispatchEvent(new Event(offline ? "offline" : "online"));
  }
  function look() {
    bridge({ url: API + "/v1/me", method: "GET", headers: [["accept", "application/json"]], body: null, bodyPipe: null })
      .catch(noop);
  }

  function bridge(req) {
    var answer;
    try {
      answer = Promise.resolve(invoke("api_bridge", { request: req }));
    } catch (e) {
      answer = Promise.reject(e);
    }
    return answer.then(
      function (reply) {
        mark(!!(reply && reply.offline));
        return reply;
      },
      function (reason) {
        if (reason === "offline") mark(true);
        throw new TypeError("Failed to fetch");
      }
    );
  }

  function aborted() {
    return new DOMException("Aborted", "AbortError");
  }
  function bytesOf(piece) {
    if (piece instanceof ArrayBuffer) return new Uint8Array(piece);
    if (ArrayBuffer.isView(piece)) return new Uint8Array(piece.buffer, piece.byteOffset, piece.byteLength);
    return new Uint8Array(piece || []);
  }

  // A body too large for one message goes through a pipe, in pieces, ended by an empty piece.
  function writePipe(pipe, blob) {
    var at = 0;
    function piece(bytes) {
      return invoke("api_bridge_write", bytes, { headers: { "x-velto-pipe": String(pipe) } });
    }
    function next() {
      if (at >= blob.size) return piece(new Uint8Array(0));
      var slice = blob.slice(at, at + PIECE);
      at += PIECE;
      return slice
        .arrayBuffer()
        .then(function (buf) {
          return piece(new Uint8Array(buf));
        })
        .then(next);
    }
    Promise.resolve().then(next).catch(noop);
  }

  // A streamed answer, read from the app only as fast as the page reads it.
  function pulled(id, signal) {
    var stopped = false;
    function close() {
      quietly("api_bridge_close", { id: id });
    }
    return new ReadableStream(
      {
        start: function (controller) {
          if (!signal) return;
          signal.addEventListener(
            "abort",
            function () {
              if (stopped) return;
              stopped = true;
              close();
              try {
                controller.error(aborted());
              } catch (e) {}
            },
            { once: true }
          );
        },
        pull: function (controller) {
          var read;
          try {
            read = Promise.resolve(invoke("api_bridge_read", { id: id }));
          } catch (e) {
            read = Promise.reject(e);
          }
          return read.then(
            function (piece) {
              if (stopped) return;
              var bytes = bytesOf(piece);
              if (bytes.length === 0) {
                stopped = true;
                controller.close();
              } else {
                controller.enqueue(bytes);
              }
            },
            function (reason) {
              if (stopped) return;
              stopped = true;
              if (reason === "offline") mark(true);
              controller.error(new TypeError("network error"));
            }
          );
        },
        cancel: function () {
          stopped = true;
          close();
        },
      },
      { highWaterMark: 0 }
    );
  }

  function response(reply, signal) {
    var headers = new Headers();
    (reply.headers || []).forEach(function (h) {
      try {
        headers.append(h[0], h[1]);
      } catch (e) {}
    });
    var status = reply.status;
    var body = null;
    if (status !== 204 && status !== 205 && status !== 304) {
      if (reply.stream !== undefined && reply.stream !== null) body = pulled(reply.stream, signal);
      else if (reply.text !== null && reply.text !== undefined) body = reply.text;
      else if (reply.bytes) body = new Uint8Array(reply.bytes);
    }
    return new Response(body, { status: status, headers: headers });
  }

  function viaApp(input, init, isRequest, url, method) {
    var signal = init.signal || (isRequest ? input.signal : null);
    if (signal && signal.aborted) return Promise.reject(aborted());
    var req;
    try {
      req = isRequest ? (Object.keys(init).length ? new Request(input, init) : input.clone()) : new Request(url, init);
    } catch (e) {
      return Promise.reject(e);
    }
    var body = method === "GET" || method === "HEAD" ? Promise.resolve(null) : req.blob();
    return body.then(function (blob) {
      if (blob && blob.size > SMALL_BODY) {
        var opened;
        try {
          opened = Promise.resolve(invoke("api_bridge_body", { size: blob.size }));
        } catch (e) {
          opened = Promise.reject(e);
        }
        return opened.then(
          function (pipe) {
            return send(null, pipe, blob);
          },
          function (reason) {
            if (reason === "offline") mark(true);
            throw new TypeError("Failed to fetch");
          }
        );
      }
      if (blob && blob.size > 0)
        return blob.arrayBuffer().then(function (buf) {
          return send(Array.from(new Uint8Array(buf)), null, null);
        });
      return send(null, null, null);
    });

    function send(bytes, pipe, blob) {
      var headers = [];
      req.headers.forEach(function (value, name) {
        headers.push([name, value]);
      });
      var call = bridge({ url: url, method: method, headers: headers, body: bytes, bodyPipe: pipe });
      if (pipe !== null) writePipe(pipe, blob);
      if (signal)
        call = new Promise(function (resolve, reject) {
          function stop() {
            if (pipe !== null) quietly("api_bridge_close", { id: pipe });
            reject(aborted());
          }
          signal.addEventListener("abort", stop, { once: true });
          call.then(
            function (reply) {
              signal.removeEventListener("abort", stop);
              resolve(reply);
            },
            function (error) {
              signal.removeEventListener("abort", stop);
              reject(error);
            }
          );
        });
      return call.then(function (reply) {
        return response(reply, signal);
      });
    }
  }

  // The service, the local routes and uploads go through the app; everything else as before.
  var pageFetch = window.fetch;
  window.fetch = function (input, init) {
    init = init || {};
    var isRequest = typeof Request !== "undefined" && input instanceof Request;
    var address;
    try {
      address = new URL(isRequest ? input.url : String(input), location.origin);
    } catch (e) {
      return pageFetch.apply(window, arguments);
    }
    var method = String(init.method || (isRequest ? input.method : "") || "GET").toUpperCase();
    var own = address.origin === location.origin;
    var toApp =
      address.href.indexOf(API + "/") === 0 ||
      (own && LOCAL_ROUTES.test(address.pathname)) ||
      (method === "PUT" && !own);
    if (!toApp) return pageFetch.apply(window, arguments);
    return viaApp(input, init, isRequest, address.href, method);
  };

  // Links: a new tab stays in this window, and Ctrl or Shift opens the link here, where the
  // window's rule decides where it goes.
  window.addEventListener(
    "click",
    function (event) {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      var path = event.composedPath ? event.composedPath() : [];
      var anchor = null;
      for (var i = 0; i < path.length && !anchor; i++)
        if (path[i] && path[i].localName === "a") anchor = path[i];
      if (!anchor) return;
      var href = anchor.getAttribute("href");
      if (!href) return;
      var url;
      try {
        url = new URL(href, document.baseURI);
      } catch (e) {
        return;
      }
      if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
      if (anchor.getAttribute("target") === "_blank") anchor.setAttribute("target", "_self");
      if (event.ctrlKey || event.shiftKey) {
        event.preventDefault();
        location.assign(url.href);
      }
    },
    true
  );
})();
)JS";

// The device settings page of the pages opens the app's Your velto layer. The app answers with the
// event named by __EVENT__: "shown" or "closed" (the page leaves the device page), or "none" (a held
// link goes through). Without an answer within 12 s a held link goes through as well.
constexpr std::string_view kLayerScript = R"JS((function () {
  var origin = __ORIGIN__;
  if (location.origin !== origin || window.top !== window) return;
  var EVENT = __EVENT__;
  var DEVICE = /(^|\/)settings\/device\/?$/;
  var sawDevice = false;
  var beenElsewhere = !DEVICE.test(location.pathname);
  var startLength = history.length;
  var held = null;
  var heldPath = null;
  var asks = 0;
  var passing = false;

  function answer(word) {
    if (word === "shown" || word === "closed") {
      held = null;
      heldPath = null;
      if (!DEVICE.test(location.pathname)) return;
      if (beenElsewhere && history.length > startLength) history.back();
      else location.replace("/settings");
    } else if (word === "none" && held) {
      var link = held;
      held = null;
      heldPath = null;
      sawDevice = true;
      if (document.contains(link)) {
        passing = true;
        try {
          link.click();
        } finally {
          passing = false;
        }
      } else {
        location.assign(link.href);
      }
    }
  }
  function ask() {
    var mine = ++asks;
    var unanswered = function () {
      if (held) answer("none");
    };
    if (held)
      setTimeout(function () {
        if (held && asks === mine) answer("none");
      }, 12000);
    try {
      var call = window.__VELTO__.invoke("open_your_velto_from_settings");
      if (call && typeof call.then === "function") call.then(null, unanswered);
    } catch (e) {
      unanswered();
    }
  }
  setInterval(function () {
    var path = location.pathname;
    if (held && path !== heldPath) {
      held = null;
      heldPath = null;
    }
    var onDevice = DEVICE.test(path);
    if (onDevice && !sawDevice) ask();
    if (!onDevice) beenElsewhere = true;
    sawDevice = onDevice;
  }, 500);
  window.addEventListener(
    "click",
    function (event) {
      if (passing || event.defaultPrevented || event.button !== 0) return;
      if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
      var target = event.target;
      var anchor = target && target.closest ? target.closest("a[href]") : null;
      if (!anchor) return;
      var url;
      try {
        url = new URL(anchor.href, location.href);
      } catch (e) {
        return;
      }
      if (url.origin !== location.origin || !DEVICE.test(url.pathname)) return;
      event.preventDefault();
      event.stopPropagation();
      held = anchor;
      heldPath = location.pathname;
      ask();
    },
    true
  );
  window.addEventListener(EVENT, function (event) {
    answer(event.detail);
  });
})();
)JS";

// The nine desktop functions of the web window's pages.
constexpr std::string_view kHomeFunctions =
    "var c = function (n) { return function () { return window.__VELTO__.invoke(n); }; }; "
    "window.__VELTO_START_RECORDING__ = c(\"start_recording_from_home\"); "
    "window.__VELTO_STOP_RECORDING__ = c(\"stop_recording_from_home\"); "
    "window.__VELTO_RECORDING_STATE__ = c(\"recording_state_from_home\"); "
    "window.__VELTO_OPEN_MICROPHONE_SETTINGS__ = c(\"open_microphone_settings\"); "
    "window.__VELTO_MICROPHONE_ACCESS__ = c(\"microphone_access_state\"); "
    "window.__VELTO_SYNC_VELTO__ = c(\"sync_velto_from_home\"); "
    "window.__VELTO_YOUR_VELTO_PAGE_AVAILABLE__ = c(\"your_velto_page_available\"); "
    "window.__VELTO_UPDATE__ = c(\"update_state_from_home\"); "
    "window.__VELTO_RESTART_TO_UPDATE__ = c(\"restart_to_update_from_home\"); ";

// Replaces the one placeholder.
std::string with_placeholder(std::string_view script, std::string_view placeholder, std::string_view value) {
    std::string text(script);
    // The search starts at the beginning of the text and replaces the first match only, so a
    // template has to hold each placeholder once. A placeholder that is not found leaves the text
    // as it is and raises no error; its spelling must therefore be changed in the template and in
    // the builder together.
    if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

// Takes the byte as unsigned, so the bytes of UTF-8 text from 0x80 up are not mistaken for values
// under 0x20. DEL, 0x7F, lies outside that range and is tested by itself.
bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// Goes into the scripts as code, not as a quoted value, and is a whole statement with its own
// semicolon because it is set between or after other statements. It does not use the helper
// functions of either script, so the same text works in both. The bridge object is looked up when
// the page calls the function, not when the script runs.
const std::string_view kOpenMeetingsLine =
    "window.__VELTO_OPEN_MEETINGS__ = function () { return "
    "window.__VELTO__.invoke(\"open_meetings_from_settings\"); };";

// Returns a complete literal with its double quotes, so a template must not put quotes around the
// placeholder. Empty text gives just the two quotes. Bytes that need no escape, those of UTF-8
// characters included, are copied one by one, which leaves the characters whole.
std::string js_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash needs the escape as much as the quote does: a text that ends in one would
        // otherwise swallow the closing quote, and the literal would run on into the script. A raw
        // line feed would be a syntax error, and then nothing of the script would run.
        if (c == '\\' || c == '"')
            quoted += fmt::format("\\{}", c);
        else if (is_control_byte(u))
            quoted += fmt::format("\\u{:04x}", u);
        else
            quoted += c;
    }
    quoted += '"';
    return quoted;
}

// In the finished script, fetch sends a request through the app when it goes to the service, to a
// local route of the page's own origin, or is a PUT to another origin; the rest keep the browser's
// fetch. A body of up to 262144 bytes travels inside the request message, a larger one through a
// pipe in pieces of 8388608 bytes. A body of 20000000 bytes gives three pieces, the last of
// 3222784, and then the empty piece that ends it. An abort closes the pipe and rejects the call.
std::string screens_script(std::string_view api_origin, std::string_view session_handle) {
    // The origin must come without a slash at the end: the script adds "/" to it when it compares
    // fetch addresses and "/v1/me" for its probe, so with a slash the service's addresses would no
    // longer match. The probe runs every 30000 ms while the app is marked offline. The first reply
    // that is not offline stops it and fires the page's "online" event; a failure for another
    // reason leaves the mark unchanged.
    std::string script = with_placeholder(kScreensScript, "__API_BASE__", js_quoted(api_origin));
    // js_quoted escapes for JavaScript only, so the handle reaches the cookie as it stands and
    // must be fit for a cookie value; a semicolon would end it early. The storage set up next in
    // the script is loaded by one synchronous request, so its values are there before the pages'
    // own scripts ask for them. setItem sends the change first and alters its map afterwards: on
    // status 413 it throws and the old value stays, while after other failures the new value is
    // still kept for this page.
    script = with_placeholder(script, "__HANDLE__", js_quoted(session_handle));
    // The placeholder stands on a line of its own among the pages' globals, inside the script's
    // function and after the origin test, so the line takes effect only on the local origin.
    return with_placeholder(script, "__APP_PARTS__", kOpenMeetingsLine);
}

// In the finished script a plain click on a link to the device page is held while the app is
// asked, and a check every 500 ms catches a page that got there without such a click. "shown" and
// "closed" drop the held link; if the page is already on the device path, it goes back in history,
// or to the settings when there is no earlier page to return to. "none" clicks the link again with
// passing set, so that the click handler does not hold it a second time. Requests are numbered, so
// an old 12 s timer cannot release a link held later.
std::string layer_script(std::string_view origin) {
    // The script compares this value with location.origin by strict equality. It must be a bare
    // origin, with no path and no slash at the end, or the script returns at once and the layer is
    // never asked for.
    const std::string script = with_placeholder(kLayerScript, "__ORIGIN__", js_quoted(origin));
    // The app has to raise its answer as an event of this name on the page's window, with the word
    // in the event's detail. Words other than the three are ignored, and so is "none" when no link
    // is held.
    return with_placeholder(script, "__EVENT__", js_quoted(kLayerEventName));
}

// The test encloses all the statements, so in a frame or on another origin none of the globals is
// defined, and a page can tell by their absence. Each function passes on only its command name, so
// arguments given by the page are dropped, and returns what invoke returns.
std::string home_functions_script(std::string_view origin) {
    // The doubled braces become single ones in the result. The braces inside the two inserted
    // texts come in as arguments, which fmt copies without reading them, so they are written
    // singly there. The first text ends in a semicolon and a space, so the second can follow
    // directly.
    return fmt::format("if (window.top === window && location.origin === {}) {{ {}{} }}", js_quoted(origin),
                       kHomeFunctions, kOpenMeetingsLine);
}

}  // namespace velto::app::handoff
