// The recorder port on Windows: a Bluetooth LE GATT client of the recorder's service (commands
// written without response on ...a2, answers notified on ...a3, file data notified on ...a1 while a
// download runs). Connect checks the address and Bluetooth, then sets the link up within 45 s: the
// device, its pairing (ble_pairing.cpp), the service, the answer notifications, a second look at
// the pairing (no key goes out on a link Windows does not show as paired), the GATT session for the
// packet size, the other characteristics. A failed set-up undoes what it registered. The port hands
// every notification's bytes to its sinks unchanged; the core frames them.
#include <windows.h>

#include <thread>

#include "platform/bluetooth_rules.h"
#include "platform/windows/ble.h"

namespace velto::platform::ble_win {
namespace {

using namespace std::chrono_literals;
using namespace winrt;
namespace rules = bluetooth_rules;

// The clock starts after the readiness check, and the steps of set_up_gatt share this one
// deadline. Shorter limits below cap single waits within it. kWriteLimit and kIsPairedLimit belong
// to calls made outside connect, and kSwitchLimit serves both the set-up and the downloads.
constexpr auto kConnectLimit = 45s;
// Slept after a set-up that got through, on top of the connect limit: a set-up that takes 44.9 s
// still ends in success after about 45.2 s.
constexpr auto kSettle = 300ms;
constexpr auto kDeviceLimit = 10s;
// As long as the whole connect limit, so the service lookup has no tighter cap of its own and may
// use the time the earlier steps left.
constexpr auto kServiceLimit = 45s;
constexpr auto kCharacteristicLimit = 10s;
constexpr auto kSwitchLimit = 10s;
constexpr auto kSessionLimit = 10s;
constexpr auto kWriteLimit = 5s;
constexpr auto kIsPairedLimit = 20s;

// 001120a0-2233-4455-6677-889912345678 and its characteristics ...a1 (file data), ...a2 (commands),
// ...a3 (answers).
constexpr GUID recorder_uuid(std::uint32_t first) {
    // Only the first group differs between the four UUIDs: 0x001120A2 gives
    // 001120a2-2233-4455-6677-889912345678. The last eight bytes stand in reading order, so 0x66,
    // 0x77 form the fourth group.
    return GUID{first, 0x2233, 0x4455, {0x66, 0x77, 0x88, 0x99, 0x12, 0x34, 0x56, 0x78}};
}
constexpr GUID kService = recorder_uuid(0x001120A0);
constexpr GUID kFileData = recorder_uuid(0x001120A1);
constexpr GUID kCommands = recorder_uuid(0x001120A2);
constexpr GUID kAnswers = recorder_uuid(0x001120A3);

constexpr std::string_view kNotFound = "a characteristic of the velto was not found";

// What a finished set-up holds while the link lasts. It sits in BleLink::gatt_ under gatt_mu_. The
// other methods copy the Ref they need under the lock and work on that copy, so a teardown in
// between does not free the object under them.
struct GattState {
    Ref<IBluetoothLEDevice> device;
    Ref<IGattDeviceService> service;
    Ref<IGattCharacteristic> command;
    Ref<IGattCharacteristic> answers;
    Ref<IGattSession> session;
    Ref<IGattCharacteristic> file_data;
    // These two tokens need no optional, because a state is filled only after both handlers were
    // registered. file_token has a value just while the handler of open_file_data is registered.
    Token answer_token{};
    Token status_token{};
    std::optional<Token> file_token;
};

// Removes the handlers of a state and closes its objects.
void release_state(GattState& state) {
    // The handlers go first, while the objects they hang on are still open; the session is dropped
    // before the service and the device are closed.
    if (state.file_token && state.file_data) (void)state.file_data->remove_ValueChanged(*state.file_token);
    if (state.answers) (void)state.answers->remove_ValueChanged(state.answer_token);
    if (state.device) (void)state.device->remove_ConnectionStatusChanged(state.status_token);
    state.session.reset();
    close_object(state.service.get());
    close_object(state.device.get());
}

// What a set-up registered so far; undone when the set-up does not get through.
struct Undo {
    Ref<IBluetoothLEDevice> device;
    // A token is stored only after its add call succeeded, so the optionals tell how far the
    // set-up came: if adding the status handler fails, there is no handler to remove.
    std::optional<Token> status_token;
    Ref<IGattDeviceService> service;
    Ref<IGattCharacteristic> answers;
    std::optional<Token> answer_token;
    Ref<IGattSession> session;
    // Set once the same objects have been copied into a GattState. From then on release_state does
    // the removing and closing; without this flag the new link would be closed as set_up_gatt
    // returns.
    bool kept = false;
    Undo() = default;
    // A copy would remove the same handlers and close the same objects a second time.
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    ~Undo() {
        if (kept) return;
        if (answer_token && answers) (void)answers->remove_ValueChanged(*answer_token);
        if (status_token && device) (void)device->remove_ConnectionStatusChanged(*status_token);
        session.reset();
        close_object(service.get());
        close_object(device.get());
    }
};

// Carries the result from set_up_gatt to connect, which copies it into the report. pairing_took
// has a value only when this connect made the pairing; paired_first is then true and no GATT link
// exists.
struct SetUp {
    std::string note;
    std::string pairing_note;
    std::chrono::steady_clock::time_point started{};
    std::optional<milliseconds> pairing_took;
    bool paired_first = false;
};

// The ATT error code comes as a boxed byte that can be absent, so a null box gives none, just like
// a failed read. The callers ask for it only after seeing the protocol error status.
std::optional<std::uint8_t> protocol_error_of(IGattWriteResult* result) {
    Ref<IReferenceOf<BYTE>> boxed;
    BYTE value = 0;
    if (FAILED(result->get_ProtocolError(boxed.put())) || !boxed || FAILED(boxed->get_Value(&value)))
        return std::nullopt;
    return value;
}

// The first characteristic of the service with the UUID.
std::expected<Ref<IGattCharacteristic>, LinkError> characteristic(IGattDeviceService* service, const GUID& uuid,
                                                                  const Deadline& deadline) {
    Ref<IGattDeviceService3> third;
    // A call that succeeds but yields null counts as a failure too; hresult_error then gets 0,
    // since there is no failing code to pass on.
    if (const HRESULT hr = service->QueryInterface(kIGattDeviceService3, third.put_void()); FAILED(hr) || !third)
        return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    auto result = await_object<IGattCharacteristicsResult>(
        [&](auto** op) { return third->GetCharacteristicsForUuidAsync(uuid, op); }, deadline.cut(kCharacteristicLimit));
    if (!result) return std::unexpected(result.error());
    INT32 status = 0;
    if (const HRESULT hr = (*result)->get_Status(&status); FAILED(hr)) return std::unexpected(hresult_error(hr));
    Ref<IVectorViewOf<IGattCharacteristic*>> list;
    // The list is fetched on success only and stays null for another status, so the test below has
    // to look at status before it calls list->get_Size.
    if (status == kGattSuccess) {
        if (const HRESULT hr = (*result)->get_Characteristics(list.put()); FAILED(hr) || !list)
            return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    }
    UINT32 size = 0;
    // Success with an empty list means that the service lacks the UUID. A failing status ends in
    // the same text.
    if (status != kGattSuccess || FAILED(list->get_Size(&size)) || size == 0)
        return std::unexpected(LinkError::other(std::string(kNotFound)));
    Ref<IGattCharacteristic> first;
    if (const HRESULT hr = list->GetAt(0, first.put()); FAILED(hr) || !first)
        return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    return first;
}

// A port serves one link. connect fills gatt_, write and the file data methods use it, and
// teardown empties it. teardown also sets ended, which nothing in this class clears: a later
// connect on the same port gives Dropped even when its GATT set-up gets through, so a new link
// needs a new port.
class BleLink final : public RecorderPort {
public:
    BleLink(Runtime runtime, std::optional<std::uint64_t> address) : runtime_(std::move(runtime)), address_(address) {}
    ~BleLink() override { teardown(); }

