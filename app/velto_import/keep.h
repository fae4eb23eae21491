#pragma once
// Keeping a copied recording: a take without audio is set aside (its key into the ledger, its row
// dropped), anything else becomes Ogg Opus and is kept as a sealed file until it can go up
// (velto-imports/user-<tag>/audio/<row id>.velto-audio). The copy is written beside its place as
// "<row id>.partial", flushed and renamed over it, so a kept copy is whole or not there, and an
// earlier copy is replaced only by a complete one. Its row goes to queued (uploads on) or keptOnPc;
// the row, not the ledger, keeps later passes from copying it again (the ledger takes its key once
// the account holds it, ledger.h): a row left in copying goes back to the copy.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/velto_import/copy_pass.h"
#include "app/velto_import/rows.h"
#include "core/velto_import/files.h"
#include "core/velto_import/labels.h"
#include "platform/sealer.h"

namespace velto::app::velto_import {

// The label the person's kept copies are sealed under: the fixed label and the user id.
std::string import_audio_data(std::string_view user_id);

// The recorder's own bytes of a copied file as they were received: how many, and their SHA-256
// (64 lower-case hexadecimal digits). What may later let the file leave the recorder is the
// account's word on these, not on this PC's copy. Size 0 and no digest: not known (a copy kept by an
// earlier version, written anew once the recorder no longer had its file), so it never lets the file
// leave.
struct RecorderBytes {
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const RecorderBytes&) const = default;
};

// The recorder file a kept copy was made of, as its first record names it, so that a copy whose row
// was lost (a rows file that came back shorter) is taken up again as a row of its own. Copies kept
// by earlier versions name none.
struct KeptFrom {
    std::string recorder;  // the recorder ID
    std::string dir;
    std::string name;
    std::uint64_t announced = 0;  // the size the recorder announced
    bool cut = false;
    bool operator==(const KeptFrom&) const = default;
};

// Seals the bytes into the file (made beside it as ".partial", flushed, renamed over it). Every
// record is bound to this file (its key: the name up to the first dot, the row id) and to its place,
// and the last one is marked as the last: a record dropped, moved, repeated or taken from another
// copy, or a copy cut short, no longer opens. The first record holds the recorder's bytes (and the
// file they came from, when given), the others the audio.
std::error_code keep_copy(const std::filesystem::path& final_path, std::string_view user_id, std::string_view bytes,
                          const RecorderBytes& recorder, const platform::Sealer& sealer,
                          const std::optional<KeptFrom>& from = std::nullopt);

// A kept copy that reads whole: the audio, the recorder's bytes it was made of, and the file they
// came from when the copy names it.
struct KeptCopy {
    std::string audio;
    RecorderBytes recorder;
    std::optional<KeptFrom> from;
};
// Records from its start to its end mark, nothing after it, every one opening in its place. None
// otherwise (missing, cut, a damaged header, a record that does not open where it stands, a copy
// made before records were bound): only a copy that reads whole goes up.
std::optional<KeptCopy> read_kept_copy(const std::filesystem::path& path, std::string_view user_id,
                                       const platform::Sealer& sealer = platform::user_sealer());

// A copy kept by an earlier version: its records sealed under the person's label but not bound to
// their places, and no record of the recorder's bytes. Its audio when every record opens, it ends
// with its end mark and the audio is whole by its own form (whole_by_its_own_content); none
// otherwise.
std::optional<std::string> read_older_kept_copy(const std::filesystem::path& path, std::string_view user_id,
                                                const platform::Sealer& sealer = platform::user_sealer());
// When the recorder no longer has the file, this PC holds its only audio: a copy of the earlier form
// that reads whole is written anew in today's form (recorder's bytes not known, the file it came
// from named), so that it can go up. True when the copy at `path` reads whole now.
bool keep_older_copy_anew(const std::filesystem::path& path, std::string_view user_id, const KeptFrom& from,
                          const platform::Sealer& sealer);

// One copied file as the pass hands it over.
struct CopiedFile {
    std::string audio;
    std::uint64_t announced = 0;
    bool cut = false;
    core::velto_import::ListedFile file;
    std::string row_id;
    RecorderBytes recorder;
};
enum class AfterKeep : std::uint8_t { GoOn, EndPass };
// Takes the copy over: its opened bytes are let go once converted. The row changes are the step's
// (held until it saves); an empty take's ledger key waits in the step for that save. A row change
// that fails ends the pass.
AfterKeep keep_copied(const CopyPassInputs& in, const std::string& recorder_id, RowsStep& step, CopiedFile copied);

}  // namespace velto::app::velto_import
