#include "app/velto_import/keep.h"

#include <fmt/format.h>

#include "app/state/app_state.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/recorder/wire.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/ogg_opus.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;

// Fewer bytes than one frame, listed at most a second long and not cut: nothing was recorded.
bool keep_is_empty_take(const CopiedFile& c) {
    return c.audio.size() < vi::kFrameBytes && c.file.seconds <= 1 && !c.cut;
}

// False when the change did not take (no such row, or the rows could not be written).
bool keep_row_to(const CopyPassInputs& in, const std::string& row_id, vi::RowState state) {
    return change_row(*in.app, *in.state, in.user_id, row_id,
                      [state](vi::Row& row, std::uint64_t now) { set_row_state(row, state, now); });
}

AfterKeep keep_row_then(const CopyPassInputs& in, const std::string& row_id, vi::RowState state, AfterKeep then) {
    return keep_row_to(in, row_id, state) ? then : AfterKeep::EndPass;
}

// The empty take's name leaves every take group; groups left with fewer than two names go.
void keep_drop_from_groups(const std::filesystem::path& folder, const std::string& name) {
    std::lock_guard lk(vi::take_groups_lock());
    auto& ops = import_file_ops();
    const auto path = folder / vi::kTakeGroupsFile;
    auto groups = vi::read_take_groups(ops, path);
    std::error_code error;
    if (!groups) {
        error = groups.error().error;
    } else {
        (void)ops.create_directories(folder);
        error = vi::TakeGroup::write_list(ops, path, vi::drop_name_from_groups(std::move(*groups), name));
    }
    if (error)
        core::base::log_warn(
            kImportTarget, "velto import: the takes of a recording could not be kept together ({}); each goes up alone",
            kind_words(error));
}

}  // namespace

std::string import_audio_data(std::string_view user_id) {
    std::string data(core::velto_import::kImportAudioLabel);
    data.append(user_id);
    return data;
}