    // Stored without a lock, so the sinks have to be in place before connect, which registers the
    // handlers and may call sinks.lost itself.
    void set_sinks(PortSinks sinks) override { shared_->sinks = std::move(sinks); }

    std::optional<LinkError> connect(ConnectReport& report) override {
        if (!address_) return LinkError::other("not a Bluetooth address");
        if (auto not_ready = readiness_check(runtime_)) return not_ready;
        const auto deadline = Deadline::in(kConnectLimit);
        auto set_up = set_up_gatt(deadline);
        if (!set_up) {
            // Undo has already taken back the unfinished set-up. teardown marks the port as ended
            // and releases a link kept from an earlier connect, if there is one.
            teardown();
            // Past the deadline the error of the step that was cut short gives way to Timeout: a
            // service lookup that fails after 45 s is reported as Timeout, one that fails after 12
            // s with its own error.
            if (std::chrono::steady_clock::now() >= deadline.at) return LinkError::of(LinkErrorKind::Timeout);
            return set_up.error();
        }
        report.recorder_id = rules::id_of_address(*address_);
        report.note = set_up->note;
        report.pairing_note = set_up->pairing_note;
        report.started = set_up->started;
        report.pairing_took = set_up->pairing_took;
        report.paired_first = set_up->paired_first;
        // A pairing made just now counts as success although there is no link. ended makes write
        // answer Gone, and the caller learns from report.paired_first that there is nothing to
        // talk to yet.
        if (set_up->paired_first) {
            shared_->ended.store(true);
            return std::nullopt;
        }
        std::this_thread::sleep_for(kSettle);
        // end() or close() can run on another thread during the set-up or the pause; the link is
        // then not marked as up.
        if (shared_->ended.load()) return LinkError::of(LinkErrorKind::Dropped);
        shared_->up.store(true);
        Ref<IBluetoothLEDevice> device;
        {
            const std::lock_guard lock(gatt_mu_);
            if (gatt_) device = gatt_->device;
        }
        INT32 status = kConnected;
        // The link can drop during the set-up or the pause, so its status is read once more after
        // up is set. lost.exchange(true) leaves the call of the sink to whoever turns the flag
        // first. connect returns success even then, and the loss reaches the caller through the
        // sink.
        if (device && SUCCEEDED(device->get_ConnectionStatus(&status)) && status == kDisconnected &&
            !shared_->ended.load() && !shared_->lost.exchange(true) && shared_->sinks.lost)
            shared_->sinks.lost();
        return std::nullopt;
    }

