#pragma once
// A small HTTPS server on 127.0.0.1 for the web-service tests, with certificates
// made at run time: a test CA (its certificate file is what the client trusts), a
// server certificate for 127.0.0.1 signed by it, one signed by it for another
// name, and a self-signed one for 127.0.0.1.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class TestCert { Trusted, WrongName, SelfSigned };

// The test CA's certificate (PEM), written once per process.
const std::string &test_ca_file();

struct RecordedRequest {
    std::string method, target, body;
};

class TlsTestServer {
public:
    explicit TlsTestServer(TestCert cert = TestCert::Trusted);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer &) = delete;
    TlsTestServer &operator=(const TlsTestServer &) = delete;

    // "https://127.0.0.1:<port>/"
    std::string base_url() const;
    // The body of every later reply (sent as application/json).
    void set_reply(const std::string &body);
    std::vector<RecordedRequest> requests() const;
    // Accepted connections, whether or not the TLS handshake succeeded.
    int connections() const { return connections_; }

private:
    void run();
    void serve(void *ssl);

    void *ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string reply_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// Listens on 127.0.0.1 and never accepts: a client connects and then hears nothing.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    std::string base_url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};
