#include "core/call_offer/call_offer.h"

#include <gtest/gtest.h>

#include <set>

namespace velto::test::call_offer_test {
namespace {

using namespace core::call_offer;
using namespace std::chrono_literals;

const std::string kZoom = "C:#Program Files#Zoom#zoom.exe";
const std::string kTeams = "MicrosoftTeams_8wekyb3d8bbwe";
const std::string kChrome = "C:#Program Files#Google#Chrome#Application#chrome.exe";
const std::string kOwn = "C:#Program Files#velto#velto.exe";

TEST(CallOfferKeys, KeysAndTheTable) {
    const struct {
        std::string name, key;
        std::optional<std::string_view> shown;
    } cases[] = {
        {kZoom, "zoom.exe", "Zoom"},
        {"D:#Somewhere#Else#ZOOM.EXE", "zoom.exe", "Zoom"},
        {"5319275A.WhatsAppDesktop_cv1g1gvanyjgm", "5319275a.whatsappdesktop", "WhatsApp"},
        {kTeams, "microsoftteams", "Microsoft Teams"},
        {"MSTeams_8wekyb3d8bbwe", "msteams", "Microsoft Teams"},
        {"Microsoft.SkypeApp", "microsoft.skypeapp", "Skype"},
        {"C:#Apps#", "", std::nullopt},  // a name ending in '#'
        {"C:#Apps#zoom.exe_old", "zoom.exe_old", std::nullopt},
        {"Microsoft.WindowsCamera_8wekyb3d8bbwe", "microsoft.windowscamera", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_key(c.name), c.key) << c.name;
        const auto* row = call_app_row(c.key);
        EXPECT_EQ(row ? std::optional(row->display_name) : std::nullopt, c.shown) << c.name;
    }
    // 22 distinct keys; exactly the seven browsers wait.
    std::set<std::string_view> keys, browsers;
    for (const auto& r : call_app_table()) {
        keys.insert(r.key);
        if (r.browser) browsers.insert(r.key);
    }
    EXPECT_EQ(keys.size(), 22u);
    EXPECT_EQ(browsers, (std::set<std::string_view>{"arc.exe", "chrome.exe", "msedge.exe", "brave.exe", "opera.exe",
                                                    "firefox.exe", "vivaldi.exe"}));
}

TEST(CallOfferKeys, KnownCallAppsSkipTheOwnEntryInAnyCase) {
    const std::vector<MicUse> users{
        {"C:#Tools#recorder.exe", 1}, {"C:#PROGRAM FILES#VELTO#VELTO.EXE", 2}, {kZoom, 3}, {kTeams, 4}};
    EXPECT_EQ(app_display_name(users, kOwn),
              (std::vector<CallCandidate>{{"c:#program files#zoom#zoom.exe", 3, "Zoom"},
                                          {"microsoftteams_8wekyb3d8bbwe", 4, "Microsoft Teams"}}));
    // Without an own name nothing more is skipped (velto is no call application).
    EXPECT_EQ(app_display_name(users, std::nullopt).size(), 2u);
    // velto named as a call application's path would still be its own entry.
    EXPECT_TRUE(app_display_name(std::vector<MicUse>{{"C:#x#Zoom.exe", 1}}, "c:#X#zoom.EXE").empty());
}

// A run of polls, 5 s apart, over one tracker.
class CallTracker : public ::testing::Test {
protected:
    std::optional<std::string_view> poll(const std::vector<MicUse>& users, bool recording = false,
                                         bool allowed = true) {
        now_ += 5s;
        return track_call_apps(tracker_, users, kOwn, allowed, recording, now_);
    }
    // The names offered over n polls with the same users.
    std::vector<std::string> offers(int n, const std::vector<MicUse>& users) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            if (auto name = poll(users)) out.emplace_back(*name);
        return out;
    }
    CallAppTracker tracker_;
    Instant now_{std::chrono::hours(100)};
};

TEST_F(CallTracker, ACallIsOfferedOnItsSecondPollAndOnce) {
    EXPECT_EQ(poll({}), std::nullopt);  // primes the tracker
    EXPECT_EQ(poll({{kZoom, 7}}), std::nullopt) << "first seen";
    EXPECT_EQ(poll({{kZoom, 7}}), "Zoom");
    EXPECT_EQ(offers(10, {{kZoom, 7}}), std::vector<std::string>{});
    // Its end and a new call after the grace: offered again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll({}), std::nullopt);
    EXPECT_EQ(tracker_.apps.size(), 1u) << "10 s after it let go it is still the call";
    EXPECT_EQ(poll({}), std::nullopt);
    EXPECT_TRUE(tracker_.apps.empty()) << "15 s after it let go it is forgotten";
    EXPECT_EQ(offers(2, {{kZoom, 9}}), std::vector<std::string>{"Zoom"});
    // A call that goes before its offer leaves nothing behind.
    EXPECT_EQ(poll({{kZoom, 9}, {kTeams, 1}}), std::nullopt);
    EXPECT_EQ(poll({{kZoom, 9}}), std::nullopt);
    EXPECT_EQ(tracker_.apps.size(), 1u);
    // Apps that are no calls, and velto itself, are never tracked.
    EXPECT_EQ(offers(3, {{"C:#Tools#recorder.exe", 1}, {kOwn, 1}}), std::vector<std::string>{});
}

TEST_F(CallTracker, ABrowserWaitsThirtySecondsFromFirstSight) {
    poll({});
    std::vector<int> offered_at;
    for (int i = 1; i <= 8; ++i)
        if (poll({{kChrome, 1}})) offered_at.push_back(i);
    // Seen first at poll 1 (0 s); poll 7 is 30 s later.
    EXPECT_EQ(offered_at, std::vector<int>{7});
    // A clock reading earlier than the first sight never offers a browser.
    CallAppTracker t;
    t.primed = true;
    const Instant at = now_;
    (void)track_call_apps(t, std::vector<MicUse>{{kChrome, 2}}, kOwn, true, false, at);
    (void)track_call_apps(t, std::vector<MicUse>{{kChrome, 2}}, kOwn, true, false, at - 1min);
    EXPECT_EQ(track_call_apps(t, std::vector<MicUse>{{kChrome, 2}}, kOwn, true, false, at - 2min), std::nullopt);
}

TEST_F(CallTracker, CallsAlreadyOnTheMicrophoneAtTheStartAreNotOffered) {
    EXPECT_EQ(offers(5, {{kZoom, 7}}), std::vector<std::string>{});
    EXPECT_TRUE(tracker_.apps.front().in_call_at_start);
    // Its next use of the microphone is a new call.
    EXPECT_EQ(offers(2, {{kZoom, 8}}), std::vector<std::string>{"Zoom"});
    // A reset (another person, offers switched back on) makes the running call an old one again.
    tracker_.reset();
    EXPECT_EQ(offers(3, {{kZoom, 8}, {kTeams, 2}}), std::vector<std::string>{});
    // Offers not allowed: tracked, never offered, and offered once they are.
    CallAppTracker t;
    (void)track_call_apps(t, std::vector<MicUse>{}, kOwn, false, false, now_);
    (void)track_call_apps(t, std::vector<MicUse>{{kZoom, 1}}, kOwn, false, false, now_ + 5s);
    EXPECT_EQ(track_call_apps(t, std::vector<MicUse>{{kZoom, 1}}, kOwn, false, false, now_ + 10s), std::nullopt);
    EXPECT_EQ(track_call_apps(t, std::vector<MicUse>{{kZoom, 1}}, kOwn, true, false, now_ + 15s), "Zoom");
}

TEST_F(CallTracker, ARecordingMarksEveryCallOfferedAlsoForAfterwards) {
    poll({});
    poll({{kZoom, 1}});
    EXPECT_EQ(poll({{kZoom, 1}, {kTeams, 3}}, /*recording=*/true), std::nullopt);
    for (const auto& a : tracker_.apps) EXPECT_TRUE(a.offered) << a.name;
    EXPECT_EQ(offers(4, {{kZoom, 1}, {kTeams, 3}}), std::vector<std::string>{});
    // Also a call that appears during the recording.
    EXPECT_EQ(poll({{kZoom, 1}, {kTeams, 3}, {"Slack.exe", 2}}, true), std::nullopt);
    EXPECT_EQ(offers(3, {{kZoom, 1}, {kTeams, 3}, {"Slack.exe", 2}}), std::vector<std::string>{});
}

TEST_F(CallTracker, ComingBackWithinTheGraceIsTheSameCall) {
    poll({});
    EXPECT_EQ(offers(2, {{kZoom, 1}}), std::vector<std::string>{"Zoom"});
    // Away for two polls (10 s from the first miss), back with a new use: no second offer.
    poll({});
    poll({});
    EXPECT_TRUE(tracker_.apps.front().gone_since.has_value());
    EXPECT_EQ(offers(4, {{kZoom, 2}}), std::vector<std::string>{});
    EXPECT_FALSE(tracker_.apps.front().gone_since.has_value());
    EXPECT_EQ(tracker_.apps.front().use_started, 2u);
    // Away for three polls (15 s from the first miss): forgotten; the next use is a new call.
    for (int i = 0; i < 4; ++i) poll({});
    EXPECT_TRUE(tracker_.apps.empty());
    EXPECT_EQ(offers(2, {{kZoom, 3}}), std::vector<std::string>{"Zoom"});
    // A clock reading earlier than the first miss keeps the entry.
    CallApp app{"x", now_, now_, 1, 2, true, false};
    std::vector<std::string> came_back;
    EXPECT_TRUE(still_in_call({}, came_back, now_ - 1h, app));
    EXPECT_FALSE(still_in_call({}, came_back, now_ + 15s, app));
    EXPECT_TRUE(came_back.empty());
}

TEST_F(CallTracker, ANewUseNeverSeenMissingIsANewCall) {
    poll({});
    EXPECT_EQ(offers(2, {{kZoom, 1}}), std::vector<std::string>{"Zoom"});
    EXPECT_EQ(poll({{kZoom, 2}}), std::nullopt) << "a new use starts over";
    EXPECT_EQ(tracker_.apps.front().polls, 1u);
    EXPECT_EQ(poll({{kZoom, 2}}), "Zoom");
    // The poll count stops at its largest value.
    tracker_.apps.front().polls = std::numeric_limits<std::uint32_t>::max();
    poll({{kZoom, 2}});
    EXPECT_EQ(tracker_.apps.front().polls, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(CallTracker, TwoCallsOnePerPollInStoreOrder) {
    poll({});
    const std::vector<MicUse> users{{kTeams, 5}, {"Discord.exe", 2}, {kZoom, 3}};
    EXPECT_EQ(poll(users), std::nullopt);
    EXPECT_EQ(offers(4, users), (std::vector<std::string>{"Microsoft Teams", "Discord", "Zoom"}));
}

TEST(CallOfferLink, Parsing) {
    const std::string t = "0123456789abcdef0123456789ABCDEF";
    const struct {
        std::string link;
        std::optional<std::string> token;
    } cases[] = {
        {"com.velto.dictation://offer-meeting/" + t, t},
        {"com.velto.dictation://offer-meeting/" + t + "///", t},
        {"COM.VELTO.DICTATION://OFFER-MEETING/" + t, t},
        {"com.velto.dictation://offer-meeting", ""},
        {"com.velto.dictation://offer-meeting/", ""},
        {"com.velto.dictation://offer-meeting//", ""},
        {"com.velto.dictation://offer-meeting/12g4", std::nullopt},
        {"com.velto.dictation://offer-meeting/12 4", std::nullopt},
        {"com.velto.dictation://offer-meeting/ab/cd", std::nullopt},
        {"com.velto.dictation://offer-meetingab", std::nullopt},
        {"com.velto.dictation://offer-meetin", std::nullopt},
        {"com.velto.dictation://open-note/abc", std::nullopt},
        {"velto://offer-meeting/abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_offer_link(c.link), c.token) << c.link;
    EXPECT_EQ(kOfferLinkPrefix.size(), 35u);
    EXPECT_EQ(parse_offer_link(offer_link(t)), t);
}

TEST(CallOfferLink, AcceptingTheOfferShownLast) {
    const Instant shown{std::chrono::hours(1)};
    const ShownOffer offer{"00112233445566778899aabbccddeeff", "ann", shown};
    const struct {
        std::string token, person;
        Instant now;
        bool accepted;
    } cases[] = {
        {"00112233445566778899aabbccddeeff", "ann", shown + 1s, true},
        {"00112233445566778899AABBCCDDEEFF", "ann", shown + 1s, true},
        {"00112233445566778899aabbccddeeff", "ann", shown + 14'400s, true},
        {"00112233445566778899aabbccddeeff", "ann", shown + 14'401s, false},
        {"00112233445566778899aabbccddeeff", "ann", shown - 1h, true},  // no elapsed time to be had
        {"00112233445566778899aabbccddeeff", "bob", shown + 1s, false},
        {"00112233445566778899aabbccddeefe", "ann", shown + 1s, false},
        {"00112233445566778899aabbccddeeff00", "ann", shown + 1s, false},
        {"00112233445566778899aabbccddee", "ann", shown + 1s, false},
        {"", "ann", shown + 1s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offer_accepted(offer, c.token, c.person, c.now), c.accepted)
            << c.token << " " << c.person << " " << (c.now - shown).count();
    // An offer without a token (never made so) answers nothing either.
    EXPECT_FALSE(offer_accepted(ShownOffer{"", "ann", shown}, "", "ann", shown));
}

TEST(CallOfferText, FillingPlaceholders) {
    EXPECT_EQ(fill_placeholders("{app} ended - at {time} - {app}", "Zoom"), "Zoom ended \u2013 at Zoom \u2013 Zoom");
    EXPECT_EQ(fill_placeholders("a \u2014 b-c -d", "x"), "a \u2013 b-c -d");
    EXPECT_EQ(fill_placeholders("", "x"), "");
    // The offer's own text names the application and leaves everything else as it is.
    EXPECT_EQ(with_app("{app} is using the microphone - {app}? {time}", "Zoom"),
              "Zoom is using the microphone - Zoom? {time}");
}

}  // namespace
}  // namespace velto::test::call_offer_test
