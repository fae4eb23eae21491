#include "platform/audio_host.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/sim/simulated_audio.h"
#include "platform/windows/audio_errors.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

// The audio host on Windows Core Audio (MMDevice + WASAPI, shared mode). Devices are kept by their
// endpoint id and looked up again on every call, so no COM object crosses a thread: each call runs
// in a multithreaded apartment of the calling thread, and each stream owns one thread that holds
// its audio client from build to drop.

namespace velto::platform {

std::string audio_error_text(std::string_view what, HRESULT hr) {
    std::string message;
    switch (hr) {
        case AUDCLNT_E_DEVICE_IN_USE: message = "the audio device is in use by another application"; break;
        case AUDCLNT_E_DEVICE_INVALIDATED: message = "the audio device was removed"; break;
        case E_ACCESSDENIED: message = "access to the audio device was denied"; break;
        case HRESULT_FROM_WIN32(ERROR_NOT_FOUND): message = "no such audio device"; break;
        case AUDCLNT_E_UNSUPPORTED_FORMAT: message = "the audio device does not take this format"; break;
        case AUDCLNT_E_SERVICE_NOT_RUNNING: message = "the Windows audio service is not running"; break;
        default: return fmt::format("{} failed: {}", what, hresult_text(hr));
    }
    return fmt::format("{} failed: {} (0x{:08X})", what, message, static_cast<std::uint32_t>(hr));
}

namespace {

// The span type a data callback takes.
template <class F>
struct SpanOf;
template <class S>
struct SpanOf<std::function<void(S)>> {
    using type = S;
};

// {A45C254E-DF1C-4EFD-8020-67D146A850E0}, 14: the endpoint's friendly name.
const PROPERTYKEY friendly_name_key{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

template <class T>
class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// COM for the calling thread, multithreaded; a thread already in another apartment keeps it.
class Apartment {
public:
    Apartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~Apartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

struct CoTaskText {
    wchar_t* p = nullptr;
    ~CoTaskText() { CoTaskMemFree(p); }
};

struct WaveFormat {
    WAVEFORMATEX* p = nullptr;
    ~WaveFormat() { CoTaskMemFree(p); }
};

std::expected<void, std::string> check(HRESULT hr, std::string_view what) {
    if (FAILED(hr)) return std::unexpected(audio_error_text(what, hr));
    return {};
}

std::expected<void, std::string> make_enumerator(Com<IMMDeviceEnumerator>& out) {
    return check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  out.put_void()),
                 "opening the audio devices");
}

std::expected<void, std::string> open_device(const std::wstring& id, Com<IMMDevice>& out) {
    Com<IMMDeviceEnumerator> enumerator;
    if (auto ok = make_enumerator(enumerator); !ok) return ok;
    return check(enumerator->GetDevice(id.c_str(), out.put()), "finding the audio device");
}

std::expected<std::string, std::string> friendly_name(IMMDevice* device) {
    Com<IPropertyStore> store;
    if (auto ok = check(device->OpenPropertyStore(STGM_READ, store.put()), "reading the device's name"); !ok)
        return std::unexpected(ok.error());
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT hr = store->GetValue(friendly_name_key, &value);
    std::string name;
    if (SUCCEEDED(hr) && value.vt == VT_LPWSTR && value.pwszVal) name = to_utf8(value.pwszVal);
    PropVariantClear(&value);
    if (FAILED(hr)) return std::unexpected(audio_error_text("reading the device's name", hr));
    return name;
}

bool same_guid_base(const GUID& sub, WORD tag) {
    // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the wave format tag in the first field, then a fixed tail.
    const GUID base{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return IsEqualGUID(sub, base);
}

std::expected<StreamFormat, std::string> stream_format(const WAVEFORMATEX& wf) {
    WORD tag = wf.wFormatTag;
    WORD bits = wf.wBitsPerSample;
    if (tag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22) {
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
        if (same_guid_base(ext.SubFormat, WAVE_FORMAT_IEEE_FLOAT))
            tag = WAVE_FORMAT_IEEE_FLOAT;
        else if (same_guid_base(ext.SubFormat, WAVE_FORMAT_PCM))
            tag = WAVE_FORMAT_PCM;
    }
    StreamFormat f{wf.nSamplesPerSec, wf.nChannels, SampleFormat::F32};
    if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32)
        f.sample_format = SampleFormat::F32;
    else if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 64)
        f.sample_format = SampleFormat::F64;
    else if (tag == WAVE_FORMAT_PCM && bits == 8)
        f.sample_format = SampleFormat::U8;
    else if (tag == WAVE_FORMAT_PCM && bits == 16)
        f.sample_format = SampleFormat::I16;
    else if (tag == WAVE_FORMAT_PCM && bits == 32)
        f.sample_format = SampleFormat::I32;  // 24 valid bits included
    else
        return std::unexpected(
            fmt::format("the device's mix format is not supported (format tag {}, {} bits)", wf.wFormatTag, bits));
    return f;
}

std::expected<StreamFormat, std::string> mix_format(IMMDevice* device) {
    Com<IAudioClient> client;
    if (auto ok = check(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void()),
                        "opening the audio device");
        !ok)
        return std::unexpected(ok.error());
    WaveFormat wf;
    if (auto ok = check(client->GetMixFormat(&wf.p), "reading the device's format"); !ok)
        return std::unexpected(ok.error());
    return stream_format(*wf.p);
}

