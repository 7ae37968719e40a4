/*
 * Tests the start-up request, in which RequestLoadInfo sends a signed GET with install flag,
 * machine id and product code to the configured HTTPS service. It then sets g_appInfo's update and
 * advertisement flags from the JSON reply. A local TLS server records each request and returns a
 * chosen reply, and the fixture points the base URL, CA file and signing key at it through
 * environment variables. Further tests cover the HTTP client's refusal of other schemes,
 * certificate verification, debug output, write callback and time-out.
 */
#include "services/app_info.h"
#include "services/http_client.h"
#include "services/startup_request.h"

#include "env_guard.h"
#include "md5_reference.h"
#include "support/tls_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace {

// The signing key, appended as "&key=" to the parameter text before the MD5 that becomes the
// signature.
const char kKey[] = "Tk3yForTests0123abcd";

// The web service settings pointed at a test server, and a fresh default record.
class StartupRequest : public ::testing::Test {
protected:
    void use(const std::string &base_url, const char *ca_file)
    {
        env_.reset(); // the old values come back before the new ones are set
        env_ = std::make_unique<EnvGuard>(std::initializer_list<std::pair<const char *, const char *>>{
            {"RECOVERY_API_BASE_URL", base_url.c_str()}, {"RECOVERY_CA_FILE", ca_file}, {"RECOVERY_API_KEY", kKey}});
    }
    void SetUp() override
    {
        // Resetting the global before and after each test keeps one test's flags from leaking into
        // the next.
        g_appInfo = CAppInfo();
        // A fixed identifier in the four-group shape, so the expected query text can be written
        // out literally.
        g_appInfo.machineId = "0123abcd-4567ef01-89abcdef-00112233";
    }
    void TearDown() override
    {
        g_appInfo = CAppInfo();
        env_.reset();
    }
    std::unique_ptr<EnvGuard> env_;
};

// Asks for both an update (version "469") and the advertisement (LoadUrl containing "ad:1").
const char kUpdateAndAd[] = R"({"errno":"1000","res":{"OlVersion":"469","LoadUrl":"x?ad:1"}})";

} // namespace

TEST_F(StartupRequest, QueryCarriesTheParametersInOrderWithTheirSignature)
{
    TlsTestServer server;
    use(server.base_url(), test_ca_file().c_str());
    RequestLoadInfo();

    std::vector<RecordedRequest> got = server.requests();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("GET", got[0].method);
    std::smatch m;
    // Order on the wire: install, m_id, version_information, nonce_str, then sign; the nonce is 32
    // letters and digits, and the signature is 32 uppercase hex digits.
    ASSERT_TRUE(std::regex_match(got[0].target, m,
                                 std::regex("/Index/UserLogin/DoLoadInfo\\?install=1"
                                            "&m_id=0123abcd-4567ef01-89abcdef-00112233"
                                            "&version_information=101468001"
                                            "&nonce_str=([A-Za-z0-9]{32})&sign=([0-9A-F]{32})")))
        << got[0].target;
    std::string nonce = m[1], sign = m[2];
    // The signed text lists the parameters alphabetically, so nonce_str comes before
    // version_information, and it ends with the key; the signature is its uppercase MD5.
    EXPECT_EQ(reference_md5_upper("install=1&m_id=0123abcd-4567ef01-89abcdef-00112233&nonce_str=" + nonce +
                                "&version_information=101468001&key=" + std::string(kKey)),
              sign);
}

TEST_F(StartupRequest, ValuesArePercentEncodedAndSignedRaw)
{
    TlsTestServer server;
    use(server.base_url(), test_ca_file().c_str());
    g_appInfo.firstStart = "-1";
    // A space, '&' and '=' in the value would split or add parameters if they were sent raw.
    g_appInfo.productCode = "1 4&x=468001"; // a product id as a hand-edited file may hold it
    RequestLoadInfo();

    std::vector<RecordedRequest> got = server.requests();
    ASSERT_EQ(1u, got.size());
    std::smatch m;
    // In the query they appear as %20, %26 and %3D, while the signature below is taken over the
    // raw value.
    ASSERT_TRUE(std::regex_search(got[0].target, m,
                                  std::regex("\\?install=-1&m_id=[^&]+&version_information=1%204%26x%3D468001"
                                             "&nonce_str=(\\w{32})&sign=(\\w{32})$")))
        << got[0].target;
    EXPECT_EQ(reference_md5_upper("install=-1&m_id=" + g_appInfo.machineId + "&nonce_str=" + std::string(m[1]) +
                                "&version_information=1 4&x=468001&key=" + kKey),
              std::string(m[2]));
}

