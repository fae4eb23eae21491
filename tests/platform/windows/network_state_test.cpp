#include "platform/network_state.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/windows/runtime_class.h"

namespace velto::test::windows_network_state_test {

using namespace platform::network_state;
using platform::runtime_factory;
using platform::RuntimeRef;

constexpr GUID kStatics{0x5074F851, 0x950D, 0x4165, {0x9C, 0x15, 0x36, 0x56, 0x19, 0x48, 0x1E, 0xEA}};

// Where the system has no network information (wine registers no such class), the connection is
// not metered and has no name; where it has, the same network gives the same answers, also on a
// thread that set up COM for itself first.
TEST(WindowsNetworkState, AnswersAlikeOnAnyThreadAndFallsBackWithoutTheSystemsAnswer) {
    RuntimeRef<IInspectable> statics;
    const HRESULT hr =
        runtime_factory("Windows.Networking.Connectivity.NetworkInformation", kStatics, statics.put_void());
    const bool metered = connection_is_metered();
    const auto name = network_name();
    if (hr == REGDB_E_CLASSNOTREG) {
        EXPECT_FALSE(metered);
        EXPECT_EQ(name, std::nullopt);
        // Nothing read: no failure is called the PC's own.
        EXPECT_FALSE(known_without_connection());
    }
    // A connection with a profile is a connection.
    if (name) {
        EXPECT_FALSE(known_without_connection());
    }
    EXPECT_EQ(connection_is_metered(), metered);
    EXPECT_EQ(network_name(), name);
    std::optional<std::string> apartment_name;
    bool apartment_metered = !metered;
    std::thread([&] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        apartment_name = network_name();
        apartment_metered = connection_is_metered();
        if (SUCCEEDED(com)) CoUninitialize();
    }).join();
    EXPECT_EQ(apartment_name, name);
    EXPECT_EQ(apartment_metered, metered);
}

}  // namespace velto::test::windows_network_state_test
