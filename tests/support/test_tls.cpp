/*
 * Makes a small certificate chain at run time: a self-signed authority and a server certificate
 * signed with its key, each on a P-256 key. TestAuthority's constructor does all the work and
 * leaves three PEM files in its temporary folder, so the paths it hands out hold only while it
 * lives. An OpenSSL step that check() finds failed throws.
 */
#include "tests/support/test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace velto::test {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test authority: ") + what);
}

Pkey make_key() {
    Pkey k(EVP_EC_gen("P-256"));
    check(k != nullptr, "key generation");
    return k;
}

// The context names issuer and subject because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate: it takes its own name as issuer, and the caller
// passes its own key as issuer_key.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca) {
    Cert c(X509_new());
    check(c != nullptr, "certificate");
    // Versions count from zero, so 2 means X.509 v3, the version that carries extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    // Begins an hour back, so that a small clock difference does not make a new certificate "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 7L * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : c.get();
    if (ca) {
        add_ext(c.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(c.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(c.get(), iss, NID_subject_key_identifier, "hash");
    } else {
        add_ext(c.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(c.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(c.get(), iss, NID_ext_key_usage, "serverAuth");
        add_ext(c.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_ext(c.get(), iss, NID_authority_key_identifier, "keyid");
    }
    // Comes last, as the signature covers everything set above. X509_sign returns the signature's
    // size, or 0 on failure.
    check(X509_sign(c.get(), issuer_key, EVP_sha256()) > 0, "signing");
    return c;
}

// Writes the certificate when one is given, otherwise the key, without a passphrase. The file is
// closed before the check, which may throw.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.string().c_str(), "w");
    check(f != nullptr, "writing a PEM file");
    const bool ok =
        cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "writing a PEM file");
}

}  // namespace

TestAuthority::TestAuthority() : dir_(std::make_unique<TempDir>("velto-tls")) {
    Pkey ca_key = make_key();
    Cert ca = make_cert(ca_key.get(), "velto test authority", nullptr, ca_key.get(), 1, true);
    Pkey leaf_key = make_key();
    Cert leaf = make_cert(leaf_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
    write_pem(dir_->path() / "ca.pem", ca.get(), nullptr);
    write_pem(dir_->path() / "server.pem", leaf.get(), nullptr);
    write_pem(dir_->path() / "server-key.pem", nullptr, leaf_key.get());
}

std::string TestAuthority::ca_pem_path() const { return (dir_->path() / "ca.pem").string(); }

TlsFiles TestAuthority::server_files() const {
    return {(dir_->path() / "server.pem").string(), (dir_->path() / "server-key.pem").string()};
}

TestAuthority& shared_authority() {
    // Built on the first call, safely also from several threads, and destroyed at program exit
    // together with its folder.
    static TestAuthority authority;
    return authority;
}

}  // namespace velto::test
