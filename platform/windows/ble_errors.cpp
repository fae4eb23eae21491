// The shared pieces of the Windows recorder link: the error rule, the bounded waits, buffers, the
// three notification handlers, and the Bluetooth readiness check and report. See ble.h.
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <thread>

#include "platform/bluetooth_rules.h"
#include "platform/windows/ble.h"
#include "platform/windows/runtime_class.h"
#include "platform/windows/wide_text.h"

namespace velto::platform::ble_win {
namespace {

using namespace std::chrono_literals;
using namespace winrt;

constexpr auto kReadinessLimit = 30s;

}  // namespace

Runtime system_runtime() {
    return Runtime{
        [](std::string_view name, const GUID& iid, void** out) { return runtime_factory(name, iid, out); },
        [](std::string_view name, IInspectable** out) { return runtime_instance(name, out); },
        [](std::string_view line) { OutputDebugStringW(to_wide(std::string(line) + "\n").c_str()); },
    };
}

Text::~Text() {
    if (s_) WindowsDeleteString(s_);
}
HSTRING* Text::put() {
    if (s_) WindowsDeleteString(s_);
    s_ = nullptr;
    return &s_;
}
std::wstring Text::wide() const {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(s_, &length);
    return std::wstring(raw ? raw : L"", raw ? length : 0);
}
std::string Text::utf8() const { return to_utf8(wide()); }

MadeText::MadeText(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &s_))) s_ = nullptr;
}
MadeText::~MadeText() {
    if (s_) WindowsDeleteString(s_);
}

LinkError hresult_error(HRESULT hr) { return bluetooth_rules::error_of_hresult(static_cast<std::uint32_t>(hr)); }

milliseconds Deadline::cut(milliseconds own) const {
    const auto left = std::chrono::duration_cast<milliseconds>(at - std::chrono::steady_clock::now());
    return std::max(0ms, std::min(own, left));
}

std::optional<LinkError> wait_done(IInspectable* operation, milliseconds limit) {
    Ref<IAsyncInfo> info;
    if (!operation || FAILED(operation->QueryInterface(kIAsyncInfo, info.put_void())) || !info)
        return LinkError::other("the bluetooth call was interrupted");
    const auto until = std::chrono::steady_clock::now() + limit;
    auto pause = 1ms;
    for (;;) {
        AsyncStatus status = Started;
        if (FAILED(info->get_Status(&status))) return LinkError::other("the bluetooth call was interrupted");
        if (status == Completed) return std::nullopt;
        if (status == Error) {
            HRESULT code = S_OK;
            if (FAILED(info->get_ErrorCode(&code))) return LinkError::other("the bluetooth call was interrupted");
            return hresult_error(code);
        }
        if (status == Canceled) return LinkError::other("the bluetooth call was interrupted");
        if (std::chrono::steady_clock::now() >= until) {
            (void)info->Cancel();
            return LinkError::of(LinkErrorKind::Timeout);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, 20ms);
    }
}

