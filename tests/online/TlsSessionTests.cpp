// The TLS engine against a server in memory: the handshake with the test authority, and records
// arriving several to a read or cut in half.
#include "HttpTestSupport.h"

#include "online/http/HttpBuffer.h"
#include "online/tls/TlsSession.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

namespace GAME {
namespace {

using TestSupport::HttpsCertificates;

// A TLS server over memory buffers.
class MemoryServer {
public:
    // The certificate chain and key come from the given files, and two memory BIOs stand in for
    // the socket: in_ is where the client's bytes are written and out_ collects what the server
    // emits. Neither BIO is freed in the destructor, because SSL_set_bio hands both to ssl_.
    explicit MemoryServer(const TestSupport::TestCertificates::Files& files)
    {
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, files.certificate.c_str());
        SSL_CTX_use_PrivateKey_file(context_, files.key.c_str(), SSL_FILETYPE_PEM);
        ssl_ = SSL_new(context_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        // With -1 as the end-of-data return, an emptied in_ reads as "try again" rather than end
        // of stream, so a handshake waiting for the client's next flight does not fail.
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(ssl_, in_, out_);
        // Puts ssl_ in the server role, so the first SSL_do_handshake waits for a ClientHello.
        SSL_set_accept_state(ssl_);
    }
    // SSL_free also releases in_ and out_. The context is freed after the session that uses it.
    ~MemoryServer()
    {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }

    // Takes the client's bytes and moves the handshake on; true once it has ended.
    bool Receive(HttpBuffer& fromClient)
    {
        // The buffer is cleared once its bytes are written, so the same bytes are never fed to the
        // server twice.
        BIO_write(in_, fromClient.Data(), static_cast<int>(fromClient.Size()));
        fromClient.Clear();
        // After the handshake, the read is run only for what it makes the server emit. Any
        // application data it finds, such as the request in the handshake test (up to 256 bytes),
        // is thrown away.
        if (SSL_is_init_finished(ssl_)) {
            char discard[256];
            SSL_read(ssl_, discard, sizeof discard); // sends the session tickets
            return true;
        }
        // This is true only on completion. A handshake still waiting for input returns -1 and
        // gives false.
        return SSL_do_handshake(ssl_) == 1;
    }
    void Write(const std::string& plain) { ASSERT_EQ(SSL_write(ssl_, plain.data(), static_cast<int>(plain.size())), static_cast<int>(plain.size())); }
    std::string TakeOutput()
    {
        std::string bytes;
        char block[4096];
        // BIO_read returns 0 or less once out_ is empty, so the loop drains every pending byte,
        // 4096 at a time.
        for (int got; (got = BIO_read(out_, block, sizeof block)) > 0;)
            bytes.append(block, static_cast<std::size_t>(got));
        return bytes;
    }

private:
    SSL_CTX* context_;
    SSL* ssl_;
    BIO* in_;
    BIO* out_;
};

class TlsSessionTest : public TestSupport::HttpTestBase {
protected:
    // Runs the handshake to its end; the server's later messages (tickets) are taken in too.
    std::unique_ptr<TlsSession> Connect(MemoryServer& server)
    {
        // Start queues the ClientHello into send.
        std::unique_ptr<TlsSession> session = TlsSession::Start("127.0.0.1", send);
        EXPECT_NE(session, nullptr);
        if (session == nullptr)
            return nullptr;
        // Each round passes the client's queued bytes to the server and decrypts the server's
        // reply with no room for plaintext, since a handshake carries no application data. Decrypt
        // queues the client's answer back into send. The limit of four stops a handshake that
        // never ends.
        for (int round = 0; round < 4 && !session->IsEstablished(); ++round) {
            server.Receive(send);
            const std::string flight = server.TakeOutput();
            std::size_t plain = 0;
            EXPECT_EQ(session->Decrypt(flight.data(), flight.size(), nullptr, 0, plain, send), TlsSession::kOk);
        }
        EXPECT_TRUE(session->IsEstablished());
        // The client's last flight is still in send. Giving it to the server, then decrypting
        // whatever the server emits, leaves nothing from the handshake to mix into a test's later
        // reads.
        server.Receive(send);
        const std::string tickets = server.TakeOutput();
        std::size_t plain = 0;
        EXPECT_EQ(session->Decrypt(tickets.data(), tickets.size(), nullptr, 0, plain, send), TlsSession::kOk);
        return session;
    }
    // The room-sized buffer is cut back to the length Decrypt reports.
    std::string DecryptAll(TlsSession& session, const std::string& bytes, std::size_t room = 4096)
    {
        std::string plain(room, '\0');
        std::size_t length = 0;
        EXPECT_EQ(session.Decrypt(bytes.data(), bytes.size(), plain.data(), room, length, send), TlsSession::kOk);
        plain.resize(length);
        return plain;
    }

