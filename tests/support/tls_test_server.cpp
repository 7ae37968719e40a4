/*
 * Builds a small test PKI once per process and serves HTTPS on a loopback port with one of its
 * certificates. The PKI has two P-256 keys, a CA certificate written to a scratch PEM file, and
 * three server certificates that share the server key. TlsTestServer's constructor prepares the
 * TLS context and the listening socket, then starts a thread in run(). That thread accepts one
 * connection at a time, handshakes, and has serve() read one HTTP request, record it and answer
 * with the current reply. mutex_ guards the reply and the recorded requests, which the test thread
 * and the server thread share.
 */
#include "support/tls_test_server.h"

#include "support/fixtures.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

// Turns every failed OpenSSL step into an exception that names the step.
void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

void add_ext(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    // The context lets "hash" and "keyid:always" reach the subject and issuer certificates. Index
    // -1 appends; X509_add_ext stores a copy, so ext is freed here.
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer, the certificate names itself as issuer and is signed with its own key, making
// it self-signed.
X509 *make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, bool ca, const char *san)
{
    // Serials rise across the process, so the constructor's four certificates get serials 1 to 4
    // in order.
    static long serial = 1;
    X509 *x = X509_new();
    // The version is zero-based, so 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago to seven days ahead, so small clock differences do not reject it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 86400);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    add_ext(x, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_ext(x, &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    add_ext(x, &ctx, NID_subject_key_identifier, "hash");
    // The subject key identifier is added first, so a self-signed certificate can take its
    // authority key identifier from itself.
    add_ext(x, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!ca)
        add_ext(x, &ctx, NID_ext_key_usage, "serverAuth");
    if (san)
        add_ext(x, &ctx, NID_subject_alt_name, san);
    check(X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
    return x;
}

struct TestPki {
    EVP_PKEY *ca_key, *server_key;
    X509 *ca, *trusted, *wrong_name, *self_signed;
    std::string ca_file;

    TestPki()
    {
        ca_key = EVP_EC_gen("P-256");
        server_key = EVP_EC_gen("P-256");
        check(ca_key && server_key, "keys");
        ca = make_cert(ca_key, "Recovery test CA", nullptr, nullptr, true, nullptr);
        // The trusted and wrong-name certificates share the CA signer and key. The self-signed one
        // has the trusted name but no chain to the CA file.
        trusted = make_cert(server_key, "127.0.0.1", ca, ca_key, false, "IP:127.0.0.1");
        wrong_name = make_cert(server_key, "elsewhere.test", ca, ca_key, false, "DNS:elsewhere.test");
        self_signed = make_cert(server_key, "127.0.0.1", nullptr, nullptr, false, "IP:127.0.0.1");

        // The pid in the folder name keeps parallel test processes from sharing one CA file.
        ca_file = testsupport::scratch_dir("tls_ca_" + std::to_string(getpid())) + "/ca.pem";
        FILE *f = std::fopen(ca_file.c_str(), "w");
        check(f && PEM_write_X509(f, ca) == 1, "CA file");
        std::fclose(f);
    }
    X509 *cert(TestCert which) const
    {
        // Any value other than Trusted or WrongName yields the self-signed certificate.
        return which == TestCert::Trusted ? trusted : which == TestCert::WrongName ? wrong_name : self_signed;
    }
};

const TestPki &pki()
{
    // Built on first call, once, with C++ thread-safe static initialisation, and kept until exit.
    static TestPki p;
    return p;
}

int listen_on_loopback(int *port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "socket");
    // The zeroed port asks the kernel for a free port, which getsockname reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0, "bind");
    check(::listen(fd, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

const std::string &test_ca_file()
{
    return pki().ca_file;
}

TlsTestServer::TlsTestServer(TestCert cert)
{
    // SIG_IGN applies to the whole process, not just this server.
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    check(ctx && SSL_CTX_use_certificate(ctx, pki().cert(cert)) == 1 &&
              SSL_CTX_use_PrivateKey(ctx, pki().server_key) == 1,
          "server context");
    ctx_ = ctx;
    listen_fd_ = listen_on_loopback(&port_);
    // The thread starts last, after every member run() reads has been set.
    thread_ = std::thread([this] { run(); });
}

TlsTestServer::~TlsTestServer()
{
    // run() checks stop_ at least every 50 ms, so join returns soon. The listening socket is
    // closed only after the thread has ended.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX *>(ctx_));
}

std::string TlsTestServer::base_url() const
{
    return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

void TlsTestServer::set_reply(const std::string &body)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = body;
}

std::vector<RecordedRequest> TlsTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TlsTestServer::run()
{
    while (!stop_) {
        pollfd p = {listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the handshake, so connections a client rejects (wrong name, self-signed)
        // still show up.
        connections_++;
        timeval tv = {5, 0}; // a stuck client must not hold the server
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL *ssl = SSL_new(static_cast<SSL_CTX *>(ctx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            serve(ssl);
            SSL_shutdown(ssl);
        }
        // Drains this thread's OpenSSL error queue so a failed handshake leaves nothing behind for
        // the next connection.
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
    }
}

void TlsTestServer::serve(void *handle)
{
    SSL *ssl = static_cast<SSL *>(handle);
    std::string in;
    char buf[4096];
    size_t header_end;
    // Reads until the blank line that ends the headers. It gives up without recording anything if
    // a read fails or times out, or if more than 64 KiB arrive first.
    while ((header_end = in.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0 || in.size() > (1 << 16))
            return;
        in.append(buf, static_cast<size_t>(n));
    }
    RecordedRequest req;
    // For "POST /x HTTP/1.1", the method is the text before the first space and the target the
    // text between the first two spaces.
    size_t sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
    req.method = in.substr(0, sp1);
    req.target = in.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t body_len = 0;
    size_t cl = in.find("\r\nContent-Length:");
    if (cl != std::string::npos && cl < header_end)
        body_len = std::stoul(in.substr(cl + 17));
    // Bytes already read past the blank line start the body. More are read until the length is
    // reached or a read fails.
    req.body = in.substr(header_end + 4);
    while (req.body.size() < body_len) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            break;
        req.body.append(buf, static_cast<size_t>(n));
    }
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
        // The reply is copied under the lock, so set_reply during a request affects only later
        // requests.
        reply = reply_;
    }
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
}

SilentServer::SilentServer()
{
    // Never accepts: the kernel completes TCP connects into the backlog, so a client's TLS
    // handshake hears nothing.
    fd_ = listen_on_loopback(&port_);
}

SilentServer::~SilentServer()
{
    ::close(fd_);
}

std::string SilentServer::base_url() const
{
    return "https://127.0.0.1:" + std::to_string(port_) + "/";
}
