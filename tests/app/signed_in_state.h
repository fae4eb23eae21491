#pragma once
// An application record with Ann signed in against a service stand-in, for the tests of commands
// that ask who is signed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/session/session.h"
#include "app/state/app_state.h"
#include "core/auth/client.h"
#include "core/service/client.h"

namespace velto::test {

enum class WithApi { No, Yes };

// A record over `data_folder` whose session (its sign-in client on the stand-in at `base_url`)
// keeps `user_id` signed in as Ann with the token "tok-1"; with WithApi::Yes its service client
// reaches the stand-in too.
inline std::shared_ptr<app::state::AppState> ann_signed_in(const std::filesystem::path& data_folder,
                                                           const std::string& base_url, const std::string& user_id,
                                                           WithApi api) {
    namespace session = app::session;
    auto state = app::state::make_app_state(core::service::Environment::Prod, data_folder);
    if (api == WithApi::Yes)
        state->api = std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(base_url));
    state->session =
        std::make_shared<session::Session>(session::Session::Config{.client = core::auth::AuthClient::make(base_url)});
    EXPECT_EQ(state->session->keep_session({"tok-1", {user_id, "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                           0, std::nullopt),
              session::KeepOutcome::Kept);
    return state;
}

}  // namespace velto::test
