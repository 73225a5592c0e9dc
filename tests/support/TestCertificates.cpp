/*
 * Builds a throwaway certificate authority and server certificates with OpenSSL for TLS tests and
 * writes them as PEM files. Keys and certificates live in unique_ptr aliases with OpenSSL
 * deleters, and Require turns any failed step into a std::runtime_error. Each certificate goes
 * through MakeCertificate for its fields, then AddExtension, then X509_sign, which comes last
 * because the signature covers the extensions. Issue signs with either authority and writes the
 * certificate and its unencrypted key.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace GAME::TestSupport {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key MakeKey()
{
    Key key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    return key;
}

// Builds the extension from its OpenSSL config text. The context names both issuer and subject, so
// "hash" comes from the subject's public key and "keyid" from the issuer's subject key identifier,
// which the issuer must already carry. X509_add_ext keeps its own copy, so the local one is freed.
void AddExtension(X509* certificate, X509* issuer, int id, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
    Require(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate MakeCertificate(const std::string& commonName, EVP_PKEY* key, long from, long to)
{
    // Shared by every call in the process, so certificates get serials 1, 2, 3 in the order they
    // are made, whichever authority signs them.
    static long serial = 1;
    Certificate certificate(X509_new());
    Require(certificate != nullptr, "certificate");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    // from and to are seconds from now: -3600 makes the certificate valid since an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), from);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), to);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return certificate;
}

void WriteCertificate(const std::string& path, X509* certificate)
{
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr && PEM_write_X509(file, certificate) == 1, "writing a certificate");
    std::fclose(file);
}

void WriteKey(const std::string& path, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing a key");
    std::fclose(file);
}

} // namespace

struct TestCertificates::Authority {
    explicit Authority(const std::string& name) : key(MakeKey()), certificate(MakeCertificate(name, key.get(), -86400, 86400 * 30))
    {
        // Self-signed: issuer name equals subject name, its own certificate is the issuer for
        // AddExtension, and its own key signs it. The subject key identifier added here is what
        // later "keyid" extensions point to.
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
        AddExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
        Require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing the authority");
    }

    Key key;
    Certificate certificate;
};

// Both authorities carry the same common name, so an untrusted certificate names the same issuer
// as a trusted one; only the signature and key identifier differ.
TestCertificates::TestCertificates(std::filesystem::path folder)
    : folder_(std::move(folder)), trusted_(std::make_unique<Authority>("Engine Test Authority")),
      untrusted_(std::make_unique<Authority>("Engine Test Authority"))
{
    // Only the trusted authority reaches disk; the untrusted one stays in memory.
    authorityFile_ = (folder_ / "authority.pem").string();
    WriteCertificate(authorityFile_, trusted_->certificate.get());
}

TestCertificates::~TestCertificates() = default;

TestCertificates::Files TestCertificates::Issue(const std::string& name, const Options& options)
{
    const Authority& issuer = options.untrustedIssuer ? *untrusted_ : *trusted_;
    Key key = MakeKey();
    Certificate certificate = MakeCertificate(name, key.get(), options.validFromSeconds, options.validToSeconds);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer.certificate.get()));
    std::string names;
    for (const std::string& dns : options.dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& address : options.ipAddresses)
        names += (names.empty() ? "IP:" : ",IP:") + address;
    if (!names.empty())
        AddExtension(certificate.get(), issuer.certificate.get(), NID_subject_alt_name, names);
    AddExtension(certificate.get(), issuer.certificate.get(), NID_basic_constraints, "CA:FALSE");
    AddExtension(certificate.get(), issuer.certificate.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(certificate.get(), issuer.certificate.get(), NID_authority_key_identifier, "keyid");
    Require(X509_sign(certificate.get(), issuer.key.get(), EVP_sha256()) > 0, "signing a certificate");

    // Issuing the same name twice overwrites the earlier pair of files.
    Files files{(folder_ / (name + ".pem")).string(), (folder_ / (name + ".key")).string()};
    WriteCertificate(files.certificate, certificate.get());
    WriteKey(files.key, key.get());
    return files;
}

} // namespace GAME::TestSupport
