#include "core/velto_import/removal_decisions.h"

#include <gtest/gtest.h>

#include <cctype>

namespace velto::core::velto_import {
namespace removal_decisions_test {

using Json = nlohmann::ordered_json;
using C = RemovalCheck;

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ImportSavedAnswer, ReadsWhatItKnowsAndRefusesAWrongKind) {
    const auto ok = [](const char* text) { return read_saved_answer(Json::parse(text)); };
    auto empty = ok("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, SavedAnswer{});
    EXPECT_EQ(ok(R"({"withAudio":null,"veltoRemoveOnceSaved":null})").value(), SavedAnswer{});
    for (const char* refused :
         {R"({"pendingUploads":null})", R"({"audio":null})", R"({"withAudio":["a",1]})",
          R"({"audio":{"k":{"byteSize":-1}}})", R"({"audio":{"k":{"byteSize":12.5}}})",
          R"({"veltoRemoveOnceSaved":"yes"})", R"({"pendingUploads":[{"fileId":null}]})", "[]", "null"})
        EXPECT_FALSE(ok(refused)) << refused;
    EXPECT_EQ(ok(R"({"pendingUploads":[{}]})")->pending_uploads, std::vector<service::PendingUpload>{{""}});
    EXPECT_EQ(ok(R"({"audio":{"k":{"byteSize":0}}})")->audio.at("k").byte_size, 0u);
    EXPECT_EQ(ok(R"({"audio":{"k":{"byteSize":null,"sha256":null,"x":{}}}})")->audio.at("k"), StoredAudio{});
    const auto open = ok(R"({"withAudio":[],"veltoRemoveOnceSaved":true,"more":{"deep":1}})");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->with_audio, std::vector<std::string>{});
    EXPECT_EQ(open->remove_once_saved, true);
}

TEST(ImportRemoval, WaitingEntriesAndTheGate) {
    Row row =
        Row::from_listing("u1", "aa:bb:cc:dd:ee:ff", ListedFile{"REC", "20250314_091500.dat", 61}, std::nullopt, {}, 1);
    std::string upper = kDigest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto w = waiting_for_row(row, {10, upper});
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, (Waiting{"u1", "AABBCCDDEEFF", "REC", "20250314_091500.dat", 10, kDigest, 61, 0}));
    EXPECT_EQ(waiting_for_row(row, {0, kDigest}), std::nullopt);
    EXPECT_EQ(waiting_for_row(row, {10, kDigest.substr(1)}), std::nullopt);
    Row cut = row;
    cut.cut = true;
    EXPECT_EQ(waiting_for_row(cut, {10, kDigest}), std::nullopt);
    Row unlisted = row;
    unlisted.listed_seconds.reset();
    EXPECT_EQ(waiting_for_row(unlisted, {10, kDigest}), std::nullopt);

