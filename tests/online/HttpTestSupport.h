#pragma once

#include "OnlineTestSupport.h"

#include "OnlineServers/HttpServer.h"

#include "online/http/HttpClient.h"
#include "online/tls/TlsClientContext.h"

#include "support/TempFolder.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// What one request told its callbacks.
struct HttpOutcome {
    int completions = 0;
    int id = 0;
    int result = -1;
    std::string body;        // the memory buffer, or the streamed pieces
    std::vector<int> states; // progress calls without data, in order
    std::int64_t total = -2; // the total size last reported
    std::int64_t received = 0;
    int framing = -1;        // the body's framing as the request ended

    bool Done() const { return completions > 0; }

    static void OnProgress(int id, int state, const char* data, std::int64_t length, std::int64_t received,
                           std::int64_t total, void* param)
    {
        auto* outcome = static_cast<HttpOutcome*>(param);
        if (data == nullptr)
            outcome->states.push_back(state);
        else
            outcome->body.append(data, static_cast<std::size_t>(length));
        outcome->id = id;
        outcome->total = total;
        outcome->received = received;
    }
    static bool OnCompleted(int id, int result, char* buffer, std::int64_t length, void* param)
    {
        auto* outcome = static_cast<HttpOutcome*>(param);
        ++outcome->completions;
        outcome->id = id;
        outcome->result = result;
        outcome->framing = HttpGetBodyFraming(id);
        if (buffer != nullptr)
            outcome->body.assign(buffer, static_cast<std::size_t>(length));
        return true;
    }
};

// The certificates of the TLS tests, made once for the test program: a trusted authority and
// server certificates for 127.0.0.1 and localhost, expired, for another host, and from an
// authority nobody trusts.
struct HttpsCertificates {
    TempFolder folder{TempFolder::Lifetime::WholeProgram};
    TestCertificates authority{folder.Path()};
    TestCertificates::Files good = authority.Issue("server");
    TestCertificates::Files expired = authority.Issue("expired", [] {
        TestCertificates::Options options;
        options.validFromSeconds = -2 * 86400;
        options.validToSeconds = -86400;
        return options;
    }());
    TestCertificates::Files otherHost = authority.Issue("other-host", [] {
        TestCertificates::Options options;
        options.dnsNames = {"other.example"};
        options.ipAddresses = {"127.0.0.2"};
        return options;
    }());
    TestCertificates::Files untrusted = authority.Issue("untrusted", [] {
        TestCertificates::Options options;
        options.untrustedIssuer = true;
        return options;
    }());

    static const HttpsCertificates& Get()
    {
        static const HttpsCertificates certificates;
        return certificates;
    }
};

// The HTTP client started for a test, with the test authority trusted and short deadlines;
// servers made here are polled in turn with the client.
class HttpTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        OnlineConfig& settings = config.Edit();
        settings.caFile = HttpsCertificates::Get().authority.AuthorityFile();
        settings.httpConnectTimeoutMs = 2000;
        settings.httpIdleTimeoutMs = 3000;
        settings.httpHeaderTimeoutMs = 5000;
        settings.httpBlockingTimeoutMs = 10000;
        config.Apply(settings);
        HttpInitialize();
    }
    void TearDown() override
    {
        HttpShutdown();
        TlsClientContext::Reset();
    }

    static Tools::HttpServer::Settings ServerSettings(bool tls, const TestCertificates::Files* files = nullptr)
    {
        Tools::HttpServer::Settings settings;
        settings.tls = tls;
        const TestCertificates::Files& chosen = files != nullptr ? *files : HttpsCertificates::Get().good;
        settings.certificateFile = chosen.certificate;
        settings.keyFile = chosen.key;
        return settings;
    }
    static std::string Url(const Tools::HttpServer& server, bool tls, const std::string& path = "/",
                           const char* host = "127.0.0.1")
    {
        return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(server.Port()) + path;
    }

    // Polls the client and the server until the outcome completes or the steps run out; `each`
    // runs once a round (a test clock's advance).
    static void Run(Tools::HttpServer& server, const HttpOutcome& outcome, int steps = 20000,
                    const std::function<void()>& each = nullptr)
    {
        for (int step = 0; step < steps && !outcome.Done(); ++step) {
            server.Poll();
            HttpPoll();
            if (each)
                each();
        }
        server.Poll();
    }

    ScopedOnlineConfig config;
};

} // namespace GAME::TestSupport
