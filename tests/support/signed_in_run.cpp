/*
 * Plays one person's run of velto from outside: a scripted loopback service answers the program,
 * the dev shell's control calls steer it, and replies and the run's log show what came of it. The
 * service is scripted in the constructor, and settings() has to write its file before velto
 * starts. ready() then signs in and puts an editor in front, which gives dictate() a place to
 * speak into, and quit() comes last. Waits poll through eventually(), so a slow start costs time
 * and not the test.
 */
#include "tests/support/signed_in_run.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace velto::test {

// The reference can bind here because home is declared before service and so is already built.
SignedInRun::SignedInRun(const std::string& transcript, int port) : service(home.serve_sign_in(port)) {
    service.on(
        "GET", "/v1/me",
        ScriptedResponse::json(200, nlohmann::json{{"user", {{"id", kAnn}, {"email", "ann@velto.test"}}}}.dump()));
    service.on("GET", "/v1/me/processing-consent", ScriptedResponse::json(200, R"({"state":"active"})"));
    service.on("POST", "/v1/openai/transcribe-ad-hoc",
               ScriptedResponse::json(200, nlohmann::json{{"text", transcript}}.dump()));
}

void SignedInRun::settings(const nlohmann::json& settings) {
    std::filesystem::create_directories(data());
    write_text(data() / "settings.json", settings.dump());
}

bool SignedInRun::sign_in(DevShellClient& shell, const std::string& program) {
    const std::string login = service.base_url() + "/login";
    const auto began = [&] {
        const nlohmann::json opened = shell.control("GET", "/shell/opened").body;  // not a part of a temporary
        for (const auto& url : opened["urls"])
            if (url.is_string() && url.get<std::string>().starts_with(login)) return true;
        return false;
    };
    if (!eventually(began)) {
        ADD_FAILURE() << "velto began no browser sign-in\n" << log();
        return false;
    }
    // The login page sends the browser back to velto's return link, which the system hands to the
    // running velto through a second start.
    const std::string link = std::string("com.velto.dictation://signin/sso-callback/") + kSignInConnection +
                             "?code=code-" + std::to_string(++sign_ins) + "&state=" + kSignInState;
    // The count went up while the link was built, so the first hand-over carries code-1 and the
    // next code-2, also when this start fails.
    if (run_to_end(program, {link}, home.env) != 0) {
        ADD_FAILURE() << "the second start with the return link failed";
        return false;
    }
    const bool signed_in = eventually([&] {
        // The shape is checked before value(), which throws on anything but an object; an error
        // reply thus counts as "not yet" and the polling goes on.
        const auto status = shell.invoke("home", "status", nlohmann::json::object()).body;
        return status.contains("ok") && status["ok"].is_object() && status["ok"].value("signedIn", false);
    });
    if (!signed_in) ADD_FAILURE() << "Ann is not signed in\n" << log();
    return signed_in;
}

// The ASSERT macros return from this function alone. A test that must not go on after a failed
// step has to ask HasFatalFailure() itself.
void SignedInRun::ready(DevShellClient& shell, const std::string& program) {
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); })) << log();
    ASSERT_TRUE(sign_in(shell, program));
    bring_to_front(shell, "notepad.exe");
}