    std::vector<Waiting> list{*w, Waiting{"u1", "AABBCCDDEEFF", "REC", "other", 1, kDigest, 1, 0}};
    Waiting again = *w;
    again.byte_size = 11;
    put_waiting(list, again);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back(), again);

    RemovalGate g;
    g.switches = {true, true};
    g.pass_person = "u1";
    g.signed_in = "u1";
    g.something_waits = true;
    g.answered = 1;
    g.now_ms = 1'000'000;
    g.account_switch = 1;
    g.consent = 1;
    g.device = {DeviceMatch::Kind::Found, "ws", "ws"};
    g.device_id = "dev-1";
    EXPECT_EQ(may_remove_now(g), std::nullopt);
    const auto with = [&](auto change) {
        RemovalGate h = g;
        change(h);
        return may_remove_now(h);
    };
    EXPECT_EQ(with([](RemovalGate& h) { h.switches.import_upload = false, h.something_waits = false; }),
              RemovalBlock::SwitchOff);
    EXPECT_EQ(with([](RemovalGate& h) { h.signed_in = "u2"; }), RemovalBlock::NotSignedIn);
    EXPECT_EQ(with([](RemovalGate& h) { h.let_go = true; }), RemovalBlock::LetGo);
    EXPECT_EQ(with([](RemovalGate& h) { h.something_waits = false; }), RemovalBlock::NothingWaits);
    EXPECT_EQ(with([](RemovalGate& h) { h.answered = 0; }), RemovalBlock::NotAnswered);
    EXPECT_EQ(with([](RemovalGate& h) { h.last_look_ms = h.now_ms - 299'999; }), RemovalBlock::TooSoon);
    EXPECT_EQ(with([](RemovalGate& h) { h.last_look_ms = h.now_ms - 300'000; }), std::nullopt);
    EXPECT_EQ(with([](RemovalGate& h) { h.account_switch = 2; }), RemovalBlock::RemoveOff);
    EXPECT_EQ(with([](RemovalGate& h) { h.remove_off_pending = true; }), RemovalBlock::RemoveOff);
    EXPECT_EQ(with([](RemovalGate& h) { h.consent = 2; }), RemovalBlock::NoConsent);
    EXPECT_EQ(with([](RemovalGate& h) { h.device = {DeviceMatch::Kind::NotListed}; }), RemovalBlock::NotBound);
    EXPECT_EQ(with([](RemovalGate& h) { h.device_id = "  "; }), RemovalBlock::NoDeviceId);
    EXPECT_EQ(removal_block_name(RemovalBlock::NoDeviceId), "NoDeviceId");
}

TEST(ImportRemoval, AFileLeavesOnlyWhenTheAccountHoldsItWhole) {
    const Waiting entry{"u1", "AABBCCDDEEFF", "REC", "20250314_091500.dat", 10, kDigest, 61, 5};
    const std::string key = "REC/20250314_091500.dat";
    const std::vector<ListedFile> listing{{"REC", entry.name, 61}, {"REC", "x", 1}};
    SavedAnswer answer;
    answer.remove_once_saved = true;
    answer.with_audio = std::vector<std::string>{key};
    answer.audio[key] = StoredAudio{10, "  " + kDigest.substr(0, 58) + "F00A08 "};
    const Stamp later{2025, 3, 14, 9, 20, 0};
    EXPECT_EQ(removal_check(entry, listing, answer, later), C::MayGo);

    const auto check = [&](auto change) {
        Waiting e = entry;
        auto l = listing;
        SavedAnswer a = answer;
        Stamp t = later;
        change(e, l, a, t);
        return removal_check(e, l, a, t);
    };
    using W = Waiting;
    using L = std::vector<ListedFile>;
    using A = SavedAnswer;
    EXPECT_EQ(check([](W&, L& l, A&, Stamp&) { l.clear(); }), C::NotListed);
    EXPECT_EQ(check([&](W&, L& l, A& a, Stamp&) { l.push_back(l[0]), a.remove_once_saved = false; }),
              C::ListingDiffers);
    EXPECT_EQ(check([](W&, L&, A& a, Stamp&) { a.remove_once_saved.reset(); }), C::SwitchNotOn);
    EXPECT_EQ(check([](W&, L&, A& a, Stamp&) { a.with_audio.reset(); }), C::NoStoredAudio);
    EXPECT_EQ(check([](W& e, L& l, A&, Stamp&) { e.name = l[0].name = "a&b"; }), C::NameUnsafe);
    EXPECT_EQ(check([](W& e, L& l, A&, Stamp&) { e.name = l[0].name = "20231231_235959.dat"; }), C::StampNotPast);
    EXPECT_EQ(check([](W& e, L& l, A&, Stamp&) { e.name = l[0].name = "A001.dat"; }), C::StampNotPast);
    // The comparison time is five minutes ahead: three minutes in the future may go, six may not.
    EXPECT_EQ(check([](W&, L&, A&, Stamp& t) { t = {2025, 3, 14, 9, 15, 0}; }), C::MayGo);
    EXPECT_EQ(check([](W&, L&, A&, Stamp& t) { t = {2025, 3, 14, 9, 14, 59}; }), C::StampNotPast);
    EXPECT_EQ(check([](W& e, L&, A&, Stamp&) { e.listed_seconds = 60; }), C::ListingDiffers);
    EXPECT_EQ(check([&](W&, L&, A& a, Stamp&) { a.pending_uploads.push_back({key}); }), C::NotSavedYet);
    EXPECT_EQ(check([](W&, L&, A& a, Stamp&) { a.with_audio->clear(); }), C::NotSavedYet);
    EXPECT_EQ(check([&](W& e, L&, A& a, Stamp&) { a.audio[key].byte_size = 0, e.byte_size = 0; }), C::NoSize);
    EXPECT_EQ(check([&](W&, L&, A& a, Stamp&) { a.audio.clear(); }), C::NoSize);
    EXPECT_EQ(check([](W& e, L&, A&, Stamp&) { e.byte_size = 11; }), C::SizeDiffers);
    EXPECT_EQ(check([&](W&, L&, A& a, Stamp&) { a.audio[key].sha256 = " "; }), C::NoDigest);
    EXPECT_EQ(check([](W& e, L&, A&, Stamp&) { e.sha256 = std::string(64, '0'); }), C::DigestDiffers);
    EXPECT_EQ(check([](W& e, L&, A&, Stamp&) { e.sent = 6; }), C::SentTooOften);
}

// Entries that can never leave are told apart from those that may leave in a later look.
TEST(ImportRemoval, WhatCanNeverLeaveSaysWhy) {
    const Waiting dated{"u1", "AABBCCDDEEFF", "REC", "20250314_091500.dat", 10, kDigest, 61, 0};
    Waiting undated = dated;
    undated.name = "A001.dat";
    EXPECT_EQ(never_leaves(C::StampNotPast, undated), kStaysNoRecordingTime);
    EXPECT_EQ(never_leaves(C::StampNotPast, dated), std::nullopt);  // a time still ahead
    EXPECT_EQ(never_leaves(C::ListingDiffers, dated), kStaysNotMatched);
    EXPECT_EQ(never_leaves(C::NameUnsafe, dated), kStaysNotMatched);
    EXPECT_EQ(never_leaves(C::SentTooOften, dated), kStaysNotTaken);
    for (const auto c : {C::SwitchNotOn, C::NoStoredAudio, C::NotSavedYet, C::NoSize, C::SizeDiffers, C::NoDigest,
                         C::DigestDiffers, C::MayGo, C::NotListed})
        EXPECT_EQ(never_leaves(c, dated), std::nullopt) << static_cast<int>(c);
}

// One listing never drops an entry: a file not listed, or listed otherwise, leaves after three such
// looks in a row (at once once velto asked it to leave); an entry the account does not hold as
// this file is asked about for a bound of looks, then stays for good.
TEST(ImportRemoval, AnEntryLeavesOnRepeatedEvidenceOrAfterItsBound) {
    using K = LookDecision::Kind;
    Waiting e{"u1", "AABBCCDDEEFF", "REC", "20250314_091500.dat", 10, kDigest, 61, 0};
    const auto looks = [](C c, Waiting w, std::uint32_t n) {
        LookDecision d;
        for (std::uint32_t i = 0; i < n; ++i) {
            d = look_decision(c, w);
            w = d.entry;
        }
        return d;
    };
    EXPECT_EQ(looks(C::NotListed, e, 2).kind, K::Keep);
    EXPECT_EQ(looks(C::NotListed, e, 2).entry.misses, 2u);
    EXPECT_EQ(looks(C::NotListed, e, kLooksToDrop).kind, K::Gone);
    EXPECT_EQ(looks(C::ListingDiffers, e, kLooksToDrop - 1).kind, K::Keep);
    EXPECT_EQ(looks(C::ListingDiffers, e, kLooksToDrop).why, kStaysNotMatched);
    // A listing that shows it again as saved starts the count again.
    auto missed = looks(C::NotListed, e, 2).entry;
    EXPECT_EQ(look_decision(C::MayGo, missed).kind, K::Ask);
    EXPECT_EQ(look_decision(C::MayGo, missed).entry.misses, 0u);
    auto asked = e;
    asked.sent = 1;
    EXPECT_EQ(look_decision(C::NotListed, asked).kind, K::Gone);
    for (const auto c : {C::NotSavedYet, C::NoSize, C::SizeDiffers, C::NoDigest, C::DigestDiffers}) {
        EXPECT_EQ(looks(c, e, kLooksUnsettled - 1).kind, K::Keep) << static_cast<int>(c);
        EXPECT_EQ(looks(c, e, kLooksUnsettled).why, kStaysNotMatched) << static_cast<int>(c);
    }
    // What the entry itself says at once.
    auto tried = e;
    tried.sent = 6;
    EXPECT_EQ(look_decision(C::SentTooOften, tried).why, kStaysNotTaken);
    EXPECT_EQ(look_decision(C::SwitchNotOn, e).kind, K::Keep);
    // The counts are kept in the file, which an older velto reads as before.
    auto counted = looks(C::NotListed, e, 2).entry;
    counted.unsettled = 7;
    const auto text = waiting_text({counted});
    EXPECT_EQ(parse_waiting(text), (std::vector<Waiting>{counted}));
    EXPECT_EQ(waiting_text({e}).find("misses"), std::string::npos);
}

// Unusual names of files the account holds whole: what keeps one on the recorder is only that its
// name holds no recording time; with one in it, the same unusual name leaves.
TEST(ImportRemoval, AnUnusualNameStaysOnlyForWantOfARecordingTime) {
    for (const char* given : {"CON.opus", "a..b.opus", "x.opus.", "~$tmp.opus", "a;b=c,d.opus", "%2e%2e"}) {
        const std::string bare = given;
        for (const std::string& name : {bare, "20250314_091500" + bare, bare + "20250314-091500"}) {
            SCOPED_TRACE(name);
            const Waiting entry{"u1", "AABBCCDDEEFF", "RECORD", name, 10, kDigest, 61, 0};
            SavedAnswer answer;
            answer.remove_once_saved = true;
            answer.with_audio = std::vector<std::string>{"RECORD/" + name};
            answer.audio["RECORD/" + name] = StoredAudio{10, kDigest};
            const auto check = removal_check(entry, {{"RECORD", name, 61}}, answer, Stamp{2025, 3, 14, 9, 20, 0});
            EXPECT_EQ(check, name == bare ? C::StampNotPast : C::MayGo);
            EXPECT_EQ(name_lets_it_leave(name), name != bare);
        }
    }
}

}  // namespace removal_decisions_test
}  // namespace velto::core::velto_import
