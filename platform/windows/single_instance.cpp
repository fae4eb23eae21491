#include "platform/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/windows/handle.h"
#include "platform/windows/instance_names.h"
#include "platform/windows/wide_text.h"

// One running copy per user: a named mutex in the session's namespace is the lock, and the first
// copy serves a named pipe that later copies hand their arguments to. The pipe is made as the first
// instance of its name (so no one squats it beforehand) and only the user may open it; each side
// checks that the process at the other end runs as the same user before trusting it.

namespace velto::platform {
namespace {

constexpr DWORD io_timeout_ms = 5000;

// The user's SID as text, e.g. "S-1-5-21-...".
std::optional<std::wstring> sid_text_of(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
    std::wstring out(text);
    LocalFree(text);
    return out;
}

std::optional<std::wstring> sid_text_of_pid(ULONG pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    return sid_text_of(process.get());
}

// The names of the lock and the pipe, one pair per folder, user and session.
struct Names {
    std::wstring mutex;
    std::wstring pipe;
};

Names names_for(const std::filesystem::path& folder, const std::wstring& sid) {
    // FNV-1a over the folder's lower-cased path: a short, stable tag for it.
    std::wstring path = folder.lexically_normal().wstring();
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t c : path) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 0x100000001b3ull;
    }
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring tag = to_wide(fmt::format("velto-{:016x}", hash));
    return {L"Local\\" + tag, L"\\\\.\\pipe\\" + tag + L"-" + sid + L"-" + std::to_wstring(session)};
}

// Only the user (and the system) may touch the lock and the pipe.
struct UserOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    explicit UserOnly(const std::wstring& sid) {
        const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            attributes.lpSecurityDescriptor = descriptor;
    }
    ~UserOnly() {
        if (descriptor) LocalFree(descriptor);
    }
    bool ok() const { return descriptor != nullptr; }
};

// Reads or writes all of `size` bytes on an overlapped handle, giving up after the time limit or
// when `stop` is set.
bool transfer(HANDLE pipe, bool write, char* data, std::size_t size, HANDLE stop = nullptr) {
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return false;
    std::size_t moved = 0;
    while (moved < size) {
        OVERLAPPED o{};
        o.hEvent = done.get();
        ResetEvent(done.get());
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(size - moved);
        BOOL ok = write ? WriteFile(pipe, data + moved, want, &n, &o) : ReadFile(pipe, data + moved, want, &n, &o);
        if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
        HANDLE waits[] = {done.get(), stop};
        const DWORD w = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, io_timeout_ms);
        if (w != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &o);
            GetOverlappedResult(pipe, &o, &n, TRUE);
            return false;
        }
        if (!GetOverlappedResult(pipe, &o, &n, FALSE) || n == 0) return false;
        moved += n;
    }
    return true;
}

std::expected<void, std::string> hand_over(const Names& names, const std::wstring& sid, const SecondStart& self) {
    // The first copy may hold the lock but not serve the pipe yet: try for a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Handle pipe;
    for (;;) {
        // Identification only: the running copy may learn who we are, never act as us.
        pipe = Handle(CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) break;
        const DWORD err = GetLastError();
        if ((err != ERROR_FILE_NOT_FOUND && err != ERROR_PIPE_BUSY) || std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(fmt::format("The running copy could not be reached: {}.", system_error_text(err)));
        if (err == ERROR_PIPE_BUSY)
            WaitNamedPipeW(names.pipe.c_str(), 500);
        else
            Sleep(50);
    }
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server) || sid_text_of_pid(server) != sid)
        return std::unexpected(std::string("The running copy belongs to another user."));
    std::string framed = frame_second_start(self);
    char ack = 0;
    if (!transfer(pipe.get(), true, framed.data(), framed.size()) || !transfer(pipe.get(), false, &ack, 1) || ack != 1)
        return std::unexpected(std::string("The running copy did not take the hand-over."));
    return {};
}

}  // namespace

struct SingleInstance::State {
    Callbacks callbacks;
    std::wstring sid;
    Handle mutex;
    Handle pipe;
    Handle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread;

    ~State() {
        if (thread.joinable()) {
            SetEvent(stop.get());
            thread.join();
        }
    }

