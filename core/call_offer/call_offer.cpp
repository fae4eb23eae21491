/*
 * Notices calls from the list of applications using the microphone and decides when to offer
 * something for one. Each poll goes through track_call_apps: entries become candidates by way of
 * the table, applications that have left are dropped, the rest are updated, and at most one offer
 * is returned. The tracker carries first sightings, poll counts and past offers from one poll to
 * the next, so the same one must be passed each time. An offer's link is built by offer_link, read
 * back by parse_offer_link and matched by offer_accepted; the remaining functions fill in message
 * texts.
 */
#include "core/call_offer/call_offer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/base/ascii.h"

namespace velto::core::call_offer {
namespace {

// Keys must be lower-case and in the form app_key yields, because they are compared exactly. The
// third value marks a browser, which has to hold the microphone longer before an offer.
constexpr std::array<CallAppRow, 22> kCallApps{{
    {"zoom.exe", "Zoom"},
    {"ms-teams.exe", "Microsoft Teams"},
    {"teams.exe", "Microsoft Teams"},
    {"msteams", "Microsoft Teams"},
    {"microsoftteams", "Microsoft Teams"},
    {"webex.exe", "Webex"},
    {"ciscocollabhost.exe", "Webex"},
    {"atmgr.exe", "Webex"},
    {"slack.exe", "Slack"},
    {"skype.exe", "Skype"},
    {"microsoft.skypeapp", "Skype"},
    {"discord.exe", "Discord"},
    {"g2mcomm.exe", "GoTo Meeting"},
    {"gotomeeting.exe", "GoTo Meeting"},
    {"5319275a.whatsappdesktop", "WhatsApp"},
    {"chrome.exe", "Google Chrome", true},
    {"msedge.exe", "Microsoft Edge", true},
    {"firefox.exe", "Firefox", true},
    {"brave.exe", "Brave", true},
    {"opera.exe", "Opera", true},
    {"vivaldi.exe", "Vivaldi", true},
    {"arc.exe", "Arc", true},
}};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::span<const CallAppRow> call_app_table() { return kCallApps; }

std::string app_key(std::string_view entry_name) {
    std::string name = base::ascii_lower(entry_name);
    // A "#" stands between path parts, so the last piece is the file name: "C:#My_Apps#Zoom.exe"
    // gives "zoom.exe". This must come before the cut at "_", which would leave "c:#my" here. A
    // name without "#" keeps what precedes its first "_": "MSTeams_abc" gives "msteams".
    if (const auto hash = name.rfind('#'); hash != std::string::npos) return name.substr(hash + 1);
    return name.substr(0, name.find('_'));
}

const CallAppRow* call_app_row(std::string_view key) {
    const auto it = std::find_if(kCallApps.begin(), kCallApps.end(), [&](const CallAppRow& r) { return r.key == key; });
    return it == kCallApps.end() ? nullptr : &*it;
}

std::vector<CallCandidate> app_display_name(std::span<const MicUse> entries, std::optional<std::string_view> own) {
    const std::optional<std::string> own_lower = own ? std::optional(base::ascii_lower(*own)) : std::nullopt;
    std::vector<CallCandidate> out;
    for (const auto& entry : entries) {
        std::string name = base::ascii_lower(entry.name);
        // Leaves out the program's own microphone use; the whole entry name must match, ignoring
        // ASCII case.
        if (own_lower && name == *own_lower) continue;
        const auto* row = call_app_row(app_key(name));
        if (!row) continue;
        out.push_back({std::move(name), entry.since, row->display_name});
    }
    return out;
}

bool still_in_call(std::span<const CallCandidate> current, std::vector<std::string>& came_back, Instant now,
                   CallApp& app) {
    const bool listed =
        std::any_of(current.begin(), current.end(), [&](const CallCandidate& c) { return c.name == app.name; });
    if (listed) {
        // Clears the away mark and notes the return, so that the caller can treat a new microphone
        // use as the same call.
        if (std::exchange(app.gone_since, std::nullopt)) came_back.push_back(app.name);
        return true;
    }
    // An application that was never offered is forgotten at once. One that was is kept for the
    // grace time, so a short drop of the microphone does not bring a second offer.
    if (!app.offered) return false;
    if (!app.gone_since) app.gone_since = now;
    // A clock reading earlier than the mark cannot say how long the application has been away.
    return now < *app.gone_since || now - *app.gone_since < kComeBackGrace;
}

std::optional<std::string_view> track_call_apps(CallAppTracker& tracker, std::span<const MicUse> entries,
                                                std::optional<std::string_view> own, bool offers_allowed,
                                                bool recording, Instant now) {
    const auto candidates = app_display_name(entries, own);
    std::vector<std::string> came_back;
    // Must run before the candidates are merged: it fills came_back, which decides below whether a
    // changed start is a new call.
    std::erase_if(tracker.apps, [&](CallApp& app) { return !still_in_call(candidates, came_back, now, app); });
    // True from the first poll on. Applications found in that poll are marked as already in a call
    // and are not offered until a new call begins.
    const bool was_primed = std::exchange(tracker.primed, true);

    const auto tracked = [&](const std::string& name) {
        return std::find_if(tracker.apps.begin(), tracker.apps.end(), [&](const CallApp& a) { return a.name == name; });
    };
    for (const auto& c : candidates) {
        const auto it = tracked(c.name);
        if (it == tracker.apps.end()) {
            tracker.apps.push_back({c.name, now, std::nullopt, c.use_started, 1, false, !was_primed});
            continue;
        }
        if (it->use_started != c.use_started) {
            const bool same_call = std::find(came_back.begin(), came_back.end(), c.name) != came_back.end();
            // Another start time without an absence in between is a new call, so the record starts
            // afresh and may be offered again. After a return within the grace time only the start
            // time changes, and the earlier offer still counts.
            if (!same_call) {
                *it = CallApp{c.name, now, std::nullopt, c.use_started, 1, false, false};
                continue;
            }
            it->use_started = c.use_started;
        }
        if (it->polls < std::numeric_limits<std::uint32_t>::max()) ++it->polls;
    }

    if (recording) {
        // Marks the calls under way as dealt with, so that none of them is offered when the
        // recording stops.
        for (auto& app : tracker.apps) app.offered = true;
        return std::nullopt;
    }
    // Nothing is marked here, so a call that began while offers were off can still be offered
    // later.
    if (!offers_allowed) return std::nullopt;
    for (const auto& c : candidates) {
        const auto it = tracked(c.name);
        // An application must be seen in two polls: a new one enters with a count of 1 and reaches
        // 2 in the next poll if its use has not restarted.
        if (it == tracker.apps.end() || it->offered || it->in_call_at_start || it->polls < 2) continue;
        const auto* row = call_app_row(app_key(c.name));
        // A clock reading before the first sighting counts as not having waited long enough.
        if (row && row->browser && (now < it->first_seen || now - it->first_seen < kBrowserWait)) continue;
        // Marked before returning, so each call is offered once; other candidates wait for a later
        // poll.
        it->offered = true;
        return c.display_name;
    }
    return std::nullopt;
}

std::optional<std::string> parse_offer_link(std::string_view link) {
    while (!link.empty() && link.back() == '/') link.remove_suffix(1);
    const std::size_t n = kOfferLinkPrefix.size();
    if (link.size() < n || !base::equals_ignore_ascii_case(link.substr(0, n), kOfferLinkPrefix)) return std::nullopt;
    // The bare prefix gives an empty token, which differs from no result: the link is ours but
    // names no offer.
    if (link.size() == n) return std::string();
    if (link[n] != '/') return std::nullopt;
    // With trailing slashes gone, at least one character follows this slash, so the token is not
    // empty. Its letter case is kept, and offer_accepted lowers it.
    const auto token = link.substr(n + 1);
    const bool hex = std::all_of(token.begin(), token.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    });
    if (!hex) return std::nullopt;
    return std::string(token);
}

std::string offer_link(std::string_view token) {
    std::string link(kOfferLinkPrefix);
    link += '/';
    link += token;
    return link;
}

bool offer_accepted(const ShownOffer& offer, std::string_view token, std::string_view person_id, Instant now) {
    if (token.empty()) return false;
    // An offer exactly as old as the lifetime still counts, and so does one whose shown time lies
    // ahead of the clock.
    const bool fresh = now < offer.shown_at || now - offer.shown_at <= kOfferLifetime;
    const std::string lower = base::ascii_lower(token);
    const bool same_token =
        lower.size() == offer.token.size() && CRYPTO_memcmp(lower.data(), offer.token.data(), lower.size()) == 0;
    return fresh && same_token && person_id == offer.person_id;
}

std::string with_app(std::string_view text, std::string_view app) {
    std::string out(text);
    replace_all(out, "{app}", app);
    return out;
}

std::string fill_placeholders(std::string_view text, std::string_view value) {
    std::string out(text);
    replace_all(out, "{app}", value);
    replace_all(out, "{time}", value);
    // The dashes come after the placeholders, so those inside the inserted value change too:
    // "{app} - call" with "A - B" becomes "A – B – call".
    replace_all(out, " - ", " \u2013 ");
    replace_all(out, " \u2014 ", " \u2013 ");
    return out;
}

}  // namespace velto::core::call_offer
