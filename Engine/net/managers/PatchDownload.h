#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class ReplacingFile;

// The patch check and download of a connection manager. The check asks the version service
// whether a newer version exists and where it is; like the download, it runs in the HTTP client's
// polls (the connection manager's per-frame update) and never waits for the service. The
// download fetches it over https only, into a new temporary file (mode 0600) in the engine's
// download folder, within the size limit of the online settings, after removing what crashed
// downloads of the same file left there; a body counts only when its end
// was marked (its length reached, or its last chunk seen). Then the detached signature at the
// address with ".sig" appended is fetched and checked with the publisher's key from the settings;
// only a good signature renames the file to its one fixed name, "patch.exe", and hands that name
// to the engine (SetPatchFilename). Any failure, a cancel or the object's end deletes the
// temporary file. The server's version name is text for the game, never part of a path, and the
// engine runs nothing. Main thread.
class GAME_API PatchDownload {
public:
    static constexpr const char* kFileName = "patch.exe";

    PatchDownload();
    // Cancels a check and a download still running.
    ~PatchDownload();
    PatchDownload(const PatchDownload&) = delete;
    PatchDownload& operator=(const PatchDownload&) = delete;

    // Asks with the engine's version text, without waiting (a check still waiting is dropped).
    // True when the query went out: its answer is stored when it comes, and IsCheckDone then
    // tells so. False when it could not be sent. `newVersion`, when given, gets false: nothing
    // is known yet.
    bool CheckForPatch(bool* newVersion);
    // The version service's answer.
    void UpdatePatchStatus(bool newVersion, const char16_t* versionName, const char16_t* url);
    // Starts the download into the folder (a download still running is cancelled). False when
    // no check was done, the address is not https, no signing key is set, the folder is not
    // given or the file cannot be made, or the request does not start.
    bool DownloadPatch(const std::string& folder);
    void CancelPatchDownload();
    // A piece of the body (or the start of the body, without data).
    void UpdatePatchDownloadStatus(int request, std::int64_t received, std::int64_t total, const char* data,
                                   std::int64_t length);
    // The body's request ended.
    void CompletePatchDownload(int request, int result);

    bool IsCheckDone() const { return checkDone_; }
    bool IsNewVersionAvailable() const { return newVersion_; }
    const std::u16string& GetNewVersionName() const { return versionName_; }
    const std::u16string& GetDownloadUrl() const { return url_; }
    std::int64_t GetDownloadFileSize() const { return fileSize_; }
    std::int64_t GetDownloadBytesReceived() const { return bytesReceived_; }
    bool IsDownloadComplete() const { return complete_; }
    bool IsDownloadSuccessful() const { return successful_; }

    // The online services' callbacks; the parameter is the PatchDownload.
    static void OnVersionAnswer(bool newVersion, bool lockout, const char16_t* versionName, int fpFileId,
                                const char16_t* url, void* param);
    static void OnHttpProgress(int request, int state, const char* data, std::int64_t length, std::int64_t received,
                               std::int64_t total, void* param);
    static bool OnHttpCompleted(int request, int result, char* buffer, std::int64_t length, void* param);

private:
    static bool OnSignature(int request, int result, char* buffer, std::int64_t length, void* param);
    void CheckSignature(int request, int result, const char* signature, std::int64_t length);
    // Ends the download unsuccessfully: the requests are aborted and the file deleted.
    void EndDownload();
    void Refuse(const char* why);

    bool checkDone_ = false;
    bool newVersion_ = false;
    std::u16string versionName_;
    std::u16string url_;

    int requestId_ = 0;
    int signatureRequestId_ = 0;
    std::string address_; // the download's address, UTF-8
    std::string publicKey_;
    std::int64_t limit_ = 0;
    std::unique_ptr<ReplacingFile> file_;
    std::int64_t written_ = 0;
    std::int64_t fileSize_ = 0;
    std::int64_t bytesReceived_ = 0;
    bool complete_ = false;
    bool successful_ = false;
};

} // namespace GAME