class WasapiDevice final : public Device {
public:
    WasapiDevice(std::wstring id, bool capture) : id_(std::move(id)), capture_(capture) {}

    const std::wstring& id() const { return id_; }

    std::expected<std::string, std::string> name() const override {
        Apartment com;
        if (!com.usable()) return std::unexpected(audio_error_text("starting COM", com.result()));
        Com<IMMDevice> device;
        if (auto ok = open_device(id_, device); !ok) return std::unexpected(ok.error());
        return friendly_name(device.get());
    }
    bool is_capture() const override { return capture_; }
    // Capture devices record directly; output devices through loopback. Either needs a readable format.
    bool offers_input() const override { return default_format().has_value(); }
    std::expected<StreamFormat, std::string> default_format() const override {
        Apartment com;
        if (!com.usable()) return std::unexpected(audio_error_text("starting COM", com.result()));
        Com<IMMDevice> device;
        if (auto ok = open_device(id_, device); !ok) return std::unexpected(ok.error());
        return mix_format(device.get());
    }

private:
    std::wstring id_;
    bool capture_;
};

std::shared_ptr<WasapiDevice> device_of(IMMDevice* device, bool capture) {
    CoTaskText id;
    if (FAILED(device->GetId(&id.p)) || !id.p) return nullptr;
    return std::make_shared<WasapiDevice>(id.p, capture);
}

