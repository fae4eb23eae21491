#pragma once
// The one owner of the link to a recorder. Every step that talks to the recorder (connect, the
// listing, a download, the record-state question, disconnect) runs under the session's step lock,
// which also guards the live `RecorderConnection`; beside it, under a plain lock that is never held
// across a wait, the `CurrentLink` record lets other tasks reach the link without waiting for a
// step. Connect and the link check only try the step lock; the record-state question waits 3 s
// for it, end 10 s, disconnect as long as it takes.
//
// Lock order: the step lock, then the current-link lock; never the other way round. The gone flag,
// the connection's closing flag and the generation counter are atomics read without either lock.
// Every line given to a step reporter here passes the hex-run redaction first, so that no key
// reaches the step log.
//
// Two sessions live for the whole process: the connection flow's and the developer test
// section's. They behave alike. Operations block their caller: run them on the blocking pool.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/runtime.h"
#include "core/base/signals.h"
#include "core/recorder/link.h"
#include "core/recorder/wire.h"

namespace velto::core::recorder {

// Both are a person, and the same one.
inline bool same_person(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

// Takes one line of the step log. Copies share the callback.
using StepReporter = std::function<void(std::string_view)>;
// A reporter that keeps nothing.
StepReporter silent_reporter();
// Hands the reporter the line with every long hex run redacted.
void report(const StepReporter& reporter, std::string_view line);

struct ConnectOutcome {
    enum class Kind : std::uint8_t { Connected, Stopped, NeedsHelp };
    Kind kind = Kind::Stopped;
    std::string text;  // Stopped, NeedsHelp: why
    static ConnectOutcome connected() { return {Kind::Connected, {}}; }
    static ConnectOutcome stopped(std::string text) { return {Kind::Stopped, std::move(text)}; }
    static ConnectOutcome needs_help(std::string text) { return {Kind::NeedsHelp, std::move(text)}; }
    bool operator==(const ConnectOutcome&) const = default;
};

struct LinkCheck {
    enum class Kind : std::uint8_t { Linked, NotConnected, Gone, Busy };
    Kind kind = Kind::NotConnected;
    std::string recorder_id;  // Linked
    bool operator==(const LinkCheck&) const = default;
};

enum class RecordStateAnswer : std::uint8_t { Standby, Recording, NoAnswer, Dropped, Busy, NotLinked };

// How much of a listing or a copy goes to the step log: every file and step (the connect and
// test screens), or only what went wrong (the import, which lists every few seconds and logs one
// line of its own per pass).
enum class ListingDetail : std::uint8_t { PerFile, Summary };

// One list request's answer: the items in arrival order and the closing answer (none when the
// deadline came first).
struct ListAnswer {
    std::vector<McuReply> items;
    std::optional<McuReply> closing;
};

struct DownloadOutcome {
    // TooLarge: the recorder announced a file larger than a recording the import takes (and no
    // larger than a card holds); asking again gives the same. Empty: it announced 0 bytes.
    enum class Kind : std::uint8_t { Fetched, Recording, Failed, TooLarge, Empty };
    Kind kind = Kind::Failed;
    // Fetched:
    std::optional<std::string> audio;  // absent when the file did not open
    std::uint64_t announced = 0;
    std::uint64_t received = 0;
    std::uint64_t audio_bytes = 0;
    bool opened = false;
    bool complete = false;
    // The SHA-256 of the recorder's own bytes as they were received (64 lower-case hexadecimal digits).
    std::string sha256;
    static DownloadOutcome recording() { return {Kind::Recording, {}, 0, 0, 0, false, false, {}}; }
    static DownloadOutcome failed() { return {Kind::Failed, {}, 0, 0, 0, false, false, {}}; }
};

// The outcome of one delete on the recorder.
enum class DeleteOutcome : std::uint8_t { Taken, Refused, Unanswered, NotInStandby, NotSent };

// The largest size a download believes: what a card can hold.
inline constexpr std::uint64_t kLargestCardSize = 64'000'000'000ULL;
// The largest recording the import takes (its audio), and the largest copy that can carry it: the
// sealed file's header, a length and a tag per chunk at the smallest chunk size, and the closing
// record. A recorder that announces more is not believed either: the copy is held in memory.
inline constexpr std::uint64_t kLargestRecordingAudio = 524'288'000ULL;
inline constexpr std::uint64_t kLargestRecordingCopy =
    kLargestRecordingAudio + (kLargestRecordingAudio + 8191) / 8192 * 20 + 138 + 32;
inline constexpr std::uint64_t kDownloadReserve = 64ULL * 1024 * 1024;

class RecorderConnection {
public:
    RecorderConnection(std::string key_text, std::string recorder_id, std::optional<std::string> person,
                       std::shared_ptr<RecorderLink> link, StepReporter reporter, base::Clock& clock);
    ~RecorderConnection();
    RecorderConnection(const RecorderConnection&) = delete;
    RecorderConnection& operator=(const RecorderConnection&) = delete;

    const std::string& key_text() const { return key_text_; }
    const std::string& recorder_id() const { return recorder_id_; }
    const std::optional<std::string>& person() const { return person_; }
    const std::shared_ptr<RecorderLink>& link() const { return link_; }
    const StepReporter& reporter() const { return reporter_; }
    base::Clock& clock() const { return *clock_; }

    // Sets the closing flag, then closes the link.
    void close_link();
    void set_closing() { closing_.store(true); }
    bool closing() const { return closing_.load(); }
    // False once closing, else whether the link has not dropped.
    bool link_is_up() const;
    void log_step(std::string_view text) const;
    // "APP&STE" with an 8 s wait: true only for exactly "STE&0".
    bool says_standby();

    // One list request over the link: subscribed before the write, one deadline from the write.
    static std::expected<ListAnswer, LinkError> ask_list(RecorderLink& link, base::Clock& clock,
                                                         std::string_view command, std::string_view item_word,
                                                         std::string_view closing_word,
                                                         std::chrono::milliseconds timeout);
    // Copies one recording off the recorder and opens it with the connection's key. The caller
    // holds the session's step lock.
    DownloadOutcome download_file(const FileEntry& file, base::Watch<bool>::Receiver let_go,
                                  ListingDetail detail = ListingDetail::PerFile);
    // Ends an abandoned file serve: no "APP&SHUT" when an answer showed the recorder started a
    // take or answers were missed (Recording), else "APP&SHUT" (Failed). File data goes off.
    DownloadOutcome end_serve(std::string_view reason, Replies::Subscription& answers);

private:
    std::string key_text_;
    std::string recorder_id_;
    std::optional<std::string> person_;
    std::shared_ptr<RecorderLink> link_;
    StepReporter reporter_;
    base::Clock* clock_;
    std::atomic<bool> closing_{false};
};

struct CurrentLink {
    std::optional<std::string> person;
    std::shared_ptr<RecorderLink> link;
    std::uint64_t generation = 0;
};

// What current_link_for gives: the way to the link's answers and state while a step runs.
struct LinkHandle {
    Replies::Subscription replies;
    std::uint64_t generation = 0;
    base::Watch<bool>::Receiver state;
};

struct ConnectContext;

// The lock of one session's steps: a try, a wait on the session's clock, a wait without limit.
class StepLock {
public:
    bool try_lock();
    bool lock_within(base::Clock& clock, std::chrono::milliseconds limit);
    void lock();
    void unlock();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool held_ = false;
    base::signals_detail::Wakers wakers_;
};

class RecorderSession {
public:
    explicit RecorderSession(base::Clock& clock = base::system_clock());
    RecorderSession(const RecorderSession&) = delete;
    RecorderSession& operator=(const RecorderSession&) = delete;

    // The connection flow's session and the developer test section's, each one for the process.
    static RecorderSession& flow();
    static RecorderSession& test_section();

    // A step held: the connection is reached only through it. Released when dropped.
    class Step {
    public:
        Step(Step&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}
        Step& operator=(Step&&) = delete;
        ~Step();
        std::shared_ptr<RecorderConnection>& connection();

    private:
        friend class RecorderSession;
        explicit Step(RecorderSession* session) : session_(session) {}
        RecorderSession* session_;
    };
    std::optional<Step> try_step();
    std::optional<Step> step_within(std::chrono::milliseconds limit);
    Step wait_step();

    // Connect with the key check (see connect.h).
    ConnectOutcome connect(std::optional<std::string> person, ConnectContext& context);
    void disconnect(const std::optional<std::string>& person, const StepReporter& reporter);
    // Sign-out and flow reset, for whoever's connection. True when it ended the connection (or
    // there was none); when a step held on past 10 s, the connection is told to close and the
    // let-go signal is set, so that the step stops at its next wait, and the answer is false.
    bool end();
    LinkCheck check_link(const std::optional<std::string>& person);
    RecordStateAnswer ask_record_state(const std::optional<std::string>& person);
    // Whether a connection of the person with its link up is held (the step lock only tried: a
    // running step counts as no).
    bool is_linked(const std::optional<std::string>& person);

    std::optional<LinkHandle> current_link_for(const std::optional<std::string>& person);
    std::optional<base::Watch<bool>::Receiver> link_state_for(const std::optional<std::string>& person);
    bool is_current_generation(std::uint64_t generation);
    void clear_current_link();
    std::uint64_t generation() const { return generation_.load(); }

    // The listing of every folder and file; none when it stopped (the reason is in the log). Files
    // of a folder whose names cannot stand in a command are in it, not askable (FileEntry).
    std::optional<std::vector<FileEntry>> list_files(const std::optional<std::string>& person,
                                                     const StepReporter& reporter,
                                                     ListingDetail detail = ListingDetail::PerFile);
    // A download under a step of its own (only tried); Failed without a command when the step is
    // busy or the link is not the person's or is down. A link found down afterwards is given up.
    DownloadOutcome download(const std::optional<std::string>& person, const FileEntry& file,
                             const StepReporter& reporter, ListingDetail detail = ListingDetail::PerFile);
    // Deletes one file under a step of its own (only tried), for the person's live link only, and
    // only while the recorder says it stands by, before and after 2 s of listening for a take. A
    // link found down afterwards is given up.
    DeleteOutcome delete_file(const std::optional<std::string>& person, std::string_view dir, std::string_view name,
                              const StepReporter& reporter);

    base::Clock& clock() const { return *clock_; }

private:
    // Empties CurrentLink, takes the connection out and closes it; with `gone` the gone flag is set.
    void give_up(std::shared_ptr<RecorderConnection>& held, bool gone);
    void store(std::shared_ptr<RecorderConnection> connection);

    base::Clock* clock_;
    StepLock step_lock_;
    std::shared_ptr<RecorderConnection> connection_;  // under the step lock
    std::mutex current_mu_;
    std::optional<CurrentLink> current_;
    std::weak_ptr<RecorderConnection> live_;  // under current_mu_: reached by end() without the step
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> gone_{false};
};

// The test section's hold: yes while a step of its session runs or its link is up.
namespace test_connect_section {
bool is_linked();
}  // namespace test_connect_section

}  // namespace velto::core::recorder
