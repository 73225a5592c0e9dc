#pragma once

#include "OnlineServers/HttpServer.h"

#include <map>
#include <mutex>
#include <string>

namespace GAME::Tools {

// The project's version service, answered by an HttpServer: a GET of its page with the query
// "productid", "versionuniqueid", "distid" and "gamename" gets the reply text set (by default
// "\newver\0", no new version); other paths get 404. The last query is kept, its values
// percent-decoded. Thread-safe.
class VersionService {
public:
    explicit VersionService(std::string path = "/version") : path_(std::move(path)) {}

    void SetReply(std::string text);
    // The server's answer to a request; a handler can hand other paths elsewhere first.
    HttpServer::Reply Answer(const HttpServer::Request& request);
    bool Serves(const HttpServer::Request& request) const;

    std::map<std::string, std::string> LastQuery() const;
    int QueryCount() const;

    // "%41+b" → "A b".
    static std::string PercentDecode(const std::string& text);

private:
    const std::string path_;
    mutable std::mutex mutex_;
    std::string reply_ = "\\newver\\0";
    std::map<std::string, std::string> lastQuery_;
    int queries_ = 0;
};

} // namespace GAME::Tools