// One stream: a thread that builds the audio client, reports the outcome, then waits to be
// started and moves blocks until it is told to stop.
class WasapiStream final : public Stream {
public:
    WasapiStream(std::wstring id, bool capture_device, bool input, StreamConfig config, InputCallback in,
                 OutputCallback out, ErrorCallback error)
        : id_(std::move(id)),
          capture_device_(capture_device),
          input_(input),
          config_(config),
          in_(std::move(in)),
          out_(std::move(out)),
          error_(std::move(error)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          start_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    ~WasapiStream() override {
        if (thread_.joinable()) {
            SetEvent(stop_);
            thread_.join();
        }
        CloseHandle(stop_);
        CloseHandle(start_);
    }

    std::expected<void, std::string> build() {
        if (!stop_ || !start_) return std::unexpected(std::string("no events for the audio stream"));
        thread_ = std::thread([this] { run(); });
        return wait_step();
    }

    std::expected<void, std::string> play() override {
        {
            std::lock_guard lock(mu_);
            if (playing_) return {};
            step_done_ = false;
        }
        SetEvent(start_);
        auto result = wait_step();
        if (result) {
            std::lock_guard lock(mu_);
            playing_ = true;
        }
        return result;
    }

private:
    std::expected<void, std::string> wait_step() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return step_done_; });
        if (step_error_) return std::unexpected(*step_error_);
        return {};
    }
    void report_step(std::optional<std::string> error) {
        std::lock_guard lock(mu_);
        step_error_ = std::move(error);
        step_done_ = true;
        cv_.notify_all();
    }

    void run() {
        set_thread_name(input_ ? "velto-audio-in" : "velto-audio-out");
        Apartment com;
        if (!com.usable()) return report_step(audio_error_text("starting COM", com.result()));
        Com<IMMDevice> device;
        Com<IAudioClient> client;
        WaveFormat wf;
        Handle ready;
        std::optional<std::string> failure;
        auto fail = [&](HRESULT hr, std::string_view what) {
            failure = audio_error_text(what, hr);
            return false;
        };
        UINT32 buffer_frames = 0;
        StreamFormat format;
        const bool built = [&] {
            if (auto ok = open_device(id_, device); !ok) {
                failure = ok.error();
                return false;
            }
            HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
            if (FAILED(hr)) return fail(hr, "opening the audio device");
            if (FAILED(hr = client->GetMixFormat(&wf.p))) return fail(hr, "reading the device's format");
            auto f = stream_format(*wf.p);
            if (!f) {
                failure = f.error();
                return false;
            }
            format = *f;
            if (auto ok = callback_fits(format); !ok) {
                failure = ok.error();
                return false;
            }
            DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
            if (input_ && !capture_device_) flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
            // Shared mode runs at the mix format; another rate or channel count is converted by Windows.
            if (config_.sample_rate != format.sample_rate || config_.channels != format.channels) {
                flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
                set_rate_and_channels(*wf.p);
                format.sample_rate = config_.sample_rate;
                format.channels = config_.channels;
            }
            const std::string what = input_ ? "building the input stream" : "building the output stream";
            if (FAILED(hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, wf.p, nullptr)))
                return fail(hr, what);
            ready = Handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            if (!ready.get()) return fail(HRESULT_FROM_WIN32(GetLastError()), what);
            if (FAILED(hr = client->SetEventHandle(ready.get()))) return fail(hr, what);
            if (FAILED(hr = client->GetBufferSize(&buffer_frames))) return fail(hr, what);
            return true;
        }();
        if (!built) return report_step(failure);
        report_step(std::nullopt);

        HANDLE wait_start[] = {start_, stop_};
        if (WaitForMultipleObjects(2, wait_start, FALSE, INFINITE) != WAIT_OBJECT_0) return;
        if (input_)
            stream_input(client.get(), ready.get(), format);
        else
            stream_output(client.get(), ready.get(), format, buffer_frames);
        client->Stop();
    }

    void set_rate_and_channels(WAVEFORMATEX& wf) const {
        wf.nSamplesPerSec = config_.sample_rate;
        wf.nChannels = config_.channels;
        wf.nBlockAlign = static_cast<WORD>(wf.nChannels * wf.wBitsPerSample / 8);
        wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
        if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22)
            reinterpret_cast<WAVEFORMATEXTENSIBLE&>(wf).dwChannelMask = 0;
    }

    std::expected<void, std::string> callback_fits(const StreamFormat& f) const {
        bool fits = false;
        if (input_) {
            fits = (f.sample_format == SampleFormat::I16 &&
                    std::holds_alternative<std::function<void(std::span<const std::int16_t>)>>(in_)) ||
                   (f.sample_format == SampleFormat::I32 &&
                    std::holds_alternative<std::function<void(std::span<const std::int32_t>)>>(in_)) ||
                   (f.sample_format == SampleFormat::F32 &&
                    std::holds_alternative<std::function<void(std::span<const float>)>>(in_));
        } else {
            fits = (f.sample_format == SampleFormat::I16 &&
                    std::holds_alternative<std::function<void(std::span<std::int16_t>)>>(out_)) ||
                   (f.sample_format == SampleFormat::F32 &&
                    std::holds_alternative<std::function<void(std::span<float>)>>(out_));
        }
        if (fits) return {};
        return std::unexpected(fmt::format("unsupported sample format {}", format_name(f.sample_format)));
    }

    void report_error(HRESULT hr, std::string_view what) {
        if (error_) error_(audio_error_text(what, hr));
    }

    void stream_input(IAudioClient* client, HANDLE ready, const StreamFormat& f) {
        Com<IAudioCaptureClient> capture;
        HRESULT hr = client->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
        if (SUCCEEDED(hr)) hr = client->Start();
        report_step(FAILED(hr) ? std::optional(audio_error_text("starting the input stream", hr)) : std::nullopt);
        if (FAILED(hr)) return;
        std::vector<std::byte> silence;
        HANDLE waits[] = {stop_, ready};
        for (;;) {
            const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 2000);
            if (w == WAIT_OBJECT_0) return;
            for (;;) {
                UINT32 packet = 0;
                if (FAILED(hr = capture->GetNextPacketSize(&packet))) return report_error(hr, "the input stream");
                if (packet == 0) break;
                BYTE* data = nullptr;
                UINT32 frames = 0;
                DWORD flags = 0;
                if (FAILED(hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
                    return report_error(hr, "the input stream");
                const std::size_t samples = static_cast<std::size_t>(frames) * f.channels;
                const std::byte* bytes = reinterpret_cast<const std::byte*>(data);
                if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
                    silence.assign(samples * sample_bytes(f.sample_format), std::byte{0});
                    bytes = silence.data();
                }
                deliver(bytes, samples);
                if (FAILED(hr = capture->ReleaseBuffer(frames))) return report_error(hr, "the input stream");
            }
        }
    }

    void deliver(const std::byte* bytes, std::size_t samples) {
        std::visit(
            [&](auto& callback) {
                using Span = typename SpanOf<std::decay_t<decltype(callback)>>::type;
                using T = typename Span::element_type;
                if (callback) callback(Span(reinterpret_cast<T*>(bytes), samples));
            },
            in_);
    }

    void stream_output(IAudioClient* client, HANDLE ready, const StreamFormat& f, UINT32 buffer_frames) {
        Com<IAudioRenderClient> render;
        HRESULT hr = client->GetService(__uuidof(IAudioRenderClient), render.put_void());
        // Fill the buffer once before starting, so playback begins with sound rather than a gap.
        if (SUCCEEDED(hr)) hr = fill(render.get(), client, f, buffer_frames);
        if (SUCCEEDED(hr)) hr = client->Start();
        report_step(FAILED(hr) ? std::optional(audio_error_text("starting the output stream", hr)) : std::nullopt);
        if (FAILED(hr)) return;
        HANDLE waits[] = {stop_, ready};
        for (;;) {
            const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 2000);
            if (w == WAIT_OBJECT_0) return;
            if (FAILED(hr = fill(render.get(), client, f, buffer_frames))) return report_error(hr, "the output stream");
        }
    }

    HRESULT fill(IAudioRenderClient* render, IAudioClient* client, const StreamFormat& f, UINT32 buffer_frames) {
        UINT32 padding = 0;
        HRESULT hr = client->GetCurrentPadding(&padding);
        if (FAILED(hr)) return hr;
        const UINT32 frames = buffer_frames - padding;
        if (frames == 0) return S_OK;
        BYTE* data = nullptr;
        if (FAILED(hr = render->GetBuffer(frames, &data))) return hr;
        const std::size_t samples = static_cast<std::size_t>(frames) * f.channels;
        std::visit(
            [&](auto& callback) {
                using Span = typename SpanOf<std::decay_t<decltype(callback)>>::type;
                using T = typename Span::element_type;
                auto* typed = reinterpret_cast<T*>(data);
                std::fill(typed, typed + samples, T{});
                if (callback) callback(Span(typed, samples));
            },
            out_);
        return render->ReleaseBuffer(frames, 0);
    }

    std::wstring id_;
    bool capture_device_;
    bool input_;
    StreamConfig config_;
    InputCallback in_;
    OutputCallback out_;
    ErrorCallback error_;
    HANDLE stop_;
    HANDLE start_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool step_done_ = false;
    bool playing_ = false;
    std::optional<std::string> step_error_;
};

