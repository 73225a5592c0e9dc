#pragma once

#include "core/EngineApi.h"
#include "net/sockets/Socket.h"

namespace GAME {

// A blocking TCP socket whose received bytes a receive thread of its own moves into the receive
// queue, each read as a record of its length (u32) and its bytes. Not used by the game protocol.
// The owner's thread calls every member; the thread only reads and queues.
class GAME_API TcpSocket : public Socket {
public:
    static constexpr int kLargestRead = 0x10000;

    TcpSocket();
    ~TcpSocket() override;

    bool Create() override;
    int Listen() override;
    // Takes the next waiting connection into `client` (its handle and remote address) and starts
    // the client's receive thread.
    bool Accept(Socket* client) override;
    // Connects to the host and port and starts this socket's receive thread.
    bool Connect(const char* host, int port) override;
    // Shuts sending down, ends the receive thread and closes the handle.
    void Disconnect() override;
    int Send(const unsigned char* data, int length, int flags) override;
    int Receive(unsigned char* data, int length, int flags) override;

protected:
    void ReceiveThread() override;

private:
    // Starts the thread with a receive queue attached.
    bool StartThread(const char* failureText);
};

} // namespace GAME
