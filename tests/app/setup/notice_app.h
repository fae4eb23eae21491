#pragma once
// For the set-up tests: an application handle that keeps the notifications' bodies, and an
// application record with a session that nobody has signed in to yet.
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "tests/support/fake_app.h"

namespace velto::app::setup {

struct NoticeApp final : test::FakeApp {
    std::vector<std::string> bodies;
    void notify(std::string title, std::string body) override {
        bodies.push_back(body);
        FakeApp::notify(std::move(title), std::move(body));
    }
};

inline std::shared_ptr<state::AppState> state_with_session(const std::filesystem::path& data_folder) {
    auto state = state::make_app_state(core::service::Environment::Prod, data_folder);
    state->session = std::make_shared<session::Session>(
        session::Session::Config{.client = core::auth::AuthClient::make("https://api.velto.test")});
    return state;
}

}  // namespace velto::app::setup