    void listen_loop() {
        Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!connected) return;
        for (;;) {
            OVERLAPPED o{};
            o.hEvent = connected.get();
            ResetEvent(connected.get());
            bool ready = ConnectNamedPipe(pipe.get(), &o) != 0;
            const DWORD err = ready ? ERROR_SUCCESS : GetLastError();
            if (err == ERROR_PIPE_CONNECTED)
                ready = true;
            else if (err == ERROR_IO_PENDING) {
                HANDLE waits[] = {stop.get(), connected.get()};
                const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                DWORD n = 0;
                if (w != WAIT_OBJECT_0 + 1) {
                    CancelIoEx(pipe.get(), &o);
                    GetOverlappedResult(pipe.get(), &o, &n, TRUE);
                    return;
                }
                ready = GetOverlappedResult(pipe.get(), &o, &n, FALSE) != 0;
            } else if (err == ERROR_NO_DATA) {
                // A peer connected and hung up before we looked: drop it and keep listening.
            } else if (!ready) {
                return;  // the pipe is broken: no more hand-overs
            }
            if (ready) serve();
            DisconnectNamedPipe(pipe.get());
            if (WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0) return;
        }
    }

    void serve() {
        auto refuse = [&](std::string why) {
            if (callbacks.on_refused) callbacks.on_refused(std::move(why));
        };
        ULONG client = 0;
        if (!GetNamedPipeClientProcessId(pipe.get(), &client) || sid_text_of_pid(client) != sid)
            return refuse(fmt::format("a second start from another user (process {}) was refused", client));
        char len_bytes[4];
        if (!transfer(pipe.get(), false, len_bytes, 4, stop.get()))
            return refuse("a second start sent nothing readable");
        const std::uint32_t len = frame_length(len_bytes);
        if (len > kMaxHandOverBytes) return refuse("a second start sent too much");
        std::string body(len, '\0');
        if (!transfer(pipe.get(), false, body.data(), len, stop.get())) return refuse("a second start was cut short");
        auto decoded = decode_second_start(body);
        if (!decoded) return refuse(fmt::format("a second start could not be read: {}", decoded.error()));
        if (callbacks.on_second_start) callbacks.on_second_start(std::move(*decoded));
        char ack = 1;
        // Disconnecting throws away what the peer has not read yet: wait (a bounded time) for the
        // peer to hang up after reading the acknowledgement.
        if (transfer(pipe.get(), true, &ack, 1, stop.get())) {
            char more = 0;
            transfer(pipe.get(), false, &more, 1, stop.get());
        }
    }
};

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(const std::filesystem::path& folder,
                                                                                  const SecondStart& self,
                                                                                  Callbacks callbacks) {
    auto state = std::make_unique<State>();
    state->callbacks = std::move(callbacks);
    auto sid = sid_text_of(GetCurrentProcess());
    if (!sid)
        return std::unexpected(
            fmt::format("This user's identity could not be read: {}.", system_error_text(GetLastError())));
    state->sid = *sid;
    const Names names = names_for(folder, state->sid);
    UserOnly user_only(state->sid);
    if (!user_only.ok() || !state->stop)
        return std::unexpected(
            fmt::format("The instance lock could not be prepared: {}.", system_error_text(GetLastError())));

    state->mutex = Handle(CreateMutexW(&user_only.attributes, FALSE, names.mutex.c_str()));
    const DWORD mutex_error = GetLastError();
    if (!state->mutex) {
        if (mutex_error == ERROR_ACCESS_DENIED)
            return std::unexpected(std::string("The instance lock belongs to another user."));
        return std::unexpected(
            fmt::format("The instance lock could not be taken: {}.", system_error_text(mutex_error)));
    }
    std::unique_ptr<SingleInstance> inst(new SingleInstance());
    if (mutex_error == ERROR_ALREADY_EXISTS) {
        if (auto refusal = hand_over_too_long(self)) {
            inst->role_ = Role::NotHandedOver;
            inst->refusal_ = std::move(*refusal);
            inst->state_ = std::move(state);
            return inst;
        }
        if (auto ok = hand_over(names, state->sid, self); !ok) return std::unexpected(ok.error());
        inst->role_ = Role::HandedOver;
        inst->state_ = std::move(state);
        return inst;
    }
    // This copy is the first. The pipe must be the first of its name: one made by anyone else
    // beforehand would receive the hand-overs meant for us.
    state->pipe = Handle(CreateNamedPipeW(names.pipe.c_str(),
                                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                          1, 4096, 4096, 0, &user_only.attributes));
    if (!state->pipe)
        return std::unexpected(
            fmt::format("The instance pipe could not be set up: {}.", system_error_text(GetLastError())));
    inst->role_ = Role::First;
    state->thread = std::thread([p = state.get()] { p->listen_loop(); });
    inst->state_ = std::move(state);
    return inst;
}

SingleInstance::~SingleInstance() = default;

std::wstring detail::instance_pipe_name(const std::filesystem::path& folder) {
    const auto sid = sid_text_of(GetCurrentProcess());
    return sid ? names_for(folder, *sid).pipe : std::wstring();
}

}  // namespace velto::platform
