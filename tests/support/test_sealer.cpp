/*
 * Gives tests a real system sealer whose key belongs to one key file. TestSealer passes its calls
 * on to an Impl chosen at compile time. On Windows the Impl puts a random scope, loaded on first
 * use and then kept, in front of the label; elsewhere the sealer takes the key file directly.
 */
#include "tests/support/test_sealer.h"

#include <array>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/random.h"

#ifdef _WIN32
#include "platform/windows/sealer.h"
#else
#include "platform/linux/sealer.h"
#endif

namespace velto::test {

#ifdef _WIN32
struct TestSealer::Impl {
    std::filesystem::path key_file;
    platform::DpapiSealer system;
    mutable std::mutex mu;
    mutable std::optional<std::string> scope;

    // The scope of this key file: read when it exists, else made and written.
    const std::string& the_scope() const {
        // Guards the first load against two threads making two scopes. The reference returned
        // stays good after the unlock, because the scope does not change once it is set.
        std::lock_guard lock(mu);
        if (scope) return *scope;
        std::ifstream in(key_file, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            scope = text.str();
            return *scope;
        }
        std::array<std::byte, 16> bytes{};
        if (!platform::system_random().fill(bytes)) throw std::runtime_error("no random bytes for a test key");
        std::string made(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::filesystem::create_directories(key_file.parent_path());
        std::ofstream(key_file, std::ios::binary) << made;
        scope = std::move(made);
        return *scope;
    }
    // The added '\0' is a char, so a real zero byte parts scope and label: a new scope of 16 bytes
    // and the label "audio" make 22 bytes.
    std::string scoped(std::string_view label) const { return the_scope() + '\0' + std::string(label); }
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const {
        return system.seal(plain, scoped(label));
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const {
        return system.open(sealed, scoped(label));
    }
};
#else
struct TestSealer::Impl {
    std::filesystem::path key_file;
    // Has to stay below key_file, from which it is built: members are initialised in the order of
    // their declaration.
    platform::KeyFileSealer system{key_file};
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const {
        return system.seal(plain, label);
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const {
        return system.open(sealed, label);
    }
};
#endif

TestSealer::TestSealer(std::filesystem::path key_file) : impl_(new Impl{std::move(key_file)}) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
TestSealer::~TestSealer() = default;

std::expected<std::string, std::string> TestSealer::seal(std::string_view plain, std::string_view label) const {
    return impl_->seal(plain, label);
}
std::expected<std::string, std::string> TestSealer::open(std::string_view sealed, std::string_view label) const {
    return impl_->open(sealed, label);
}
std::string_view TestSealer::sealed_start() const { return impl_->system.sealed_start(); }

}  // namespace velto::test