    // The session's MaxPduSize is the link's ATT MTU; none while there is no session or it cannot
    // be read.
    std::optional<std::uint16_t> att_mtu() override {
        Ref<IGattSession> session;
        {
            const std::lock_guard lock(gatt_mu_);
            // The size is read from the session at each call and not stored, so it follows an MTU
            // that changes after the link came up.
            if (gatt_) session = gatt_->session;
        }
        UINT16 size = 0;
        if (!session || FAILED(session->get_MaxPduSize(&size))) return std::nullopt;
        return size;
    }

    WriteOutcome write(std::string_view command) override { return gatt_write(command); }

    // One command in one write without response to the command characteristic, awaited for at most
    // the write limit.
    WriteOutcome gatt_write(std::string_view command) {
        const auto failed = [](LinkError e) { return WriteOutcome{WriteOutcome::Kind::Failed, std::move(e)}; };
        // A lost or ended link answers Gone before the lock is taken. The null test on target
        // below covers a write before connect and a teardown that slips in between.
        if (shared_->lost.load() || shared_->ended.load()) return WriteOutcome{WriteOutcome::Kind::Gone, {}};
        Ref<IGattCharacteristic> target;
        {
            // The lock covers just the copying of the Ref, so a write that waits its full 5 s does
            // not hold up teardown.
            const std::lock_guard lock(gatt_mu_);
            if (gatt_) target = gatt_->command;
        }
        if (!target) return WriteOutcome{WriteOutcome::Kind::Gone, {}};
        auto buffer = make_buffer(runtime_, command);
        if (!buffer) return failed(buffer.error());
        Ref<IGattCharacteristic3> third = target.as<IGattCharacteristic3>(kIGattCharacteristic3);
        if (!third) return failed(hresult_error(E_NOINTERFACE));
        auto result = await_object<IGattWriteResult>(
            [&](auto** op) {
                return third->WriteValueWithResultAndOptionAsync(buffer->get(), kWriteWithoutResponse, op);
            },
            kWriteLimit);
        if (!result) {
            // Kept apart from Failed, because a wait that ran out leaves open whether the command
            // reached the recorder.
            if (result.error().kind == LinkErrorKind::Timeout) return WriteOutcome{WriteOutcome::Kind::TimedOut, {}};
            return failed(result.error());
        }
        INT32 status = 0;
        if (const HRESULT hr = (*result)->get_Status(&status); FAILED(hr)) return failed(hresult_error(hr));
        // A write without response gets no ATT reply, so Written says that Windows took the packet
        // for sending, not that the recorder acted on it. Its reaction comes as a notification on
        // the answers characteristic.
        if (status == kGattSuccess) return WriteOutcome{WriteOutcome::Kind::Written, {}};
        if (status == kGattUnreachable) return WriteOutcome{WriteOutcome::Kind::Gone, {}};
        if (status == kGattAccessDenied) return WriteOutcome{WriteOutcome::Kind::Denied, {}};
        // The ATT code exists only for a protocol error; another status goes into the text without
        // one. value_or keeps a message for the caller if the rules have no text for the status.
        const auto att = status == kGattProtocolError ? protocol_error_of(result->get()) : std::nullopt;
        return failed(LinkError::other(
            rules::gatt_failure_text("a write to the velto was refused", static_cast<std::uint32_t>(status), 0, att)
                .value_or("a write to the velto was refused")));
    }

