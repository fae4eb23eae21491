#pragma once
// Places in the import where a test build can hold the import for good, so that an end-to-end test
// ends velto (SIGKILL) at exactly that place and starts it again. The environment variable
// VELTO_TEST_IMPORT_HOLD names the place, optionally with the time it is reached ("kept@3": the
// third time; the first when no number is given). Once there, a warning line says so ("velto
// import: held at kept for a test") and the thread waits until the process ends. Builds without
// the recorder test tool (release builds) have no such places: the call does nothing.
#include <filesystem>
#include <string_view>

namespace velto::app::velto_import {

inline constexpr std::string_view kHoldAfterKept = "kept";            // the copy sealed, its row not changed
inline constexpr std::string_view kHoldAfterKeyHeld = "keyed";        // the copy sealed, its key held, not on the disk
inline constexpr std::string_view kHoldAfterEmptySetAside = "empty";  // an empty take's row gone, no key yet
inline constexpr std::string_view kHoldAfterUpload = "uploaded";      // the account answered, no row changed
inline constexpr std::string_view kHoldAfterLeaving = "leaving";      // a save wrote leaving.json, not the rows
inline constexpr std::string_view kHoldAfterRows = "rows";            // a save wrote the rows, not the ledger keys
inline constexpr std::string_view kHoldAfterLedger = "ledger";        // a save wrote the ledger, copies not gone
inline constexpr std::string_view kHoldAfterCopiesGo = "copies-go";   // a save dropped the kept copies
inline constexpr std::string_view kHoldInForget = "forget";           // a row forgotten, its copy not yet gone
inline constexpr std::string_view kHoldInJoined = "joined";           // a joined upload saved, its group kept
inline constexpr std::string_view kHoldInGroupDrop = "group-drop";    // the group read for its drop, not written
inline constexpr std::string_view kHoldAfterSettledDrop = "settled-drop";  // a saved recording's group dropped later
inline constexpr std::string_view kHoldInRemove = "remove";   // a removed row's key in the ledger, the row not gone
inline constexpr std::string_view kHoldAfterTaken = "taken";  // a file left the velto, leaving.json not changed

void hold_for_test(std::string_view place);
// Places where a test build can make one operation fail once: VELTO_TEST_IMPORT_FAIL names the
// place; the first time it is reached it answers true (the caller fails there), never again.
inline constexpr std::string_view kFailCopyDelete = "copy-delete";  // a kept copy's deletion
bool fail_once_for_test(std::string_view place);
// Places where a test build can make an operation fail for as long as a test wants: with
// VELTO_TEST_IMPORT_FAIL naming the place, it answers true (the caller fails there) while a file of
// the name `kRefusedForTest` stands in the folder.
inline constexpr std::string_view kFailRowsWrite = "rows-write";  // every write of the rows
inline constexpr std::string_view kRefusedForTest = "refused-for-test";
bool refused_for_test(std::string_view place, const std::filesystem::path& folder);
// Whether this build has the places at all.
bool hold_points_built();

}  // namespace velto::app::velto_import
