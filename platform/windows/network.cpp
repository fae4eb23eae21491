#include "platform/network.h"

#include <windows.h>
#include <netlistmgr.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <vector>

#include "platform/windows/wide_text.h"

// The system's network list (Network List Manager): the networks connected now, each by its name,
// or by its id when the name cannot be read. Networks with internet access come first; with none
// of them the other connected networks count. The names are sorted and joined, so one set of
// networks always gives the same text.

namespace velto::platform {
namespace {

// dcb00c01-570f-4a9b-8d69-199fdba5723b and dcb00000-570f-4a9b-8d69-199fdba5723b.
constexpr CLSID kNetworkListManager = {0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
constexpr IID kINetworkListManager = {0xdcb00000, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// COM for this thread while the query runs; a thread already set up another way is used as it is.
struct ComForCall {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComForCall() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

std::optional<std::string> name_of(INetwork* network) {
    BSTR name = nullptr;
    if (SUCCEEDED(network->GetName(&name)) && name) {
        std::string text = to_utf8(std::wstring_view(name, SysStringLen(name)));
        SysFreeString(name);
        return text;
    }
    GUID id{};
    if (FAILED(network->GetNetworkId(&id))) return std::nullopt;
    wchar_t text[40] = {};
    if (StringFromGUID2(id, text, 40) == 0) return std::nullopt;
    return to_utf8(text);
}

}  // namespace

std::optional<std::string> network_name() {
    ComForCall com;
    Released<INetworkListManager> list;
    if (FAILED(CoCreateInstance(kNetworkListManager, nullptr, CLSCTX_ALL, kINetworkListManager,
                                reinterpret_cast<void**>(&list.p))))
        return std::nullopt;
    Released<IEnumNetworks> networks;
    if (FAILED(list.p->GetNetworks(NLM_ENUM_NETWORK_CONNECTED, &networks.p)) || !networks.p) return std::nullopt;
    std::vector<std::string> internet, other;
    for (;;) {
        Released<INetwork> network;
        ULONG fetched = 0;
        if (networks.p->Next(1, &network.p, &fetched) != S_OK || fetched == 0 || !network.p) break;
        auto name = name_of(network.p);
        if (!name) continue;
        NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
        const bool online = SUCCEEDED(network.p->GetConnectivity(&connectivity)) &&
                            (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET));
        (online ? internet : other).push_back(std::move(*name));
    }
    auto& names = internet.empty() ? other : internet;
    if (names.empty()) return std::nullopt;
    std::sort(names.begin(), names.end());
    std::string joined = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) joined += ", " + names[i];
    return joined;
}

}  // namespace velto::platform
