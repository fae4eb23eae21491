#pragma once
// A home for one real velto run in end-to-end tests: a temp data folder (LOCALAPPDATA), a private
// runtime folder and config folder, the sealed credential store velto reads there, and the
// environment that points the child process at them and at no service. A run that starts signed
// out begins the browser sign-in: serve_sign_in() gives it a loopback service to begin it with.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/credential_store.h"
#include "platform/linux/sealer.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

// The velto executable the build made, or the program under test (program_under_test.h).
std::string velto_binary();
// A test build of velto that ships the tiny generated speech model (tests/tiny_model).
// The velto program as an installed one: the same file, reached outside the build tree (a velto in
// its build tree is a development run, which registers nothing at the desktop sign-in).
std::string installed_velto_binary();
std::string tiny_model_velto_binary();

// The connection of the single sign-in that serve_browser_sign_in offers, and its attempt's state.
inline constexpr const char* kSignInConnection = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kSignInState = "st-1";
// The service's answer to the sign-in mode: the single sign-in of the connection above, or a sign-in
// that asks for the address first.
std::string single_sign_in_mode(const std::string& issuer);
std::string address_first_mode(const std::string& issuer);
// Scripts a browser sign-in on the service: the mode (one connection), the begin, whose sign-in
// page is the service's own /login, and the exchange of the returned code for a session token.
void serve_browser_sign_in(FakeHttpService& service);

class VeltoHome {
public:
    VeltoHome();
    ~VeltoHome();
    VeltoHome(const VeltoHome&) = delete;
    VeltoHome& operator=(const VeltoHome&) = delete;

    // Where velto keeps its data (settings, log, markers): that of the service in use. A program
    // under test that keeps its data elsewhere (program_under_test.h) keeps it there.
    std::filesystem::path data() const;
    // Points the runs at a loopback service of the test's own; data() follows to that server's folder.
    void use_service(const std::string& api_base);
    // Points the runs at a loopback service that begins the browser sign-in of a signed-out start,
    // so that start never calls velto's own server. Made once; later calls give the same service.
    // A port asked for (velto's development origin is 127.0.0.1:4000) is used when it is free;
    // otherwise the service takes a free one: compare its port() before relying on it.
    FakeHttpService& serve_sign_in(int port = 0);
    std::filesystem::path runtime() const { return dir_.path() / "run"; }
    // The Downloads folder of the runs (XDG_DOWNLOAD_DIR); velto makes it at the first download.
    std::filesystem::path downloads() const { return dir_.path() / "Downloads"; }
    const std::filesystem::path& root() const { return dir_.path(); }
    // The log of the runs so far, empty before the first.
    std::string log() const;
    bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }
    // How many times the text is in velto.log.
    std::size_t log_count(const std::string& text) const {
        const auto all = log();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // Stores a session (the credential item velto restores at start) as a JSON text. Only a run
    // against velto's own server reads it.
    bool store_session(const std::string& json);
    // Where velto keeps its data for that server.
    std::filesystem::path data_for(const std::string& api_base) const;
    bool remove_session();
    std::optional<std::string> stored_session();

    std::map<std::string, std::string> env;

private:
    std::filesystem::path default_data() const;
    // The program under test keeps its data outside this home.
    bool kept_elsewhere() const;

    TempDir dir_;
    std::optional<std::string> service_base_;
    std::unique_ptr<FakeHttpService> sign_in_service_;
    std::filesystem::path config_ = dir_.path() / "config";
    platform::KeyFileSealer sealer_{config_ / "velto" / "sealer.key"};
    platform::SealedFileCredentialStore store_{config_ / "velto" / "credentials", sealer_};
};

}  // namespace velto::test
