// The interface IDs of the generic Windows Runtime instances the Windows recorder link declares,
// derived again from their type signatures: SHA-1 over the Windows Runtime's namespace ID and the
// signature's bytes, the first 16 bytes read as a name-based (version 5) UUID. A constant copied
// wrongly fails here instead of on a person's PC, where the system would refuse the interface.
#include "platform/windows/winrt_bluetooth.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

namespace velto::test::winrt_generic_iids_test {

using platform::winrt::GenericIid;
using platform::winrt::kGenericIids;

// {11f47ad5-7b73-42c0-abae-878b1e16adee} in network order.
constexpr std::array<unsigned char, 16> kNamespace{0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                   0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

std::array<unsigned char, 16> derived(const std::string& signature) {
    std::string input(reinterpret_cast<const char*>(kNamespace.data()), kNamespace.size());
    input += signature;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr), 1);
    std::array<unsigned char, 16> id{};
    std::memcpy(id.data(), digest, id.size());
    id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x50);
    id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);
    return id;
}

std::array<unsigned char, 16> declared(const GenericIid& iid) {
    std::array<unsigned char, 16> id{};
    for (int i = 0; i < 4; ++i) id[i] = static_cast<unsigned char>(iid.data1 >> (24 - 8 * i));
    id[4] = static_cast<unsigned char>(iid.data2 >> 8);
    id[5] = static_cast<unsigned char>(iid.data2);
    id[6] = static_cast<unsigned char>(iid.data3 >> 8);
    id[7] = static_cast<unsigned char>(iid.data3);
    std::memcpy(id.data() + 8, iid.data4, 8);
    return id;
}

TEST(WinrtGenericIids, EveryDeclaredIdIsTheOneItsSignatureGives) {
    std::set<std::string> names;
    for (const auto& iid : kGenericIids) {
        EXPECT_EQ(declared(iid), derived(iid.signature)) << iid.name;
        EXPECT_TRUE(names.insert(iid.name).second) << iid.name;
    }
    EXPECT_EQ(names.size(), std::size(kGenericIids));
}

// The rule itself, on instances whose IDs the SDK's generated headers give.
TEST(WinrtGenericIids, TheRuleGivesTheSdksIds) {
    const GenericIid bool_operation{"bool", "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};b1)", 0xCDB5EFB3, 0x5788,
                                    0x509D, {0x9B, 0xE1, 0x71, 0xCC, 0xB8, 0xA3, 0x36, 0x2A}};
    EXPECT_EQ(declared(bool_operation), derived(bool_operation.signature));
    GenericIid wrong = bool_operation;
    wrong.data4[7] ^= 1;
    EXPECT_NE(declared(wrong), derived(wrong.signature));
}

}  // namespace velto::test::winrt_generic_iids_test
