/*
 * Runs the server on a named std::jthread, alternating Poll with a Wait of at most one millisecond
 * until destruction requests a stop.
 */
#include "OnlineServers/HttpServerThread.h"

#include "OnlineServers/HttpServer.h"

#include <pthread.h>

namespace GAME::Tools {

HttpServerThread::HttpServerThread(HttpServer& server)
    : thread_([&server](std::stop_token stop) {
          pthread_setname_np(pthread_self(), "HTTP server");
          while (!stop.stop_requested()) {
              server.Poll();
              server.Wait(1);
          }
      })
{
}

} // namespace GAME::Tools
