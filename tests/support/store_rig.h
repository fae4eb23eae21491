#pragma once
// A read store on a fresh temporary data folder, sealed with a key of its own that tests can
// switch off, working through file operations that tests can make fail.
#include <atomic>
#include <memory>

#include "core/store/read_store.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::test {

// A sealer that works like the one it wraps until it is broken; then every call fails.
class SwitchableSealer final : public platform::Sealer {
public:
    explicit SwitchableSealer(const platform::Sealer& inner) : inner_(inner) {}
    void set_broken(bool broken) { broken_ = broken; }
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const override {
        if (broken_) return std::unexpected(std::string("sealing is switched off"));
        return inner_.seal(plain, label);
    }
    std::expected<std::string, std::string> open(std::string_view sealed, std::string_view label) const override {
        if (broken_) return std::unexpected(std::string("sealing is switched off"));
        return inner_.open(sealed, label);
    }
    std::string_view sealed_start() const override { return inner_.sealed_start(); }

private:
    const platform::Sealer& inner_;
    std::atomic<bool> broken_{false};
};

struct StoreRig {
    TempDir dir{"velto-store"};
    test::TestSealer key_sealer{dir.path() / "config" / "sealer.key"};
    SwitchableSealer sealer{key_sealer};
    FaultyFileOps ops;
    std::filesystem::path data = dir.path() / "data";
    std::shared_ptr<core::store::ReadStore> store =
        std::make_shared<core::store::ReadStore>(data / "read-store", sealer, ops);

    // Opens the store for the person (wiping what the rules say); throws on an error.
    void open_for(const std::string& person) {
        auto r = store->open_for(person, {});
        if (!r) throw std::runtime_error(r.error());
    }
};

}  // namespace velto::test
