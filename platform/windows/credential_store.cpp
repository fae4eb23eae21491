#include "platform/windows/credential_store.h"

#include <wincred.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace velto::platform {

std::optional<std::string> WindowsCredentialStore::read(const CredentialItem& item) {
    const std::wstring target = to_wide(item.target());
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    if (cred->CredentialBlob) SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    CredFree(cred);
    return bytes;
}

std::expected<void, std::string> WindowsCredentialStore::write(const CredentialItem& item, std::string_view bytes) {
    if (bytes.size() > MAXDWORD) return std::unexpected(system_error_text(ERROR_INVALID_PARAMETER));
    std::wstring target = to_wide(item.target());
    std::wstring user = to_wide(item.user);
    std::vector<BYTE> blob(bytes.begin(), bytes.end());
    CREDENTIALW cred{};
    cred.Flags = 0;
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.Comment = nullptr;
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.AttributeCount = 0;
    cred.Attributes = nullptr;
    cred.TargetAlias = nullptr;
    cred.UserName = user.data();
    const BOOL ok = CredWriteW(&cred, 0);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!blob.empty()) SecureZeroMemory(blob.data(), blob.size());
    if (!ok) return std::unexpected(system_error_text(error));
    return {};
}

std::expected<void, std::string> WindowsCredentialStore::remove(const CredentialItem& item) {
    const std::wstring target = to_wide(item.target());
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND) return {};
    return std::unexpected(system_error_text(error));
}

CredentialStore& system_credential_store() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* store = new WindowsCredentialStore();
    return *store;
}

}  // namespace velto::platform
