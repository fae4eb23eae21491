#include "platform/network_state.h"

#include <windows.h>
#include <oleauto.h>

#include "platform/windows/runtime_class.h"
#include "platform/windows/wide_text.h"

// The system's network information (the Windows Runtime class
// Windows.Networking.Connectivity.NetworkInformation): the internet connection profile, its cost
// and its name. Only the methods used are declared; the slots before them keep their places.

namespace velto::platform::network_state {
namespace {

// Interfaces of the system's objects: released through their reference count, never deleted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IConnectionCost : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_NetworkCostType(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Roaming(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_OverDataLimit(boolean* value) = 0;
};
struct IConnectionProfile : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_ProfileName(HSTRING* value) = 0;
    // GetNetworkConnectivityLevel, GetNetworkNames.
    virtual HRESULT STDMETHODCALLTYPE unused_0() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_1() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionCost(IConnectionCost** value) = 0;
};
struct INetworkInformationStatics : IInspectable {
    // GetConnectionProfiles.
    virtual HRESULT STDMETHODCALLTYPE unused_0() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInternetConnectionProfile(IConnectionProfile** value) = 0;
};
#pragma GCC diagnostic pop

constexpr GUID kINetworkInformationStatics{
    0x5074F851, 0x950D, 0x4165, {0x9C, 0x15, 0x36, 0x56, 0x19, 0x48, 0x1E, 0xEA}};

// The profile of the connection to the internet; false when there is none or it cannot be read.
bool internet_profile(RuntimeRef<IConnectionProfile>& profile) {
    RuntimeRef<INetworkInformationStatics> statics;
    if (FAILED(runtime_factory("Windows.Networking.Connectivity.NetworkInformation", kINetworkInformationStatics,
                               statics.put_void())) ||
        !statics)
        return false;
    return SUCCEEDED(statics->GetInternetConnectionProfile(profile.put())) && profile;
}

// One reading of the cost; none when the call fails (its error information is taken and dropped,
// so that it is not left to the next failure on this thread).
template <class T, class Get>
std::optional<T> reading(Get&& get) {
    T value{};
    if (SUCCEEDED(get(&value))) return value;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
    return std::nullopt;
}

}  // namespace

bool connection_is_metered() {
    RuntimeRef<IConnectionProfile> profile;
    if (!internet_profile(profile)) return false;
    RuntimeRef<IConnectionCost> cost;
    if (FAILED(profile->GetConnectionCost(cost.put())) || !cost) return false;
    const auto flag = [](std::optional<boolean> b) -> std::optional<bool> {
        if (!b) return std::nullopt;
        return *b != 0;
    };
    return cost_is_metered({
        .cost_type = reading<UINT32>([&](UINT32* v) { return cost->get_NetworkCostType(v); }),
        .roaming = flag(reading<boolean>([&](boolean* v) { return cost->get_Roaming(v); })),
        .over_data_limit = flag(reading<boolean>([&](boolean* v) { return cost->get_OverDataLimit(v); })),
    });
}

std::optional<std::string> network_name() {
    RuntimeRef<IConnectionProfile> profile;
    if (!internet_profile(profile)) return std::nullopt;
    HSTRING name = nullptr;
    if (FAILED(profile->get_ProfileName(&name))) return std::nullopt;
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(name, &length);
    std::string owned = to_utf8(std::wstring_view(text ? text : L"", length));
    if (name) WindowsDeleteString(name);
    return owned;
}

bool has_connection() { return true; }

bool known_without_connection() {
    RuntimeRef<INetworkInformationStatics> statics;
    if (FAILED(runtime_factory("Windows.Networking.Connectivity.NetworkInformation", kINetworkInformationStatics,
                               statics.put_void())) ||
        !statics)
        return false;
    RuntimeRef<IConnectionProfile> profile;
    // A call that worked and found no profile: the system has no internet connection.
    return SUCCEEDED(statics->GetInternetConnectionProfile(profile.put())) && !profile;
}

}  // namespace velto::platform::network_state