class WasapiHost final : public AudioHost {
public:
    DevicePtr default_input_device() override { return default_device(eCapture, eConsole); }
    DevicePtr default_output_device() override { return default_device(eRender, eConsole); }

    std::expected<std::vector<DevicePtr>, std::string> input_devices() override {
        Apartment com;
        if (!com.usable()) return std::unexpected(audio_error_text("starting COM", com.result()));
        Com<IMMDeviceEnumerator> enumerator;
        if (auto ok = make_enumerator(enumerator); !ok) return std::unexpected(ok.error());
        Com<IMMDeviceCollection> collection;
        if (auto ok = check(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put()),
                            "listing the audio devices");
            !ok)
            return std::unexpected(ok.error());
        UINT count = 0;
        if (auto ok = check(collection->GetCount(&count), "listing the audio devices"); !ok)
            return std::unexpected(ok.error());
        std::vector<DevicePtr> out;
        for (UINT i = 0; i < count; ++i) {
            Com<IMMDevice> device;
            if (FAILED(collection->Item(i, device.put()))) continue;
            if (auto d = device_of(device.get(), true)) out.push_back(std::move(d));
        }
        return out;
    }

    // On its own thread, so its apartment never meets the caller's.
    std::optional<std::string> communications_microphone_name() override {
        std::optional<std::string> name;
        std::thread([&] {
            Apartment com;
            if (!SUCCEEDED(com.result())) return;
            Com<IMMDeviceEnumerator> enumerator;
            Com<IMMDevice> device;
            if (!make_enumerator(enumerator) ||
                FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eCommunications, device.put())))
                return;
            if (auto n = friendly_name(device.get()); n && !n->empty()) name = std::move(*n);
        }).join();
        return name;
    }

    std::expected<std::unique_ptr<Stream>, std::string> build_input_stream(const DevicePtr& device, StreamConfig config,
                                                                           InputCallback data,
                                                                           ErrorCallback error) override {
        return build(device, config, true, std::move(data), {}, std::move(error));
    }
    std::expected<std::unique_ptr<Stream>, std::string> build_output_stream(const DevicePtr& device,
                                                                            StreamConfig config, OutputCallback data,
                                                                            ErrorCallback error) override {
        if (device && device->is_capture())
            return std::unexpected(std::string("building the output stream failed: the device is a microphone"));
        return build(device, config, false, {}, std::move(data), std::move(error));
    }

