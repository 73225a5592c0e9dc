#pragma once

#include <thread>

namespace GAME::Tools {

class HttpServer;

// Serves an HttpServer on a thread of its own from construction to destruction, for clients that
// block (a blocking request, a benchmark's loop). The server must outlive it and is not polled
// elsewhere meanwhile.
class HttpServerThread {
public:
    explicit HttpServerThread(HttpServer& server);
    ~HttpServerThread() = default;
    HttpServerThread(const HttpServerThread&) = delete;
    HttpServerThread& operator=(const HttpServerThread&) = delete;

private:
    std::jthread thread_;
};

} // namespace GAME::Tools
