/*
 * Cuts plain audio into part files as it streams in, with write() driving everything: it opens a
 * part when bytes arrive and none is open, fills it, and closes it once it is full or the
 * recording's length is reached. There is no separate finish call, so the caller must deliver the
 * whole length given at construction for the last part to be closed and get its record.
 */
#include "core/meeting/split_part_writer.h"

#include <fmt/format.h>

namespace velto::core::meeting {
namespace fs = std::filesystem;
using sealed_audio::AudioError;

// A zero part size becomes 1 so the division is defined, and parts_ reads part_size_, so that
// member must stay declared before it. With 10 bytes and size 4, (10 + 3) / 4 gives 3 parts of 4,
// 4 and 2 bytes.
SplitPartWriter::SplitPartWriter(std::uint64_t remaining, std::uint64_t part_size, PendingMeeting recording,
                                 fs::path folder, const platform::Sealer& sealer, std::string label,
                                 std::vector<std::string>& part_names)
    : remaining_(remaining),
      part_size_(part_size == 0 ? 1 : part_size),
      parts_((remaining + part_size_ - 1) / part_size_),
      recording_(std::move(recording)),
      folder_(std::move(folder)),
      sealer_(&sealer),
      label_(std::move(label)),
      part_names_(&part_names) {}

std::expected<void, AudioError> SplitPartWriter::open_part() {
    ++number_;
    const std::string name = fmt::format("{}-part{}", recording_.client_recording_id, number_);
    auto file =
        sealed_audio::File::open(folder_ / (name + ".velto-audio.split"), sealed_audio::File::Mode::CreateTruncate);
    if (!file) return std::unexpected(file.error());
    part_names_->push_back(name);
    if (auto r = file->write_at(0, sealed_audio::kMagic); !r) return r;
    // The places are bound to the name without ".split", so the later rename does not change what
    // was bound.
    part_.emplace(std::move(*file), *sealer_, sealed_audio::RecordPlaces::bound(label_, name));
    in_part_ = 0;
    return {};
}

std::expected<void, AudioError> SplitPartWriter::close_part() {
    const std::string name = part_names_->back();
    PendingMeeting part;
    part.title = fmt::format("{} ({}/{})", recording_.title, number_, parts_);
    part.client_recording_id = name;
    part.duration_ms = in_part_ / sealed_audio::kBytesPerMs;
    part.language = recording_.language;
    part.owner_sub = recording_.owner_sub;
    part.start_click_language = recording_.start_click_language;
    part.start_click_at_ms = recording_.start_click_at_ms;
    part.start_click_clock_ahead_ms = recording_.start_click_clock_ahead_ms;
    part.workspace_id = recording_.workspace_id;

    // part_ is emptied before anything can fail, so no later write reaches a part being closed.
    // The record is begun only after the audio was synced.
    auto writer = std::move(*part_);
    part_.reset();
    auto file = std::move(writer).finish();
    if (!file) return std::unexpected(file.error());
    if (auto r = file->sync(); !r) return r;
    file->close();

    auto record = sealed_audio::File::open(folder_ / (name + ".json.split"), sealed_audio::File::Mode::CreateTruncate);
    if (!record) return std::unexpected(record.error());
    if (auto r = record->write_at(0, to_json(part)); !r) return r;
    return record->sync();
}

std::expected<void, AudioError> SplitPartWriter::write(std::string_view plain) {
    while (!plain.empty() && remaining_ > 0) {
        if (!part_)
            if (auto r = open_part(); !r) return r;
        // Never zero here, because a full part is closed at once. With size 4, 3 bytes in the part
        // and 6 arriving, the takes are 1, 4 and 1.
        const std::uint64_t take = std::min<std::uint64_t>({plain.size(), remaining_, part_size_ - in_part_});
        if (auto r = part_->write(plain.substr(0, static_cast<std::size_t>(take))); !r) {
            part_.reset();  // the part's file is closed; its ".split" files stay for the split's clean-up
            return r;
        }
        plain.remove_prefix(static_cast<std::size_t>(take));
        in_part_ += take;
        remaining_ -= take;
        if (in_part_ == part_size_ || remaining_ == 0)
            if (auto r = close_part(); !r) return r;
    }
    return {};
}

}  // namespace velto::core::meeting