    void end() override { teardown(); }

    std::optional<LinkError> open_file_data() override {
        Ref<IGattCharacteristic> file_data;
        bool registered = false;
        {
            // Both values are read under one lock, so they belong to the same link.
            const std::lock_guard lock(gatt_mu_);
            if (gatt_) {
                file_data = gatt_->file_data;
                registered = gatt_->file_token.has_value();
            }
        }
        if (!file_data) return LinkError::other("the velto has no file data channel");
        {
            // The flag goes up before the handler is added and the notifications are switched on,
            // so the first block cannot arrive while the channel still counts as closed.
            const std::lock_guard lock(shared_->file_mu);
            shared_->file_open = true;
        }
        // A second open without a close keeps the handler it has. Another one would deliver each
        // notification twice, and its token would overwrite the one needed to remove the first.
        if (!registered) {
            auto handler = file_data_handler(shared_);
            Token token{};
            if (const HRESULT hr = file_data->add_ValueChanged(handler.get(), &token); FAILED(hr)) {
                // Lowering the flag is the whole undo here: no handler was registered and the
                // recorder has not been asked to notify.
                const std::lock_guard lock(shared_->file_mu);
                shared_->file_open = false;
                return hresult_error(hr);
            }
            const std::lock_guard lock(gatt_mu_);
            if (gatt_) gatt_->file_token = token;
        }
        constexpr std::string_view lead = "the velto's file data notifications could not be turned on";
        std::string text;
        Ref<IGattCharacteristic3> third = file_data.as<IGattCharacteristic3>(kIGattCharacteristic3);
        // Writing the descriptor is what makes the recorder notify. A missing interface is turned
        // into the same kind of error as a failed wait, so one branch below handles both.
        auto result =
            third ? await_object<IGattWriteResult>(
                        [&](auto** op) {
                            return third->WriteClientCharacteristicConfigurationDescriptorWithResultAsync(kCccdNotify,
                                                                                                          op);
                        },
                        kSwitchLimit)
                  : std::expected<Ref<IGattWriteResult>, LinkError>(std::unexpected(hresult_error(E_NOINTERFACE)));
        if (!result) {
            text = std::string(lead) + " (" + link_error_text(result.error()) + ")";
        } else {
            INT32 status = 0;
            const HRESULT hr = (*result)->get_Status(&status);
            // An unreadable status goes on as none together with its HRESULT, a protocol error (2)
            // with its ATT code, another status alone. No text back means that the switch-on
            // worked: status 0 leaves the method with nullopt.
            const auto read =
                SUCCEEDED(hr) ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(status)) : std::nullopt;
            const auto att = read && *read == 2 ? protocol_error_of(result->get()) : std::nullopt;
            auto failure = rules::gatt_failure_text(lead, read, static_cast<std::uint32_t>(hr), att);
            if (!failure) return std::nullopt;
            text = std::move(*failure);
        }
        // Takes back the flag, the handler and the descriptor. The descriptor matters too, since
        // it may have been written although the wait for the result ran out.
        close_file_data();
        return LinkError::other(std::move(text));
    }

