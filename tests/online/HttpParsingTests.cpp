// The HTTP client's pure parts: addresses, the request's bytes and the reply parser, fed in every
// split so that where a read happens to end never changes what a reply means.
#include "online/http/HttpConnection.h"
#include "online/http/HttpResponseParser.h"
#include "online/http/HttpUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// Each URL either fails to parse or gives exactly the listed scheme, host, port and path; failed
// rows leave the other fields unchecked.
TEST(HttpUrlTest, ParseTable)
{
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* path;
    };
    // Default ports are 80 and 443, the scheme is read in any case, a missing path becomes "/",
    // blanks in the path become '+', and ports must be 1 to 65535 in plain digits; an empty host,
    // another or missing scheme, a CR LF, tab, DEL or other control byte, or a blank in the host
    // makes the URL fail.
    const Case cases[] = {
        {"http://example.test/a/b?c=d", true, false, "example.test", 80, "/a/b?c=d"},
        {"https://example.test", true, true, "example.test", 443, "/"},
        {"HTTPS://example.test:8443/x", true, true, "example.test", 8443, "/x"},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080, "/"},
        {"http://h/a file name.txt", true, false, "h", 80, "/a+file+name.txt"},
        {"http://h:65535/", true, false, "h", 65535, "/"},
        {"http://h:0/", false, false, "", 0, ""},
        {"http://h:65536/", false, false, "", 0, ""},
        {"http://h:8o/", false, false, "", 0, ""},
        {"http://h:/", false, false, "", 0, ""},
        {"http://h:-1/", false, false, "", 0, ""},
        {"http:///path", false, false, "", 0, ""},
        {"ftp://h/", false, false, "", 0, ""},
        {"h/path", false, false, "", 0, ""},
        {"", false, false, "", 0, ""},
        {"http://h/a\r\nX-Injected: 1", false, false, "", 0, ""},
        {"http://h/a\tb", false, false, "", 0, ""},
        {"http://h/\x7F", false, false, "", 0, ""},
        {"http://h\x01x/", false, false, "", 0, ""},
        {"http://h x/", false, false, "", 0, ""},
    };
    for (const Case& test : cases) {
        HttpUrl url;
        ASSERT_EQ(HttpUrl::Parse(test.url, url), test.ok) << test.url;
        if (!test.ok)
            continue;
        EXPECT_EQ(url.secure, test.secure) << test.url;
        EXPECT_EQ(url.host, test.host) << test.url;
        EXPECT_EQ(url.port, test.port) << test.url;
        EXPECT_EQ(url.path, test.path) << test.url;
    }
}

// A path-only location keeps the base's scheme, host and port, and names the port even when it is
// 443; an absolute one comes back unchanged.
TEST(HttpUrlTest, RelativeLocationsKeepSchemeHostAndPort)
{
    HttpUrl secure;
    ASSERT_TRUE(HttpUrl::Parse("https://example.test/old", secure));
    EXPECT_EQ(secure.Resolve("/new?x=1"), "https://example.test:443/new?x=1");
    EXPECT_EQ(secure.Resolve("http://elsewhere.test/"), "http://elsewhere.test/");
    HttpUrl plain;
    ASSERT_TRUE(HttpUrl::Parse("http://127.0.0.1:8080/old", plain));
    EXPECT_EQ(plain.Resolve("/new"), "http://127.0.0.1:8080/new");
}