std::expected<std::string, HRESULT> buffer_bytes(IBuffer* buffer) {
    if (!buffer) return std::string();
    UINT32 length = 0;
    if (const HRESULT hr = buffer->get_Length(&length); FAILED(hr)) return std::unexpected(hr);
    if (length == 0) return std::string();
    Ref<IBufferByteAccess> access;
    if (const HRESULT hr = buffer->QueryInterface(kIBufferByteAccess, access.put_void()); FAILED(hr) || !access)
        return std::unexpected(FAILED(hr) ? hr : E_NOINTERFACE);
    BYTE* bytes = nullptr;
    if (const HRESULT hr = access->Buffer(&bytes); FAILED(hr) || !bytes)
        return std::unexpected(FAILED(hr) ? hr : E_POINTER);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::expected<Ref<IBuffer>, LinkError> make_buffer(const Runtime& runtime, std::string_view bytes) {
    auto factory = statics<IBufferFactory>(runtime, kBufferClass, kIBufferFactory);
    if (!factory) return std::unexpected(factory.error());
    Ref<IBuffer> buffer;
    if (const HRESULT hr = (*factory)->Create(static_cast<UINT32>(bytes.size()), buffer.put()); FAILED(hr) || !buffer)
        return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    Ref<IBufferByteAccess> access = buffer.as<IBufferByteAccess>(kIBufferByteAccess);
    BYTE* target = nullptr;
    if (!access) return std::unexpected(hresult_error(E_NOINTERFACE));
    if (const HRESULT hr = access->Buffer(&target); FAILED(hr) || !target)
        return std::unexpected(hresult_error(FAILED(hr) ? hr : 0));
    if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
    if (const HRESULT hr = buffer->put_Length(static_cast<UINT32>(bytes.size())); FAILED(hr))
        return std::unexpected(hresult_error(hr));
    return buffer;
}

void close_object(IUnknown* object) {
    if (!object) return;
    Ref<IClosable> closable;
    if (SUCCEEDED(object->QueryInterface(kIClosable, closable.put_void())) && closable) (void)closable->Close();
}

namespace {

class ConnectionStatusHandler final : public Delegate<IConnectionStatusHandler> {
public:
    ConnectionStatusHandler(std::shared_ptr<LinkShared> shared, std::shared_ptr<std::atomic<bool>> seen)
        : Delegate(kConnectionStatusHandler), shared_(std::move(shared)), seen_(std::move(seen)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IBluetoothLEDevice* sender, IInspectable*) override {
        if (!sender) return S_OK;
        INT32 status = kDisconnected;
        if (FAILED(sender->get_ConnectionStatus(&status))) return S_OK;
        if (status == kConnected) {
            seen_->exchange(true);
        } else if (status == kDisconnected && shared_->up.load() && !shared_->ended.load() &&
                   !shared_->lost.exchange(true)) {
            if (shared_->sinks.lost) shared_->sinks.lost();
        }
        return S_OK;
    }

private:
    std::shared_ptr<LinkShared> shared_;
    std::shared_ptr<std::atomic<bool>> seen_;
};

// The bytes of one notification; the failing HRESULT when they cannot be read.
std::expected<std::string, HRESULT> notification_bytes(IGattValueChangedEventArgs* args) {
    Ref<IBuffer> buffer;
    if (const HRESULT hr = args->get_CharacteristicValue(buffer.put()); FAILED(hr)) return std::unexpected(hr);
    return buffer_bytes(buffer.get());
}

class AnswerHandler final : public Delegate<IValueChangedHandler> {
public:
    explicit AnswerHandler(std::shared_ptr<LinkShared> shared)
        : Delegate(kValueChangedHandler), shared_(std::move(shared)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IGattCharacteristic*, IGattValueChangedEventArgs* args) override {
        if (!args) return S_OK;
        auto bytes = notification_bytes(args);
        if (!bytes) return bytes.error();
        if (bytes->empty() || shared_->ended.load() || !shared_->sinks.answer) return S_OK;
        shared_->sinks.answer(*bytes);
        return S_OK;
    }

private:
    std::shared_ptr<LinkShared> shared_;
};

class FileDataHandler final : public Delegate<IValueChangedHandler> {
public:
    explicit FileDataHandler(std::shared_ptr<LinkShared> shared)
        : Delegate(kValueChangedHandler), shared_(std::move(shared)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IGattCharacteristic*, IGattValueChangedEventArgs* args) override {
        if (!args) return S_OK;
        auto bytes = notification_bytes(args);
        if (!bytes) return bytes.error();
        const std::lock_guard lock(shared_->file_mu);
        if (shared_->file_open && shared_->sinks.file_data) shared_->sinks.file_data(*bytes);
        return S_OK;
    }

private:
    std::shared_ptr<LinkShared> shared_;
};

}  // namespace

Ref<IConnectionStatusHandler> connection_status_handler(std::shared_ptr<LinkShared> shared,
                                                        std::shared_ptr<std::atomic<bool>> seen_connected) {
    return Ref<IConnectionStatusHandler>(new ConnectionStatusHandler(std::move(shared), std::move(seen_connected)));
}
Ref<IValueChangedHandler> answer_handler(std::shared_ptr<LinkShared> shared) {
    return Ref<IValueChangedHandler>(new AnswerHandler(std::move(shared)));
}
Ref<IValueChangedHandler> file_data_handler(std::shared_ptr<LinkShared> shared) {
    return Ref<IValueChangedHandler>(new FileDataHandler(std::move(shared)));
}

namespace {

// The default adapter; none when there is none or it cannot be had in time.
std::expected<Ref<IBluetoothAdapter>, LinkError> default_adapter(const Runtime& runtime, const Deadline& deadline) {
    auto adapters = statics<IBluetoothAdapterStatics>(runtime, kBluetoothAdapterClass, kIBluetoothAdapterStatics);
    if (!adapters) return std::unexpected(adapters.error());
    return await_object<IBluetoothAdapter>([&](auto** op) { return (*adapters)->GetDefaultAsync(op); },
                                           deadline.cut(kReadinessLimit));
}

std::expected<INT32, LinkError> radio_access(const Runtime& runtime, const Deadline& deadline) {
    auto radios = statics<IRadioStatics>(runtime, kRadioClass, kIRadioStatics);
    if (!radios) return std::unexpected(radios.error());
    return await_value<INT32>([&](auto** op) { return (*radios)->RequestAccessAsync(op); },
                              deadline.cut(kReadinessLimit));
}

}  // namespace

std::optional<LinkError> readiness_check(const Runtime& runtime) {
    const auto deadline = Deadline::in(kReadinessLimit);
    auto adapter = default_adapter(runtime, deadline);
    if (!adapter) {
        if (adapter.error().kind == LinkErrorKind::Timeout) return adapter.error();
        return LinkError::of(LinkErrorKind::NoAdapter);
    }
    boolean low_energy = 0;
    if (FAILED((*adapter)->get_IsLowEnergySupported(&low_energy)) || !low_energy)
        return LinkError::of(LinkErrorKind::NoAdapter);
    if (auto access = radio_access(runtime, deadline); access && *access != kAccessAllowed)
        return LinkError::of(LinkErrorKind::NoPermission);
    else if (!access && access.error().kind == LinkErrorKind::Timeout)
        return access.error();
    auto radio =
        await_object<IRadio>([&](auto** op) { return (*adapter)->GetRadioAsync(op); }, deadline.cut(kReadinessLimit));
    if (!radio) {
        if (radio.error().kind == LinkErrorKind::NoPermission || radio.error().kind == LinkErrorKind::Timeout)
            return radio.error();
        return LinkError::of(LinkErrorKind::NoAdapter);
    }
    INT32 state = 0;
    if (FAILED((*radio)->get_State(&state)) || state != kRadioOn) return LinkError::of(LinkErrorKind::BluetoothOff);
    return std::nullopt;
}

BluetoothReport report_of(const Runtime& runtime) {
    const auto deadline = Deadline::in(kReadinessLimit);
    BluetoothReport report;
    if (auto adapter = default_adapter(runtime, deadline)) {
        boolean low_energy = 0;
        report.adapter = SUCCEEDED((*adapter)->get_IsLowEnergySupported(&low_energy)) && low_energy ? 2 : 1;
    }
    if (report.adapter != 2) return report;  // radio and access unknown, as without Bluetooth
    if (auto access = radio_access(runtime, deadline)) report.access = bluetooth_rules::report_access(*access);
    auto radios = statics<IRadioStatics>(runtime, kRadioClass, kIRadioStatics);
    if (!radios) return report;
    auto list = await_object<IVectorViewOf<IRadio*>>([&](auto** op) { return (*radios)->GetRadiosAsync(op); },
                                                     deadline.cut(kReadinessLimit));
    UINT32 size = 0;
    if (!list || FAILED((*list)->get_Size(&size))) return report;
    for (UINT32 i = 0; i < size; ++i) {
        Ref<IRadio> radio;
        INT32 kind = 0;
        if (FAILED((*list)->GetAt(i, radio.put())) || !radio || FAILED(radio->get_Kind(&kind))) continue;
        if (kind != kRadioBluetooth) continue;
        INT32 state = 0;
        if (SUCCEEDED(radio->get_State(&state))) report.radio = bluetooth_rules::report_radio(state);
        break;
    }
    return report;
}

}  // namespace velto::platform::ble_win
