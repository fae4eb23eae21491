#include "app/dictation/dictionary_sync.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/log.h"
#include "core/service/dictionary_entries.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/store_rig.h"

namespace velto::app::dictation {
namespace {

using core::dictionary::Dictionary;
using test::FakeHttpService;
using test::RecordedRequest;
using test::ScriptedResponse;

// A page of `count` hint entries named from `first` on, with the given next cursor.
std::string page(int first, int count, std::optional<std::string> next) {
    auto items = nlohmann::json::array();
    for (int i = first; i < first + count; ++i)
        items.push_back({{"id", std::to_string(i)},
                         {"type", "custom_word"},
                         {"sourcePhrase", "w" + std::to_string(i)},
                         {"status", "active"},
                         {"effects", {"transcription_hint"}}});
    nlohmann::json body{{"items", items}};
    body["nextCursor"] = next ? nlohmann::json(*next) : nlohmann::json(nullptr);
    return body.dump();
}

class DictionarySyncTest : public ::testing::Test {
protected:
    FakeHttpService api;
    core::base::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123))};
    core::base::Runtime runtime{2, 2, &clock};
    test::StoreRig rig;
    std::shared_ptr<core::store::ReadStore> store = rig.store;
    core::dictionary::DictionaryCache cache{store};
    DictionarySyncContext context{core::service::ApiClient::make(api.base_url()), &cache, &runtime};
    const std::string file = core::store::file_name_for("dictionary").substr(0, 64);

    void SetUp() override { rig.open_for("ann"); }
    void run() { sync_dictionary(context, "ann", "tok").get(); }
    std::size_t stored_hints() { return core::dictionary::load(cache).hints.size(); }
    std::size_t gets() const { return rig.ops.count(test::FaultyFileOps::Op::Read, file); }
    std::size_t puts() const { return rig.ops.count(test::FaultyFileOps::Op::Write, file); }
};

TEST_F(DictionarySyncTest, PagesFollowTheCursorAndTheResultIsSaved) {
    api.on("GET", "/v1/dictionary-entries", [](const RecordedRequest& r) {
        if (!r.query.contains("cursor")) return ScriptedResponse::json(200, page(0, 200, "c 1+/"));
        if (r.query.at("cursor") == "c 1+/") return ScriptedResponse::json(200, page(200, 200, "c2"));
        return ScriptedResponse::json(200, page(400, 50, std::nullopt));
    });
    run();
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/v1/dictionary-entries?status=active&limit=200");
    EXPECT_EQ(requests[1].target, "/v1/dictionary-entries?status=active&limit=200&cursor=c+1%2B%2F");
    EXPECT_EQ(requests[2].query.at("cursor"), "c2");
    EXPECT_EQ(requests[2].header("authorization"), "Bearer tok");

    const auto record = store->get("dictionary");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stored_at_ms, 1'700'000'000'123u);
    EXPECT_EQ(record->content_type, "application/json");
    const auto dictionary = core::dictionary::load(cache);
    ASSERT_EQ(dictionary.hints.size(), 450u);
    EXPECT_EQ(dictionary.hints.back().phrase, "w449");
    EXPECT_EQ(gets(), 1u);  // the load came from the cache the save filled
}

TEST_F(DictionarySyncTest, PagingEnds) {
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> answers;
        std::size_t requests;
        std::size_t hints;
    };
    const std::vector<Case> cases = {
        {"no entries", {ScriptedResponse::json(200, R"({"items":[]})")}, 1, 0},
        {"empty cursor",
         {ScriptedResponse::json(200, page(0, 2, "a")), ScriptedResponse::json(200, page(2, 1, ""))},
         2,
         3},
        {"repeated cursor",
         {ScriptedResponse::json(200, page(0, 2, "a")), ScriptedResponse::json(200, page(2, 1, "a"))},
         2,
         3},
    };
    for (const auto& c : cases) {
        api.on("GET", "/v1/dictionary-entries", c.answers);
        api.clear_requests();
        velto::test::LogCapture capture;
        run();
        EXPECT_EQ(api.requests().size(), c.requests) << c.name;
        EXPECT_EQ(stored_hints(), c.hints) << c.name;
        EXPECT_TRUE(store->get("dictionary")) << c.name;
        EXPECT_FALSE(capture.contains("paging stopped")) << c.name;
    }
}

TEST_F(DictionarySyncTest, StopsAfterFiftyPages) {
    int served = 0;
    api.on("GET", "/v1/dictionary-entries", [&served](const RecordedRequest&) {
        ++served;
        return ScriptedResponse::json(200, page(served * 10, 1, "cursor" + std::to_string(served)));
    });
    velto::test::LogCapture capture;
    run();
    EXPECT_EQ(api.requests().size(), 50u);
    EXPECT_EQ(stored_hints(), 50u);
    bool warned = false;
    for (const auto& r : capture.records())
        warned |= r.target == "velto_core::api" && r.level == core::base::LogLevel::Warn &&
                  r.message == "dictionary paging stopped after 50 pages";
    EXPECT_TRUE(warned);
}

TEST_F(DictionarySyncTest, FailedPageKeepsTheStoredDictionary) {
    core::dictionary::save(cache, "ann", Dictionary{{{"kept", "default"}}, {}}, 5);
    velto::test::LogCapture capture;
    api.on("GET", "/v1/dictionary-entries",
           std::vector<ScriptedResponse>{ScriptedResponse::json(200, page(0, 200, "next")),
                                         ScriptedResponse::json(503, R"({"error":"unavailable"})")});
    run();
    EXPECT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(puts(), 1u);
    EXPECT_EQ(store->get("dictionary")->stored_at_ms, 5u);
    EXPECT_EQ(core::dictionary::load(cache).hints.at(0).phrase, "kept");
    bool logged = false;
    for (const auto& r : capture.records())
        logged |= r.target == "velto_windows_lib::dictation" && r.level == core::base::LogLevel::Info &&
                  r.message.starts_with("dictionary not refreshed: HTTP 503");
    EXPECT_TRUE(logged);
}

TEST_F(DictionarySyncTest, BadAnswerIsLoggedWithoutTheWordsInIt) {
    velto::test::LogCapture capture;
    api.on("GET", "/v1/dictionary-entries",
           ScriptedResponse::json(200, R"({"items":[{"id":"1","type":"custom_word","sourcePhrase":"Kellerman",
               "heardAs":"Zebedee Quist"}]})"));
    run();
    EXPECT_FALSE(store->get("dictionary"));
    EXPECT_TRUE(capture.contains("dictionary not refreshed: unexpected response: "));
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.message.find("Zebedee"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("Kellerman"), std::string::npos) << r.message;
    }
}

TEST_F(DictionarySyncTest, SaveForAPersonWhoLeftWritesNothing) {
    api.on("GET", "/v1/dictionary-entries", ScriptedResponse::json(200, page(0, 3, std::nullopt)));
    rig.open_for("bob");
    run();
    EXPECT_FALSE(store->get("dictionary"));
    store->drop_owner();
    rig.open_for("ann");
    EXPECT_FALSE(store->get("dictionary"));
}

}  // namespace
}  // namespace velto::app::dictation