    // The client's outgoing bytes. Both Start and Decrypt append to it, and MemoryServer::Receive
    // empties it.
    HttpBuffer send{1 << 20};
};

TEST_F(TlsSessionTest, HandshakeWithTheTestAuthorityThenDataBothWays)
{
    MemoryServer server(HttpsCertificates::Get().good);
    std::unique_ptr<TlsSession> session = TlsSession::Start("127.0.0.1", send);
    ASSERT_NE(session, nullptr);
    ASSERT_FALSE(send.Empty()) << "the ClientHello is queued at start";
    // 22 is the TLS record content type for a handshake.
    EXPECT_EQ(static_cast<unsigned char>(send.Data()[0]), 22) << "a handshake record";
    EXPECT_EQ(session->Encrypt("early", 5, send), TlsSession::kFailed) << "nothing goes out before the handshake ends";
    // The first session only checks the opening flight. It is dropped and send is cleared, so
    // Connect starts on an empty buffer.
    session.reset();
    send.Clear();

    session = Connect(server);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->Encrypt("GET / HTTP/1.1\r\n\r\n", 18, send), TlsSession::kOk);
    EXPECT_EQ(std::string(send.Data(), send.Size()).find("GET"), std::string::npos) << "the request travels encrypted";
    // The encrypted request must reach the server before it writes, or the request would stay
    // unread in its input.
    server.Receive(send);
    server.Write("reply");
    EXPECT_EQ(DecryptAll(*session, server.TakeOutput()), "reply");
}

TEST_F(TlsSessionTest, SeveralRecordsInOneReadAndHalfARecordKept)
{
    MemoryServer server(HttpsCertificates::Get().good);
    std::unique_ptr<TlsSession> session = Connect(server);
    ASSERT_NE(session, nullptr);

    server.Write("one");
    server.Write("two");
    server.Write("three");
    // The three writes make three records, and a single Decrypt call returns their plaintext
    // joined.
    EXPECT_EQ(DecryptAll(*session, server.TakeOutput()), "onetwothree");

    server.Write("alpha");
    const std::string first = server.TakeOutput();
    server.Write("beta");
    const std::string second = server.TakeOutput();
    const std::string both = first + second;
    // With records of F and S bytes, cut = F + S/2. The first part holds all of "alpha" and half
    // of "beta"'s record, and the session must keep that half until the rest arrives.
    const std::size_t cut = first.size() + second.size() / 2;
    EXPECT_EQ(DecryptAll(*session, both.substr(0, cut)), "alpha");
    EXPECT_EQ(DecryptAll(*session, ""), "") << "half a record gives nothing yet";
    EXPECT_EQ(DecryptAll(*session, both.substr(cut)), "beta");

    // Too little room: the rest stays inside for calls without input.
    server.Write("0123456789");
    // Only 4 bytes of room are given. The plaintext of one 10-byte record comes out as 4, 4 and 2
    // bytes, the last two calls having no input at all.
    EXPECT_EQ(DecryptAll(*session, server.TakeOutput(), 4), "0123");
    EXPECT_EQ(DecryptAll(*session, "", 4), "4567");
    EXPECT_EQ(DecryptAll(*session, "", 4), "89");
    EXPECT_FALSE(session->HasPending());
}

TEST_F(TlsSessionTest, ARecordOfAnUnknownTypeFails)
{
    MemoryServer server(HttpsCertificates::Get().good);
    std::unique_ptr<TlsSession> session = Connect(server);
    ASSERT_NE(session, nullptr);
    // These are a five-byte record header (content type, version 3.3, length 5) followed by the
    // five payload bytes it announces. The content type is one the session refuses.
    const std::string record("\x18\x03\x03\x00\x05hello", 10);
    char plain[64];
    std::size_t length = 0;
    EXPECT_EQ(session->Decrypt(record.data(), record.size(), plain, sizeof plain, length, send), TlsSession::kFailed);
}

TEST_F(TlsSessionTest, AnUnreadableAuthorityFileRefusesTheStart)
{
    OnlineConfig settings = GetOnlineConfig();
    // The authority file does not exist, so every Start is refused, whatever the host.
    settings.caFile = HttpsCertificates::Get().folder.File("missing.pem");
    config.Apply(settings);
    EXPECT_EQ(TlsSession::Start("127.0.0.1", send), nullptr);
    EXPECT_EQ(TlsSession::Start("", send), nullptr);
}

} // namespace
} // namespace GAME
