#include "platform/installer.h"

#include <fmt/format.h>

#include <array>

#include "platform/file.h"
#include "platform/tree_removal.h"

namespace velto::platform {

bool safe_name_part(std::string_view text) {
    if (text.empty() || text.front() == '.') return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::expected<InstallerFile, std::string> make_installer_place(std::string_view product, std::string_view version,
                                                               InstallerKind kind) {
    if (!safe_name_part(product) || !safe_name_part(version))
        return std::unexpected(fmt::format("the installer of version {:?} cannot be named", version));
    auto temp = system_temp_folder();
    if (!temp) return std::unexpected(temp.error());
    auto folder = make_unique_folder(*temp, fmt::format("{}-{}-updater-", product, version));
    if (!folder) return std::unexpected(folder.error());
    return InstallerFile{*folder, *folder / fmt::format("{}-{}-installer.{}", product, version,
                                                        kind == InstallerKind::Msi ? "msi" : "exe")};
}

std::expected<InstallerFile, std::string> write_installer(std::string_view product, std::string_view version,
                                                          InstallerKind kind, std::string_view bytes) {
    auto place = make_installer_place(product, version, kind);
    if (!place) return std::unexpected(place.error());
    const InstallerFile installer = *place;
    const auto fail = [&](std::error_code ec) {
        remove_installer(installer);
        return std::unexpected(fmt::format("the installer could not be written: {}", ec.message()));
    };
    auto out = File::open(installer.file, OpenMode::CreateExclusive, 0700);
    if (!out) return fail(out.error());
    if (auto ec = out->write_all(bytes)) return fail(ec);
    if (auto ec = out->flush()) return fail(ec);
    if (auto ec = out->close()) return fail(ec);
    return installer;
}

std::expected<std::string, std::string> read_installer(const InstallerFile& installer) {
    const auto fail = [](std::error_code ec) {
        return std::unexpected(fmt::format("the installer could not be read back: {}", ec.message()));
    };
    auto in = File::open(installer.file, OpenMode::Read);
    if (!in) return fail(in.error());
    std::string bytes;
    if (auto size = in->size(); size) bytes.reserve(static_cast<std::size_t>(*size));
    std::array<char, 65'536> buffer{};
    while (true) {
        auto got = in->read(buffer);
        if (!got) return fail(got.error());
        if (*got == 0) return bytes;
        bytes.append(buffer.data(), *got);
    }
}

void remove_installer(const InstallerFile& installer) { (void)remove_tree_entries(installer.folder); }

}  // namespace velto::platform
