#include "platform/network.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace velto::platform {
namespace {

// The network list answers the same for the same networks, on any thread, also on one that set up
// COM for itself first; there may be no network at all where the tests run.
TEST(WindowsNetworkName, TheSameNetworksGiveTheSameName) {
    const auto first = network_name();
    EXPECT_EQ(network_name(), first);
    if (first) {
        EXPECT_FALSE(first->empty());
    }
    std::optional<std::string> apartment;
    std::thread([&] {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        apartment = network_name();
        if (SUCCEEDED(hr)) CoUninitialize();
    }).join();
    EXPECT_EQ(apartment, first);
}

}  // namespace
}  // namespace velto::platform
