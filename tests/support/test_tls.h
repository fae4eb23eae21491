#pragma once
// A throwaway certificate authority for tests: a CA and a leaf certificate for 127.0.0.1 (and
// localhost), made at test time with OpenSSL and written as PEM files into a temporary folder.
// Serve the leaf with FakeHttpService(TlsFiles{...}) and trust ca_pem_path in the client.
#include <memory>
#include <string>

#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

class TestAuthority;
// One authority for a whole test program, made on first use.
TestAuthority& shared_authority();

class TestAuthority {
public:
    TestAuthority();
    // The CA's certificate (what a client trusts).
    std::string ca_pem_path() const;
    // The leaf's certificate and key (what the server presents).
    TlsFiles server_files() const;

private:
    std::unique_ptr<TempDir> dir_;
};

}  // namespace velto::test
