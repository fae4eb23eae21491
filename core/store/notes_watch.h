#pragma once
// The notes-watch list: meeting recordings handed to the service whose notes the system waits for,
// so that it can tell the person when they are ready. Kept in notes-watch.json in the data folder
// as plain compact JSON (account, recording and workspace ids and times); titles never reach the
// disk, a read that finds one rewrites the file without it. A watch counts as recent for 48 hours.
//
// One process-wide lock guards the file: every operation holds it from before its read until after
// its write, so read-modify-write sequences never interleave. Operations work on the calling thread
// and return no error; a file that cannot be read now (other than missing) is never written over.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/record.h"
#include "core/store/file_ops.h"

namespace velto::core::store {

// One watched recording.
struct Watched {
    std::string owner;         // account id of the person the watch belongs to
    std::string recording_id;  // the recording's id on the service
    std::string title;         // in memory only; always written empty
    std::uint64_t since_ms = 0;
    std::optional<std::string> workspace_id;
    bool held_told = false;  // the person was told the service holds the notes back
    bool operator==(const Watched&) const = default;

    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("owner", &Watched::owner),
                          required("recordingId", &Watched::recording_id),
                          with_default("title", &Watched::title),
                          required("sinceMs", &Watched::since_ms),
                          optional("workspaceId", &Watched::workspace_id),
                          with_default("heldTold", &Watched::held_told)};
    }
};

inline constexpr std::uint64_t kWatchAgeLimitMs = 172'800'000;

class NotesWatch {
public:
    // The list kept as notes-watch.json directly in the data folder. Touches no file.
    static NotesWatch in(const std::filesystem::path& data_folder, FileOps& ops = real_file_ops());

    // Adds the watch unless its recording is watched already (whoever owns that watch); the
    // watches older than 48 hours at `now_ms` leave the file with this write.
    void add(const Watched& watch, std::uint64_t now_ms) const;
    // The person's recent watches in file order, titles empty.
    std::vector<Watched> list_for(std::string_view owner, std::uint64_t now_ms) const;
    // Marks every watch of the recording as told that its notes are held back.
    void set_held_told(std::string_view recording_id) const;
    void remove(std::string_view recording_id) const;
    void remove_for_owner(std::string_view owner) const;
    // Whether the file's bytes hold the text anywhere (no parsing); true when the file exists but
    // cannot be read, false for the empty text or a missing file.
    bool mentions(std::string_view text) const;

    const std::filesystem::path& file() const { return file_; }

private:
    NotesWatch(std::filesystem::path file, FileOps& ops) : file_(std::move(file)), ops_(&ops) {}

    struct Loaded {
        std::vector<Watched> list;
        bool writable = true;  // false when the file is there but could not be read now
    };
    Loaded load() const;
    void save(const std::vector<Watched>& list) const;

    std::filesystem::path file_;
    FileOps* ops_;
};

// The compact JSON text of a list, titles empty.
std::string notes_watch_json(const std::vector<Watched>& list);

}  // namespace velto::core::store