private:
    DevicePtr default_device(EDataFlow flow, ERole role) {
        Apartment com;
        if (!com.usable()) return nullptr;
        Com<IMMDeviceEnumerator> enumerator;
        Com<IMMDevice> device;
        // Element not found (0x80070490) is the ordinary answer of a PC without such a device.
        if (!make_enumerator(enumerator) || FAILED(enumerator->GetDefaultAudioEndpoint(flow, role, device.put())))
            return nullptr;
        return device_of(device.get(), flow == eCapture);
    }

    std::expected<std::unique_ptr<Stream>, std::string> build(const DevicePtr& device, StreamConfig config, bool input,
                                                              InputCallback in, OutputCallback out,
                                                              ErrorCallback error) {
        const auto* wasapi = dynamic_cast<const WasapiDevice*>(device.get());
        if (!wasapi) return std::unexpected(std::string("building the stream failed: not a device of this host"));
        if (config.channels == 0 || config.sample_rate == 0)
            return std::unexpected(std::string("building the stream failed: no channels or no sample rate"));
        auto stream = std::make_unique<WasapiStream>(wasapi->id(), wasapi->is_capture(), input, config, std::move(in),
                                                     std::move(out), std::move(error));
        if (auto ok = stream->build(); !ok) return std::unexpected(ok.error());
        return stream;
    }
};

// 0: not chosen yet, 1: the operating system's, 2: the simulated one.
std::atomic<int> g_host_kind{0};

}  // namespace

std::shared_ptr<AudioHost> system_audio_host() {
    int expected = 0;
    g_host_kind.compare_exchange_strong(expected, 1);
    if (g_host_kind.load() == 2) return sim::desktop_simulated_host();
    static const auto host = std::make_shared<WasapiHost>();
    return host;
}

bool use_simulated_audio() {
    int expected = 0;
    return g_host_kind.compare_exchange_strong(expected, 2) || expected == 2;
}

}  // namespace velto::platform
