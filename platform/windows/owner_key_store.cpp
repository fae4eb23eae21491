#include "platform/windows/owner_key_store.h"

#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace velto::platform {
namespace owner_key_credentials {

// Strict UTF-8 to UTF-16: none for invalid input, so no item name is ever changed on the way.
std::optional<std::wstring> strict_wide(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Strict UTF-16 to UTF-8: none for unpaired surrogates.
std::optional<std::string> strict_utf8(const wchar_t* text, std::size_t size) {
    if (size == 0) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    return out;
}

void wipe_wide(std::wstring& text) {
    SecureZeroMemory(text.data(), text.capacity() * sizeof(wchar_t));
    text.clear();
}

}  // namespace owner_key_credentials

CredentialKeyStore::CredentialKeyStore(std::string service) : service_(std::move(service)) {}

KeyRead CredentialKeyStore::get(std::string_view item) {
    const auto target = owner_key_credentials::strict_wide(std::string(item) + "." + service_);
    if (!target || item.empty()) return KeyRead::failed();
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
        if (GetLastError() == ERROR_NOT_FOUND) return KeyRead::absent();
        return KeyRead::failed();
    }
    KeyRead read = KeyRead::failed();
    const DWORD size = cred->CredentialBlobSize;
    if (size % 2 == 0 && (size == 0 || cred->CredentialBlob)) {
        std::wstring units(size / 2, L'\0');
        if (size) std::memcpy(units.data(), cred->CredentialBlob, size);
        if (auto text = owner_key_credentials::strict_utf8(units.data(), units.size()))
            read = KeyRead::present(SecretText(std::move(*text)));
        owner_key_credentials::wipe_wide(units);
    }
    if (cred->CredentialBlob && size) SecureZeroMemory(cred->CredentialBlob, size);
    CredFree(cred);
    return read;
}

std::optional<std::vector<std::string>> CredentialKeyStore::list() {
    DWORD count = 0;
    PCREDENTIALW* creds = nullptr;
    std::expected<std::vector<std::string>, std::uint32_t> listing;
    if (!CredEnumerateW(nullptr, 0, &count, &creds)) {
        listing = std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    } else {
        for (DWORD i = 0; i < count; ++i) {
            const wchar_t* name = creds[i] ? creds[i]->TargetName : nullptr;
            if (!name) continue;
            if (auto target = owner_key_credentials::strict_utf8(name, wcslen(name)))
                listing->push_back(std::move(*target));
        }
        CredFree(creds);
    }
    return item_names_from_listing(listing, service_);
}

bool CredentialKeyStore::put(std::string_view item, std::string_view value) {
    if (get(item).state != KeyRead::State::Absent) return false;
    auto target = owner_key_credentials::strict_wide(std::string(item) + "." + service_);
    auto user = owner_key_credentials::strict_wide(item);
    auto blob = owner_key_credentials::strict_wide(value);
    bool written = false;
    if (target && user && blob && blob->size() <= CRED_MAX_CREDENTIAL_BLOB_SIZE / 2) {
        CREDENTIALW cred{};
        cred.Flags = 0;
        cred.Type = CRED_TYPE_GENERIC;
        cred.TargetName = target->data();
        cred.Comment = nullptr;
        cred.CredentialBlobSize = static_cast<DWORD>(blob->size() * sizeof(wchar_t));
        cred.CredentialBlob = blob->empty() ? nullptr : reinterpret_cast<LPBYTE>(blob->data());
        cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
        cred.AttributeCount = 0;
        cred.Attributes = nullptr;
        cred.TargetAlias = nullptr;
        cred.UserName = user->data();
        written = CredWriteW(&cred, 0) != FALSE;
    }
    if (blob) owner_key_credentials::wipe_wide(*blob);
    return written;
}

std::shared_ptr<KeyStore> system_owner_key_store() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* store = new std::shared_ptr<KeyStore>(std::make_shared<CredentialKeyStore>());
    return *store;
}

}  // namespace velto::platform
