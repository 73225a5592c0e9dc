// The patch check and download of a connection manager over TLS, end to end with the project's
// version service: only a complete, signed patch from an https address becomes "patch.exe" in the
// download folder; every failure leaves the folder as it was.
#include "HttpTestSupport.h"

#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/HttpServerThread.h"
#include "OnlineServers/VersionService.h"

#include "net/managers/PatchDownload.h"
#include "net/managers/PatchSignature.h"
#include "net/managers/StubConnectionManager.h"
#include "online/AvailabilityCheck.h"

#include "support/TestEngine.h"
#include "support/TestSigningKey.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace GAME {
namespace {

using Tools::HttpServer;

// Fixed seed 7, so the same count always gives the same bytes, run after run.
std::string RandomBytes(std::size_t count)
{
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// Names only, in directory order, which is unspecified. Tests comparing several names sort them
// first.
std::vector<std::string> FolderContents(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class PatchDownloadTest : public TestSupport::HttpTestBase {
protected:
    // Order matters. The folder exists before the engine is given it. The config points at the
    // local availability server and TLS version address before the availability check starts. The
    // check must end with result 1, since NothingWithoutACheck shows CheckForPatch failing once
    // that result is reset.
    void SetUp() override
    {
        HttpTestBase::SetUp();
        ASSERT_TRUE(server.IsOpen());
        std::filesystem::create_directories(downloads);
        engine.SetDownloadPath(downloads.string());
        OnlineConfig& settings = config.Edit();
        settings.availabilityHost = "127.0.0.1";
        settings.availabilityPort = availability.Port();
        // `true` gives the server's https address; the failure table's http case uses `false`.
        settings.versionCheckUrl = Url(server, true, "/version");
        settings.patchPublicKey = key.PublicKeyHex();
        // 1 << 20 = 1,048,576 bytes, above the 300,000-byte patch. The failure table lowers it to
        // 200,000 for its limit cases.
        settings.maxPatchBytes = 1 << 20;
        config.Apply(settings);
        AvailabilityCheckStartW(u"kerravelon");
        // Polls the availability server until the check has a result, at most 1000 rounds.
        for (int i = 0; i < 1000 && AvailabilityCheckPoll() == 0; ++i)
            availability.Poll();
        ASSERT_EQ(AvailabilityCheckResult(), 1);
    }
    void TearDown() override
    {
        // Reset so the next test's SetUp starts a fresh availability check.
        AvailabilityCheckReset();
        HttpTestBase::TearDown();
    }

    std::string PatchUrl(const std::string& path = "/patches/p.exe") const { return Url(server, true, path); }
    // A good patch and its signature.
    void ServeGoodPatch(const std::string& path = "/patches/p.exe")
    {
        // Replies are stored as whole raw HTTP responses. Tests can therefore put hand-made ones
        // (chunked, cut short, redirect) under the same targets.
        replies[path] = HttpServer::Reply::Status(200, patch).bytes;
        replies[path + ".sig"] = HttpServer::Reply::Status(200, key.Sign(patch)).bytes;
    }
    // Checks, downloads and waits: whether the download started.
    bool CheckAndDownload(const std::string& versionName, const std::string& url)
    {
        // The version reply names the version and the download address. The handler serves the
        // version service's own requests, then any target in `replies`, else 404. `serving` is
        // local, so whatever it does for the server ends when this method returns.
        version.SetReply("\\newver\\1\\newvername\\" + versionName + "\\dlurl\\" + url);
        server.SetHandler([this](const HttpServer::Request& request) {
            if (version.Serves(request))
                return version.Answer(request);
            const auto found = replies.find(request.target);
            return found != replies.end() ? HttpServer::Reply{found->second} : HttpServer::Reply::Status(404);
        });
        Tools::HttpServerThread serving(server);
        EXPECT_TRUE(manager.CheckForPatch(nullptr));
        EXPECT_TRUE(WaitForCheck());
        EXPECT_TRUE(manager.GetPatchDownload().IsNewVersionAvailable());
        // False when the manager refuses to start; the failure table compares this with its
        // `starts`. Otherwise frames run 200 µs apart until the download completes, well or badly,
        // or 20 s pass.
        if (!manager.DownloadPatch())
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int frame = 0; !manager.IsDownloadComplete() && std::chrono::steady_clock::now() < deadline; ++frame) {
            manager.Update(frame);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(manager.IsDownloadComplete());
        return true;
    }
    // Runs frames until the version service's answer is in; whether it came.
    bool WaitForCheck()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int frame = 0; !manager.GetPatchDownload().IsCheckDone() && std::chrono::steady_clock::now() < deadline;
             ++frame) {
            manager.Update(frame);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return manager.GetPatchDownload().IsCheckDone();
    }
    // What every failure must leave: no success, a download folder with neither patch.exe nor a
    // temporary file, and no patch file name given to the engine.
    void ExpectNothingKept(const char* name)
    {
        EXPECT_FALSE(manager.IsDownloadSuccessful()) << name;
        EXPECT_TRUE(FolderContents(downloads).empty()) << name;
        EXPECT_EQ(engine.GetPatchFilename(), "") << name;
    }

    TestSupport::TestEngine engine;
    TestSupport::TempFolder folder;
    // Built from `folder`, which is declared before it and so is ready first. Placing the
    // downloads inside it lets a test check that nothing appears beside them.
    const std::filesystem::path downloads = folder.Path() / "downloads";
    TestSupport::TestSigningKey key;
    Tools::AvailabilityServer availability;
    HttpServer server{ServerSettings(true)};
    Tools::VersionService version;
    std::map<std::string, std::string> replies;
    // 300,000 bytes: over the 200,000 limit used by the limit cases, and five chunks at 70,000
    // bytes a chunk.
    const std::string patch = RandomBytes(300000);
    // Declared last, so it is destroyed before the servers, the folder and the engine.
    StubConnectionManager manager;
};

TEST_F(PatchDownloadTest, AGoodPatchGetsTheFixedName)
{
    ServeGoodPatch();
    ASSERT_TRUE(CheckAndDownload("1.02", PatchUrl()));
    EXPECT_TRUE(manager.IsDownloadSuccessful());
    // The saved name is patch.exe, not the p.exe of the address.
    const std::string expected = (downloads / "patch.exe").string();
    EXPECT_EQ(engine.GetPatchFilename(), expected);
    EXPECT_EQ(FolderContents(downloads), std::vector<std::string>{"patch.exe"}) << "no temporary file stays";
    EXPECT_EQ(TestSupport::TempFolder::Read(expected), patch);
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    // Owner read and write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "private, and not executable";
    EXPECT_EQ(manager.GetPatchDownload().GetNewVersionName(), u"1.02");
    EXPECT_EQ(manager.GetDownloadBytesReceived(), static_cast<std::int64_t>(patch.size()));
    EXPECT_EQ(manager.GetDownloadFileSize(), static_cast<std::int64_t>(patch.size()));
}

TEST_F(PatchDownloadTest, APatchThatReplacesAnOlderOneIsStillPrivate)
{
    // An older patch with mode 0755 is already in place. Its content must be replaced and the mode
    // must end at 0600.
    const std::string expected = folder.Write("downloads/patch.exe", "an older patch");
    ASSERT_EQ(::chmod(expected.c_str(), 0755), 0);
    ServeGoodPatch();
    ASSERT_TRUE(CheckAndDownload("1.02", PatchUrl()));
    EXPECT_EQ(TestSupport::TempFolder::Read(expected), patch);
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the older file's permissions are not carried over";
}

TEST_F(PatchDownloadTest, AChunkedPatchCountsOnceItsLastChunkCame)
{
    // No Content-Length, so only the final zero-size chunk marks the end. Four chunks of 70000
    // (hex 11170) and one of 20000 (hex 4e20), each preceded by its size line.
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < patch.size(); at += 70000) {
        const std::string piece = patch.substr(at, 70000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    replies["/patches/p.exe"] = chunked + "0\r\n\r\n";
    replies["/patches/p.exe.sig"] = HttpServer::Reply::Status(200, key.Sign(patch)).bytes;
    ASSERT_TRUE(CheckAndDownload("1.02", PatchUrl()));
    EXPECT_TRUE(manager.IsDownloadSuccessful());
    EXPECT_EQ(TestSupport::TempFolder::Read((downloads / "patch.exe").string()), patch);
}

TEST_F(PatchDownloadTest, AServerChosenNameIsTextOnly)
{
    ServeGoodPatch();
    // A version name with path parts is only shown back as text. The file is still
    // downloads/patch.exe, and nothing is written in the folder above.
    ASSERT_TRUE(CheckAndDownload("../../x", PatchUrl()));
    EXPECT_TRUE(manager.IsDownloadSuccessful());
    EXPECT_EQ(engine.GetPatchFilename(), (downloads / "patch.exe").string());
    EXPECT_EQ(FolderContents(downloads), std::vector<std::string>{"patch.exe"});
    EXPECT_EQ(FolderContents(folder.Path()), std::vector<std::string>{"downloads"}) << "nothing beside the folder";
    EXPECT_EQ(manager.GetPatchDownload().GetNewVersionName(), u"../../x");
}

TEST_F(PatchDownloadTest, FailureTableLeavesNoFile)
{
    const TestSupport::TestSigningKey otherKey;
    const std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string length = "Content-Length: " + std::to_string(patch.size()) + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string patchReply; // for /patches/p.exe
        std::string signature;  // for /patches/p.exe.sig; empty: 404
        std::string url;
        std::string publicKey;
        std::int64_t limit;
        bool starts;
        const char* logged; // why
    };
    const std::string good = key.Sign(patch);
    std::string tampered = patch;
    // Flipping the low bit of byte 1000 keeps the length, so only the signature can tell the files
    // apart.
    tampered[1000] ^= 1;
    // "a short body" promises 400,000 bytes and sends 300,000. Chunk size 493e0 is hex for
    // 300,000, past the 200,000 limit. With neither length nor chunking, the close alone ends the
    // body. An https address redirecting to http fails after starting. A plain http address, an
    // empty key, or 64 'g's (not hex) stop the download before it starts.
    const Case cases[] = {
        {"a tampered file", head + length + tampered, good, PatchUrl(), key.PublicKeyHex(), 1 << 20, true,
         "its signature does not match"},
        {"another key", head + length + patch, good, PatchUrl(), otherKey.PublicKeyHex(), 1 << 20, true,
         "its signature does not match"},
        {"no signature", head + length + patch, "", PatchUrl(), key.PublicKeyHex(), 1 << 20, true,
         "its signature could not be fetched"},
        {"a short signature", head + length + patch, good.substr(0, 63), PatchUrl(), key.PublicKeyHex(), 1 << 20, true,
         "its signature could not be fetched"},
        {"a short body", head + "Content-Length: 400000\r\n\r\n" + patch, good, PatchUrl(), key.PublicKeyHex(), 1 << 20,
         true, "Http file download failed with error 15."},
        {"a Content-Length past the limit", head + length + patch, good, PatchUrl(), key.PublicKeyHex(), 200000, true,
         "the patch is larger than the limit"},
        {"a body running past the limit", head + "Transfer-Encoding: chunked\r\n\r\n" + "493e0\r\n" + patch + "\r\n0\r\n\r\n",
         good, PatchUrl(), key.PublicKeyHex(), 200000, true, "the patch is larger than the limit"},
        {"a body ended by the close", head + "\r\n" + patch, good, PatchUrl(), key.PublicKeyHex(), 1 << 20, true,
         "the server did not mark the end of the patch"},
        {"an empty patch", head + "Content-Length: 0\r\n\r\n", key.Sign(""), PatchUrl(), key.PublicKeyHex(), 1 << 20, true,
         "the patch is empty"},
        {"a redirect to http", HttpServer::Reply::Redirect(302, Url(server, false, "/patches/p.exe")).bytes, good,
         PatchUrl(), key.PublicKeyHex(), 1 << 20, true, "Http file download failed with error 17."},
        {"an http address", head + length + patch, good, Url(server, false, "/patches/p.exe"), key.PublicKeyHex(), 1 << 20,
         false, "the address is not https"},
        {"no signing key set", head + length + patch, good, PatchUrl(), "", 1 << 20, false,
         "no key to check its signature is set"},
        {"a key that is not one", head + length + patch, good, PatchUrl(), std::string(64, 'g'), 1 << 20, false,
         "no key to check its signature is set"},
    };
    // Each case starts from an empty map, so a case without a signature gets 404 for the .sig
    // target. Only the key and the limit change per case. Messages are cleared so each expected
    // reason comes from its own run.
    for (const Case& test : cases) {
        replies.clear();
        replies["/patches/p.exe"] = test.patchReply;
        if (!test.signature.empty())
            replies["/patches/p.exe.sig"] = HttpServer::Reply::Status(200, test.signature).bytes;
        OnlineConfig settings = GetOnlineConfig();
        settings.patchPublicKey = test.publicKey;
        settings.maxPatchBytes = test.limit;
        config.Apply(settings);
        engine.ClearMessages();
        EXPECT_EQ(CheckAndDownload("1.02", test.url), test.starts) << test.name;
        ExpectNothingKept(test.name);
        EXPECT_TRUE(engine.Logged(test.logged)) << test.name;
        // Below the patch size (200,000 < 300,000), no byte may be counted, whether the length was
        // announced or the chunks grew past the limit.
        if (test.limit < static_cast<std::int64_t>(patch.size())) {
            EXPECT_EQ(manager.GetDownloadBytesReceived(), 0) << test.name;
        }
    }
}

TEST_F(PatchDownloadTest, ACancelDeletesTheFileAndALaterDownloadStillWorks)
{
    // The body stalls half-way; the game cancels.
    replies["/patches/p.exe"] = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(patch.size()) + "\r\n\r\n" +
                                patch.substr(0, 1000);
    version.SetReply("\\newver\\1\\newvername\\1.02\\dlurl\\" + PatchUrl());
    server.SetHandler([this](const HttpServer::Request& request) {
        if (version.Serves(request))
            return version.Answer(request);
        // Content-Length promises 300,000 bytes but only 1000 are sent. closeAfter false keeps the
        // connection open, so the download neither ends nor fails until it is cancelled.
        HttpServer::Reply reply{replies[request.target]};
        reply.closeAfter = false;
        return reply;
    });
    {
        Tools::HttpServerThread serving(server);
        ASSERT_TRUE(manager.CheckForPatch(nullptr));
        ASSERT_TRUE(WaitForCheck());
        ASSERT_TRUE(manager.DownloadPatch());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Frames run without sleeping until the 1000 bytes are in.
        for (int frame = 0; manager.GetDownloadBytesReceived() < 1000 && std::chrono::steady_clock::now() < deadline; ++frame)
            manager.Update(frame);
        EXPECT_EQ(manager.GetDownloadBytesReceived(), 1000);
        EXPECT_EQ(FolderContents(downloads).size(), 1u) << "the temporary file";
        // The cancel must remove the temporary file and leave no HTTP request open, while the
        // server thread still runs.
        manager.CancelPatchDownload();
        EXPECT_TRUE(FolderContents(downloads).empty());
        EXPECT_EQ(HttpOpenRequestCount(), 0);
    }
    // With the first serving thread gone, the same manager must still check and download a good
    // patch.
    ServeGoodPatch();
    ASSERT_TRUE(CheckAndDownload("1.02", PatchUrl()));
    EXPECT_TRUE(manager.IsDownloadSuccessful());
}

// What a crashed download left (its process gone) goes before the next download of the same
// file starts; the files of a live process and of other targets stay.
TEST_F(PatchDownloadTest, StaleTemporaryFilesOfItsTargetGo)
{
    int pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);
    const std::string gone = std::to_string(pidMax + 1); // no process can have it
    // The parent process is alive while the test runs, so its id marks a download still going on
    // elsewhere.
    const std::string live = std::to_string(getppid());
    // Names follow target.pid-n.tmp. Only this target's files with a dead pid and the exact .tmp
    // ending must go; this one is 3 << 20 = 3,145,728 bytes.
    folder.Write("downloads/patch.exe." + gone + "-0.tmp", RandomBytes(3 << 20));
    folder.Write("downloads/patch.exe." + gone + "-7.tmp", "another crashed one");
    folder.Write("downloads/patch.exe." + live + "-0.tmp", "a download running elsewhere");
    folder.Write("downloads/other.exe." + gone + "-0.tmp", "not this target's");
    folder.Write("downloads/patch.exe." + gone + "-0.tmp.keep", "not a temporary file's name");
    ServeGoodPatch();
    ASSERT_TRUE(CheckAndDownload("1.02", PatchUrl()));
    EXPECT_TRUE(manager.IsDownloadSuccessful());
    std::vector<std::string> names = FolderContents(downloads);
    std::vector<std::string> kept = {"patch.exe", "patch.exe." + live + "-0.tmp", "other.exe." + gone + "-0.tmp",
                                     "patch.exe." + gone + "-0.tmp.keep"};
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
}

// The check runs in the frames like the download: a version service that never answers holds up
// no frame, and the check ends with "no new version" at the HTTP client's deadline.
TEST_F(PatchDownloadTest, TheCheckNeverWaitsForASilentService)
{
    // Silent mode answers nothing. The three 300 ms HTTP timeouts bound how long the check waits.
    HttpServer::Settings silentSettings = ServerSettings(true);
    silentSettings.mode = HttpServer::Mode::Silent;
    HttpServer silent(silentSettings);
    ASSERT_TRUE(silent.IsOpen());
    OnlineConfig settings = GetOnlineConfig();
    settings.versionCheckUrl = Url(silent, true, "/version");
    settings.httpConnectTimeoutMs = 300;
    settings.httpIdleTimeoutMs = 300;
    settings.httpHeaderTimeoutMs = 300;
    config.Apply(settings);
    Tools::HttpServerThread serving(silent);
    {
        // An owner that goes while its check waits is never called back.
        PatchDownload leaving;
        // The open-request count goes from 1 back to 0 when this owner is destroyed mid-check.
        ASSERT_TRUE(leaving.CheckForPatch(nullptr));
        EXPECT_EQ(HttpOpenRequestCount(), 1);
    }
    EXPECT_EQ(HttpOpenRequestCount(), 0);
    bool newVersion = true;
    // Returns at once with newVersion false. The check finishes in later frames, when the timeouts
    // end it with no new version, so DownloadPatch has no address.
    ASSERT_TRUE(manager.CheckForPatch(&newVersion));
    EXPECT_FALSE(newVersion) << "nothing is known yet";
    EXPECT_FALSE(manager.GetPatchDownload().IsCheckDone()) << "the answer comes in a later frame";
    EXPECT_TRUE(WaitForCheck());
    EXPECT_FALSE(manager.GetPatchDownload().IsNewVersionAvailable());
    EXPECT_FALSE(manager.DownloadPatch()) << "no address to download from";
}

TEST_F(PatchDownloadTest, NothingWithoutACheck)
{
    // With no check done, DownloadPatch fails. After the availability result is reset,
    // CheckForPatch fails too and sets newVersion false.
    EXPECT_FALSE(manager.DownloadPatch());
    AvailabilityCheckReset();
    bool newVersion = true;
    EXPECT_FALSE(manager.CheckForPatch(&newVersion)) << "the services were not found available";
    EXPECT_FALSE(newVersion);
    EXPECT_FALSE(manager.DownloadPatch());
}

TEST(PatchSignatureTest, OnlyTheKeysOwnSignatureOfTheseBytes)
{
    // Verify accepts only the whole data with the whole signature under the signing key. One byte
    // less of data, a signature cut to 63 bytes, another key or an empty key all fail. IsPublicKey
    // accepts 64 hex digits, upper case included, and rejects 63 characters or non-hex letters.
    const TestSupport::TestSigningKey key;
    const std::string data = "patch bytes";
    const std::string signature = key.Sign(data);
    EXPECT_TRUE(PatchSignature::Verify(key.PublicKeyHex(), data.data(), data.size(), signature.data(), signature.size()));
    EXPECT_FALSE(PatchSignature::Verify(key.PublicKeyHex(), data.data(), data.size() - 1, signature.data(), signature.size()));
    EXPECT_FALSE(PatchSignature::Verify(key.PublicKeyHex(), data.data(), data.size(), signature.data(), 63));
    EXPECT_FALSE(PatchSignature::Verify(TestSupport::TestSigningKey().PublicKeyHex(), data.data(), data.size(),
                                        signature.data(), signature.size()));
    EXPECT_FALSE(PatchSignature::Verify("", data.data(), data.size(), signature.data(), signature.size()));
    EXPECT_TRUE(PatchSignature::IsPublicKey(std::string(64, 'A')));
    EXPECT_FALSE(PatchSignature::IsPublicKey(std::string(63, 'a')));
    EXPECT_FALSE(PatchSignature::IsPublicKey(std::string(64, 'z')));
}

} // namespace
} // namespace GAME