// The request head is fixed byte for byte: request line, Host, User-Agent, Connection and Expect
// in that order, then any extra lines, then the blank line.
TEST(HttpRequestTest, ExactBytes)
{
    HttpUrl url;
    ASSERT_TRUE(HttpUrl::Parse("http://example.test/a b", url));
    EXPECT_EQ(HttpConnection::RequestText(url, nullptr),
              "GET /a+b HTTP/1.1\r\nHost: example.test\r\nUser-Agent: OnlineHTTP/1.0\r\nConnection: close\r\n"
              "Expect: 100-continue\r\n\r\n");
    ASSERT_TRUE(HttpUrl::Parse("https://example.test:8080/", url));
    // Extra lines go in as given, after the built-in ones; Host names 8080 because it is not 80.
    EXPECT_EQ(HttpConnection::RequestText(url, "X-One: 1\r\nX-Two: 2\r\n"),
              "GET / HTTP/1.1\r\nHost: example.test:8080\r\nUser-Agent: OnlineHTTP/1.0\r\nConnection: close\r\n"
              "Expect: 100-continue\r\nX-One: 1\r\nX-Two: 2\r\n\r\n");
    // https on its default port still names the port: only 80 goes without.
    ASSERT_TRUE(HttpUrl::Parse("https://example.test/", url));
    // An extra user-agent line, in any letter case, replaces the built-in User-Agent instead of
    // being sent beside it.
    EXPECT_EQ(HttpConnection::RequestText(url, "user-agent: Tool/2\r\n"),
              "GET / HTTP/1.1\r\nHost: example.test:443\r\nConnection: close\r\nExpect: 100-continue\r\n"
              "user-agent: Tool/2\r\n\r\n");
}

// Collects what a parser makes of a reply delivered in pieces of `piece` bytes.
struct ParseResult {
    int result = -1; // -1: still waiting when the bytes ran out and the server closed
    std::string body;
    int status = 0;
    std::int64_t contentLength = -1;
    HttpBodyFraming framing = HTTP_FRAMING_UNKNOWN;
    std::string location;

    // Compares every field, so a split delivery must match the whole one in status, length,
    // framing and location as well as in result and body.
    bool operator==(const ParseResult& other) const
    {
        return result == other.result && body == other.body && status == other.status &&
               contentLength == other.contentLength && framing == other.framing && location == other.location;
    }
};

// Keeps every body piece and returns true so the parser goes on; AStoppingSinkStopsTheBody shows
// that false stops it.
struct BodyCollector : HttpResponseParser::BodySink {
    std::string body;
    bool Deliver(const char* data, std::size_t length) override
    {
        body.append(data, length);
        return true;
    }
};

// Feeds the reply to one parser in pieces of piece bytes: ReadHead until the head is done, then
// the rest of that piece and each later piece to ReadBody, ending on kDone or kError; if the bytes
// run out first, Close stands for the server closing unless closeAtEnd is false, which leaves
// result at -1.
ParseResult Parse(const std::string& reply, std::size_t piece, bool closeAtEnd = true)
{
    HttpResponseParser parser;
    BodyCollector sink;
    ParseResult out;
    bool inBody = false;
    bool finished = false;
    for (std::size_t at = 0; at < reply.size() && !finished; at += piece) {
        const char* data = reply.data() + at;
        std::size_t length = std::min(piece, reply.size() - at);
        if (!inBody) {
            std::size_t used = 0;
            // used is how much of this piece the head took; what follows it may already be body.
            const HttpResponseParser::Progress progress = parser.ReadHead(data, length, used);
            if (progress == HttpResponseParser::kError) {
                out.result = parser.Failure();
                finished = true;
                break;
            }
            // Until the head is done, no byte of a piece goes to ReadBody.
            if (progress != HttpResponseParser::kHeadDone)
                continue;
            inBody = true;
            data += used;
            length -= used;
            // A head that leaves nothing to read, or a redirect, ends here with HTTP_OK and no
            // body read.
            if (parser.GetPhase() == HttpResponseParser::kComplete || parser.IsRedirect()) {
                out.result = HTTP_OK;
                finished = true;
                break;
            }
        }
        // Can be called with 0 bytes when the head ended exactly at the end of the piece.
        const HttpResponseParser::Progress progress = parser.ReadBody(data, length, sink);
        if (progress == HttpResponseParser::kDone || progress == HttpResponseParser::kError) {
            out.result = progress == HttpResponseParser::kDone ? HTTP_OK : parser.Failure();
            finished = true;
        }
    }
    if (!finished && closeAtEnd) {
        // For "length short", 9 bytes promised and 5 received, Close gives the failure the table
        // lists as 15, with "hello" already delivered.
        const HttpResponseParser::Progress progress = parser.Close();
        out.result = progress == HttpResponseParser::kDone ? HTTP_OK : parser.Failure();
    }
    // The head values are taken even after a failure, so failing rows compare their status and
    // framing too.
    out.body = sink.body;
    out.status = parser.Status();
    out.contentLength = parser.ContentLength();
    out.framing = parser.Framing();
    out.location = parser.Location();
    return out;
}

