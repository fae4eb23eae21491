#pragma once
// The Windows recorder link over Bluetooth LE, shared by its parts: ble_errors.cpp (the error rule,
// the bounded waits for the system's asynchronous operations, Bluetooth readiness and its report,
// the three notification handlers), ble_scan.cpp (the advertisement scanner), ble_pairing.cpp (the
// pairing object, the pairing attempts, the paired recorders) and ble_link.cpp (the port and its
// maker). Every part reaches the system's classes through a `Runtime`, so that the wine tests can
// put stand-ins of the system's objects behind the same interfaces.
//
// Waits poll the operation's status on the calling thread (the caller runs them on its blocking
// pool), each with its own limit and never past the caller's deadline; one that runs out cancels
// the operation. Handlers run on the system's threads and touch atomics and short locks only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bluetooth.h"
#include "platform/recorder_link.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/winrt_bluetooth.h"

namespace velto::platform::ble_win {

using com::Ref;
using std::chrono::milliseconds;

// Where the system's classes come from: RoGetActivationFactory and RoActivateInstance, or a test's
// stand-ins. `log` takes the diagnostic lines of the stale-pairing test.
struct Runtime {
    std::function<HRESULT(std::string_view class_name, const GUID& iid, void** out)> factory;
    std::function<HRESULT(std::string_view class_name, IInspectable** out)> instance;
    std::function<void(std::string_view line)> log;
};
Runtime system_runtime();

// An owned runtime text (an out-parameter's HSTRING), deleted at its end.
class Text {
public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text();
    HSTRING* put();
    HSTRING get() const { return s_; }
    std::wstring wide() const;
    std::string utf8() const;

private:
    HSTRING s_ = nullptr;
};
// A runtime text made from UTF-16 (null when it could not be made), deleted at its end.
class MadeText {
public:
    explicit MadeText(std::wstring_view text);
    MadeText(const MadeText&) = delete;
    MadeText& operator=(const MadeText&) = delete;
    ~MadeText();
    HSTRING get() const { return s_; }

private:
    HSTRING s_ = nullptr;
};

// The error rule of a failing call: E_ACCESSDENIED is NoPermission, anything else Other with the
// call-failed text (a success without an object reads as code 0).
LinkError hresult_error(HRESULT hr);

// A point the steps of one operation may not wait past.
struct Deadline {
    std::chrono::steady_clock::time_point at;
    static Deadline in(milliseconds span) { return Deadline{std::chrono::steady_clock::now() + span}; }
    // The limit of one wait: its own, cut to what is left (never below zero).
    milliseconds cut(milliseconds own) const;
};

// Waits for the operation to end, polling its status: none when it completed; Timeout (after
// cancelling it) when `limit` passed; the error rule of its error code; "the bluetooth call was
// interrupted" when it was cancelled or its status cannot be read.
std::optional<LinkError> wait_done(IInspectable* operation, milliseconds limit);

// Starts an operation (`start` fills the operation's pointer and gives the call's HRESULT) and
// waits for its object.
template <class I, class Start>
std::expected<Ref<I>, LinkError> await_object(Start&& start, milliseconds limit) {
    winrt::IAsyncOperationOf<I*>* raw = nullptr;
    const HRESULT hr = start(&raw);
    Ref<winrt::IAsyncOperationOf<I*>> operation(raw);
    if (FAILED(hr)) return std::unexpected(hresult_error(hr));
    if (!operation) return std::unexpected(hresult_error(0));
    if (auto error = wait_done(operation.get(), limit)) return std::unexpected(*error);
    Ref<I> result;
    const HRESULT got = operation->GetResults(result.put());
    if (FAILED(got)) return std::unexpected(hresult_error(got));
    if (!result) return std::unexpected(hresult_error(0));
    return result;
}
// The same for an operation whose result is a value (an enumeration).
template <class V, class Start>
std::expected<V, LinkError> await_value(Start&& start, milliseconds limit) {
    winrt::IAsyncOperationOf<V>* raw = nullptr;
    const HRESULT hr = start(&raw);
    Ref<winrt::IAsyncOperationOf<V>> operation(raw);
    if (FAILED(hr)) return std::unexpected(hresult_error(hr));
    if (!operation) return std::unexpected(hresult_error(0));
    if (auto error = wait_done(operation.get(), limit)) return std::unexpected(*error);
    V value{};
    const HRESULT got = operation->GetResults(&value);
    if (FAILED(got)) return std::unexpected(hresult_error(got));
    return value;
}

// A class's statics as the interface `iid`.
template <class I>
std::expected<Ref<I>, LinkError> statics(const Runtime& runtime, std::string_view class_name, const GUID& iid) {
    Ref<I> out;
    const HRESULT hr = runtime.factory ? runtime.factory(class_name, iid, out.put_void()) : E_NOTIMPL;
    if (FAILED(hr)) return std::unexpected(hresult_error(hr));
    if (!out) return std::unexpected(hresult_error(0));
    return out;
}

// A buffer's bytes; the failing HRESULT when they cannot be read.
std::expected<std::string, HRESULT> buffer_bytes(winrt::IBuffer* buffer);
// A new buffer holding `bytes`.
std::expected<Ref<winrt::IBuffer>, LinkError> make_buffer(const Runtime& runtime, std::string_view bytes);

// Closes an object through its closable interface (any failure ignored).
void close_object(IUnknown* object);

// A delegate the system calls: answers IUnknown, IAgileObject and its own interface.
template <class Interface>
class Delegate : public com::Callback<Interface, com::Agile::Yes> {
public:
    using com::Callback<Interface, com::Agile::Yes>::Callback;
};

// What a link shares with its handlers.
struct LinkShared {
    PortSinks sinks;  // set before the handlers exist
    std::atomic<bool> up{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> lost{false};  // the lost sink was called
    std::mutex file_mu;             // guards file_open
    bool file_open = false;
};

// The connection-status handler: connected sets `seen_connected`; disconnected on a link that is up
// and not ended calls the lost sink (once).
Ref<winrt::IConnectionStatusHandler> connection_status_handler(std::shared_ptr<LinkShared> shared,
                                                               std::shared_ptr<std::atomic<bool>> seen_connected);
// The answer handler: each notification's bytes go to the answer sink as they came (none for an
// empty one, none after the link ended).
Ref<winrt::IValueChangedHandler> answer_handler(std::shared_ptr<LinkShared> shared);
// The file-data handler: each notification's bytes go to the file-data sink while the stream is
// open, and are dropped otherwise.
Ref<winrt::IValueChangedHandler> file_data_handler(std::shared_ptr<LinkShared> shared);

// Bluetooth readiness (default adapter with LE, access, radio on), within 30 s: none when ready,
// else BluetoothOff, NoPermission, NoAdapter or Timeout.
std::optional<LinkError> readiness_check(const Runtime& runtime);
// The adapter, radio and access as the system gives them, within 30 s; never fails.
BluetoothReport report_of(const Runtime& runtime);

// The pairing object of a device id and its description line.
struct PairingObject {
    Ref<winrt::IDeviceInformation> info;
    std::string description;
};
std::expected<PairingObject, LinkError> find_pairing_object(const Runtime& runtime, std::wstring_view device_id,
                                                            const Deadline& deadline);
// The pairing step of a connect: already paired (the GATT set-up goes on), or paired first
// (the connect ends without a link), or the error.
struct PairingOutcome {
    bool paired_first = false;
    std::string note;
    std::optional<milliseconds> took;
};
std::expected<PairingOutcome, LinkError> pairing_step(const Runtime& runtime, const PairingObject& object,
                                                      const Deadline& deadline);
// Whether the system shows the device as paired now; none when that cannot be read.
std::optional<bool> shows_paired(const Runtime& runtime, std::wstring_view device_id, const Deadline& deadline);
// The recorders the system holds paired, within 10 s; empty when they cannot be listed.
std::vector<WindowsPairing> paired_veltos(const Runtime& runtime);

// The forms behind the platform's interfaces.
std::shared_ptr<PortMaker> port_maker(Runtime runtime);
std::unique_ptr<RecorderScanner> scanner(Runtime runtime);

}  // namespace velto::platform::ble_win
