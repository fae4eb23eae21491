#include "core/velto_import/records.h"

#include <gtest/gtest.h>

namespace velto::core::velto_import {
namespace records_test {

using Members = std::vector<std::pair<std::string, std::string>>;

// One row as the import writes it, with every optional value absent.
const Members kBareMembers = {{"id", "\"0123456789abcdef0123456789abcdef\""},
                              {"owner", "\"u1\""},
                              {"mac12", "\"AABBCCDDEEFF\""},
                              {"dir", "\"REC\""},
                              {"name", "\"A.dat\""},
                              {"takeKey", "null"},
                              {"stamp", "null"},
                              {"workspace", "null"},
                              {"state", "\"copying\""},
                              {"order", "0"},
                              {"attempts", "0"},
                              {"nextTryMs", "0"},
                              {"changedMs", "5"},
                              {"recordingId", "null"},
                              {"cut", "false"},
                              {"listedSeconds", "null"},
                              {"startedMs", "5"},
                              {"stays", "null"}};

std::string object(const Members& members) {
    std::string out = "{";
    for (const auto& [k, v] : members) out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
    return out + "}";
}
const std::string kBareRow = object(kBareMembers);

// The bare row with the member `key` given `value`, or left out when `value` is empty.
std::string row_with(const std::string& key, const std::string& value) {
    Members m;
    for (const auto& [k, v] : kBareMembers)
        if (k != key)
            m.emplace_back(k, v);
        else if (!value.empty())
            m.emplace_back(k, value);
    return object(m);
}

Row bare_row() {
    Row r;
    r.id = "0123456789abcdef0123456789abcdef";
    r.owner = "u1";
    r.mac12 = "AABBCCDDEEFF";
    r.dir = "REC";
    r.name = "A.dat";
    r.changed_ms = 5;
    r.started_ms = 5;
    return r;
}

TEST(ImportRecords, RowsAreWrittenCompactInTheirFixedOrderWithNullForWhatIsAbsent) {
    EXPECT_EQ(rows_text({}), "[]");
    EXPECT_EQ(take_groups_text({}), "[]");
    EXPECT_EQ(waiting_text({}), "[]");
    EXPECT_EQ(rows_text({bare_row()}), "[" + kBareRow + "]");

    Row full = bare_row();
    full.take_key = "dev:AABBCCDDEEFF:RECORD/REC/A.dat.opus:9";
    full.stamp = Stamp{2025, 3, 14, 9, 15, 0};
    full.workspace = "w\"1";
    full.state = RowState::WaitsForInternet;
    full.order = 18'446'744'073'709'551'615ull;
    full.attempts = 4'294'967'295u;
    full.recording_id = "rec-1";
    full.cut = true;
    full.listed_seconds = 0;
    full.stays = "notTaken";
    const auto text = rows_text({full, bare_row()});
    EXPECT_NE(text.find(R"("stamp":{"year":2025,"month":3,"day":14,"hour":9,"minute":15,"second":0})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("workspace":"w\"1")"), std::string::npos);
    EXPECT_EQ(parse_rows(text), (std::vector<Row>{full, bare_row()}));

    const std::vector<TakeGroup> groups{{{"A001.dat", "A002.dat"}, 7, 60'000}};
    EXPECT_EQ(take_groups_text(groups), R"([{"names":["A001.dat","A002.dat"],"sinceMs":7,"waitedMs":60000}])");
    EXPECT_EQ(parse_take_groups(take_groups_text(groups)), groups);
    // A group an earlier version wrote has waited no linked time yet.
    EXPECT_EQ(parse_take_groups(R"([{"names":["A001.dat","A002.dat"],"sinceMs":7}])"),
              (std::vector<TakeGroup>{{{"A001.dat", "A002.dat"}, 7}}));
    const std::vector<Waiting> waiting{{"u1", "AABBCCDDEEFF", "REC", "A.dat", 10, std::string(64, 'a'), 3, 5}};
    EXPECT_EQ(parse_waiting(waiting_text(waiting)), waiting);
}

TEST(ImportRecords, TheRowsReaderTakesOnlyWhatItsFormsAllow) {
    const auto one = [](const std::string& row) { return parse_rows("[" + row + "]"); };
    // Members left out take their defaults; unknown ones are skipped, whatever they hold.
    Members sparse;
    for (const auto& [k, v] : kBareMembers)
        if (k != "takeKey" && k != "stamp" && k != "workspace" && k != "recordingId" && k != "cut" &&
            k != "listedSeconds" && k != "startedMs" && k != "stays")
            sparse.emplace_back(k, v);
    auto read = one(object(sparse));
    ASSERT_TRUE(read) << read.error();
    Row expected = bare_row();
    expected.started_ms = 0;
    EXPECT_EQ(read->at(0), expected);
    EXPECT_TRUE(one(R"({"x":{"deep":[1,{"y":null}]},)" + kBareRow.substr(1)));

    struct Case {
        std::string key, value;
        bool reads;
    };
    for (const auto& c : std::vector<Case>{
             {"attempts", "4294967296", false},
             {"attempts", "", false},
             {"changedMs", "", false},
             {"order", "-1", false},
             {"nextTryMs", "1.5", false},
             {"nextTryMs", "1e3", false},
             {"nextTryMs", "\"7\"", false},
             {"cut", "null", false},
             {"listedSeconds", "null", true},
             {"state", "\"Saved\"", false},
             {"state", "\"archived\"", false},
             {"state", "\"saved\"", true},
             {"state", R"({"saved":null})", true},
             {"state", R"({"saved":1})", false},
             {"stamp", R"({"year":2025,"month":13,"day":1,"hour":99,"minute":0,"second":0})", true},
             {"stamp", R"({"year":2025,"month":1,"day":1,"hour":0,"minute":0})", false},
             {"stamp", "[2025,1,1,0,0,0]", true},
             {"stamp", "null", true},
             {"id", "null", false},
         })
        EXPECT_EQ(one(row_with(c.key, c.value)).has_value(), c.reads) << c.key << " = " << c.value;
    EXPECT_EQ(one(row_with("state", R"({"saved":null})"))->at(0).state, RowState::Saved);

    // One bad row refuses the whole file; so does anything but white space after the array.
    EXPECT_FALSE(parse_rows("[" + kBareRow + "," + row_with("attempts", "") + "]"));
    EXPECT_FALSE(parse_rows("[" + kBareRow + "]x"));
    EXPECT_TRUE(parse_rows("\r\n [" + kBareRow + "]\n\n"));
    EXPECT_FALSE(parse_rows(""));
    EXPECT_FALSE(parse_rows("{}"));
    EXPECT_TRUE(parse_rows("[]"));
    // A member twice in one row.
    EXPECT_FALSE(one(R"({"attempts":1,)" + kBareRow.substr(1)));

    // The array form: 14 values at least (the rest take their defaults), 18 at most.
    const std::string fourteen =
        R"(["0123456789abcdef0123456789abcdef","u1","AABBCCDDEEFF","REC","A.dat",null,null,null,"queued",1,2,3,4,null)";
    read = parse_rows("[" + fourteen + "]]");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->at(0).state, RowState::Queued);
    EXPECT_FALSE(read->at(0).cut);
    EXPECT_EQ(read->at(0).listed_seconds, std::nullopt);
    EXPECT_EQ(read->at(0).started_ms, 0u);
    EXPECT_FALSE(parse_rows("[" + fourteen.substr(0, fourteen.rfind(',')) + "]]"));  // 13 values
    EXPECT_TRUE(parse_rows("[" + fourteen + ",true,null,9]]"));
    EXPECT_TRUE(parse_rows("[" + fourteen + ",true,null,9,\"notTaken\"]]"));
    EXPECT_FALSE(parse_rows("[" + fourteen + ",true,null,9,null,1]]"));  // 19 values
}

TEST(ImportRecords, NewRowsAndWaitingRecords) {
    const ListedFile file{"REC", "REC_20250314_091500.dat", 0};
    const Row first = Row::from_listing("u1", "aa:bb:cc:dd:ee:ff", file, std::nullopt, {}, 42);
    EXPECT_EQ(first.id, row_id("u1", "AABBCCDDEEFF", "REC", file.name));
    EXPECT_EQ(first.mac12, "AABBCCDDEEFF");
    EXPECT_EQ(first.order, 0u);
    EXPECT_EQ(first.state, RowState::Copying);
    EXPECT_EQ(first.stamp, (Stamp{2025, 3, 14, 9, 15, 0}));
    EXPECT_EQ(first.listed_seconds, 0u);  // an unreadable number is 0, never none
    EXPECT_EQ(first.changed_ms, 42u);
    EXPECT_EQ(first.started_ms, 42u);
    EXPECT_EQ(first.listed_file(), (ListedFile{"REC", file.name, 0}));
    std::vector<Row> existing(3, first);
    existing[0].order = 0;
    existing[1].order = 7;
    existing[2].order = 3;
    EXPECT_EQ(Row::from_listing("u1", "not an id", file, "w", existing, 1).order, 8u);
    EXPECT_EQ(Row::from_listing("u1", "not an id", file, "w", existing, 1).mac12, "not an id");

    std::vector<Waiting> waiting{{"u1", "AABBCCDDEEFF", "REC", "A.dat", 1, "", 0, 2},
                                 {"u1", "AABBCCDDEEFF", "REC", "B.dat", 1, "", 0, 0}};
    put_waiting(waiting, {"u1", "AABBCCDDEEFF", "REC", "A.dat", 9, "", 0, 0});
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].name, "B.dat");
    EXPECT_EQ(waiting[1].byte_size, 9u);
    EXPECT_FALSE(parse_waiting(R"([{"owner":"u1","mac12":"A","dir":"d","name":"n","byteSize":1,"sha256":"s"}])"));
    EXPECT_EQ(parse_waiting(
                  R"([{"owner":"u1","mac12":"A","dir":"d","name":"n","byteSize":1,"sha256":"s","listedSeconds":2}])")
                  ->at(0)
                  .sent,
              0u);
    EXPECT_FALSE(parse_take_groups(R"([{"names":["a",1],"sinceMs":1}])"));
    EXPECT_FALSE(parse_take_groups(R"([{"names":["a","b"]}])"));
}

}  // namespace records_test
}  // namespace velto::core::velto_import