// Each reply is parsed as one piece and checked against its row, then in pieces of 1, 2, 3, 7 and
// 16 bytes that must give the very same ParseResult.
TEST(HttpResponseParserTest, FramingTableInEverySplit)
{
    struct Case {
        const char* name;
        std::string reply;
        int result;
        const char* body;
        HttpBodyFraming framing;
    };
    const std::string head = "HTTP/1.1 200 OK\r\n";
    // A short body fails with the bytes it got, a long one is cut to its length, chunked framing
    // wins over a length and is found in a list of codings, a 100 Continue before the real reply
    // is skipped, bare line feeds end lines, and statuses 99, 600 and 2000 fail.
    const Case cases[] = {
        {"length exact", head + "Content-Length: 5\r\n\r\nhello", 0, "hello", HTTP_FRAMING_LENGTH},
        {"length short", head + "Content-Length: 9\r\n\r\nhello", 15, "hello", HTTP_FRAMING_LENGTH},
        {"length long: cut", head + "Content-Length: 3\r\n\r\nhello", 0, "hel", HTTP_FRAMING_LENGTH},
        {"length zero", head + "Content-Length: 0\r\n\r\nignored", 0, "", HTTP_FRAMING_LENGTH},
        {"length name in any case", head + "cOnTeNt-LeNgTh:2\r\n\r\nhello", 0, "he", HTTP_FRAMING_LENGTH},
        {"length 2^63 - 1", head + "Content-Length: 9223372036854775807\r\n\r\n", 16, "", HTTP_FRAMING_UNKNOWN},
        {"length 20 digits", head + "Content-Length: 18446744073709551616\r\n\r\n", 16, "", HTTP_FRAMING_UNKNOWN},
        {"length not a number", head + "Content-Length: five\r\n\r\nhello", 7, "", HTTP_FRAMING_UNKNOWN},
        {"length empty", head + "Content-Length:\r\n\r\nhello", 7, "", HTTP_FRAMING_UNKNOWN},
        {"length negative", head + "Content-Length: -1\r\n\r\nhello", 7, "", HTTP_FRAMING_UNKNOWN},
        {"lengths that disagree", head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 7, "",
         HTTP_FRAMING_UNKNOWN},
        {"chunked one chunk", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0, "hello",
         HTTP_FRAMING_CHUNKED},
        {"chunked many, extension", head + "Transfer-Encoding: chunked\r\n\r\n2;x=y\r\nhe\r\n3\r\nllo\r\nA\r\n0123456789\r\n0\r\n\r\n",
         0, "hello0123456789", HTTP_FRAMING_CHUNKED},
        {"chunked wins over a length", head + "Content-Length: 2\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         0, "hello", HTTP_FRAMING_CHUNKED},
        {"chunked cut in a chunk", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", 15, "hel", HTTP_FRAMING_CHUNKED},
        {"chunked without its last chunk", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 15, "hello",
         HTTP_FRAMING_CHUNKED},
        {"chunk size of 20 digits", head + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nhello", 7, "",
         HTTP_FRAMING_CHUNKED},
        {"chunk size not hexadecimal", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello", 7, "", HTTP_FRAMING_CHUNKED},
        {"chunk size line endless", head + "Transfer-Encoding: chunked\r\n\r\n5" + std::string(300, ' '), 7, "",
         HTTP_FRAMING_CHUNKED},
        {"until close", head + "\r\nhello world", 0, "hello world", HTTP_FRAMING_CLOSE},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", 0, "hi", HTTP_FRAMING_LENGTH},
        {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok", 0, "ok",
         HTTP_FRAMING_LENGTH},
        {"closed in the headers", head + "Content-Len", 7, "", HTTP_FRAMING_UNKNOWN},
        {"closed before anything", "", 7, "", HTTP_FRAMING_UNKNOWN},
        {"status 0.9", "HTTP/0.9 200 OK\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"status 99", "HTTP/1.1 99 Low\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"status 600", "HTTP/1.1 600 High\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"status 2000", "HTTP/1.1 2000 Long\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"another protocol", "ICY 200 OK\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"no status code", "HTTP/1.1 OK\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"headers past 64 KiB", head + std::string(70000, 'x') + "\r\n\r\n", 7, "", HTTP_FRAMING_UNKNOWN},
        {"interim replies past 64 KiB", [] {
             // Each interim reply is 25 bytes, so 2800 of them make exactly 70000, past 64 KiB
             // (65536); the row expects the same failure as an overlong head.
             std::string many;
             while (many.size() < 70000)
                 many += "HTTP/1.1 100 Continue\r\n\r\n";
             return many;
         }(),
         7, "", HTTP_FRAMING_UNKNOWN},
    };
    for (const Case& test : cases) {
        // A piece larger than the reply delivers it in one read.
        const ParseResult whole = Parse(test.reply, test.reply.size() + 1);
        EXPECT_EQ(whole.result, test.result) << test.name;
        EXPECT_EQ(whole.body, test.body) << test.name;
        EXPECT_EQ(whole.framing, test.framing) << test.name;
        for (const std::size_t piece : {1, 2, 3, 7, 16}) {
            // Replies over 10000 bytes skip the 1, 2 and 3 byte splits.
            if (test.reply.size() > 10000 && piece < 7)
                continue;
            EXPECT_EQ(Parse(test.reply, piece), whole) << test.name << ", pieces of " << piece;
        }
    }
}

TEST(HttpResponseParserTest, HeadValues)
{
    // LOCATION matches in any letter case and the blanks before the value are skipped.
    const ParseResult redirect = Parse("HTTP/1.1 302 Found\r\nLOCATION:   /next page\r\n\r\n", 1000);
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.location, "/next") << "a blank ends the value";
    const ParseResult control = Parse("HTTP/1.1 302 Found\r\nLocation: /a\x01" "b\r\n\r\n", 1000);
    EXPECT_EQ(control.location, "") << "a control byte makes the Location unusable";
    const ParseResult carriage = Parse("HTTP/1.1 302 Found\r\nLocation: /a\rX-Injected: 1\r\n\r\n", 1000);
    // A lone CR inside the value counts like the control byte above: no Location at all.
    EXPECT_EQ(carriage.location, "");
    // With closeAtEnd false nothing calls Close on the missing body, so only the head values
    // count; 2^63 - 2 is kept while the table refuses 2^63 - 1.
    const ParseResult largest = Parse("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775806\r\n\r\n", 1000, false);
    EXPECT_EQ(largest.contentLength, 9223372036854775806LL);
}

TEST(HttpResponseParserTest, AStoppingSinkStopsTheBody)
{
    struct Refusing : HttpResponseParser::BodySink {
        int calls = 0;
        // True on the first call and false on the second (++calls gives 1, then 2); a third
        // delivery would show as calls 3.
        bool Deliver(const char*, std::size_t) override { return ++calls < 2; }
    } sink;
    HttpResponseParser parser;
    const std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n1\r\nb\r\n1\r\nc\r\n0\r\n\r\n";
    std::size_t used = 0;
    ASSERT_EQ(parser.ReadHead(reply.data(), reply.size(), used), HttpResponseParser::kHeadDone);
    // Three one-byte chunks, yet ReadBody stops after the second and reports kStopped rather than
    // kDone.
    EXPECT_EQ(parser.ReadBody(reply.data() + used, reply.size() - used, sink), HttpResponseParser::kStopped);
    EXPECT_EQ(sink.calls, 2);
}

} // namespace
} // namespace GAME