    void close_file_data() override {
        {
            // The flag goes down before the handler is removed and the recorder is told to stop,
            // so blocks that still arrive meanwhile find the channel closed.
            const std::lock_guard lock(shared_->file_mu);
            shared_->file_open = false;
        }
        Ref<IGattCharacteristic> file_data;
        std::optional<Token> token;
        {
            const std::lock_guard lock(gatt_mu_);
            if (!gatt_) return;
            file_data = gatt_->file_data;
            // Taking the token out under the lock keeps a second close, or release_state, from
            // removing the handler again. Without a token the descriptor is still written off; the
            // result of that write is ignored, as the channel is closed on this side either way.
            token = std::exchange(gatt_->file_token, std::nullopt);
        }
        if (!file_data) return;
        if (token) (void)file_data->remove_ValueChanged(*token);
        (void)await_value<INT32>(
            [&](auto** op) { return file_data->WriteClientCharacteristicConfigurationDescriptorAsync(kCccdNone, op); },
            kSwitchLimit);
    }

    // No means that Windows was asked and answered; a failed lookup, or a port whose connect has
    // not yet read the device id, gives Unknown. teardown leaves device_id_ in place, so the
    // question still works after the link has ended.
    Paired is_paired() override {
        std::optional<std::wstring> id;
        {
            const std::lock_guard lock(id_mu_);
            id = device_id_;
        }
        if (!id) return Paired::Unknown;
        const auto shown = shows_paired(runtime_, *id, Deadline::in(kIsPairedLimit));
        if (!shown) return Paired::Unknown;
        return *shown ? Paired::Yes : Paired::No;
    }

    void close() override { teardown(); }

private:
    void teardown() {
        // Set before the lock is taken, so writes that start from here on answer Gone at once.
        shared_->ended.store(true);
        std::optional<GattState> state;
        {
            const std::lock_guard lock(gatt_mu_);
            // end, close, the destructor and a failed connect all come through here. The exchange
            // empties gatt_, so only the first of them finds a state to release, and the releasing
            // runs outside the lock.
            state = std::exchange(gatt_, std::nullopt);
        }
        if (state) release_state(*state);
    }

    std::expected<Ref<IBluetoothLEDevice>, LinkError> device_from_address(const Deadline& deadline) {
        // When the rules can tell the address type, Windows gets it along with the address;
        // otherwise the older call looks the device up by the address alone.
        const auto type = rules::address_type_of(*address_);
        if (type) {
            auto statics2 =
                statics<IBluetoothLEDeviceStatics2>(runtime_, kBluetoothLEDeviceClass, kIBluetoothLEDeviceStatics2);
            if (!statics2) return std::unexpected(statics2.error());
            return await_object<IBluetoothLEDevice>(
                [&](auto** op) {
                    return (*statics2)->FromBluetoothAddressWithBluetoothAddressTypeAsync(*address_, *type, op);
                },
                deadline.cut(kDeviceLimit));
        }
        auto devices =
            statics<IBluetoothLEDeviceStatics>(runtime_, kBluetoothLEDeviceClass, kIBluetoothLEDeviceStatics);
        if (!devices) return std::unexpected(devices.error());
        return await_object<IBluetoothLEDevice>(
            [&](auto** op) { return (*devices)->FromBluetoothAddressAsync(*address_, op); },
            deadline.cut(kDeviceLimit));
    }

