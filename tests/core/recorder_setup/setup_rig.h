#pragma once
// Setting up a recorder end to end in process: a scripted recorder port, a key store in memory,
// and the development service's recorder register and set-up routes behind a loopback service,
// all on a test clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/owner_key.h"
#include "core/recorder_setup/finish.h"
#include "dev_service/recorder_service.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/fixed_random.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/scripted_recorder.h"
#include "tests/support/temp_dir.h"

namespace velto::test::setup_rig {

namespace rs = velto::core::recorder_setup;
namespace rk = velto::core::recorder_keys;
namespace base = velto::core::base;
using velto::core::recorder::PickedRecorder;
using velto::core::recorder::ScannedRecorder;

inline const std::string kPerson = "0123456789abcdef0123456789abcdef";
inline const std::string kId = "A1B2C3D4E5F6";
inline const std::string kName = "VELTO_B2C3D4E5F6";
// The key the fixed random source makes.
inline const std::string kKey = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
inline const std::string kKeyCommand = "APP&SK&" + kKey;

template <class ClockT>
struct BasicSetupRig {
    ClockT clock;
    std::shared_ptr<test::MemoryKeyStore> store = std::make_shared<test::MemoryKeyStore>();
    rk::KeyStoreHandle handle{store};
    rk::ConflictMarks conflicts{handle};
    rk::RefusalMarks refusals{handle};
    test::TempDir dir{"velto-setup-rig"};
    std::shared_ptr<rk::KeyNotes> notes = std::make_shared<rk::KeyNotes>(
        dir / "velto-takeover-not-released.txt", core::store::real_file_ops(), [this] { return clock.system_now(); });
    test::FixedRandom random;
    // The register outlives the service's threads.
    dev_service::RecorderService recorders{[](const auto&) { return true; }, [](const auto&) { return true; }};
    test::FakeHttpService service;
    std::vector<std::shared_ptr<test::ScriptedRecorderPort>> ports;
    // Scripts the n-th port (0 first) beyond the recorder's ID answer.
    std::function<void(test::ScriptedRecorderPort&, std::size_t)> script =
        [](test::ScriptedRecorderPort& p, std::size_t) { p.answers[kKeyCommand] = {"MCU&SK&OK"}; };
    std::vector<std::string> lines;
    std::optional<std::string> signed_in = kPerson;
    rs::SetupContext ctx{handle};
    PickedRecorder picked{"velto", kName, kId, false};
    std::vector<ScannedRecorder> scan{{kId, kName}};

    BasicSetupRig() {
        service.otherwise([this](const test::RecordedRequest& r) {
            return recorders.answer(r).value_or(test::ScriptedResponse::json(404, R"({"error":"not_found"})"));
        });
        auto maker = std::make_shared<test::ScriptedPortMaker>([this](std::string_view) {
            auto p = std::make_shared<test::ScriptedRecorderPort>(clock);
            p->answers["APP&MAC"] = {"MCU&MAC&a1:b2:c3:d4:e5:f6"};
            script(*p, ports.size());
            ports.push_back(p);
            return std::make_unique<test::KeptPort>(p);
        });
        ctx.person = kPerson;
        ctx.signed_in_person = [this] { return signed_in; };
        ctx.refusals = &refusals;
        ctx.conflicts = &conflicts;
        ctx.notes = notes;
        ctx.bluetooth = [] { return platform::BluetoothReport{2, 0, 0}; };
        ctx.links = std::make_shared<core::recorder::LinkMaker>(maker, clock);
        ctx.reporter = [this](std::string_view l) { lines.emplace_back(l); };
        ctx.calls = std::make_shared<rs::ClientSetupCalls>(*rs::SetupClient::live(service.base_url(), "tok", clock));
        ctx.clock = &clock;
        ctx.random = &random;
    }

    // POST /dev/recorders with these members beside the serial.
    void register_recorder(nlohmann::json fields) {
        fields["serial"] = kId;
        test::RecordedRequest r;
        r.method = "POST";
        r.path = "/dev/recorders";
        r.body = fields.dump();
        ASSERT_EQ(recorders.answer(r)->status, 200) << r.body;
    }
    // The fingerprint the register holds for the recorder (the account's device list).
    std::optional<std::string> registered_fingerprint() {
        test::RecordedRequest r;
        r.method = "GET";
        r.path = "/v1/me/devices";
        const auto answer = recorders.answer(r);
        const auto body = nlohmann::json::parse(answer->body);
        for (const auto& d : body["devices"])
            if (d["serial"] == kId && d["ownerKeyFingerprint"].is_string())
                return d["ownerKeyFingerprint"].template get<std::string>();
        return std::nullopt;
    }

    rs::Prepared prepare(bool erase = false) { return rs::prepare(ctx, picked, scan, erase); }
    // A preparation expected to end without a prepared set-up.
    rs::SetupResult prepare_end(bool erase = false) {
        auto prepared = prepare(erase);
        EXPECT_FALSE(prepared.has_value()) << "the set-up was prepared";
        if (prepared) return {{rs::SetupOutcome::Kind::Stopped, "(prepared)"}, std::nullopt};
        return std::move(prepared.error());
    }
    // Prepares, types the ending (lower case, spaces around) and finishes; an end of the
    // preparation is the result.
    rs::SetupResult run(bool erase = false) {
        auto prepared = prepare(erase);
        if (!prepared) return std::move(prepared.error());
        EXPECT_TRUE(rs::accept_typed(*prepared, "  b2c3d4e5f6 "));
        return rs::finish(ctx, picked, std::move(*prepared));
    }

    bool logged(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool logged_part(std::string_view part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.find(part) != std::string::npos; });
    }
    bool has_item(const std::optional<std::string>& name) const { return name && store->value(*name).has_value(); }
    std::string key_mark() const { return rk::owner_key::refusal_mark(*rk::owner_key::from_hex(kKey)); }
    std::string fingerprint() const { return *rk::owner_key::fingerprint_text(kKey); }
    int key_sends() const {
        int n = 0;
        for (const auto& p : ports)
            for (const auto& w : p->writes()) n += w.starts_with("APP&SK&");
        return n;
    }
    // No line of the step log carries a run of 32 hex digits.
    void expect_no_hex_runs() const {
        static const std::regex run("[0-9A-Fa-f]{32}");
        for (const auto& l : lines) EXPECT_FALSE(std::regex_search(l, run)) << l;
    }
};

}  // namespace velto::test::setup_rig
