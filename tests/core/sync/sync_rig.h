#pragma once
// A notes service for sync tests on loopback: account answers, a notes list in pages (each page's
// nextCursor names the next; scripted cursors and answers can replace them), and each note's detail
// and organization; a bridge over a read store opened for Ann, on a test clock that every pause of
// a pass moves at once.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/runtime.h"
#include "core/base/url.h"
#include "core/bridge/bridge.h"
#include "core/sync/fetch.h"
#include "core/sync/pass.h"
#include "core/sync/sync_state.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/store_rig.h"

namespace velto::test::sync_rig {

inline constexpr const char* kAnn = "ann";
inline constexpr std::uint64_t kStart = 1'700'000'000'000;

struct NotesService {
    FakeHttpService service;
    // Items of each list page; page i (after the first) is asked for with the cursor "c/<i>+".
    std::vector<std::vector<nlohmann::json>> pages;
    // A cursor a page gives instead of its own next one (null: the end).
    std::map<std::size_t, nlohmann::json> cursor_of;
    // Answers of list pages (by index) and of note paths (by path) instead of the usual ones.
    std::map<std::size_t, ScriptedResponse> page_answer;
    std::map<std::string, ScriptedResponse> path_answer;
    // Detail text per note id (the usual one names the id).
    std::map<std::string, std::string> detail;

    NotesService() {
        for (const char* path : {"/v1/me", "/v1/me/preferences", "/v1/me/permissions", "/v1/auth/mode", "/v1/me/today",
                                 "/v1/action-items"})
            service.on("GET", path,
                       ScriptedResponse::json(
                           200, path == std::string("/v1/action-items") ? R"({"items":[]})" : R"({"ok":true})"));
        service.on("GET", "/v1/recordings", [this](const RecordedRequest& req) { return list_page(req); });
        service.otherwise([this](const RecordedRequest& req) { return note_answer(req); });
    }

    static std::string cursor(std::size_t i) { return "c/" + std::to_string(i) + "+"; }

    // Pages of `count` notes named n000.., `per_page` to a page.
    void notes(std::size_t count, std::size_t per_page = 100) {
        pages.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (i % per_page == 0) pages.emplace_back();
            pages.back().push_back({{"id", id(i)}, {"title", "Note " + std::to_string(i)}});
        }
        if (pages.empty()) pages.emplace_back();
    }
    static std::string id(std::size_t i) {
        std::string s = std::to_string(i);
        return "n" + std::string(3 - std::min<std::size_t>(3, s.size()), '0') + s;
    }

    ScriptedResponse list_page(const RecordedRequest& req) {
        std::size_t index = 0;
        if (const auto c = req.query.find("cursor"); c != req.query.end()) {
            index = pages.size();
            for (std::size_t i = 1; i < pages.size(); ++i)
                if (c->second == cursor(i)) index = i;
        }
        if (const auto a = page_answer.find(index); a != page_answer.end()) return a->second;
        if (index >= pages.size()) return ScriptedResponse::json(404, R"({"error":"no_such_page"})");
        nlohmann::json next = index + 1 < pages.size() ? nlohmann::json(cursor(index + 1)) : nlohmann::json(nullptr);
        if (const auto c = cursor_of.find(index); c != cursor_of.end()) next = c->second;
        return ScriptedResponse::json(200, nlohmann::json{{"items", pages[index]}, {"nextCursor", next}}.dump());
    }

    ScriptedResponse note_answer(const RecordedRequest& req) {
        if (const auto a = path_answer.find(req.path); a != path_answer.end()) return a->second;
        const std::string prefix = "/v1/recordings/";
        if (!req.path.starts_with(prefix)) return ScriptedResponse::json(404, R"({"error":"not_found"})");
        const auto rest = req.path.substr(prefix.size());
        const auto slash = rest.find('/');
        const auto id = rest.substr(0, slash);
        if (rest.ends_with("/organization")) return ScriptedResponse::json(200, R"({"folders":[]})");
        const auto d = detail.find(id);
        return ScriptedResponse::json(200, d != detail.end() ? d->second : nlohmann::json{{"id", id}}.dump());
    }

    std::size_t count(const std::string& path) const { return service.requests_to("GET", path).size(); }
    // The list requests as sent (path and query).
    std::vector<std::string> list_targets() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests_to("GET", "/v1/recordings")) out.push_back(r.target);
        return out;
    }
};

struct SyncRig {
    NotesService notes;
    StoreRig store;
    core::base::ManualClock clock;
    core::base::Runtime runtime{2, 2, &clock};
    std::shared_ptr<core::bridge::Bridge> bridge;
    core::sync::MayContinue go_on = [] { return true; };

    SyncRig() {
        store.open_for(kAnn);
        bridge =
            std::make_shared<core::bridge::Bridge>(core::base::parse_absolute_url(notes.service.base_url()).value(),
                                                   store.store, core::bridge::BridgeOptions{.clock = &clock});
    }

    core::sync::SyncOutcome pass(std::uint64_t now_ms = kStart) {
        core::sync::SyncConfig config;
        config.now_ms = now_ms;
        return core::sync::run_pass("token", go_on, *bridge, runtime, config);
    }
    core::sync::SyncState state() const {
        const auto stored = store.store->get(core::sync::kSyncStateKey);
        if (!stored) return {};
        return core::sync::read_state(stored->body).value_or(core::sync::SyncState{});
    }
    void put_state(const core::sync::SyncState& state) {
        ASSERT_TRUE(store.store->put(
            kAnn, {std::string(core::sync::kSyncStateKey), 200, "application/json", core::sync::state_text(state), 1}));
    }
};

}  // namespace velto::test::sync_rig