    void log(const std::string& line) const {
        if (runtime_.log && !line.empty()) runtime_.log(line);
    }

    // A failure on the way up on a paired recorder, through the stale-pairing test.
    LinkError paired_failure(const LinkError& error, IBluetoothLEDevice* device, const std::atomic<bool>& seen) {
        // Reached only for a pairing that existed before this connect, since a fresh one ends the
        // set-up earlier. The test also learns whether a link came up at all; if it finds the
        // pairing stale, that error replaces the given one, otherwise the given one stands.
        auto check = rules::paired_link_failed(*address_, connected(device, seen), error);
        log(check.log_line);
        return check.stale.value_or(error);
    }

    // seen covers a link that came up and dropped again before this call; the status covers one
    // that is up without the handler having been told yet.
    static bool connected(IBluetoothLEDevice* device, const std::atomic<bool>& seen) {
        if (seen.load()) return true;
        INT32 status = kDisconnected;
        return device && SUCCEEDED(device->get_ConnectionStatus(&status)) && status == kConnected;
    }

    // Steps 1 to 3 register nothing; from step 4 on, a return on failure lets undo take back what
    // was registered. gatt_ is touched at the very end only, so write and the other methods do not
    // meet a half-built link.
    std::expected<SetUp, LinkError> set_up_gatt(const Deadline& deadline) {
        using Failed = std::unexpected<LinkError>;
        // 1-2: the device's id, for the pairing lookups and is_paired.
        Text id;
        {
            auto first = device_from_address(deadline);
            if (!first) return Failed(first.error());
            const HRESULT hr = (*first)->get_DeviceId(id.put());
            // This object served for reading the id alone. It is closed before hr is tested, so a
            // failed read releases it as well.
            close_object(first->get());
            if (FAILED(hr)) return Failed(hresult_error(hr));
        }
        const std::wstring device_id = id.wide();
        {
            // Stored before the pairing step, so is_paired has an id to ask with even if a later
            // step fails.
            const std::lock_guard lock(id_mu_);
            device_id_ = device_id;
        }
        // 3: pairing.
        auto object = find_pairing_object(runtime_, device_id, deadline);
        if (!object) return Failed(object.error());
        auto pairing = pairing_step(runtime_, *object, deadline);
        if (!pairing) return Failed(pairing.error());
        if (pairing->paired_first)
            return SetUp{"not made: Windows paired first and no GATT link was opened", pairing->note,
                         std::chrono::steady_clock::now(), pairing->took, true};
        // 4-5: the device again, watched.
        Undo undo;
        auto device = device_from_address(deadline);
        if (!device) return Failed(device.error());
        // Taken once the second device object exists, so the time spent on pairing does not count
        // in report.started.
        const auto started = std::chrono::steady_clock::now();
        undo.device = *device;
        auto seen = std::make_shared<std::atomic<bool>>(false);
        {
            // The watch is on before the service lookup, because that uncached lookup makes
            // Windows open the link. Registered later, the handler could miss the moment that seen
            // is there to record.
            auto handler = connection_status_handler(shared_, seen);
            Token token{};
            if (const HRESULT hr = undo.device->add_ConnectionStatusChanged(handler.get(), &token); FAILED(hr))
                return Failed(hresult_error(hr));
            undo.status_token = token;
        }
        IBluetoothLEDevice* dev = undo.device.get();
        // 6: the service, looked up uncached.
        {
            auto found = find_service(dev, deadline);
            if (!found) return Failed(paired_failure(found.error(), dev, *seen));
            undo.service = *found;
        }
        // 7-8: the answers and their handler.
        {
            auto answers = characteristic(undo.service.get(), kAnswers, deadline);
            if (!answers) return Failed(paired_failure(answers.error(), dev, *seen));
            undo.answers = *answers;
            // Registered before the switch-on, so an answer that follows it at once already has a
            // receiver.
            auto handler = answer_handler(shared_);
            Token token{};
            if (const HRESULT hr = undo.answers->add_ValueChanged(handler.get(), &token); FAILED(hr))
                return Failed(hresult_error(hr));
            undo.answer_token = token;
        }
        // 9: the answer notifications on.
        std::string outcome;
        {
            auto third = undo.answers.as<IGattCharacteristic3>(kIGattCharacteristic3);
            if (!third) return Failed(paired_failure(hresult_error(E_NOINTERFACE), dev, *seen));
            auto result = await_object<IGattWriteResult>(
                [&](auto** op) {
                    return third->WriteClientCharacteristicConfigurationDescriptorWithResultAsync(kCccdNotify, op);
                },
                deadline.cut(kSwitchLimit));
            if (!result) return Failed(paired_failure(result.error(), dev, *seen));
            INT32 status = 0;
            if (const HRESULT hr = (*result)->get_Status(&status); FAILED(hr))
                return Failed(paired_failure(hresult_error(hr), dev, *seen));
            const auto name = rules::gatt_status_name(static_cast<std::uint32_t>(status));
            const auto att = status == kGattProtocolError ? protocol_error_of(result->get()) : std::nullopt;
            outcome = rules::gatt_status_text(name, att);
            if (status != kGattSuccess) {
                // There is a GATT status here, perhaps with an ATT code, and no LinkError, so the
                // stale test is called directly and not through paired_failure. When it finds
                // nothing, the status text and the pairing note make up the error.
                auto check = rules::check_stale_pairing(*address_, connected(dev, *seen),
                                                        rules::GattFailure{false, att, std::string(name)},
                                                        "already paired; the notification switch-on: " + outcome);
                log(check.log_line);
                if (check.stale) return Failed(*check.stale);
                return Failed(LinkError::other("the velto's notifications could not be turned on (" + outcome +
                                               "); pairing: " + pairing->note));
            }
        }
        // 10: no key goes out on a link Windows does not show as paired.
        if (shows_paired(runtime_, device_id, deadline) != true)
            return Failed(LinkError::other(
                "Windows does not show the velto as paired, so no key is sent on this link (switch-on: " + outcome +
                "). NOTHING SENT, link closed, stored key kept"));
        // 11: the session, for the packet size (tolerated when missing).
        undo.session = open_session(dev, deadline);
        // 12-13: commands, and file data (tolerated when missing).
        auto command = characteristic(undo.service.get(), kCommands, deadline);
        // Without the command characteristic the set-up fails. A missing file data characteristic
        // is left as an empty Ref, and open_file_data later reports it.
        if (!command) return Failed(command.error());
        auto file_data = characteristic(undo.service.get(), kFileData, deadline);
        // 14: this link-up got through.
        rules::clear_lost(*address_);
        // 15: keep it.
        GattState state;
        state.device = undo.device;
        state.service = undo.service;
        state.command = *command;
        state.answers = undo.answers;
        state.session = undo.session;
        if (file_data) state.file_data = *file_data;
        // Both optionals hold a value here, because a failed registration would have returned
        // earlier.
        state.answer_token = *undo.answer_token;
        state.status_token = *undo.status_token;
        undo.kept = true;
        // A link left from an earlier connect on this port is swapped out under the lock and
        // released after it.
        std::optional<GattState> previous;
        {
            const std::lock_guard lock(gatt_mu_);
            previous = std::exchange(gatt_, std::move(state));
        }
        if (previous) release_state(*previous);
        return SetUp{outcome, pairing->note, started, std::nullopt, false};
    }