namespace {

namespace sa = core::sealed_audio;

// The first record of a kept copy: the recorder's bytes it was made of.
constexpr std::string_view kRecorderBytesMark = "velto-recorder-bytes\n";

// "velto-recorder-bytes\n<size>\n<sha256>", and for copies that name their file
// "\n<recorder ID>\n<dir>\n<name>\n<announced size>\n<0 or 1: cut>" after it.
std::string recorder_bytes_text(const RecorderBytes& r, const std::optional<KeptFrom>& from) {
    std::string text = std::string(kRecorderBytesMark) + std::to_string(r.size) + "\n" + r.sha256;
    if (from)
        text += fmt::format("\n{}\n{}\n{}\n{}\n{}", from->recorder, from->dir, from->name, from->announced,
                            from->cut ? 1 : 0);
    return text;
}

std::optional<std::uint64_t> count_of(std::string_view digits) {
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// The next line of the text, taken off it; none at its end.
std::optional<std::string_view> take_line(std::string_view& text) {
    if (text.empty()) return std::nullopt;
    const auto cut = text.find('\n');
    const auto line = text.substr(0, cut);
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    return line;
}

struct FirstRecord {
    RecorderBytes recorder;
    std::optional<KeptFrom> from;
};

std::optional<FirstRecord> first_record_of(std::string_view text) {
    if (!text.starts_with(kRecorderBytesMark)) return std::nullopt;
    text.remove_prefix(kRecorderBytesMark.size());
    const auto size = take_line(text);
    const auto digest = take_line(text);
    if (!size || !digest) return std::nullopt;
    FirstRecord out;
    const auto bytes = count_of(*size);
    if (!bytes) return std::nullopt;
    // Size 0 and no digest: a copy that came from an earlier form of copy, the recorder's bytes
    // unknown; it always names its file.
    const bool unknown = *bytes == 0 && digest->empty();
    if (unknown && text.empty()) return std::nullopt;
    if (!unknown && (*bytes == 0 || digest->size() != 64)) return std::nullopt;
    out.recorder = {*bytes, std::string(*digest)};
    for (char c : out.recorder.sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    if (text.empty()) return out;
    // The file it came from: each part as the pass takes it from a listing, or the record is not one
    // of this program's.
    const auto recorder = take_line(text);
    const auto dir = take_line(text);
    const auto name = take_line(text);
    const auto announced = take_line(text);
    const auto cut = take_line(text);
    if (!recorder || !dir || !name || !announced || !cut || !text.empty()) return std::nullopt;
    const auto id = vi::mac12(*recorder);
    const auto size_announced = count_of(*announced);
    if (!id || *id != *recorder || !core::recorder::wire::is_plain_entry_name(*dir) ||
        !core::recorder::wire::is_plain_entry_name(*name) || !size_announced || (*cut != "0" && *cut != "1"))
        return std::nullopt;
    out.from = KeptFrom{std::string(*recorder), std::string(*dir), std::string(*name), *size_announced, *cut == "1"};
    return out;
}

}  // namespace

std::error_code keep_copy(const std::filesystem::path& final_path, std::string_view user_id, std::string_view bytes,
                          const RecorderBytes& recorder, const platform::Sealer& sealer,
                          const std::optional<KeptFrom>& from) {
    auto& ops = import_file_ops();
    if (auto error = ops.create_directories(final_path.parent_path())) return error;
    auto partial = final_path;
    partial.replace_extension("partial");
    const auto label = import_audio_data(user_id);
    const auto key = sa::stream_key(final_path);
    const std::uint64_t count = 1 + sa::record_count(bytes.size());
    const auto place = [&](std::uint64_t index) {
        return sa::record_label(label, key, index, index + 1 == count ? sa::IsLast::Yes : sa::IsLast::No);
    };
    auto records = sa::seal_records(sealer, place(0), recorder_bytes_text(recorder, from));
    for (std::uint64_t index = 1; records && index < count; ++index) {
        const auto piece = bytes.substr(static_cast<std::size_t>((index - 1) * sa::kMaxPlain), sa::kMaxPlain);
        auto record = sa::seal_records(sealer, place(index), piece);
        if (!record)
            records = std::move(record);
        else
            *records += *record;
    }
    if (!records) return std::make_error_code(std::errc::operation_not_permitted);
    // Written in its three parts (no second copy of the records), flushed with the last.
    std::error_code error = ops.write(partial, sa::kMagic, core::store::Flush::No);
    if (!error) error = ops.append(partial, *records, core::store::Flush::No);
    records->clear();
    records->shrink_to_fit();
    if (!error) error = ops.append(partial, sa::kEndMark, core::store::Flush::Yes);
    if (!error) error = ops.rename(partial, final_path);
    if (error) (void)ops.remove(partial);
    return error;
}

std::optional<KeptCopy> read_kept_copy(const std::filesystem::path& path, std::string_view user_id,
                                       const platform::Sealer& sealer) {
    auto file = sa::File::open(path, sa::File::Mode::Read);
    if (!file) return std::nullopt;
    auto scan = sa::scan(*file);
    if (!scan || !scan->has_magic) return std::nullopt;
    // A copy is written whole and closed with its end mark: records that stop before the end (a
    // damaged header, a cut, bytes after the mark) lost what stood behind them, and what is left
    // is not the recording.
    if (!scan->closed_cleanly() || scan->records < 2) {
        core::base::log_warn(kImportTarget,
                             "velto import: a kept copy is damaged: its {} whole record(s) end at byte {} of {}",
                             scan->records, scan->data_end, scan->file_length);
        return std::nullopt;
    }
    const std::string label = import_audio_data(user_id);
    const auto key = sa::stream_key(path);
    KeptCopy copy;
    copy.audio.reserve(static_cast<std::size_t>(scan->plain_bytes));
    std::uint64_t at = 8;
    for (std::uint64_t i = 0; i < scan->records; ++i) {
        auto head = file->read_at(at, 8);
        if (!head) return std::nullopt;
        const auto header = sa::read_header(*head);
        auto sealed = file->read_at(at + 8, header.sealed);
        if (!sealed) return std::nullopt;
        at += 8 + header.sealed;
        const auto place = sa::record_label(label, key, i, i + 1 == scan->records ? sa::IsLast::Yes : sa::IsLast::No);
        auto opened = sa::open_record(sealer, place, *sealed, header.plain);
        if (!opened) {
            core::base::log_warn(kImportTarget,
                                 "velto import: record {} of {} of a kept copy does not open in its place ({})", i,
                                 scan->records, opened.error());
            return std::nullopt;
        }
        if (i > 0) {
            copy.audio += *opened;
            continue;
        }
        auto first = first_record_of(*opened);
        if (!first) return std::nullopt;
        copy.recorder = std::move(first->recorder);
        copy.from = std::move(first->from);
    }
    if (copy.audio.empty()) return std::nullopt;
    return copy;
}

std::optional<std::string> read_older_kept_copy(const std::filesystem::path& path, std::string_view user_id,
                                                const platform::Sealer& sealer) {
    auto file = sa::File::open(path, sa::File::Mode::Read);
    if (!file) return std::nullopt;
    auto scan = sa::scan(*file);
    if (!scan || !scan->has_magic || !scan->closed_cleanly() || scan->records < 1) return std::nullopt;
    const std::string label = import_audio_data(user_id);
    std::string audio;
    audio.reserve(static_cast<std::size_t>(scan->plain_bytes));
    std::uint64_t at = 8;
    for (std::uint64_t i = 0; i < scan->records; ++i) {
        auto head = file->read_at(at, 8);
        if (!head) return std::nullopt;
        const auto header = sa::read_header(*head);
        auto sealed = file->read_at(at + 8, header.sealed);
        if (!sealed) return std::nullopt;
        at += 8 + header.sealed;
        auto opened = sa::open_record(sealer, label, *sealed, header.plain);
        if (!opened) return std::nullopt;
        audio += *opened;
    }
    // Its records open anywhere in the file: only the audio's own form can tell that none was
    // dropped, repeated or moved.
    if (!vi::whole_by_its_own_content(audio)) {
        core::base::log_warn(kImportTarget,
                             "velto import: a copy kept by an earlier version opens, but its audio is not whole");
        return std::nullopt;
    }
    return audio;
}

bool keep_older_copy_anew(const std::filesystem::path& path, std::string_view user_id, const KeptFrom& from,
                          const platform::Sealer& sealer) {
    if (read_kept_copy(path, user_id, sealer)) return true;
    const auto audio = read_older_kept_copy(path, user_id, sealer);
    if (!audio) return false;
    if (const auto error = keep_copy(path, user_id, *audio, RecorderBytes{}, sealer, from)) {
        core::base::log_warn(kImportTarget,
                             "velto import: a copy kept by an earlier version could not be written anew ({})",
                             kind_words(error));
        return false;
    }
    return true;
}

AfterKeep keep_copied(const CopyPassInputs& in, const std::string& recorder_id, RowsStep& step, CopiedFile copied) {
    std::optional<std::string_view> reason;
    const auto now_signed_in = in.signed_in();
    const auto device_key = vi::device_take_key(recorder_id, copied.file.dir, copied.file.name, copied.announced);
    if (!now_signed_in || *now_signed_in != in.user_id)
        reason = "AccountChanged";
    else if (!device_key)
        reason = "NoTakeKey";
    else if (copied.recorder.size == 0 || copied.recorder.sha256.size() != 64)
        reason = "NoDigest";
    if (reason) {
        core::base::log_info(kImportTarget, "velto import: a copy was not kept ({}); the velto's file is untouched",
                             *reason);
        (void)keep_row_to(in, copied.row_id, vi::RowState::WaitsForVelto);
        return AfterKeep::EndPass;
    }
    const auto folder = vi::import_folder(in.state->data_folder, in.user_id);
    const auto take = vi::take_key(in.user_id, recorder_id, copied.file.dir, copied.file.name);
    if (keep_is_empty_take(copied)) {
        // The row goes first; the key follows once that reached the disk.
        if (!forget_row(*in.app, *in.state, in.user_id, copied.row_id)) return AfterKeep::EndPass;
        hold_for_test(kHoldAfterEmptySetAside);
        step.ledger_keys.push_back(take);
        core::base::log_info(kImportTarget,
                             "velto import: an empty take is set aside (no audio in it); the velto's own is untouched");
        keep_drop_from_groups(folder, copied.file.name);
        return AfterKeep::GoOn;
    }
    auto ogg = vi::to_ogg_opus(copied.audio);
    std::string().swap(copied.audio);  // the opened bytes are not needed any more
    if (!ogg) return keep_row_then(in, copied.row_id, vi::RowState::CouldNotOpen, AfterKeep::GoOn);
    const auto path = vi::kept_copy_path(folder, copied.row_id);
    const KeptFrom from{vi::mac12(recorder_id).value_or(recorder_id), copied.file.dir, copied.file.name,
                        copied.announced, copied.cut};
    const auto error = path ? keep_copy(*path, in.user_id, *ogg, copied.recorder, *in.sealer, from)
                            : std::make_error_code(std::errc::invalid_argument);
    if (error) {
        core::base::log_warn(kImportTarget,
                             "velto import: a copy could not be kept on this PC ({}); it is fetched again later",
                             kind_words(error));
        return keep_row_then(in, copied.row_id, vi::RowState::WaitsForVelto, AfterKeep::GoOn);
    }
    hold_for_test(kHoldAfterKept);
    // The row holds the kept copy; the ledger gets the file's key only once this PC is done with it
    // (the account holds it, or the person removed it), so a row lost with a rows file that did not
    // read leaves the file to be copied again. A row change that does not take ends the pass.
    const auto state = in.switches.import_upload ? vi::RowState::Queued : vi::RowState::KeptOnPc;
    const bool changed =
        change_row(*in.app, *in.state, in.user_id, copied.row_id, [&](vi::Row& row, std::uint64_t now) {
            row.take_key = device_key;
            row.cut = copied.cut;
            set_row_state(row, state, now);
        });
    // Until the step saves, the disk holds the copy and a row without its key (a stop here leaves
    // that): the next start takes the key up from the copy, which is never deleted for such a row.
    if (changed) hold_for_test(kHoldAfterKeyHeld);
    // The row went while the file was copied (the person removed it): the copy made for it goes too.
    if (!changed && path && !find_row(*in.state, in.user_id, copied.row_id)) (void)import_file_ops().remove(*path);
    return changed ? AfterKeep::GoOn : AfterKeep::EndPass;
}

}  // namespace velto::app::velto_import