// Counts overlapping matches, since the search moves on by one character: "aa" is found twice in
// "aaa". An empty text gives the log's length plus one.
std::size_t SignedInRun::count_in_log(const std::string& text) const {
    const std::string all = log();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// Writes the same said.wav anew at each call. The EXPECTs let the call go on after a failure, but
// read_text throws when there is no file, and a reply without "seconds" gives 0.
double SignedInRun::say(DevShellClient& shell, const std::string& sentence) {
    const std::filesystem::path wav = dir.path() / "said.wav";
    EXPECT_EQ(run_to_end("/usr/bin/espeak-ng", {"-w", wav.string(), sentence}), 0);
    const auto reply = shell.control("POST", "/shell/microphone/wav", read_text(wav));
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body.value("seconds", 0.0);
}

void SignedInRun::key(DevShellClient& shell, std::uint16_t vk, bool down) {
    EXPECT_EQ(shell.control("POST", "/shell/desktop/key", nlohmann::json{{"vk", vk}, {"down", down}}.dump()).status,
              200);
}

void SignedInRun::dictate(DevShellClient& shell, const std::string& sentence, const std::function<void()>& meanwhile) {
    constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91;
    // Taken before the keys go down: the log keeps the lines of earlier dictations, so only a
    // count above this one shows that the new take has begun.
    const std::size_t listening = count_in_log("indicator: listening");
    const double seconds = say(shell, sentence);
    key(shell, kLeftCtrl, true);
    key(shell, kLeftWin, true);
    // An EXPECT and not an ASSERT, because returning here would leave both keys held down for
    // whatever the test does next.
    EXPECT_TRUE(eventually([&] { return count_in_log("indicator: listening") > listening; })) << log();
    // The sentence's length plus a margin of 300 ms: 2.5 seconds of speech hold the keys for 2800
    // ms. Letting go sooner would cut off the end of the sentence.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
    meanwhile();
    key(shell, kLeftWin, false);
    key(shell, kLeftCtrl, false);
}

nlohmann::json SignedInRun::desktop(DevShellClient& shell) { return shell.control("GET", "/shell/desktop").body; }

// Gives null when no application matches, which bring_to_front() uses to tell whether it has to
// start one.
nlohmann::json SignedInRun::app(DevShellClient& shell, const std::string& exe) {
    const nlohmann::json view = desktop(shell);  // the loop must not run over a part of a temporary
    for (const auto& a : view["apps"])
        if (a["exe"] == exe) return a;
    return nlohmann::json();
}

void SignedInRun::bring_to_front(DevShellClient& shell, const std::string& exe) {
    // Starts a program only when system_program names one for this executable and the desktop does
    // not show it yet, so a second call brings the running one to the front. The first element is
    // the program, the rest its arguments.
    if (const auto started = system_program(exe); started && app(shell, exe).is_null()) {
        // Kept in the fixture, not in this scope, so that the process outlives the call; as the
        // last member, the list is destroyed before home and dir.
        started_apps.push_back(std::make_unique<ChildProcess>(
            started->front(), std::vector<std::string>(started->begin() + 1, started->end()), home.env));
        EXPECT_TRUE(eventually([&] { return !app(shell, exe).is_null(); }))
            << exe << " did not come: " << desktop(shell).dump();
    }
    EXPECT_EQ(
        shell.control("POST", "/shell/desktop/front", nlohmann::json{{"window", app(shell, exe)["window"]}}.dump())
            .status,
        200);
}

// The failure comes from the HTTP status alone: a reply of 200 without "ok" gives null and no
// failure here.
nlohmann::json SignedInRun::command(DevShellClient& shell, const std::string& name, const nlohmann::json& args) {
    const auto reply = shell.invoke("home", name, args);
    EXPECT_EQ(reply.status, 200) << name << ": " << reply.body.dump();
    return reply.body.value("ok", nlohmann::json());
}

std::vector<std::string> SignedInRun::failed_ids(DevShellClient& shell) {
    const nlohmann::json status = command(shell, "status");
    std::vector<std::string> ids;
    // After a failed status command the value is null, and the const lookup in it throws instead
    // of passing for an empty list.
    for (const auto& id : status["failedTakeIds"]) ids.push_back(id);
    return ids;
}

void SignedInRun::quit(DevShellClient& shell, ChildProcess& velto) {
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    // While a meeting records the home asks first: the person answers yes there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<int> code;
    // Each round waits up to 200 ms for the exit and then says yes to both windows that may be
    // asking. The answers' results are dropped, since often neither window asks. After 20 seconds
    // the code is still empty, which fails the comparison with 0 below.
    while (!(code = velto.wait(std::chrono::milliseconds(200))) && std::chrono::steady_clock::now() < deadline)
        for (const char* label : {"home", "home-notice"}) (void)shell.invoke(label, "answer_quit", {{"yes", true}});
    EXPECT_EQ(code, 0);
    // Whatever the run did, its work ends with the quit: nothing is left to be cut short.
    EXPECT_EQ(log().find("work still under way"), std::string::npos) << log();
}

nlohmann::json SignedInRun::webview(DevShellClient& shell, const std::string& label) {
    return shell.control("GET", "/shell/window/" + label + "/webview").body;
}

nlohmann::json SignedInRun::arrives(DevShellClient& shell, const std::string& label, const std::string& url) {
    nlohmann::json record;
    const bool there = eventually([&] {
        // Lives outside the lambda so that the last record seen is there for the failure text and
        // the return value, also when the address never came.
        record = webview(shell, label);
        return record.is_object() && record.value("url", "") == url;
    });
    EXPECT_TRUE(there) << url << " " << record.dump() << "\n" << log();
    return record;
}

}  // namespace velto::test