TEST_F(StartupRequest, ReplySetsTheFlagsOnlyWhenItSaysSo)
{
    struct Case {
        // Cases with an embedded zero byte show that parsing stops there: bytes after a complete
        // object are ignored, and an object cut off by the zero sets nothing.
        std::string reply;
        // The cases show that update is set when errno is 1000 (text or number) and OlVersion
        // compares above "468" as text ("5" does, "1000" does not), and ad is set when LoadUrl
        // contains "ad:1".
        int update, ad;
    } cases[] = {
        {R"({"errno":"1000","res":{"OlVersion":"469","LoadUrl":""}})", 1, 0},
        {R"({"errno":"1000","res":{"OlVersion":"468","LoadUrl":""}})", 0, 0},
        {R"({"errno":"1000","res":{"OlVersion":"1000"}})", 0, 0}, // as text 1000 sorts before 468
        {R"({"errno":"1000","res":{"OlVersion":"5"}})", 1, 0},
        {R"({"errno":1000,"res":{"OlVersion":"469"}})", 1, 0},
        {R"({"errno":"1000","res":{"OlVersion":469}})", 1, 0},
        {R"({"errno":"1001","res":{"OlVersion":"469","LoadUrl":"ad:1"}})", 0, 0},
        {R"({"errno":"1000","res":{"LoadUrl":"https://x.test/p?ad:1&k=2"}})", 0, 1},
        {R"({"errno":"1000","res":{"OlVersion":"470","LoadUrl":"ad:0"}})", 1, 0},
        {kUpdateAndAd, 1, 1},
        {R"({"errno":"1000","res":{"OlVersion":"469")", 0, 0}, // cut short
        {"not json", 0, 0},
        {"", 0, 0},
        {R"([{"errno":"1000"}])", 0, 0},
        {R"("1000")", 0, 0},
        {R"({"errno":"1000","res":[{"OlVersion":"469"}]})", 0, 0},
        {R"({"errno":"1000","res":"OlVersion"})", 0, 0},
        {R"({"errno":["1000"],"res":{"OlVersion":"469"}})", 0, 0},
        {R"({"errno":"1000","res":{"OlVersion":["469"],"LoadUrl":{"a":"ad:1"}}})", 0, 0},
        {R"({"errno":"1000"})", 0, 0},
        {std::string(R"({"errno":"1000","res":{"OlVersion":"469"}})") + '\0' + "trailing bytes", 1, 0},
        {std::string(R"({"errno":"1000",)") + '\0' + R"("res":{"OlVersion":"469"}})", 0, 0},
    };
    TlsTestServer server;
    use(server.base_url(), test_ca_file().c_str());
    for (const Case &c : cases) {
        // One server serves every case, and the flags are cleared before each request so that the
        // previous case cannot leave them set.
        server.set_reply(c.reply);
        g_appInfo.updateAvailable = 0;
        g_appInfo.showAd = 0;
        // Truncated, non-JSON or wrongly typed replies must never throw.
        EXPECT_NO_THROW(RequestLoadInfo()) << c.reply;
        EXPECT_EQ(c.update, g_appInfo.updateAvailable) << c.reply;
        EXPECT_EQ(c.ad, g_appInfo.showAd) << c.reply;
    }
    // Each case sent exactly one request.
    EXPECT_EQ(std::size(cases), server.requests().size());
}

TEST_F(StartupRequest, WithoutAnHttpsBaseAddressNothingIsSent)
{
    TlsTestServer server;
    server.set_reply(kUpdateAndAd);
    // The same port with an http scheme, so any request that was made would reach this server and
    // be counted.
    std::string plain = "http://127.0.0.1:" + server.base_url().substr(std::string("https://127.0.0.1:").size());
    // An empty base, plain HTTP and FTP must each be refused before connecting.
    for (const std::string &base : {std::string(), plain, std::string("ftp://127.0.0.1/")}) {
        use(base, test_ca_file().c_str());
        RequestLoadInfo();
        EXPECT_EQ(0, g_appInfo.updateAvailable) << base;
    }
    EXPECT_EQ(0, server.connections());

    // The client itself refuses any other scheme.
    std::string reply;
    // For plain HTTP the client itself returns libcurl's unsupported-protocol error, for GET and
    // POST alike.
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, g_httpClient.Get(plain + "x", reply));
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, g_httpClient.Post(plain + "x", "a=1", reply));
    EXPECT_EQ(0, server.connections());
}

