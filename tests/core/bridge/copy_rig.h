#pragma once
// A read store open for "ann" with helpers to fill it with copies and read back what is left.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/store_rig.h"

namespace velto::core::bridge {

class CopyRig : public ::testing::Test {
protected:
    test::StoreRig rig;
    store::ReadStore& store = *rig.store;

    void SetUp() override { rig.open_for("ann"); }

    void put(const std::string& key, const std::string& body, std::uint16_t status = 200) {
        ASSERT_TRUE(store.put("ann", {key, status, "application/json", body, 1000})) << key;
    }
    // Every record's body by key.
    std::map<std::string, std::string> bodies() const {
        std::map<std::string, std::string> out;
        store.for_each([&](store::Stored r) { out[r.key] = r.body; });
        return out;
    }
    std::string body_of(const std::string& key) const {
        auto r = store.get(key);
        return r ? r->body : "<missing>";
    }
};

}  // namespace velto::core::bridge
