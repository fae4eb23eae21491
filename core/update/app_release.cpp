#include "core/update/app_release.h"

#include <charconv>
#include <cstdint>
#include <tuple>

#include <fmt/format.h>

#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "core/store/file_ops.h"
#include "core/update/fetch.h"
#include "core/update/prehash.h"
#include "core/update/signature.h"
#include "platform/file.h"

namespace velto::core::update {
namespace {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string_view> pre;  // empty: a release
};

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> out;
    while (true) {
        const auto i = s.find(at);
        out.push_back(s.substr(0, i));
        if (i == std::string_view::npos) return out;
        s.remove_prefix(i + 1);
    }
}

bool identifier_ok(std::string_view id) {
    return !id.empty() && id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                              std::string_view::npos;
}

std::optional<Version> parse_version(std::string_view text) {
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (const auto id : split(text.substr(plus + 1), '.'))
            if (!identifier_ok(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    Version v;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = split(text.substr(dash + 1), '.');
        for (const auto id : v.pre)
            if (!identifier_ok(id) || (all_digits(id) && !number(id))) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// The word "version:<text>" among the trusted comment's words (separated by spaces or tabs).
bool names_version(std::string_view comment, std::string_view version) {
    const std::string wanted = "version:" + std::string(version);
    for (const auto word : split(comment, ' '))
        for (const auto part : split(word, '\t'))
            if (part == wanted) return true;
    return false;
}

// Success when the signature that held has a trusted comment naming the release's version.
std::expected<void, UpdateError> for_release(const std::expected<std::string, UpdateError>& comment,
                                             const AppRelease& release) {
    if (!comment) return std::unexpected(comment.error());
    if (!names_version(*comment, release.version))
        return std::unexpected(
            UpdateError::signature(fmt::format("the signature is not for version {}", release.version)));
    return {};
}

constexpr std::string_view kInstaller = "the installer";

}  // namespace

std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
    const auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) return std::nullopt;
    if (const auto c = std::tie(va->major, va->minor, va->patch) <=> std::tie(vb->major, vb->minor, vb->patch); c != 0)
        return c;
    // A pre-release comes before its release.
    if (va->pre.empty() != vb->pre.empty())
        return va->pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i)
        if (const auto c = compare_identifiers(va->pre[i], vb->pre[i]); c != 0) return c;
    return va->pre.size() <=> vb->pre.size();
}

bool is_newer(std::string_view candidate, std::string_view running) {
    const auto c = compare_versions(candidate, running);
    return c && *c == std::strong_ordering::greater;
}

std::expected<AppRelease, UpdateError> parse_latest(std::string_view text, const boost::urls::url& feed) {
    const auto fail = [](std::string why) { return std::unexpected(UpdateError::feed("latest.json: " + why)); };
    auto doc = base::parse_strict(text);
    if (!doc) return fail(doc.error().display());
    if (!doc->is_object()) return fail("not an object");
    std::string fields[3];
    const char* keys[3] = {"version", "url", "signature"};
    for (int i = 0; i < 3; ++i) {
        const auto it = doc->find(keys[i]);
        if (it == doc->end()) return fail(fmt::format("missing field `{}`", keys[i]));
        if (!it->is_string()) return fail(fmt::format("invalid type for `{}`: expected a string", keys[i]));
        fields[i] = it->get<std::string>();
    }
    if (!parse_version(fields[0])) return fail(fmt::format("`{}` is not a version", fields[0]));
    auto url = parse_address(feed, fields[1]);
    if (!url) return std::unexpected(url.error());
    if (!is_https(*url)) return std::unexpected(UpdateError::feed("the installer is not at an https address"));
    return AppRelease{std::move(fields[0]), std::move(*url), std::move(fields[2])};
}