TEST_F(StartupRequest, UnverifiedServersGetNoSay)
{
    struct Case {
        const char *what;
        TestCert cert;
        bool trust_test_ca;
    } cases[] = {
        {"certificate for another name", TestCert::WrongName, true},
        {"self-signed certificate", TestCert::SelfSigned, true},
        {"test CA not trusted", TestCert::Trusted, false},
    };
    for (const Case &c : cases) {
        TlsTestServer server(c.cert);
        server.set_reply(kUpdateAndAd);
        // nullptr gives no CA file, so the test CA is not trusted.
        use(server.base_url(), c.trust_test_ca ? test_ca_file().c_str() : nullptr);
        std::string reply;
        EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, g_httpClient.Gets(server.base_url() + "x", reply)) << c.what;
        EXPECT_EQ("", reply) << c.what;
        RequestLoadInfo();
        EXPECT_EQ(0, g_appInfo.updateAvailable) << c.what;
        EXPECT_EQ(0, g_appInfo.showAd) << c.what;
        EXPECT_TRUE(server.requests().empty()) << c.what;
        // Two connections, one from Gets and one from RequestLoadInfo, each ended at the
        // handshake, so no request is recorded.
        EXPECT_EQ(2, server.connections()) << c.what;
    }
}

TEST_F(StartupRequest, ClientPostsAndReportsWhatItDoes)
{
    TlsTestServer server;
    server.set_reply(R"({"ok":1})");
    use(server.base_url(), test_ca_file().c_str());

    // The reply is appended to, not replaced, so the "kept:" prefix survives.
    std::string reply = "kept:";
    EXPECT_EQ(CURLE_OK, g_httpClient.Posts(server.base_url() + "post", "a=1&b=2", reply, test_ca_file().c_str()));
    EXPECT_EQ(R"(kept:{"ok":1})", reply);
    std::vector<RecordedRequest> got = server.requests();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("POST", got[0].method);
    EXPECT_EQ("/post", got[0].target);
    EXPECT_EQ("a=1&b=2", got[0].body);

    testing::internal::CaptureStdout();
    // With debug on, outgoing headers, incoming headers and incoming data are printed with their
    // own prefixes.
    g_httpClient.SetDebug(true);
    reply.clear();
    int rc = g_httpClient.Gets(server.base_url() + "debug", reply);
    g_httpClient.SetDebug(false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CURLE_OK, rc);
    EXPECT_NE(std::string::npos, out.find("[HEADER_OUT]GET /debug HTTP/1.1")) << out;
    EXPECT_NE(std::string::npos, out.find("[HEADER_IN]HTTP/1.1 200 OK")) << out;
    EXPECT_NE(std::string::npos, out.find("[DATA_IN]{\"ok\":1}\n")) << out;

    // A null reply string or null data returns (size_t)-1, which differs from the byte count
    // offered and so makes libcurl abort the transfer.
    EXPECT_EQ(static_cast<size_t>(-1), CHttpClient::OnWriteData(const_cast<char *>("x"), 1, 1, nullptr));
    EXPECT_EQ(static_cast<size_t>(-1), CHttpClient::OnWriteData(nullptr, 1, 1, &reply));
}

TEST(StartupNonce, ThirtyTwoLettersAndDigits)
{
    EXPECT_TRUE(std::regex_match(std::string(MakeNonceStr()), std::regex("[A-Za-z0-9]{32}")));
}

// Slow (about 10 seconds): a server that never answers holds start-up no longer
// than the request's total time-out.
TEST_F(StartupRequest, SlowSilentServerTimesOut)
{
    SilentServer server;
    use(server.base_url(), test_ca_file().c_str());
    std::string reply;
    auto start = std::chrono::steady_clock::now();
    int rc = g_httpClient.Gets(server.base_url() + "Index/UserLogin/DoLoadInfo", reply);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, rc);
    EXPECT_LT(seconds, 12.0);
    // A timed-out request leaves the reply empty.
    EXPECT_EQ("", reply);
}
