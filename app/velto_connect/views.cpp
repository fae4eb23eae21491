/*
 * Turns connect outcomes and recorder data into screens, then into the JSON the page reads. The
 * three builders in flow fill a FlowView, with failure_screen taking its screen, failure word and
 * retry flag from screen_of. view_json and state_json write the finished records and share
 * cards_json for the card list. Nothing is kept between calls.
 */
#include "app/velto_connect/views.h"

#include <utility>

#include "app/velto_connect/page_guard.h"

namespace velto::app::velto_connect {
namespace {

using Json = platform::Json;

// Only an absent text becomes null; a present but empty one stays an empty string.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

ScreenOf screen_of(LinkStatus status) {
    using S = LinkStatus;
    // These cases come before the general failure test because that one leaves try_again false:
    // HoldButton gives "failed", its code word and true. Failed has no word to show.
    switch (status) {
        case S::Unreachable:
        case S::CouldNotConnect:
        case S::HoldButton:
        case S::StalePairing: return {"failed", core::recorder_setup::code_word(status), true};
        case S::Failed: return {"failed", std::nullopt, false};
        default: break;
    }
    if (core::recorder_setup::is_failure_reason(status)) return {"failed", core::recorder_setup::code_word(status)};
    // Any other outcome names its own screen: its code word is the screen.
    return {core::recorder_setup::code_word(status), std::nullopt, false};
}

Json card_json(const RecorderCard& card) {
    Json j = Json::object();
    j["mac12"] = card.mac12;
    j["name"] = card.name;
    j["connected"] = card.connected;
    j["phase"] = card.phase;
    j["replaced"] = card.replaced;
    j["colour"] = card.colour;
    return j;
}

Json cards_json(const std::vector<RecorderCard>& cards) {
    // Starting from an array makes an empty card list [] and not null.
    Json list = Json::array();
    for (const auto& card : cards) list.push_back(card_json(card));
    return list;
}

Json view_json(const FlowView& view) {
    Json j = Json::object();
    j["screen"] = view.screen;
    // The failure is a string_view, which text_or_null does not take.
    j["failure"] = view.failure ? Json(*view.failure) : Json(nullptr);
    j["tryAgain"] = view.try_again;
    j["address"] = view.address;
    j["name"] = view.name;
    j["bluetoothName"] = text_or_null(view.bluetooth_name);
    if (view.confirm) {
        Json c = Json::object();
        c["word"] = view.confirm->word;
        c["takeover"] = view.confirm->takeover;
        c["kind"] = view.confirm->kind;
        j["confirm"] = std::move(c);
    } else {
        j["confirm"] = nullptr;
    }
    j["refusal"] = text_or_null(view.refusal);
    j["cards"] = cards_json(view.cards);
    return j;
}

Json state_json(const ConnectState& state) {
    Json j = Json::object();
    j["on"] = state.on;
    j["server"] = state.server;
    j["refusal"] = text_or_null(state.refusal);
    j["liveAs"] = text_or_null(state.live_as);
    j["cards"] = cards_json(state.cards);
    return j;
}

FlowView flow::confirm_screen(const ConfirmAsk& ask, std::string name, std::vector<RecorderCard> cards) {
    // use_here wins over takeover: with both set the kind is "useHere" and the confirm's takeover
    // flag is false.
    const std::string_view kind = ask.use_here ? "useHere" : ask.takeover ? "takeover" : "setUp";
    FlowView view{.screen = "confirm", .address = ask.address, .name = std::move(name)};
    view.confirm = FlowConfirm{ask.word, kind == "takeover", kind};
    view.cards = std::move(cards);
    return view;
}

// The reason travels in refusal alone; failure stays null and try_again false.
FlowView flow::refused_screen(std::string refusal, std::string address, std::string name,
                              std::vector<RecorderCard> cards) {
    FlowView view{.screen = "refused", .address = std::move(address), .name = std::move(name)};
    view.refusal = std::move(refusal);
    view.cards = std::move(cards);
    return view;
}

FlowView flow::failure_screen(LinkStatus status, std::string address, std::string name,
                              std::vector<RecorderCard> cards) {
    const auto shown = screen_of(status);
    FlowView view{.screen = shown.screen,
                  .failure = shown.failure,
                  .try_again = shown.try_again,
                  .address = std::move(address),
                  .name = std::move(name)};
    // The address has been moved into the view by now, so the lookup reads it there. Without a
    // scan match the Bluetooth name stays null.
    if (status == LinkStatus::StalePairing)
        if (auto seen = find_scanned(view.address)) view.bluetooth_name = std::move(seen->name);
    view.cards = std::move(cards);
    return view;
}

}  // namespace velto::app::velto_connect
