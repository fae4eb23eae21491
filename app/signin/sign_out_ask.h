#pragma once
// The sign-out question: before a sign-out removes the person's history, totals and waiting work
// from this PC, the person is asked when something would be lost (or when the web window signed
// out without naming anyone). `run` decides between asking, refusing and signing out; a yes comes
// back as the question the person saw and signs out only while it still covers what is at stake.
//
// Three process-wide flags (single atomic bytes, exchanged without a lock) let other parts raise
// the question on the home page; one run at a time passes `running`. `run` blocks (it may wait up
// to 30 s for an upload pass, and the sign-out itself): call it from a task.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/signin/session_change.h"
#include "app/state/app_state.h"
#include "app/windows/sign_out_marks.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

// The question's marks live with the other home-page marks, below the parts that raise them.
using windows::raise_sign_out_question;
using windows::sign_out_ask_flags;
using windows::SignOutAskFlags;
using windows::take_sign_out_question;
using windows::WebMark;

// The question, or the outcome of a sign-out (the empty answer with at most one flag set).
struct SignOutQuestion {
    bool ask = false;
    bool history = false;
    std::uint64_t historyItems = 0;
    std::optional<std::uint64_t> historyNewestMs;
    std::uint64_t totalsDictations = 0;
    std::uint64_t failedTakeMs = 0;
    // How many failed takes the question covers, so that it names one or several.
    std::uint64_t failedTakes = 0;
    bool totals = false;
    bool failedTake = false;
    std::uint64_t waiting = 0;
    std::optional<std::string> person;
    bool refused = false;
    bool busy = false;
    bool webSignedOut = false;
    std::optional<std::string> account;
    bool operator==(const SignOutQuestion&) const = default;
};
nlohmann::ordered_json to_json(const SignOutQuestion& q);

// The person's yes: the question they were shown.
struct Confirm {
    bool history = false;
    bool totals = false;
    bool failedTake = false;
    std::uint64_t historyItems = 0;
    std::optional<std::uint64_t> historyNewestMs;
    std::uint64_t totalsDictations = 0;
    std::uint64_t failedTakeMs = 0;
    std::optional<std::string> person;
};

// What a sign-out of the signed-in person would remove right now.
struct SignOutSnapshot {
    std::optional<std::uint64_t> history_newest_ms;
    std::uint64_t history_items = 0;
    std::uint64_t totals_dictations = 0;
    std::optional<std::uint64_t> failed_take_ms;
    std::uint64_t failed_takes = 0;
    std::uint64_t waiting = 0;  // meetings waiting for upload + dictations held on disk
    std::uint64_t failed_and_cant_open = 0;
};

// Whether the yes covers what is at stake now (history, totals and the failed take).
bool covers(const Confirm& yes, const SignOutSnapshot& now);

// What the question needs of the rest of the program.
struct SignOutAskContext {
    state::AppState& state;
    SignInUi& ui;
    core::base::Runtime& runtime;
    // Meetings waiting for upload plus dictations held until processing is agreed to (blocking).
    std::function<std::uint64_t()> waiting_count;
    // Recordings in the failed and cannot-open folders (blocking).
    std::function<std::uint64_t()> failed_and_cant_open;
    // One pass of the meeting upload (blocking).
    std::function<void()> upload_pass;
    // Whether the service counts as reachable now.
    std::function<bool()> online;
    // The sign-out itself; by default the whole procedure.
    std::function<void()> sign_out;
    std::chrono::milliseconds upload_wait{30'000};
};

SignOutSnapshot snapshot(SignOutAskContext& ctx);
// Whether the caller asks for the question (rather than a plain sign-out).
enum class QuestionAsked : bool { No, Yes };
SignOutQuestion run(SignOutAskContext& ctx, const std::optional<Confirm>& confirm, QuestionAsked question);

// The notice after the person closed the home page on a question from the web window while still
// signed in: shown through `show` (title, body) unless there is no mark, nobody, or no label.
// `text` is the catalogue text of "signOut.stillSignedIn" with "{account}" in it.
void show_still_signed_in(
    state::AppState& state, const std::string& text,
    const std::function<std::expected<void, std::string>(std::string tag, std::string body)>& show);

}  // namespace velto::app::signin