    std::expected<Ref<IGattDeviceService>, LinkError> find_service(IBluetoothLEDevice* device,
                                                                   const Deadline& deadline) {
        Ref<IBluetoothLEDevice3> third;
        if (const HRESULT hr = device->QueryInterface(kIBluetoothLEDevice3, third.put_void()); FAILED(hr) || !third)
            return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
        // Uncached makes Windows ask the device and not its stored copy of the services, so
        // success shows that the recorder answered.
        auto result = await_object<IGattDeviceServicesResult>(
            [&](auto** op) { return third->GetGattServicesForUuidWithCacheModeAsync(kService, kUncached, op); },
            deadline.cut(kServiceLimit));
        if (!result) return std::unexpected(result.error());
        INT32 status = 0;
        if (const HRESULT hr = (*result)->get_Status(&status); FAILED(hr)) return std::unexpected(hresult_error(hr));
        const auto not_found = LinkError::other("the velto's service was not found");
        // Unreachable is reported like a wait that ran out. Access denied keeps its own kind;
        // another failing status and an empty list both become the not-found error.
        if (status == kGattUnreachable) return std::unexpected(LinkError::of(LinkErrorKind::Timeout));
        if (status == kGattAccessDenied) return std::unexpected(LinkError::of(LinkErrorKind::NoPermission));
        if (status != kGattSuccess) return std::unexpected(not_found);
        Ref<IVectorViewOf<IGattDeviceService*>> list;
        if (const HRESULT hr = (*result)->get_Services(list.put()); FAILED(hr) || !list)
            return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
        UINT32 size = 0;
        if (FAILED(list->get_Size(&size)) || size == 0) return std::unexpected(not_found);
        Ref<IGattDeviceService> first;
        if (const HRESULT hr = list->GetAt(0, first.put()); FAILED(hr) || !first)
            return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
        return first;
    }

