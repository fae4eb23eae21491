/*
 * Wires a ConnectContext so that connect() succeeds by default, and keeps hold of the parts a test
 * may want to change. The constructor files kKey as confirmed for kPerson and kId. Each time a
 * port is made, the maker gives it the default answers, runs script on it and adds it to ports,
 * where port() finds the newest. The callbacks capture the rig itself, so it must not be copied or
 * moved and must outlive their use.
 */
#pragma once
// A session, a key store holding one owner key and a scripted recorder that accepts it, on a test
// clock: what the session's tests connect with.
#include <algorithm>

#include "core/recorder/connect.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/owner_key.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/scripted_recorder.h"

namespace velto::test::recorder_rig {

using namespace velto::core::recorder;
namespace rk = velto::core::recorder_keys;
namespace base = velto::core::base;

inline const std::string kPerson = "0123456789abcdef0123456789abcdef";
inline const std::string kOther = "fedcba9876543210fedcba9876543210";
// Has to agree with the scripted MAC answer, a1:b2:c3:d4:e5:f6, and with the last ten digits in
// kName.
inline const std::string kId = "A1B2C3D4E5F6";
inline const std::string kName = "VELTO_B2C3D4E5F6";
inline const std::string kKey = "00112233445566778899aabbccddeeff";
inline const std::string kKey2 = "ffeeddccbbaa99887766554433221100";

class Claims final : public ClaimChecker {
public:
    ClaimAnswer answer = ClaimAnswer::mine();
    int asked = 0;
    ClaimAnswer check(std::string_view) override {
        ++asked;
        return answer;
    }
};

// The key must be a valid owner key in hex, as the parsed result is used unchecked.
inline std::string mark_of(const std::string& key) {
    return rk::owner_key::refusal_mark(*rk::owner_key::from_hex(key));
}

template <class ClockT = base::ManualClock>
struct BasicRig {
    // Declared first because session takes it on construction; it is also destroyed last.
    ClockT clock;
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    // The marks below go through this handle into the same store, where refusal_filed() looks for
    // them.
    rk::KeyStoreHandle handle{store};
    rk::ConflictMarks conflicts{handle};
    rk::RefusalMarks refusals{handle};
    std::shared_ptr<Claims> claims = std::make_shared<Claims>();
    std::vector<std::shared_ptr<test::ScriptedRecorderPort>> ports;
    std::function<void(test::ScriptedRecorderPort&)> script = [](test::ScriptedRecorderPort&) {};
    std::vector<std::string> lines;
    std::optional<std::string> signed_in = kPerson;
    RecorderSession session{clock};
    ConnectContext ctx;

    BasicRig() {
        store->set(*rk::item_name::confirmed(kPerson, kId), kKey);
        auto maker = std::make_shared<test::ScriptedPortMaker>([this](std::string_view) {
            auto p = std::make_shared<test::ScriptedRecorderPort>(clock);
            p->answers["APP&SK&" + kKey] = {"MCU&SK&OK"};
            p->answers["APP&MAC"] = {"MCU&MAC&a1:b2:c3:d4:e5:f6"};
            p->answers["APP&FW"] = {"MCU&FW&2.3.1"};
            // Runs after the default answers, so a test can replace them.
            script(*p);
            ports.push_back(p);
            // The session gets a wrapper while ports shares the port, so a test can still inspect
            // it later.
            return std::make_unique<test::KeptPort>(p);
        });
        ctx.picked = {"velto navy", kName, kId, false};
        ctx.seen = {{kId, kName}};
        ctx.reporter = [this](std::string_view l) { lines.emplace_back(l); };
        ctx.bluetooth = [] { return platform::BluetoothReport{2, 0, 0}; };
        ctx.links = std::make_shared<LinkMaker>(maker, clock);
        ctx.signed_in_person = [this] { return signed_in; };
        ctx.clock_stamp = [] { return std::string("20261219053000"); };
        ctx.claims = claims;
        ctx.keys = store;
        ctx.conflicts = &conflicts;
        ctx.refusals = &refusals;
        ctx.clock = &clock;
    }
    ConnectOutcome connect(std::optional<std::string> person = kPerson) { return session.connect(person, ctx); }
    // Needs a port to have been made, so connect first.
    test::ScriptedRecorderPort& port() { return *ports.back(); }
    bool logged(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool refusal_filed(const std::string& key = kKey) const {
        return store->value(*rk::item_name::refused(kPerson, kId, mark_of(key))).has_value();
    }
};

using Rig = BasicRig<>;

}  // namespace velto::test::recorder_rig
