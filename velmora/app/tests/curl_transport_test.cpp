// The HTTP transport against a listener on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "velmora/app/crash_transport.hpp"

namespace velmora::app {
namespace {

// Accepts one connection, keeps the request and answers with `status`.
class Listener {
public:
    // Binding port 0 on loopback lets the kernel pick a free port, and getsockname reads that port
    // back. The serving thread starts only after port_ is set, so the test can build its URL from
    // port() straight after construction.
    explicit Listener(int status) : status_(status) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Joining before close keeps fd_ open for as long as serve() may still be using it.
    ~Listener() {
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    // Waits for the one request.
    const std::string& request() {
        // Joining the thread makes request_ complete and no longer written. Once it has been
        // joined here, joinable() is false, so the destructor skips its own join.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        size_t body_length = 0;
        size_t header_end = std::string::npos;
        char buf[65536];
        // Reading goes on until the headers and the declared body have all arrived. For example,
        // header_end 120 with Content-Length 50 needs 120 + 4 + 50 = 174 bytes. A closed or
        // failing recv ends the loop early with whatever has arrived.
        while (header_end == std::string::npos || request_.size() < header_end + 4 + body_length) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
            // The blank line is looked for only until it is first found. Content-Length counts
            // only if it sits before that line, so body bytes cannot be read as a header. The 16
            // skipped is the length of "Content-Length: ".
            if (header_end == std::string::npos && (header_end = request_.find("\r\n\r\n")) != std::string::npos) {
                size_t at = request_.find("Content-Length: ");
                if (at != std::string::npos && at < header_end) body_length = std::stoul(request_.substr(at + 16));
            }
        }
        // The answer goes out only after the whole request has been read. It carries the chosen
        // status, a two-byte "{}" body and Connection: close.
        std::string reply = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        ::send(c, reply.data(), reply.size(), 0);
        ::close(c);
    }

    int status_;
    int fd_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

// One event with one five-byte attachment whose fourth byte is a NUL. The body checks can then
// show whether bytes past a zero are sent.
Envelope event_with_attachment() {
    CrashEvent e;
    e.event_id = "00112233445566778899aabbccddeeff";
    e.platform = "other";
    e.release = "velmora@0.16.4";
    auto save = std::make_shared<const Attachment>(Attachment{"slot1.sav", "", {'s', 'a', 'v', '\0', 'e'}});
    return {Envelope::Kind::Event, e.event_id, event_to_json(e), {save}};
}

// The path comes from the number after the host ("/42" gives /api/42/envelope/). The key comes
// from the user part of the URL, and the client version comes from the release.
TEST(CurlTransport, PostsTheEnvelopeToTheService) {
    Listener listener(200);
    auto endpoint = parse_report_endpoint("http://0123456789abcdef0123456789abcdef@127.0.0.1:" +
                                          std::to_string(listener.port()) + "/42");
    ASSERT_TRUE(endpoint.has_value());
    Envelope envelope = event_with_attachment();
    make_curl_transport(*endpoint)->send(envelope);
    const std::string& request = listener.request();

    EXPECT_TRUE(request.starts_with("POST /api/42/envelope/ HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("X-Sentry-Auth: Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef, "
                           "sentry_client=velmora/0.16.4\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("Content-Type: application/x-sentry-envelope\r\n"), std::string::npos);
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    // The header line, then each item's header line and bytes; the sending time varies.
    std::string expected = envelope_body(envelope);
    // Cutting everything before the first newline drops the envelope's header line, which carries
    // sent_at, so the two bodies are compared by their items alone.
    auto without_sent_at = [](std::string s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(without_sent_at(body), without_sent_at(expected));
    EXPECT_TRUE(body.starts_with(R"({"event_id":"00112233445566778899aabbccddeeff","sent_at":")")) << body;
    // The item header's length of 5 matches the attachment's five bytes. The search stops at "sav"
    // because a NUL follows it.
    EXPECT_NE(body.find("{\"filename\":\"slot1.sav\",\"length\":5,\"type\":\"attachment\"}\nsav"), std::string::npos)
        << body;
}

// send must return normally both when the service answers 500 and when nothing accepts the
// connection.
TEST(CurlTransport, ARefusalOrNoServiceIsNotAFailure) {
    {
        Listener refusing(500);
        auto endpoint = parse_report_endpoint("http://ab@127.0.0.1:" + std::to_string(refusing.port()) + "/1");
        make_curl_transport(*endpoint)->send(event_with_attachment());
        EXPECT_FALSE(refusing.request().empty());
    }
    // A port nobody listens on: the connection is refused at once.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // This socket is bound but never put into listen(), so its port stays reserved yet refuses
    // connections. It is closed only after send returns.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    auto endpoint = parse_report_endpoint("http://ab@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/1");
    make_curl_transport(*endpoint)->send(event_with_attachment());
    ::close(fd);
}

}  // namespace
}  // namespace velmora::app
