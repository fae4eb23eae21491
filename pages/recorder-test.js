// The recorder test page: a developer's window onto every recorder service (Bluetooth, scan, the
// key hand-over both ways, the test section's own link, a new recorder's set-up). English only.
// Every text, the page's own or the application's, is set as plain text; nothing of a key run is
// written to the console.
(function (global) {
  "use strict";
  var doc = global.document;

  // ---- Pure rules ----

  // Three digits, an optional space, three digits, with white space around.
  function digitsOk(text) {
    return /^\d{3} ?\d{3}$/.test(String(text).trim());
  }
  // A key code of exactly four characters 0-9 a-f.
  function markShown(mark) {
    return typeof mark === "string" && /^[0-9a-f]{4}$/.test(mark);
  }
  function foundText(n) {
    return n === 1 ? "1 velto found." : n + " veltos found.";
  }

  // ---- Small helpers ----

  function invoke(command, args) {
    try {
      return Promise.resolve(global.__VELTO__.invoke(command, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  function failureText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }
  function el(tag, props, text) {
    var node = doc.createElement(tag);
    if (props) for (var k in props) if (Object.prototype.hasOwnProperty.call(props, k)) node.setAttribute(k, props[k]);
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function show(node, on) {
    node.hidden = !on;
  }
  function say(node, text) {
    node.textContent = text;
    show(node, true);
  }
  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }
  function button(label, onClick) {
    var b = el("button", { type: "button" }, label);
    b.addEventListener("click", onClick);
    return b;
  }

  // ---- Bluetooth ----

  var bt = { ok: false, lines: [], tip: "" };
  var markOf = { ok: "OK  ", problem: "!  ", not_checked: "-  " };

  function drawBtLine(host, state, text, btn) {
    var line = el("div", { class: "line", "data-state": state });
    line.appendChild(el("span", { class: "mark" }, markOf[state] || "-  "));
    line.appendChild(doc.createTextNode(text));
    if (btn && typeof btn.label === "string") {
      line.appendChild(doc.createTextNode(" "));
      line.appendChild(
        button(btn.label, function () {
          invoke("recorder_test_bt_open_settings", { page: btn.page }).catch(function (e) {
            drawBtLine(host, "problem", failureText(e), null);
          });
        }),
      );
    }
    host.appendChild(line);
  }

  function btCheck() {
    var host = doc.getElementById("bt-lines");
    var tip = doc.getElementById("bt-tip");
    return invoke("recorder_test_bt_check").then(
      function (answer) {
        clear(host);
        var lines = (answer && answer.lines) || [];
        lines.forEach(function (l) {
          drawBtLine(host, l.state, l.text, l.button);
        });
        bt = { ok: !!(answer && answer.ok === true), lines: lines, tip: (answer && answer.not_found_tip) || "" };
        tip.textContent = bt.tip;
        show(tip, !!bt.tip);
        return bt;
      },
      function (e) {
        clear(host);
        drawBtLine(host, "problem", failureText(e), null);
        bt = { ok: false, lines: [], tip: "" };
        return bt;
      },
    );
  }

  function problemsText(check) {
    var texts = [];
    check.lines.forEach(function (l) {
      if (l.state === "problem") texts.push(l.text);
    });
    if (texts.length === 0) {
      doc.querySelectorAll('#bt-lines .line[data-state="problem"]').forEach(function (n) {
        texts.push(n.textContent.replace(/^!\s+/, ""));
      });
    }
    return texts.join(" ");
  }

  // ---- The sections ----

  var lastRows = [];
  var leaving = [];

  function sectionShell(entry) {
    var card = el("section", { class: "card", id: "section-" + entry.id });
    card.appendChild(el("h2", null, entry.title));
    card.appendChild(el("p", { class: "note" }, entry.note));
    return card;
  }

  function scanSection(card) {
    var start = button("Scan (10 s)", run);
    var status = el("div", { class: "status", id: "scan-status" });
    var error = el("div", { class: "error", id: "scan-error" });
    var table = el("table", { id: "scan-table" });
    show(status, false);
    show(error, false);
    show(table, false);
    card.appendChild(start);
    card.appendChild(status);
    card.appendChild(error);
    card.appendChild(table);

    function fill(rows) {
      clear(table);
      var head = el("tr");
      ["Name", "Address (12 hex)", "Address type", "RSSI", "ID in the name", "Address = ID?"].forEach(function (h) {
        head.appendChild(el("th", null, h));
      });
      table.appendChild(head);
      rows.forEach(function (r) {
        var tr = el("tr");
        tr.appendChild(el("td", null, r.name));
        tr.appendChild(el("td", { class: "mono" }, r.address));
        tr.appendChild(el("td", null, r.address_type));
        tr.appendChild(el("td", null, typeof r.rssi === "number" ? r.rssi + " dBm" : "?"));
        tr.appendChild(el("td", { class: "mono" }, r.id_in_name == null ? "none" : r.id_in_name));
        tr.appendChild(el("td", null, r.id_check_words));
        table.appendChild(tr);
      });
    }

    function run() {
      start.disabled = true;
      show(error, false);
      show(table, false);
      say(status, "Scanning for about 10 seconds...");
      btCheck()
        .then(function (check) {
          if (!check.ok) throw problemsText(check);
          return invoke("recorder_test_scan");
        })
        .then(function (rows) {
          rows = Array.isArray(rows) ? rows : [];
          lastRows = rows;
          global.dispatchEvent(new CustomEvent("velto-scan-rows", { detail: rows }));
          if (rows.length > 0) {
            say(status, foundText(rows.length));
            fill(rows);
            show(table, true);
            return;
          }
          return btCheck().then(function (check) {
            say(status, check.ok ? check.tip : "The scan found nothing, and Bluetooth is not ready (see the lines above).");
          });
        })
        .catch(function (e) {
          show(status, false);
          say(error, failureText(e));
        })
        .then(function () {
          start.disabled = false;
        });
    }
  }

  function picker(card, id) {
    var label = el("label", { for: id }, "Velto from the last scan");
    var select = el("select", { id: id });
    function fill(rows) {
      clear(select);
      rows.forEach(function (r) {
        select.appendChild(el("option", { value: r.address }, r.name + " (" + r.address + ", " + r.address_type + ")"));
      });
    }
    fill(lastRows);
    global.addEventListener("velto-scan-rows", function (event) {
      fill(event.detail || []);
    });
    card.appendChild(label);
    card.appendChild(select);
    return select;
  }

  function keySection(card) {
    var start = button("Start", begin);
    var cancel = button("Cancel", stop);
    var status = el("div", { class: "status", id: "key-status" });
    var codeLabel = el("label", { for: "key-code" }, "Hand-over code");
    var code = el("textarea", { id: "key-code", rows: "4", readonly: "" });
    var copy = button("Copy", copyCode);
    var digitsBox = el("div", { id: "key-digits" });
    var field = el("input", { type: "text", id: "key-digits-field", inputmode: "numeric", maxlength: "7", placeholder: "6 digits", autocomplete: "off" });
    var confirm = button("Confirm", check);
    var result = el("div", { class: "result", id: "key-result" });
    var error = el("div", { class: "error", id: "key-error" });
    digitsBox.appendChild(el("p", { class: "note" }, "Type the 6 digits the sending device shows. One attempt."));
    digitsBox.appendChild(field);
    digitsBox.appendChild(confirm);
    [cancel, status, codeLabel, code, copy, digitsBox, result, error].forEach(function (n) {
      show(n, false);
    });
    [start, cancel, status, codeLabel, code, copy, digitsBox, result, error].forEach(function (n) {
      card.appendChild(n);
    });

    function takeCode() {
      code.value = "";
      show(code, false);
      show(codeLabel, false);
      show(copy, false);
    }
    function fail(e) {
      takeCode();
      show(digitsBox, false);
      show(cancel, false);
      show(status, false);
      say(error, failureText(e));
      start.textContent = "Ask again";
      start.disabled = false;
    }
    function begin() {
      show(error, false);
      clear(result);
      show(result, false);
      field.value = "";
      start.disabled = true;
      show(cancel, true);
      say(status, "Making a code...");
      invoke("recorder_test_key_start")
        .then(function (answer) {
          code.value = answer.code;
          show(codeLabel, true);
          show(code, true);
          show(copy, true);
          var minutes = Math.round(Number(answer.ttl_seconds) / 60);
          say(status, "Copy the code into the sending device (valid " + minutes + " min). Waiting for its set...");
          return invoke("recorder_test_key_wait");
        })
        .then(function (answer) {
          takeCode();
          var macs = (answer && answer.mac12s) || [];
          say(status, "The set opened and the confirmation was sent. It names: " + macs.join(", ") + ". Type the digits from the sending device.");
          show(digitsBox, true);
          field.focus();
        })
        .catch(fail);
    }
    function check() {
      var typed = field.value.trim();
      if (!digitsOk(typed)) {
        say(error, "Type exactly 6 digits.");
        field.value = "";
        return;
      }
      confirm.disabled = true;
      invoke("recorder_test_key_confirm", { digits: typed })
        .then(function (answer) {
          clear(result);
          ((answer && answer.lines) || []).forEach(function (line) {
            result.appendChild(el("div", null, line));
          });
          show(result, true);
          show(error, false);
          show(digitsBox, false);
          show(cancel, false);
          show(status, false);
          start.textContent = "Start";
          start.disabled = false;
        })
        .catch(fail)
        .then(function () {
          confirm.disabled = false;
          field.value = "";
        });
    }
    function stop() {
      invoke("recorder_test_key_cancel").catch(function (e) {
        say(error, failureText(e));
      });
    }
    function copyCode() {
      var text = code.value;
      var done = function () {
        copy.textContent = "Copied";
        setTimeout(function () {
          copy.textContent = "Copy";
        }, 1500);
      };
      var bySelection = function () {
        code.select();
        try {
          doc.execCommand("copy");
        } catch (e) {
          /* nothing more can be done */
        }
        done();
      };
      if (global.navigator.clipboard && global.navigator.clipboard.writeText)
        global.navigator.clipboard.writeText(text).then(done, bySelection);
      else bySelection();
    }
  }

  function giveSection(card) {
    var fieldLabel = el("label", { for: "give-code" }, "Code of the other device");
    var field = el("textarea", { id: "give-code", rows: "3", placeholder: "Paste the code the other device shows", autocomplete: "off" });
    var read = button("Read", readCode);
    var cancel = button("Cancel", stop);
    var pick = el("div", { id: "give-pick" });
    var target = el("p", { id: "give-target" });
    var list = el("div", { id: "give-list" });
    var sure = el("input", { type: "checkbox", id: "give-sure" });
    var sureLabel = el("label", { for: "give-sure", id: "give-sure-label" });
    var give = button("Give", send);
    var status = el("div", { class: "status", id: "give-status" });
    var digits = el("div", { class: "result mono", id: "give-digits" });
    var error = el("div", { class: "error", id: "give-error" });
    give.disabled = true;
    var sureRow = el("div");
    sureRow.appendChild(sure);
    sureRow.appendChild(sureLabel);
    [target, list, sureRow, give].forEach(function (n) {
      pick.appendChild(n);
    });
    [cancel, pick, status, digits, error].forEach(function (n) {
      show(n, false);
    });
    [fieldLabel, field, read, cancel, pick, status, digits, error].forEach(function (n) {
      card.appendChild(n);
    });

    function ticked() {
      return Array.prototype.slice.call(list.querySelectorAll("input:checked")).map(function (n) {
        return n.value;
      });
    }
    function update() {
      give.disabled = !(sure.checked && ticked().length > 0);
    }
    sure.addEventListener("change", update);
    function reset() {
      field.value = "";
      show(pick, false);
      show(cancel, false);
      clear(list);
      sure.checked = false;
      read.disabled = false;
      update();
    }
    function readCode() {
      show(error, false);
      digits.textContent = "";
      show(digits, false);
      show(status, false);
      show(pick, false);
      clear(list);
      sure.checked = false;
      read.disabled = true;
      var text = field.value;
      field.value = "";
      var clip = global.navigator.clipboard;
      if (clip && clip.readText && clip.writeText) {
        clip.readText().then(
          function (held) {
            if (held === text) clip.writeText("").catch(function () {});
          },
          function () {},
        );
      }
      invoke("recorder_test_give_read", { code: text })
        .then(function (answer) {
          var offer = (answer && answer.offer) || [];
          if (offer.length === 0) {
            say(error, "This PC holds no key it may give (keys in conflict or not yet confirmed are never given).");
            return;
          }
          var end = answer.linkEnd;
          target.textContent = "The code ends in " + end + ". Check that the other device shows a code ending in " + end + ".";
          offer.forEach(function (address) {
            var id = "give-" + address;
            var row = el("div");
            var box = el("input", { type: "checkbox", id: id, value: address });
            box.addEventListener("change", update);
            row.appendChild(box);
            row.appendChild(el("label", { for: id }, "velto " + address));
            list.appendChild(row);
          });
          sureLabel.textContent = "The keys go to the device showing the code ending in " + end + ". I checked it is my own device.";
          show(pick, true);
          show(cancel, true);
          update();
        })
        .catch(function (e) {
          say(error, failureText(e));
        })
        .then(function () {
          read.disabled = false;
        });
    }
    function send() {
      var chosen = ticked();
      if (!sure.checked || chosen.length === 0) return;
      show(error, false);
      give.disabled = true;
      read.disabled = true;
      show(cancel, true);
      say(status, "Sending, then waiting for the other device (up to 10 min)...");
      invoke("recorder_test_give_send", { chosen: chosen, confirmed: true })
        .then(function (answer) {
          reset();
          say(status, "Type these 6 digits on the other device:");
          say(digits, answer.digits);
        })
        .catch(function (e) {
          reset();
          show(status, false);
          show(digits, false);
          say(error, failureText(e));
        });
    }
    function stop() {
      var running = !status.hidden;
      invoke("recorder_test_give_cancel").catch(function () {});
      if (!running) {
        reset();
        say(error, "Stopped. Nothing was sent.");
      }
    }
    leaving.push(function () {
      invoke("recorder_test_give_cancel").catch(function () {});
    });
  }

  function connectSection(card) {
    var select = picker(card, "connect-pick");
    var connect = button("Connect", doConnect);
    var pairOnly = button("Pair only (no key)", doPair);
    var link = el("div", { class: "link", id: "connect-link", "data-state": "not_connected" }, "Not connected.");
    var list = button("List files", doList);
    var disconnect = button("Disconnect", doDisconnect);
    var release = button("Release this velto", askRelease);
    var releaseBox = el("div", { class: "ask", id: "connect-release" });
    var files = el("table", { id: "connect-files" });
    var result = el("div", { class: "result", id: "connect-result" });
    var error = el("div", { class: "error", id: "connect-error" });
    var log = el("div", { class: "log", id: "connect-log" });
    list.disabled = disconnect.disabled = release.disabled = true;
    releaseBox.appendChild(
      el("p", null, "Release lets the velto go so the phone can find it again. It deletes nothing, but the velto may stay silent until it is switched off and on. Release it?"),
    );
    releaseBox.appendChild(button("Yes, release it", doRelease));
    releaseBox.appendChild(
      button("Cancel", function () {
        show(releaseBox, false);
      }),
    );
    [releaseBox, files, result, error, log].forEach(function (n) {
      show(n, false);
    });
    [connect, pairOnly, link, list, disconnect, release, releaseBox, files, result, error, log].forEach(function (n) {
      card.appendChild(n);
    });

    function addLog(lines) {
      if (!Array.isArray(lines) || lines.length === 0) return;
      lines.forEach(function (line) {
        log.appendChild(el("div", null, line));
      });
      show(log, true);
      log.scrollTop = log.scrollHeight;
    }
    function oops(e) {
      say(error, failureText(e));
    }
    function linkCheck() {
      return invoke("recorder_test_link_check").then(function (answer) {
        link.textContent = answer.line;
        link.setAttribute("data-state", answer.state);
        var up = answer.state === "connected";
        list.disabled = release.disabled = !up;
        // A link Your velto holds is one Disconnect ends as well.
        disconnect.disabled = !up && answer.state !== "your_velto";
        if (!up) show(releaseBox, false);
        if (answer.state === "lost") show(files, false);
        addLog(answer.lines);
      }, oops);
    }
    function after() {
      return linkCheck();
    }
    function picked() {
      if (!select.value) {
        say(error, "Scan first, then pick a velto.");
        return null;
      }
      return select.value;
    }
    function doConnect() {
      var handle = picked();
      if (!handle) return;
      show(error, false);
      connect.disabled = true;
      link.textContent = "Connecting. The key goes out at once when the link is up...";
      btCheck()
        .then(function (check) {
          if (!check.ok) throw problemsText(check);
          return invoke("recorder_test_connect", { handle: handle });
        })
        .then(function (answer) {
          addLog(answer.lines);
          if (answer.result !== "ok") say(error, answer.message);
          connect.textContent = typeof answer.message === "string" && answer.message.indexOf("Ask again") >= 0 ? "Ask again" : "Connect";
        })
        .catch(oops)
        .then(function () {
          connect.disabled = false;
          return after();
        });
    }
    function doPair() {
      var handle = picked();
      if (!handle) return;
      show(error, false);
      connect.disabled = pairOnly.disabled = true;
      link.textContent = "Pairing only. No key is sent. Windows may ask you to confirm: say yes...";
      btCheck()
        .then(function (check) {
          if (!check.ok) throw problemsText(check);
          return invoke("recorder_test_pair_only", { handle: handle });
        })
        .then(function (answer) {
          addLog(answer.lines);
          say(result, answer.message);
        })
        .catch(oops)
        .then(function () {
          connect.disabled = pairOnly.disabled = false;
          return after();
        });
    }
    function doList() {
      show(error, false);
      list.disabled = true;
      invoke("recorder_test_list")
        .then(function (answer) {
          addLog(answer.lines);
          var rows = (answer && answer.files) || [];
          clear(files);
          var head = el("tr");
          ["Folder", "File", "Seconds", ""].forEach(function (h) {
            head.appendChild(el("th", null, h));
          });
          files.appendChild(head);
          rows.forEach(function (f) {
            var tr = el("tr");
            tr.appendChild(el("td", { class: "mono" }, f.dir));
            tr.appendChild(el("td", { class: "mono" }, f.name));
            tr.appendChild(el("td", null, f.seconds));
            var cell = el("td");
            var fetch = button("Fetch and open", function () {
              fetch.disabled = true;
              show(error, false);
              invoke("recorder_test_fetch", { dir: f.dir, name: f.name })
                .then(function (got) {
                  addLog(got.lines);
                  say(result, got.summary);
                })
                .catch(oops)
                .then(function () {
                  fetch.disabled = false;
                  return after();
                });
            });
            cell.appendChild(fetch);
            tr.appendChild(cell);
            files.appendChild(tr);
          });
          show(files, rows.length > 0);
          if (rows.length === 0) say(result, "No files were listed (see the log).");
        })
        .catch(oops)
        .then(function () {
          list.disabled = false;
          return after();
        });
    }
    function doDisconnect() {
      show(error, false);
      disconnect.disabled = true;
      invoke("recorder_test_disconnect")
        .then(function (answer) {
          addLog(answer.lines);
          show(files, false);
        })
        .catch(oops)
        .then(function () {
          disconnect.disabled = false;
          return after();
        });
    }
    function askRelease() {
      show(releaseBox, true);
    }
    function doRelease() {
      show(releaseBox, false);
      show(error, false);
      release.disabled = true;
      invoke("recorder_test_release", { confirmed: true })
        .then(function (answer) {
          addLog(answer.lines);
          say(result, answer.message);
          show(files, false);
        })
        .catch(oops)
        .then(function () {
          release.disabled = false;
          return after();
        });
    }
    linkCheck();
    setInterval(linkCheck, 15000);
    global.addEventListener("focus", linkCheck);
  }

  function newSection(card) {
    var select = picker(card, "new-pick");
    var start = button("Set up a new velto", begin);
    var box = el("div", { class: "ask", id: "new-confirm" });
    var title = el("h3", { id: "new-title" }, "Erase this velto?");
    var intro = el("p", { id: "new-intro" });
    var second = el("p", { id: "new-second" }, "It is on another account and moves to yours.");
    var warning = el("p", { id: "new-warning" }, "This velto was removed from an account in the last 30 days. It may still hold recordings.");
    var question = el("label", { for: "new-typed", id: "new-question" });
    var typed = el("input", { type: "text", id: "new-typed", autocomplete: "off", spellcheck: "false" });
    var go = button("Set it up", finish);
    var cancel = button("Cancel", stop);
    var result = el("div", { class: "result", id: "new-result" });
    var log = el("div", { class: "log", id: "new-log" });
    go.disabled = true;
    [title, intro, second, warning, question, typed, go, cancel].forEach(function (n) {
      box.appendChild(n);
    });
    [box, result, log].forEach(function (n) {
      show(n, false);
    });
    [start, box, result, log].forEach(function (n) {
      card.appendChild(n);
    });
    var remembered = null;

    function showStep(step) {
      step = step || {};
      var lines = Array.isArray(step.lines) ? step.lines : [];
      lines.forEach(function (line) {
        log.appendChild(el("div", null, line));
      });
      if (lines.length > 0) show(log, true);
      var text = step.result + ": " + step.message;
      if (markShown(step.mark)) text += " (Key code (first 4 of the fingerprint the server stores): " + step.mark + ")";
      say(result, text);
      result.setAttribute("data-state", String(step.result));
    }
    function failed(e) {
      say(result, failureText(e));
      result.setAttribute("data-state", "failed");
    }
    function closeBox() {
      remembered = null;
      typed.value = "";
      show(box, false);
    }
    function begin() {
      if (!select.value) {
        say(result, "Scan first, then pick a velto.");
        return;
      }
      var handle = select.value;
      start.disabled = true;
      btCheck().then(function (check) {
        if (!check.ok) {
          say(result, problemsText(check));
          start.disabled = false;
          return;
        }
        return invoke("recorder_test_new_velto_prepare", { handle: handle })
          .then(function (step) {
            if (step && step.result === "confirm" && step.confirm) {
              var c = step.confirm;
              remembered = { handle: c.handle, word: String(c.word) };
              var takeover = c.takeover === true;
              show(title, takeover);
              show(second, takeover);
              intro.textContent = takeover
                ? "This erases everything on this velto."
                : 'This makes this PC\'s key for the velto, stores it and sends it. The server said "new" and this PC holds a setup reservation.';
              go.textContent = takeover ? "Erase and connect" : "Set it up";
              question.textContent = takeover
                ? "Type the velto's ID ending (" + remembered.word + "):"
                : "Type the velto's ID ending (" + remembered.word + ") to set it up:";
              show(warning, c.removedRecently === true);
              typed.value = "";
              go.disabled = true;
              show(box, true);
              typed.focus();
              showStep(step);
              return;
            }
            showStep(step);
            start.disabled = false;
          })
          .catch(function (e) {
            failed(e);
            start.disabled = false;
          });
      });
    }
    typed.addEventListener("input", function () {
      var t = typed.value.trim();
      go.disabled = !(remembered && t !== "" && t.toLowerCase() === remembered.word.toLowerCase());
    });
    function finish() {
      if (!remembered || go.disabled) return;
      var pair = remembered;
      var text = typed.value;
      closeBox();
      start.disabled = true;
      invoke("recorder_test_new_velto_finish", { handle: pair.handle, typed: text })
        .then(showStep, failed)
        .then(function () {
          start.disabled = false;
        });
    }
    function stop() {
      closeBox();
      start.disabled = false;
      invoke("recorder_test_new_velto_cancel").then(showStep, failed);
    }
    leaving.push(function () {
      if (remembered) invoke("recorder_test_new_velto_cancel").catch(function () {});
    });
  }

  var builders = { scan: scanSection, key: keySection, give: giveSection, connect: connectSection, new: newSection };

  function start() {
    btCheck().then(function () {
      return invoke("recorder_test_info").then(
        function (info) {
          if (info && typeof info.title === "string") doc.title = info.title;
          var server = doc.getElementById("server");
          server.textContent = info.server.line;
          server.setAttribute("data-state", info.server.state);
          var host = doc.getElementById("sections");
          (info.sections || []).forEach(function (entry) {
            var card = sectionShell(entry);
            if (Object.prototype.hasOwnProperty.call(builders, entry.id)) builders[entry.id](card);
            host.appendChild(card);
          });
        },
        function (e) {
          var server = doc.getElementById("server");
          server.textContent = failureText(e);
          server.setAttribute("data-state", "refused");
        },
      );
    });
    global.addEventListener("focus", function () {
      btCheck();
    });
    global.addEventListener("pagehide", function () {
      leaving.forEach(function (fn) {
        fn();
      });
    });
  }

  global.VELTO_RECORDER_TEST = { digitsOk: digitsOk, markShown: markShown, foundText: foundText };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start);
  else start();
})(window);
