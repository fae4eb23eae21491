// The real velto's dev shell places simulated recorders beside the PC: every route answers, what
// it changes outlives the run, and a second velto with a data folder of its own meets the same
// recorder, as another PC with a Bluetooth of its own: its radio and pairings are its own, and
// removing a pairing there leaves the first PC's. The owner key a recorder keeps is never shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::recorder_routes_test {
namespace {

constexpr const char* kKey = "8c1f0e6a4b2d97531a0b9c8d7e6f5a41";

TEST(RecorderRoutes, ARecorderIsPlacedChangedAndKeptAcrossRuns) {
    VeltoHome home;
    const auto folder = home.env.at("VELTO_SIM_RECORDERS");
    std::string id;
    {
        ChildProcess velto(velto_binary(), {"--background"}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());

        const ShellReply empty = shell.control("GET", "/shell/recorders");
        ASSERT_EQ(empty.status, 200);
        EXPECT_TRUE(empty.body["recorders"].empty());
        EXPECT_EQ(empty.body["bluetooth"]["radio"], "on");

        const ShellReply placed = shell.control("POST", "/shell/recorders", R"({"name":"Desk"})");
        ASSERT_EQ(placed.status, 201) << placed.body.dump();
        id = placed.body["id"].get<std::string>();
        EXPECT_EQ(id.size(), 12u);
        EXPECT_EQ(placed.body["name"], "Desk");
        EXPECT_FALSE(placed.body["hasOwner"].get<bool>());
        EXPECT_TRUE(placed.body["nearby"].get<bool>());
        const std::string base = "/shell/recorders/" + id;

        EXPECT_FALSE(shell.control("POST", base + "/nearby", R"({"nearby":false})").body["nearby"].get<bool>());
        EXPECT_TRUE(shell.control("POST", base + "/nearby", R"({"nearby":true})").body["nearby"].get<bool>());
        const ShellReply started = shell.control("POST", base + "/button", R"({"press":"short"})");
        ASSERT_EQ(started.status, 200);
        const std::string take = started.body["take"];
        EXPECT_TRUE(take.starts_with("REC_") && take.ends_with(".opus") && take.size() == 23) << take;
        const ShellReply stopped = shell.control("POST", base + "/button", R"({"press":"short"})");
        EXPECT_TRUE(stopped.body["take"].is_null());
        EXPECT_EQ(shell.control("POST", base + "/button", R"({"press":"hold"})").status, 200);

        const ShellReply file = shell.control("POST", base + "/files?dir=MEET&name=M001.dat&seconds=61", "abcdef");
        ASSERT_EQ(file.status, 200) << file.body.dump();
        bool found = false;
        for (const auto& f : file.body["files"])
            if (f["name"] == "M001.dat") {
                found = true;
                EXPECT_EQ(f["size"], 6);
                EXPECT_EQ(f["seconds"], 61);
            }
        EXPECT_TRUE(found) << file.body.dump();

        const ShellReply faults =
            shell.control("POST", base + "/faults", R"({"refuseKey":"WAIT","silent":["MAC"],"dropAfter":100})");
        ASSERT_EQ(faults.status, 200) << faults.body.dump();
        EXPECT_EQ(faults.body["faults"]["refuseKey"], "WAIT");
        EXPECT_EQ(faults.body["faults"]["dropAfter"], 100);

        // Another recorder, erased as another PC would: no owner, no recordings, no bond.
        const ShellReply second = shell.control("POST", "/shell/recorders");
        ASSERT_EQ(second.status, 201);
        const std::string second_base = "/shell/recorders/" + second.body["id"].get<std::string>();
        EXPECT_EQ(shell.control("POST", second_base + "/files?dir=REC&name=A001.dat", "x").status, 200);
        const ShellReply erased = shell.control("POST", second_base + "/erase");
        ASSERT_EQ(erased.status, 200);
        EXPECT_TRUE(erased.body["files"].empty());
        EXPECT_FALSE(erased.body["bonded"].get<bool>());

        const ShellReply off = shell.control("POST", "/shell/bluetooth", R"({"radio":"off","access":"unspecified"})");
        ASSERT_EQ(off.status, 200);
        EXPECT_EQ(off.body["radio"], "off");
        EXPECT_EQ(shell.control("GET", "/shell/bluetooth").body["access"], "unspecified");
        EXPECT_TRUE(shell.control("GET", "/shell/bluetooth/pairings").body["pairings"].empty());

        // Wrong requests change nothing and say what was expected.
        EXPECT_EQ(shell.control("POST", base + "/button", R"({"press":"long"})").status, 400);
        EXPECT_EQ(shell.control("POST", base + "/nearby", R"({"nearby":"yes"})").status, 400);
        EXPECT_EQ(shell.control("POST", base + "/faults", R"({"refuseKey":"NO"})").status, 400);
        EXPECT_EQ(shell.control("POST", base + "/files?dir=REC&name=a%26b", "x").status, 400);
        EXPECT_EQ(shell.control("POST", base + "/files?dir=..&name=recorder.json", "{}").status, 400);
        EXPECT_EQ(shell.control("POST", "/shell/recorders/ABCDEF012345/nearby", R"({"nearby":true})").status, 404);
        EXPECT_EQ(shell.control("POST", "/shell/bluetooth", R"({"radio":"sideways"})").status, 400);
        EXPECT_EQ(shell.control("POST", "/shell/bluetooth/pairings", R"({"remove":"ABCDEF012345"})").status, 404);
        EXPECT_EQ(shell.raw("GET", "/shell/recorders", "").status, 403);

        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // The recorder took an owner's key (as a connect would give it): it keeps it in its own state file.
    const auto state_file = std::filesystem::path(folder) / id / "recorder.json";
    auto state = nlohmann::json::parse(read_text(state_file));
    state["ownerKey"] = kKey;
    write_text(state_file, state.dump());
    // The first PC paired it (as its first connect does): its own Bluetooth file, the one PC folder.
    std::vector<std::filesystem::path> pcs;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder) / "pcs"))
        pcs.push_back(entry.path() / "bluetooth.json");
    ASSERT_EQ(pcs.size(), 1u);
    auto first_bluetooth = nlohmann::json::parse(read_text(pcs[0]));
    EXPECT_EQ(first_bluetooth["radio"], "off");
    first_bluetooth["pairings"] = {id};
    write_text(pcs[0], first_bluetooth.dump());

    // A second velto with a data folder of its own, beside the same recorders.
    VeltoHome other;
    other.env["VELTO_SIM_RECORDERS"] = folder;
    ChildProcess velto(velto_binary(), {"--background"}, other.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const ShellReply seen = shell.control("GET", "/shell/recorders");
    ASSERT_EQ(seen.status, 200);
    ASSERT_EQ(seen.body["recorders"].size(), 2u) << seen.body.dump();
    nlohmann::json r;
    for (const auto& each : seen.body["recorders"])
        if (each["id"] == id) r = each;
    EXPECT_EQ(r["id"], id);
    EXPECT_EQ(r["name"], "Desk");
    EXPECT_TRUE(r["hasOwner"].get<bool>());
    EXPECT_EQ(r["faults"]["silent"][0], "MAC");
    EXPECT_EQ(r["files"].size(), 2u);
    // Its own Bluetooth: the radio the first PC switched off is on here, and the first PC's pairing is
    // not this PC's to see or remove.
    EXPECT_EQ(seen.body["bluetooth"]["radio"], "on");
    EXPECT_TRUE(shell.control("GET", "/shell/bluetooth/pairings").body["pairings"].empty());
    EXPECT_EQ(shell.control("POST", "/shell/bluetooth/pairings", nlohmann::json{{"remove", id}}.dump()).status, 404);
    EXPECT_EQ(seen.body.dump().find(kKey), std::string::npos);

    const ShellPage page = shell.page("/shell/");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(id), std::string::npos);
    EXPECT_NE(page.body.find("has an owner"), std::string::npos);
    EXPECT_EQ(page.body.find(kKey), std::string::npos);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
    EXPECT_FALSE(other.log_has(kKey));

    // The first PC again: its radio and its pairing as it left them.
    ChildProcess first(velto_binary(), {"--background"}, home.env);
    DevShellClient first_shell(first);
    ASSERT_TRUE(first_shell.ok());
    EXPECT_EQ(first_shell.control("GET", "/shell/bluetooth").body["radio"], "off");
    EXPECT_EQ(first_shell.control("GET", "/shell/bluetooth/pairings").body["pairings"], nlohmann::json::array({id}));
    EXPECT_EQ(first_shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(first.wait(), 0);
}

}  // namespace
}  // namespace velto::test::recorder_routes_test