std::expected<std::optional<AppRelease>, UpdateError> check_feeds(const net::Client& client,
                                                                  const std::vector<boost::urls::url>& feeds,
                                                                  std::string_view running_version,
                                                                  std::chrono::milliseconds time_limit,
                                                                  core::base::StopToken stop) {
    std::optional<UpdateError> last = UpdateError::feed("no feed address");
    for (const auto& feed : feeds) {
        if (stop.stop_requested()) break;
        auto text = get_limited(client, feed, kLatestLimit, time_limit, stop);
        if (!text) {
            last = text.error();
            continue;
        }
        auto release = parse_latest(*text, feed);
        if (!release) {
            last = release.error();
            continue;
        }
        if (!is_newer(release->version, running_version)) return std::optional<AppRelease>();
        return std::optional<AppRelease>(std::move(*release));
    }
    return std::unexpected(*last);
}

std::expected<std::uint64_t, UpdateError> download_release_to(const net::Client& client, const AppRelease& release,
                                                              std::string_view public_key,
                                                              const std::filesystem::path& file,
                                                              std::chrono::milliseconds time_limit,
                                                              core::base::StopToken stop, std::uint64_t limit) {
    std::filesystem::path partial = file;
    partial += ".partial";
    const auto fail = [&](UpdateError e) -> std::expected<std::uint64_t, UpdateError> {
        (void)store::real_file_ops().remove(partial);
        return std::unexpected(std::move(e));
    };
    auto out = platform::File::open(partial, platform::OpenMode::CreateTruncate, 0700);
    if (!out)
        return fail(UpdateError::disk(fmt::format("the installer could not be written: {}", out.error().message())));
    Prehash hash;
    std::uint64_t received = 0;
    std::optional<UpdateError> failure;
    auto reply = get(client, release.url,
                     [&](std::string_view piece) -> std::expected<void, std::string> {
                         if (failure) return std::unexpected(failure->text);
                         if (received + piece.size() > limit) {
                             failure = UpdateError::not_accepted("answer too large");
                             return std::unexpected(failure->text);
                         }
                         if (auto ec = out->write_all(piece)) {
                             failure =
                                 UpdateError::disk(fmt::format("the installer could not be written: {}", ec.message()));
                             return std::unexpected(failure->text);
                         }
                         hash.update(piece);
                         received += piece.size();
                         return {};
                     },
                     static_cast<std::size_t>(limit), time_limit,
                     {.stop = std::move(stop), .on_success_head = [&](const net::Head& head) {
                          // A body announced longer than the limit is refused before any of it is taken.
                          if (head.exact_length && *head.exact_length > limit)
                              failure = UpdateError::not_accepted("answer too large");
                      }});
    if (!reply) return fail(failure ? *failure : reply.error());
    if (failure) return fail(*failure);
    if (reply->body_error) return fail(UpdateError::network(reply->body_error->display()));
    if (auto checked = for_release(verify_prehashed(public_key, hash.finish(), release.signature, kInstaller), release);
        !checked)
        return fail(checked.error());
    if (auto ec = out->flush()) return fail(UpdateError::disk(ec.message()));
    if (auto ec = out->close()) return fail(UpdateError::disk(ec.message()));
    if (auto ec = platform::replace_by_rename(partial, file)) return fail(UpdateError::disk(ec.message()));
    return received;
}

std::expected<void, UpdateError> verify_release_file(std::string_view public_key, const std::filesystem::path& file,
                                                     const AppRelease& release) {
    auto in = platform::File::open(file, platform::OpenMode::Read);
    if (!in)
        return std::unexpected(
            UpdateError::disk(fmt::format("the installer could not be read: {}", in.error().message())));
    Prehash hash;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        auto got = in->read(buffer);
        if (!got)
            return std::unexpected(
                UpdateError::disk(fmt::format("the installer could not be read: {}", got.error().message())));
        if (*got == 0) break;
        hash.update(std::string_view(buffer.data(), *got));
    }
    return for_release(verify_prehashed(public_key, hash.finish(), release.signature, kInstaller), release);
}

std::expected<void, UpdateError> verify_release(std::string_view public_key, std::string_view bytes,
                                                const AppRelease& release) {
    return for_release(verify_signed(public_key, bytes, release.signature, kInstaller), release);
}

}  // namespace velto::core::update