    // A step that fails gives an empty Ref and no error: the set-up goes on and att_mtu answers
    // none. MaintainConnection is switched off, so the session tells the packet size without
    // asking Windows to keep or restore the link.
    Ref<IGattSession> open_session(IBluetoothLEDevice* device, const Deadline& deadline) {
        Ref<IBluetoothLEDevice4> fourth;
        Ref<IBluetoothDeviceId> id;
        if (FAILED(device->QueryInterface(kIBluetoothLEDevice4, fourth.put_void())) || !fourth ||
            FAILED(fourth->get_BluetoothDeviceId(id.put())) || !id)
            return {};
        auto sessions = statics<IGattSessionStatics>(runtime_, kGattSessionClass, kIGattSessionStatics);
        if (!sessions) return {};
        auto session = await_object<IGattSession>(
            [&](auto** op) { return (*sessions)->FromDeviceIdAsync(id.get(), op); }, deadline.cut(kSessionLimit));
        if (!session) return {};
        (void)(*session)->put_MaintainConnection(0);
        return *session;
    }

    Runtime runtime_;
    std::optional<std::uint64_t> address_;
    // Handed to the event handlers, which run on the system's threads. Shared ownership lets it
    // outlive the port for as long as a handler holds it.
    std::shared_ptr<LinkShared> shared_ = std::make_shared<LinkShared>();
    std::mutex gatt_mu_;  // guards gatt_; held only to read or swap it
    std::optional<GattState> gatt_;
    std::mutex id_mu_;  // guards device_id_
    std::optional<std::wstring> device_id_;
};

class BleMaker final : public PortMaker {
public:
    explicit BleMaker(Runtime runtime) : runtime_(std::move(runtime)) {}
    std::unique_ptr<RecorderPort> make_port(std::string_view recorder_id) override {
        // An id that gives no address still yields a port; its connect then refuses before it asks
        // Windows anything.
        return std::make_unique<BleLink>(runtime_, rules::address_from_id(recorder_id));
    }

private:
    Runtime runtime_;
};

}  // namespace

std::shared_ptr<PortMaker> port_maker(Runtime runtime) { return std::make_shared<BleMaker>(std::move(runtime)); }

}  // namespace velto::platform::ble_win
