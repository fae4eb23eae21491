// Pairing on Windows: the recorder's pairing object (by its device id, else from the list of
// unpaired devices), the pairing step of a connect (no attempt when Windows already holds the
// pairing; else a custom attempt that accepts the Just Works ceremony only, then up to two basic
// ones, never more than three), whether Windows shows a recorder as paired, and the recorders it
// holds paired. Nothing here removes a pairing. The order of the attempts and their texts are
// bluetooth_rules'.
#include <windows.h>

#include <fmt/format.h>

#include <cwctype>

#include "platform/bluetooth_rules.h"
#include "platform/windows/ble.h"
#include "platform/windows/wide_text.h"

namespace velto::platform::ble_win {
namespace {

using namespace std::chrono_literals;
using namespace winrt;
namespace rules = bluetooth_rules;

// Caps one lookup within a caller's deadline; paired_veltos also uses it as the limit for its
// whole run.
constexpr auto kLookupLimit = 10s;

// Compares device ids without regard to ASCII case: L'F' becomes L'f', so "5F" equals "5f". Other
// characters have to match exactly, and ids of different length differ at once.
bool same_id(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::expected<Ref<IVectorViewOf<IDeviceInformation*>>, LinkError> devices_by_pairing(const Runtime& runtime,
                                                                                     bool paired, milliseconds limit) {
    auto le = statics<IBluetoothLEDeviceStatics2>(runtime, kBluetoothLEDeviceClass, kIBluetoothLEDeviceStatics2);
    if (!le) return std::unexpected(le.error());
    Text selector;
    // Windows builds the query string for Bluetooth LE devices in the wanted pairing state; that
    // string is then the filter for the general device search.
    if (const HRESULT hr = (*le)->GetDeviceSelectorFromPairingState(paired ? 1 : 0, selector.put()); FAILED(hr))
        return std::unexpected(hresult_error(hr));
    auto infos = statics<IDeviceInformationStatics>(runtime, kDeviceInformationClass, kIDeviceInformationStatics);
    if (!infos) return std::unexpected(infos.error());
    return await_object<IVectorViewOf<IDeviceInformation*>>(
        [&](auto** op) { return (*infos)->FindAllAsyncAqsFilter(selector.get(), op); }, limit);
}

// Taking the getter as a member pointer lets one function read either flag. A null object or a
// failed read becomes "unknown", which is enough because the result goes only into a description.
std::string flag_text(IDeviceInformationPairing* pairing, HRESULT (IDeviceInformationPairing::*read)(boolean*)) {
    boolean value = 0;
    if (!pairing || FAILED((pairing->*read)(&value))) return "unknown";
    return value ? "true" : "false";
}

// Builds a text for notes and errors and cannot fail itself: a part that cannot be read shows as
// "unknown" or stays blank, so a gap in the description does not stop a pairing.
std::string description_of(IDeviceInformation* info, std::string_view way) {
    // Ref takes over the pointer it is given, while info still belongs to the caller. The AddRef
    // first gives the temporary a reference of its own; otherwise its release would drop the
    // caller's.
    auto second =
        Ref<IDeviceInformation>(info ? (info->AddRef(), info) : nullptr).as<IDeviceInformation2>(kIDeviceInformation2);
    std::string kind = "kind unknown";
    INT32 value = 0;
    // Two kinds get names and the others their number, so 5 reads "AssociationEndpoint" and 1
    // reads "kind 1".
    if (second && SUCCEEDED(second->get_Kind(&value)))
        kind = value == 3 ? "Device" : value == 5 ? "AssociationEndpoint" : fmt::format("kind {}", value);
    Text id;
    std::string id_text;
    if (info && SUCCEEDED(info->get_Id(id.put()))) id_text = id.utf8();
    Ref<IDeviceInformationPairing> pairing;
    if (second && FAILED(second->get_Pairing(pairing.put()))) pairing.reset();
    return fmt::format("pairing object {}: {}, id {}, CanPair {}, IsPaired {}", way, kind, id_text,
                       flag_text(pairing.get(), &IDeviceInformationPairing::get_CanPair),
                       flag_text(pairing.get(), &IDeviceInformationPairing::get_IsPaired));
}

// Unlike description_of, this reports a missing pairing object as an error, because the pairing
// step and shows_paired cannot go on without it.
std::expected<Ref<IDeviceInformationPairing>, LinkError> pairing_of(IDeviceInformation* info) {
    Ref<IDeviceInformation2> second;
    if (const HRESULT hr = info->QueryInterface(kIDeviceInformation2, second.put_void()); FAILED(hr) || !second)
        return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    Ref<IDeviceInformationPairing> pairing;
    if (const HRESULT hr = second->get_Pairing(pairing.put()); FAILED(hr) || !pairing)
        return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    return pairing;
}

// One text slot the pairing handler writes from the system's thread.
struct KindSlot {
    std::mutex mu;
    // Holds a view and not a copy, so the name given to set has to stay alive for as long as the
    // attempt that reads it.
    std::optional<std::string_view> kind;
    void set(std::string_view k) {
        const std::lock_guard lock(mu);
        kind = k;
    }
    std::optional<std::string_view> get() {
        const std::lock_guard lock(mu);
        return kind;
    }
};

// Answers the system's question during a custom attempt and leaves a trace of it. asked gets the
// kind of each request, refused only one that was not accepted; custom_attempt reads both after
// the wait.
class PairingRequestedHandler final : public Delegate<IPairingRequestedHandler> {
public:
    PairingRequestedHandler(std::shared_ptr<KindSlot> asked, std::shared_ptr<KindSlot> refused)
        : Delegate(kPairingRequestedHandler), asked_(std::move(asked)), refused_(std::move(refused)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IDeviceInformationCustomPairing*,
                                     IDevicePairingRequestedEventArgs* args) override {
        if (!args) return S_OK;
        UINT32 kind = 0;
        if (const HRESULT hr = args->get_PairingKind(&kind); FAILED(hr)) return hr;
        const auto name = rules::pairing_kind_name(kind);
        asked_->set(name);
        // Accept is called for confirm-only alone. For a kind that needs a PIN, say, the method
        // returns without Accept, the ceremony does not go ahead, and both slots hold that kind's
        // name.
        if (kind == rules::kConfirmOnly) return args->Accept();
        refused_->set(name);
        return S_OK;
    }

private:
    std::shared_ptr<KindSlot> asked_;
    std::shared_ptr<KindSlot> refused_;
};

// How the wait for one pairing operation ended.
rules::PairResult outcome_of(const std::expected<Ref<IDevicePairingResult>, LinkError>& waited, int limit_seconds) {
    // Three endings are told apart: the wait failed or ran out, the result came but its status
    // could not be read (none plus the HRESULT), or a status was read (with 0 as the code).
    if (!waited) return rules::pair_outcome_of_error(waited.error(), limit_seconds);
    INT32 status = 0;
    if (const HRESULT hr = (*waited)->get_Status(&status); FAILED(hr))
        return rules::pair_outcome_of_status(std::nullopt, static_cast<std::uint32_t>(hr));
    return rules::pair_outcome_of_status(static_cast<std::uint32_t>(status), 0);
}

// A failure comes back as an attempt with an error text and not as an error, because pairing_step
// collects the attempts and next_attempt chooses from them what follows.
rules::PairingAttempt custom_attempt(IDeviceInformationPairing* pairing, const rules::NextAttempt& next,
                                     const Deadline& deadline) {
    const auto started = std::chrono::steady_clock::now();
    rules::PairingAttempt attempt;
    attempt.way = next.way;
    attempt.protection = next.protection;
    // For failures before the pairing call is made: status and the kinds stay unset, which leaves
    // the text as the only trace.
    const auto ended_with = [&](HRESULT hr) {
        attempt.result = "error: " + hresult_text(hr);
        attempt.took = std::chrono::steady_clock::now() - started;
        return attempt;
    };
    Ref<IDeviceInformationPairing2> second;
    if (const HRESULT hr = pairing->QueryInterface(kIDeviceInformationPairing2, second.put_void());
        FAILED(hr) || !second)
        return ended_with(FAILED(hr) ? hr : E_NOINTERFACE);
    Ref<IDeviceInformationCustomPairing> custom;
    if (const HRESULT hr = second->get_Custom(custom.put()); FAILED(hr) || !custom)
        return ended_with(FAILED(hr) ? hr : E_POINTER);
    // Shared with the handler, which the system calls on its own thread and may still be running
    // when the wait here has run out.
    auto asked = std::make_shared<KindSlot>();
    auto refused = std::make_shared<KindSlot>();
    auto handler = Ref<IPairingRequestedHandler>(new PairingRequestedHandler(asked, refused));
    Token token{};
    // Custom pairing puts its question through this event, so the handler has to be there before
    // the pairing call starts.
    if (const HRESULT hr = custom->add_PairingRequested(handler.get(), &token); FAILED(hr)) return ended_with(hr);
    const auto waited = await_object<IDevicePairingResult>(
        [&](auto** op) {
            return custom->PairWithProtectionLevelAsync(kOfferedPairingKinds, static_cast<INT32>(next.protection_value),
                                                        op);
        },
        deadline.cut(next.limit));
    const auto outcome = outcome_of(waited, static_cast<int>(next.limit.count()));
    // Read after the wait, when the request has normally been made; a slot without a request stays
    // empty.
    attempt.asked_kind = asked->get();
    attempt.refused_kind = refused->get();
    attempt.took = std::chrono::steady_clock::now() - started;
    (void)custom->remove_PairingRequested(token);
    attempt.result = outcome.result;
    attempt.status = outcome.status;
    return attempt;
}

// Windows runs this ceremony itself and no handler is registered, so asked_kind and refused_kind
// stay unset.
rules::PairingAttempt basic_pair(IDeviceInformationPairing* pairing, const rules::NextAttempt& next,
                                 const Deadline& deadline) {
    const auto started = std::chrono::steady_clock::now();
    const auto waited = await_object<IDevicePairingResult>(
        [&](auto** op) { return pairing->PairWithProtectionLevelAsync(static_cast<INT32>(next.protection_value), op); },
        deadline.cut(next.limit));
    const auto outcome = outcome_of(waited, static_cast<int>(next.limit.count()));
    rules::PairingAttempt attempt;
    attempt.result = outcome.result;
    attempt.status = outcome.status;
    attempt.took = std::chrono::steady_clock::now() - started;
    attempt.way = next.way;
    attempt.protection = next.protection;
    return attempt;
}

}  // namespace

// Asks by id first and searches the unpaired devices only when that fails. The first error is kept
// in by_id, so the final message can name both failed ways.
std::expected<PairingObject, LinkError> find_pairing_object(const Runtime& runtime, std::wstring_view device_id,
                                                            const Deadline& deadline) {
    const MadeText id(device_id);
    std::optional<LinkError> by_id;
    auto infos = statics<IDeviceInformationStatics2>(runtime, kDeviceInformationClass, kIDeviceInformationStatics2);
    if (infos) {
        auto found = await_object<IDeviceInformation>(
            [&](auto** op) {
                return (*infos)->CreateFromIdAsyncWithKindAndAdditionalProperties(id.get(), nullptr,
                                                                                  kAssociationEndpoint, op);
            },
            deadline.cut(kLookupLimit));
        if (found) return PairingObject{*found, description_of(found->get(), "from id")};
        by_id = found.error();
    } else {
        by_id = infos.error();
    }
    auto unpaired = devices_by_pairing(runtime, false, deadline.cut(kLookupLimit));
    if (!unpaired) return std::unexpected(unpaired.error());
    // The list's size is not asked for; GetAt failing past the last entry ends the loop. An entry
    // whose id cannot be read is skipped and does not end the search.
    for (UINT32 i = 0;; ++i) {
        Ref<IDeviceInformation> item;
        if (FAILED((*unpaired)->GetAt(i, item.put())) || !item) break;
        Text item_id;
        if (FAILED(item->get_Id(item_id.put()))) continue;
        if (same_id(item_id.wide(), device_id))
            return PairingObject{item, description_of(item.get(), "from the unpaired list")};
    }
    // by_id has a value here: both branches above set it unless they returned an object.
    return std::unexpected(LinkError::with_text(
        LinkErrorKind::PairingFailed,
        fmt::format("Windows gave no pairable object for the velto (by id: {}; not in the unpaired list either). "
                    "NOTHING SENT, link closed, stored key kept",
                    link_error_text(*by_id))));
}

// The flag in the outcome tells the two successes apart: false for a pairing Windows already held,
// true for one made here, which makes set_up_gatt stop before it opens a link.
std::expected<PairingOutcome, LinkError> pairing_step(const Runtime&, const PairingObject& object,
                                                      const Deadline& deadline) {
    auto pairing = pairing_of(object.info.get());
    if (!pairing) return std::unexpected(pairing.error());
    const auto clock = std::chrono::steady_clock::now();
    boolean paired = 0;
    if (const HRESULT hr = (*pairing)->get_IsPaired(&paired); FAILED(hr)) return std::unexpected(hresult_error(hr));
    if (paired) return PairingOutcome{false, object.description + "; already paired, no attempt made", std::nullopt};
    std::vector<rules::PairingAttempt> attempts;
    // next_attempt sees the results so far and names the next way, or none to end the loop. Each
    // round must add its attempt, failed or not, or the same one would be chosen again.
    while (auto next = rules::next_attempt(attempts)) {
        attempts.push_back(next->way == "custom" ? custom_attempt(pairing->get(), *next, deadline)
                                                 : basic_pair(pairing->get(), *next, deadline));
    }
    // A look at the last attempt is enough as long as next_attempt gives none after a success.
    if (!attempts.empty() && rules::succeeded(attempts.back()))
        return PairingOutcome{true, object.description + "; " + rules::describe_attempts(attempts),
                              std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - clock)};
    // The first refused kind goes into the error text. Only custom attempts can have one.
    std::optional<std::string_view> refused;
    for (const auto& a : attempts)
        if (a.refused_kind && !refused) refused = a.refused_kind;
    return std::unexpected(LinkError::with_text(LinkErrorKind::PairingFailed,
                                                rules::pairing_came_first(object.description, attempts, refused)));
}

// Looks the object up again at each call, so the answer is current and not the one from the start
// of a connect. None means that Windows could not be asked, which callers have to treat
// differently from false.
std::optional<bool> shows_paired(const Runtime& runtime, std::wstring_view device_id, const Deadline& deadline) {
    auto object = find_pairing_object(runtime, device_id, deadline);
    if (!object) return std::nullopt;
    auto pairing = pairing_of(object->info.get());
    boolean paired = 0;
    if (!pairing || FAILED((*pairing)->get_IsPaired(&paired))) return std::nullopt;
    return paired != 0;
}

// Gives what could be read within one 10 s deadline that covers the list and the devices alike.
// Errors are not reported: a failed list gives an empty result, and an entry that cannot be read
// is left out.
std::vector<WindowsPairing> paired_veltos(const Runtime& runtime) {
    const auto deadline = Deadline::in(kLookupLimit);
    std::vector<WindowsPairing> out;
    auto list = devices_by_pairing(runtime, true, deadline.cut(kLookupLimit));
    if (!list) return out;
    auto devices = statics<IBluetoothLEDeviceStatics>(runtime, kBluetoothLEDeviceClass, kIBluetoothLEDeviceStatics);
    for (UINT32 i = 0;; ++i) {
        Ref<IDeviceInformation> item;
        if (FAILED((*list)->GetAt(i, item.put())) || !item) break;
        Text name;
        if (FAILED(item->get_Name(name.put()))) continue;
        const std::string name_text = name.utf8();
        // The name is tested before the device is opened, so paired devices of other makes cost no
        // wait.
        if (!rules::is_recorder_device_name(name_text)) continue;
        Text id;
        if (!devices || FAILED(item->get_Id(id.put()))) continue;
        // The list entry carries no address, so the device itself is opened to read it.
        auto device = await_object<IBluetoothLEDevice>([&](auto** op) { return (*devices)->FromIdAsync(id.get(), op); },
                                                       deadline.cut(kLookupLimit));
        if (!device) continue;
        UINT64 address = 0;
        const bool read = SUCCEEDED((*device)->get_BluetoothAddress(&address));
        // Closed before the result of the read is used, so a device without a readable address is
        // released too.
        close_object(device->get());
        if (read) out.push_back(WindowsPairing{rules::id_of_address(address), name_text});
    }
    return out;
}

}  // namespace velto::platform::ble_win
