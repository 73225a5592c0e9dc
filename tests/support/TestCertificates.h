#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// A certificate authority made at run time for the TLS tests, and server certificates it issues,
// written as PEM files into a folder. Keys are P-256; a second authority that nobody trusts
// issues certificates for the "untrusted" cases.
class TestCertificates {
public:
    struct Options {
        std::vector<std::string> dnsNames{"localhost"};
        std::vector<std::string> ipAddresses{"127.0.0.1"};
        long validFromSeconds = -3600; // relative to now
        long validToSeconds = 86400;
        bool untrustedIssuer = false;
    };
    struct Files {
        std::string certificate;
        std::string key;
    };

    explicit TestCertificates(std::filesystem::path folder);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The trusted authority's certificate, for the CA file setting.
    const std::string& AuthorityFile() const { return authorityFile_; }
    // A server certificate and its key, files named after `name`.
    Files Issue(const std::string& name, const Options& options);
    Files Issue(const std::string& name) { return Issue(name, Options()); }

private:
    struct Authority;

    std::filesystem::path folder_;
    std::unique_ptr<Authority> trusted_;
    std::unique_ptr<Authority> untrusted_;
    std::string authorityFile_;
};

} // namespace GAME::TestSupport
