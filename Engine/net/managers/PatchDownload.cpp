/*
 * Checks for a newer version, then downloads it as a patch through library callbacks.
 * CheckForPatch sends a version query; OnVersionAnswer records the patch address and allows
 * DownloadPatch to run. DownloadPatch makes a temporary file and starts an https download.
 * OnHttpProgress writes each chunk to the file in order, and OnHttpCompleted checks the finished
 * body before fetching a signature from the same address plus ".sig". CheckSignature verifies the
 * written bytes with the configured key, then commits the file and gives its path to the engine.
 * Each failure goes through EndDownload, which marks the download complete, unsuccessful and
 * without a file.
 */
#include "net/managers/PatchDownload.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/text/Unicode.h"
#include "data/files/MappedView.h"
#include "data/files/ReplacingFile.h"
#include "net/encoding/PrintableText.h"
#include "net/managers/PatchSignature.h"
#include "online/OnlineConfig.h"
#include "online/http/HttpClient.h"
#include "online/http/HttpUrl.h"
#include "online/version/VersionCheck.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace GAME {

namespace {

// Whether the name is one of the temporary files of `target` (ReplacingFile's
// "<target>.<pid>-<serial>.tmp") and the process that made it has ended: a download that crashed.
bool IsStaleTemporary(std::string_view name, std::string_view target)
{
    constexpr std::string_view kSuffix = ".tmp";
    // E.g. with target "x", "x.12-3.tmp" passes these checks, while "x.tmp" is too short because
    // the middle part must not be empty.
    if (name.size() <= target.size() + 1 + kSuffix.size() || name.substr(0, target.size()) != target ||
        name[target.size()] != '.' || name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view middle = name.substr(target.size() + 1, name.size() - target.size() - 1 - kSuffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos)
        return false;
    const char* const begin = middle.data();
    const char* const end = begin + middle.size();
    int pid = 0;
    unsigned int serial = 0;
    // Both numbers must fill their parts exactly: in "12-3", pid 12 ends at the dash and serial 3
    // at the end, while "12x-3" or a pid of 0 fails.
    const auto [pidEnd, pidError] = std::from_chars(begin, begin + dash, pid);
    const auto [serialEnd, serialError] = std::from_chars(begin + dash + 1, end, serial);
    if (pidError != std::errc() || pidEnd != begin + dash || serialError != std::errc() || serialEnd != end || pid <= 0)
        return false;
    // A live process (this one included: another manager's download) still owns its file.
    return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(const std::string& folder, std::string_view target)
{
    std::error_code error;
    // An error opening or stepping through the folder ends the walk quietly; an error on one entry
    // leaves that file in place.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code ignored;
        if (IsStaleTemporary(name, target) && entry->is_regular_file(ignored) &&
            std::filesystem::remove(entry->path(), ignored))
            LogMessage(LOG_INFO, "Removed %s, left by an earlier patch download.", PrintableText(name).c_str());
    }
}

} // namespace

PatchDownload::PatchDownload() = default;

PatchDownload::~PatchDownload()
{
    // The query is cancelled first so that no answer arrives for a destroyed object.
    VersionCheckCancel(this);
    CancelPatchDownload();
}

bool PatchDownload::CheckForPatch(bool* newVersion)
{
    // An earlier query is cancelled so that only this one's answer sets checkDone_.
    VersionCheckCancel(this);
    checkDone_ = false;
    // The output is only cleared here; the answer itself lands in newVersion_ later.
    if (newVersion != nullptr)
        *newVersion = false;
    const std::u16string version = gEngine != nullptr ? gEngine->GetVersion() : std::u16string();
    // Returns whether the query started; the answer comes through OnVersionAnswer.
    return VersionCheckQueryW(GetOnlineConfig().productId, version.c_str(), 0, &OnVersionAnswer, false, this);
}

void PatchDownload::UpdatePatchStatus(bool newVersion, const char16_t* versionName, const char16_t* url)
{
    newVersion_ = newVersion;
    // A null text leaves its field empty rather than keeping the old value.
    versionName_.clear();
    url_.clear();
    if (versionName != nullptr)
        versionName_ = versionName;
    if (url != nullptr)
        url_ = url;
    if (newVersion)
        LogMessage(LOG_INFO, "A new version is available: %s", PrintableText(Utf16ToUtf8(versionName_)).c_str());
}

void PatchDownload::Refuse(const char* why)
{
    LogMessage(LOG_ERROR, "Patch download refused: %s.", why);
}

bool PatchDownload::DownloadPatch(const std::string& folder)
{
    // Without an answer to the version check there is no address to fetch.
    if (!checkDone_)
        return false;
    // Any running download is dropped first, with its temporary file.
    CancelPatchDownload();
    complete_ = false;
    successful_ = false;
    fileSize_ = 0;
    bytesReceived_ = 0;
    written_ = 0;

    address_ = Utf16ToUtf8(url_);
    HttpUrl parsed;
    // Only an address that parses and is secure is fetched.
    if (!HttpUrl::Parse(address_, parsed) || !parsed.secure) {
        Refuse("the address is not https");
        return false;
    }
    const OnlineConfig& config = GetOnlineConfig();
    if (!PatchSignature::IsPublicKey(config.patchPublicKey)) {
        Refuse("no key to check its signature is set");
        return false;
    }
    if (folder.empty()) {
        Refuse("no download folder is set");
        return false;
    }
    // Key and limit are copied now, so a later change to the configuration does not affect this
    // download.
    publicKey_ = config.patchPublicKey;
    limit_ = config.maxPatchBytes;
    // Files that earlier downloads of the same name left behind are cleared before a new one is
    // made.
    RemoveStaleTemporaries(folder, kFileName);
    // The file is created with mode 0600; the target is not replaced until Commit.
    file_ = std::make_unique<ReplacingFile>(folder + "/" + kFileName, 0600);
    if (!file_->Create()) {
        file_.reset();
        return false;
    }
    requestId_ = HttpDownloadToFileW(url_.c_str(), nullptr, false, &OnHttpProgress, &OnHttpCompleted, this);
    // A negative id is an error; it is reset to 0 because CancelPatchDownload aborts only positive
    // ids.
    if (requestId_ < 0) {
        LogMessage(LOG_ERROR, "Http file download request failed with error %d.", requestId_);
        requestId_ = 0;
        file_.reset();
        return false;
    }
    return true;
}

void PatchDownload::CancelPatchDownload()
{
    // An id of 0 means there is no request, so no abort is sent.
    if (requestId_ > 0)
        HttpAbortRequest(requestId_);
    if (signatureRequestId_ > 0)
        HttpAbortRequest(signatureRequestId_);
    requestId_ = 0;
    signatureRequestId_ = 0;
    file_.reset(); // deletes the temporary file
}

void PatchDownload::EndDownload()
{
    CancelPatchDownload();
    fileSize_ = 0;
    bytesReceived_ = 0;
    complete_ = true;
    successful_ = false;
}

void PatchDownload::UpdatePatchDownloadStatus(int request, std::int64_t received, std::int64_t total, const char* data,
                                              std::int64_t length)
{
    // A chunk from any request other than the current one aborts that request and also ends the
    // current download.
    if (request != requestId_) {
        LogMessage(LOG_ERROR, "Received http file download progress callback for an invalid session.");
        HttpAbortRequest(request);
        EndDownload();
        return;
    }
    if (file_ == nullptr) {
        LogMessage(LOG_ERROR, "Received http file download progress callback with no valid file pointer.");
        EndDownload();
        return;
    }
    // A stated length past the limit stops the download before any of the body is written.
    if (total > limit_ || received > limit_) {
        Refuse("the patch is larger than the limit");
        EndDownload();
        return;
    }
    // The sizes are only stored; the file offset comes from written_ alone. E.g. chunks of 4096
    // and 1000 bytes land at offsets 0 and 4096, leaving written_ at 5096.
    fileSize_ = total;
    bytesReceived_ = received;
    if (length > 0 && !file_->File().WriteAt(static_cast<std::uint64_t>(written_), data, static_cast<std::size_t>(length))) {
        LogMessage(LOG_ERROR, "File write error during http download.");
        EndDownload();
        return;
    }
    written_ += length;
}

void PatchDownload::CompletePatchDownload(int request, int result)
{
    successful_ = false;
    // A failed result, an unknown request or a missing file ends the download.
    if (request != requestId_ || result != HTTP_OK || file_ == nullptr) {
        LogMessage(LOG_ERROR, "Http file download failed with error %d.", result);
        // Only the current request's id is cleared. For any other request the current one is still
        // running, and EndDownload aborts it.
        if (request == requestId_)
            requestId_ = 0; // ends with this callback
        EndDownload();
        return;
    }
    requestId_ = 0;
    // A body that simply stopped may be cut short: only a marked end counts.
    if (HttpGetBodyFraming(request) == HTTP_FRAMING_CLOSE) {
        Refuse("the server did not mark the end of the patch");
        EndDownload();
        return;
    }
    // Nothing was written, so there is nothing to verify.
    if (written_ == 0) {
        Refuse("the patch is empty");
        EndDownload();
        return;
    }
    // The signature comes from the same address with ".sig" appended, so it is also fetched over
    // https.
    signatureRequestId_ = HttpGet((address_ + ".sig").c_str(), false, &OnSignature, this);
    if (signatureRequestId_ < 0) {
        signatureRequestId_ = 0;
        Refuse("its signature could not be fetched");
        EndDownload();
    }
}

void PatchDownload::CheckSignature(int request, int result, const char* signature, std::int64_t length)
{
    // Answers to an aborted or earlier signature request are ignored.
    if (request != signatureRequestId_)
        return;
    signatureRequestId_ = 0; // ends with this callback
    // A signature of any length other than kSignatureBytes is refused before any check.
    if (result != HTTP_OK || length != static_cast<std::int64_t>(PatchSignature::kSignatureBytes)) {
        Refuse("its signature could not be fetched");
        EndDownload();
        return;
    }
    MappedView view;
    // Only the written_ bytes are mapped and verified, not the size the server stated.
    const bool good = view.Map(file_->File(), 0, static_cast<std::size_t>(written_)) &&
                      PatchSignature::Verify(publicKey_, view.Data(), view.Size(), signature,
                                             static_cast<std::size_t>(length));
    // The view is released before the file is committed or dropped.
    view.Unmap();
    if (!good) {
        Refuse("its signature does not match");
        EndDownload();
        return;
    }
    // The target path is read before Commit and before file_ is reset, since file_ is the only way
    // to reach it.
    const std::string target = file_->TargetPath();
    if (!file_->Commit()) {
        LogMessage(LOG_ERROR, "File write error during http download.");
        EndDownload();
        return;
    }
    file_.reset();
    complete_ = true;
    successful_ = true;
    // The engine learns the patch path only after a successful commit.
    if (gEngine != nullptr)
        gEngine->SetPatchFilename(target);
}

void PatchDownload::OnVersionAnswer(bool newVersion, bool, const char16_t* versionName, int, const char16_t* url,
                                    void* param)
{
    // param is the object that CheckForPatch passed to the query.
    auto* const patch = static_cast<PatchDownload*>(param);
    patch->UpdatePatchStatus(newVersion, versionName, url);
    // Set after the status, so DownloadPatch sees this answer's address.
    patch->checkDone_ = true;
}

void PatchDownload::OnHttpProgress(int request, int state, const char* data, std::int64_t length,
                                   std::int64_t received, std::int64_t total, void* param)
{
    // Other states carry no file data and are ignored.
    if (state == HTTP_STATE_RECEIVING_FILE)
        static_cast<PatchDownload*>(param)->UpdatePatchDownloadStatus(request, received, total, data, length);
}

bool PatchDownload::OnHttpCompleted(int request, int result, char*, std::int64_t, void* param)
{
    static_cast<PatchDownload*>(param)->CompletePatchDownload(request, result);
    // Answers true whatever the result; the same holds for OnSignature.
    return true;
}

bool PatchDownload::OnSignature(int request, int result, char* buffer, std::int64_t length, void* param)
{
    static_cast<PatchDownload*>(param)->CheckSignature(request, result, buffer, length);
    return true;
}

} // namespace GAME
