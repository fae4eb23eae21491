// Makes the seed corpora of the fuzz targets whose inputs are easiest made by velto's own writers
// (sealed files, lists, records), into tests/fuzz/corpus/<target>/: run once by hand after a format
// changed (build/fuzz/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus), and the files checked in. It
// writes only the files it names, so the kept inputs of faults found stay.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dictation_held/held_takes.h"
#include "core/dictation_totals/totals_file.h"
#include "core/handover/code.h"
#include "core/handover/envelope.h"
#include "core/history/history.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/resume_point.h"
#include "core/recorder_keys/recorder_list.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/settings/settings.h"
#include "core/sync/sync_state.h"
#include "core/velto_import/ogg_opus.h"
#include "core/velto_import/records.h"
#include "core/velto_move/proven_list.h"
#include "platform/single_instance.h"
#include "platform/wav.h"
#include "tests/fuzz/support/counting_random.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace core = velto::core;
namespace fs = std::filesystem;

namespace {

// Set by main before any seed is made; while it is empty, seed would write relative to the working
// folder.
fs::path g_root;

// Replaces an earlier file of the same target and name, since write_bytes truncates; two seeds of
// one target therefore need different names.
void seed(std::string_view target, std::string_view name, std::string_view bytes) {
    velto::fuzz::write_bytes(g_root / target / name, bytes);
}

std::string read_back(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    std::string out;
    char buffer[4096];
    // fread gives 0 at the end of the file, and a short last block is appended by its own length
    // n, not by the buffer's.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Low byte first, so 300 (0x012C) becomes 2C 01. Only the low 16 bits are kept, so the text it
// measures must not be longer than 65535 bytes.
std::string two_bytes(std::size_t n) { return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; }

// A little tone as 16-bit samples.
std::vector<float> samples(std::size_t n) {
    std::vector<float> out(n);
    // A square wave with a period of 40 samples, 20 at 0.25 and 20 at -0.25: the 800 samples of
    // the held take are 20 whole periods.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>((i % 40) < 20 ? 0.25 : -0.25);
    return out;
}

// A meeting's sealed file: the magic, records of the plain bytes, and (when closed) the end mark.
std::string meeting_file(std::string_view owner, std::size_t plain_bytes, bool closed) {
    const auto& sealer = velto::fuzz::plain_sealer();
    std::string plain(plain_bytes, '\0');
    // Steps of 7 modulo 256 pass through every byte value before repeating, so the plain bytes
    // include zeros, line ends and values above 127.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
    // The tag is made from the owner and PlainSealer puts its hash into what it seals, so the
    // records open only for a reader that asks with the same owner.
    auto records = core::sealed_audio::seal_records(sealer, core::sealed_audio::meeting_audio_tag(owner), plain);
    if (!records) std::abort();
    return std::string(core::sealed_audio::kMagic) + *records +
           (closed ? std::string(core::sealed_audio::kEndMark) : std::string());
}

void sealed_seeds() {
    seed("sealed_audio", "closed", "\x01" + meeting_file("ann", 3000, true));
    seed("sealed_audio", "cut-off", "\x01" + meeting_file("ann", 2000, false));
    // substr applies to the meeting file before the + does, so the leading byte is not counted in
    // the 1500 bytes kept.
    seed("sealed_repair", "cut-off", "\x01" + meeting_file("ann", 2000, false).substr(0, 1500));
    seed("sealed_repair", "closed", "\x01" + meeting_file("ann", 1000, true));

    // This empties the shared scratch folder, so both takes below must be read back before
    // anything calls it again.
    const auto held = velto::fuzz::fresh_scratch_folder() / "held";
    const auto& sealer = velto::fuzz::plain_sealer();
    const auto take = core::dictation_held::write_take(held, "ann", samples(800), 1000, 2000, sealer);
    const auto failed =
        core::dictation_held::write_failed_take(held, "ann", samples(600), std::string("Notepad"), 1000, 2000, sealer);
    if (!take || !failed) std::abort();
    // The zero byte is built by count because the literal "\0", taken as a C string, is empty and
    // would add nothing.
    seed("held_takes", "take", std::string(1, '\0') + read_back(take->path));
    seed("held_takes", "failed-take", "\x01" + read_back(failed->path));
    // A file written whole is also a sealed file.
    seed("sealed_audio", "written-whole", "\x01" + read_back(take->path));

    core::meeting::PendingMeeting record;
    record.title = "Weekly";
    record.client_recording_id = "m1";
    record.duration_ms = 4000;
    // The same owner as the meeting files below are sealed for, so that record and audio in one
    // seed belong together.
    record.owner_sub = "ann";
    const std::string json = core::meeting::to_json(record);
    // The input is the record's length, the record, then the audio. The length is taken from json
    // itself, so it follows any change to the record above.
    seed("meeting_recovery", "cut-off", two_bytes(json.size()) + json + meeting_file("ann", 2000, false));
    seed("meeting_recovery", "closed", two_bytes(json.size()) + json + meeting_file("ann", 1500, true));
    seed("meeting_records", "record", json);
    // Changed only after the seeds above are written, so that the corpus has the record both
    // without and with these two values.
    record.backoff = core::meeting::Backoff{2, 1'700'000'000'000};
    record.language = "en";
    seed("meeting_records", "record-backoff", core::meeting::to_json(record));
    core::service::ResumePoint point;
    point.recordingId = "r1";
    point.clientRecordingId = "m1";
    point.sessionId = "s1";
    point.byteSize = 3000;
    point.checksum = std::string(64, 'a');
    seed("meeting_records", "resume-point", core::meeting::resume_point_json(point));
}

void list_seeds() {
    namespace vi = core::velto_import;
    vi::Row row;
    row.id = std::string(32, 'a');
    row.owner = "ann";
    row.mac12 = "A1B2C3D4E5F6";
    row.dir = "REC";
    row.name = "20260101120000.kaf";
    row.stamp = vi::Stamp{2026, 1, 1, 12, 0, 0};
    row.listed_seconds = 60;
    // The same row twice, so the seed also holds a repeated id.
    seed("import_rows", "rows", vi::rows_text({row, row}));
    seed("take_groups", "groups", vi::take_groups_text({vi::TakeGroup{{"a.kaf", "b.kaf"}, 1000, 20}}));
    vi::Waiting waiting{"ann", "A1B2C3D4E5F6", "REC", "a.kaf", 1234, std::string(64, 'b'), 60, 1, 0, 0};
    seed("leaving", "leaving", vi::waiting_text({waiting}));
    // Written out by hand, one key a line; the keys have no white space at their ends, as
    // read_ledger gives them back.
    seed("ledger", "ledger", "ann:A1B2C3D4E5F6:REC/a.kaf\nann:A1B2C3D4E5F6:REC/b.kaf\n");
    // Two ids, one ended by a line feed and one by a carriage return and line feed, then a line
    // that is no id: parse_removed_ids gets lines of both sorts.
    seed("removal_marks", "marks", std::string(32, 'a') + "\n" + std::string(32, 'b') + "\r\nnot-an-id\n");

    core::history::HistoryItem item{1'700'000'000'000, "Hello there.", 2000, std::string("Notepad"), 300};
    seed("history_items", "items", core::history::items_json({item, item}));
    core::dictation_totals::Totals totals;
    totals.version = 1;
    totals.seeded = true;
    totals.dictations = 3;
    totals.words = 12;
    totals.apps = {{"Notepad", 12}};
    totals.days = {"2026-01-01"};
    seed("totals_file", "totals", core::dictation_totals::to_json(totals));
    seed("settings_file", "defaults", core::settings::file_text(core::settings::Settings{}));

    core::recorder_keys::RecorderList list;
    list.added = {{"ann", "A1B2C3D4E5F6"}};
    // The recorder that ann has added is the one bob has forgotten, so the seed has one address
    // under two owners with different states.
    list.forgotten = {{"bob", "A1B2C3D4E5F6"}};
    list.names = {{"A1B2C3D4E5F6", "Desk"}};
    list.last = {{"ann", "A1B2C3D4E5F6"}};
    seed("recorder_list", "list", core::recorder_keys::recorder_list::list_file_text(list));
    core::velto_move::ProvenList proven;
    proven.proven = {{{"ann", "A1B2C3D4E5F6"}, std::string(64, 'c')}};
    proven.owed = {{"bob", "A1B2C3D4E5F6"}};
    seed("proven_list", "list", core::velto_move::proven_file_text(proven));
    core::sync::SyncState state;
    state.notes = {{"n1", core::sync::NoteState{"row", 1000, std::string(64, 'd')}}};
    state.list_pages = {"p1"};
    seed("sync_state", "state", core::sync::state_text(state));
}

void link_and_wire_seeds() {
    // The counter starts at 1 in each object, so the bytes are the same in every run: first 1 *
    // 167 + 13 = 180, then 347 modulo 256 = 91.
    velto::fuzz::CountingRandom random;
    auto request = core::handover::receive::new_request_keys("fuzz-link", random);
    if (!request) std::abort();
    const std::string code_text = core::handover::receive::handover_code(**request);
    seed("handover_code", "code", code_text);
    // Read back from the text just written as a seed, so the envelope below is wrapped for the
    // very code the handover_code corpus holds.
    auto code = core::handover::code::parse(code_text);
    auto key = core::recorder_keys::owner_key::from_hex("00112233445566778899aabbccddeeff");
    if (!code || !key) std::abort();
    // A counter of its own, so the bytes drawn for the envelope do not depend on how many the
    // request keys used.
    velto::fuzz::CountingRandom give_random;
    auto envelope =
        core::handover::give::wrap_keys(*code, {{"A1B2C3D4E5F6", *key}, {"B1B2C3D4E5F6", *key}}, give_random);
    if (!envelope) std::abort();
    seed("envelope", "two-keys", *envelope);
    // The brace ends the \x05 escape; a hex digit in its place would be taken into the escape.
    // base64url keeps the envelope's bytes within characters that need no escaping in a JSON
    // string.
    seed("relay_answers", "set", "\x05{\"set\":\"" + core::handover::code::base64url_encode(*envelope) + "\"}");

    seed("second_start", "link",
         velto::platform::encode_second_start({{"velto", "com.velto.dictation://open-note/abc"}, "/home/ann"}));

    velto::platform::Wav wav;
    wav.format = {16000, 1, velto::platform::SampleFormat::I16};
    // Both ends of the 16-bit range are among the samples, where a conversion that scales or
    // negates would first go wrong.
    wav.i16 = {0, 1000, -1000, 32767, -32768, 0};
    const auto wav_bytes = velto::platform::encode_wav(wav);
    seed("wav", "mono", std::string(wav_bytes.begin(), wav_bytes.end()));

    namespace vi = core::velto_import;
    std::string frame(vi::kFrameBytes, '\x11');
    frame[0] = '\x48';
    const auto ogg = vi::to_ogg_opus(frame + frame + frame);
    if (!ogg) std::abort();
    // The target takes the first byte modulo 3: 0 wraps the rest as Ogg Opus, 1 joins two takes,
    // and 2 walks the rest frame by frame. Here a finished stream is offered for wrapping, and the
    // next seed offers bare frames.
    seed("ogg_opus", "stream", std::string(1, '\0') + *ogg);
    seed("ogg_opus", "frames", std::string(1, '\0') + frame + frame);
    seed("ogg_opus", "two-takes", "\x01" + *ogg + *ogg);
    // The length 17 is given because the literal holds zero bytes and would otherwise end after
    // \x24. With the 28 zeros, 44 bytes follow the first one, and the size field 0x24 = 36 counts
    // those after the first 8, as RIFF does. A change to either length must keep the three in
    // step.
    seed("ogg_opus", "riff", std::string("\x02RIFF\x24\0\0\0WAVEfmt ", 17) + std::string(28, '\0'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];
    // A step that fails aborts inside these calls and leaves the seeds already written in place,
    // so 0 is returned only when all three have run to their end.
    sealed_seeds();
    list_seeds();
    link_and_wire_seeds();
    return 0;
}
