// The recorder scanner on Windows: the Bluetooth LE advertisement watcher, scanning actively, with
// no filter (picking recorders out of what is heard is the recorder scan's job). Each advertisement
// becomes one sighting; the address type it came with is kept for the connect (bluetooth_rules'
// address-type table). When the system stops the watcher by itself, the reason is kept until the
// next start; a stop asked for removes the handlers first, so it never leaves a reason.
#include <windows.h>

#include "platform/bluetooth_rules.h"
#include "platform/windows/ble.h"
#include "platform/windows/wide_text.h"

namespace velto::platform::ble_win {
namespace {

using namespace winrt;

struct StopState {
    std::mutex mu;
    std::optional<std::string> reason;
};

class ReceivedHandler final : public Delegate<IReceivedHandler> {
public:
    explicit ReceivedHandler(std::function<void(const RecorderSighting&)> seen)
        : Delegate(kReceivedHandler), seen_(std::move(seen)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IBluetoothLEAdvertisementWatcher*,
                                     IBluetoothLEAdvertisementReceivedEventArgs* args) override {
        if (!args) return S_OK;
        RecorderSighting sighting;
        if (const HRESULT hr = args->get_BluetoothAddress(&sighting.address); FAILED(hr)) return hr;
        Ref<IBluetoothLEAdvertisement> advertisement;
        if (const HRESULT hr = args->get_Advertisement(advertisement.put()); FAILED(hr)) return hr;
        if (advertisement) {
            Text name;
            if (const HRESULT hr = advertisement->get_LocalName(name.put()); FAILED(hr)) return hr;
            sighting.name = name.utf8();
        }
        INT16 rssi = 0;
        sighting.has_rssi = SUCCEEDED(args->get_RawSignalStrengthInDBm(&rssi));
        sighting.rssi = sighting.has_rssi ? rssi : 0;
        Ref<IBluetoothLEAdvertisementReceivedEventArgs2> second;
        INT32 type = 2;
        if (SUCCEEDED(args->QueryInterface(kIBluetoothLEAdvertisementReceivedEventArgs2, second.put_void())) &&
            second && SUCCEEDED(second->get_BluetoothAddressType(&type))) {
            bluetooth_rules::note_address_type(sighting.address, static_cast<std::uint8_t>(type));
        } else {
            type = 2;
        }
        sighting.type_known = type == 0 || type == 1;
        sighting.public_address = type != 1;
        if (seen_) seen_(sighting);
        return S_OK;
    }

private:
    std::function<void(const RecorderSighting&)> seen_;
};

class StoppedHandler final : public Delegate<IStoppedHandler> {
public:
    explicit StoppedHandler(std::shared_ptr<StopState> state) : Delegate(kStoppedHandler), state_(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IBluetoothLEAdvertisementWatcher*,
                                     IBluetoothLEAdvertisementWatcherStoppedEventArgs* args) override {
        std::optional<std::uint32_t> error;
        INT32 value = 0;
        if (args && SUCCEEDED(args->get_Error(&value)) && value >= 0) error = static_cast<std::uint32_t>(value);
        const std::lock_guard lock(state_->mu);
        state_->reason = std::string(bluetooth_rules::stop_reason_text(error));
        return S_OK;
    }

private:
    std::shared_ptr<StopState> state_;
};

class BleScanner final : public RecorderScanner {
public:
    explicit BleScanner(Runtime runtime) : runtime_(std::move(runtime)) {}
    ~BleScanner() override { stop(); }

    void start(std::function<void(const RecorderSighting&)> seen) override {
        stop();
        {
            const std::lock_guard lock(stop_->mu);
            stop_->reason.reset();
        }
        const std::lock_guard lock(mu_);
        failure_.reset();
        const auto failed = [this](HRESULT hr) { failure_ = hresult_text(hr); };
        Ref<IInspectable> made;
        HRESULT hr = runtime_.instance ? runtime_.instance(kWatcherClass, made.put()) : E_NOTIMPL;
        if (FAILED(hr) || !made) return failed(FAILED(hr) ? hr : E_POINTER);
        auto watcher = made.as<IBluetoothLEAdvertisementWatcher>(kIBluetoothLEAdvertisementWatcher);
        if (!watcher) return failed(E_NOINTERFACE);
        if (hr = watcher->put_ScanningMode(kActiveScanning); FAILED(hr)) return failed(hr);
        Token received{};
        Token stopped{};
        auto on_received = Ref<IReceivedHandler>(new ReceivedHandler(std::move(seen)));
        if (hr = watcher->add_Received(on_received.get(), &received); FAILED(hr)) return failed(hr);
        auto on_stopped = Ref<IStoppedHandler>(new StoppedHandler(stop_));
        if (hr = watcher->add_Stopped(on_stopped.get(), &stopped); FAILED(hr)) {
            (void)watcher->remove_Received(received);
            return failed(hr);
        }
        if (hr = watcher->Start(); FAILED(hr)) {
            (void)watcher->remove_Received(received);
            (void)watcher->remove_Stopped(stopped);
            return failed(hr);
        }
        watcher_ = std::move(watcher);
        received_ = received;
        stopped_ = stopped;
    }

    void stop() override {
        Ref<IBluetoothLEAdvertisementWatcher> watcher;
        Token received{};
        Token stopped{};
        {
            const std::lock_guard lock(mu_);
            watcher = std::move(watcher_);
            received = received_;
            stopped = stopped_;
        }
        if (!watcher) return;
        (void)watcher->remove_Stopped(stopped);
        (void)watcher->remove_Received(received);
        (void)watcher->Stop();
    }

    std::optional<std::string> start_failure() override {
        const std::lock_guard lock(mu_);
        return failure_;
    }

    std::optional<std::string> stop_reason() override {
        const std::lock_guard lock(stop_->mu);
        return stop_->reason;
    }

private:
    Runtime runtime_;
    std::mutex mu_;  // guards the watcher, its registrations and the start's failure
    Ref<IBluetoothLEAdvertisementWatcher> watcher_;
    Token received_{};
    Token stopped_{};
    std::optional<std::string> failure_;
    std::shared_ptr<StopState> stop_ = std::make_shared<StopState>();
};

}  // namespace

std::unique_ptr<RecorderScanner> scanner(Runtime runtime) { return std::make_unique<BleScanner>(std::move(runtime)); }

}  // namespace velto::platform::ble_win
