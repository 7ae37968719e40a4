/*
 * Every request runs in Perform on a fresh libcurl easy handle that is configured, performed
 * synchronously and freed. Calls share nothing except the instance's debug flag. The four public
 * calls differ only in whether a body is posted and whether peer and host checks are set
 * explicitly, with an optional certificate file. The response body reaches the caller's string
 * through OnWriteData and is appended to, never cleared first.
 */
#include "services/http_client.h"

#include "services/service_settings.h"

#include <cstdio>

CHttpClient g_httpClient;

namespace {
const long kConnectTimeoutSeconds = 8;
const long kTotalTimeoutSeconds = 10;
} // namespace

// libcurl expects this callback to return 0; all other kinds of information are ignored without
// printing.
int CHttpClient::OnDebug(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    const char *tag = nullptr;
    switch (type) {
    case CURLINFO_HEADER_IN:
        tag = "[HEADER_IN]";
        break;
    case CURLINFO_HEADER_OUT:
        tag = "[HEADER_OUT]";
        break;
    case CURLINFO_DATA_IN:
        tag = "[DATA_IN]";
        break;
    case CURLINFO_DATA_OUT:
        tag = "[DATA_OUT]";
        break;
    default:
        return 0;
    }
    std::fputs(tag, stdout);
    std::fwrite(data, 1, size, stdout);
    std::fputc('\n', stdout);
    return 0;
}

size_t CHttpClient::OnWriteData(void *data, size_t size, size_t count, void *reply)
{
    if (!data || !reply)
        return static_cast<size_t>(-1);
    static_cast<std::string *>(reply)->append(static_cast<const char *>(data), size * count);
    return size * count;
}

int CHttpClient::Perform(const std::string &url, const std::string *body, std::string &reply, bool verify,
                         const char *caFile)
{
    CURL *h = curl_easy_init();
    // CURLE_FAILED_INIT is the code 2 that the header mentions.
    if (!h)
        return CURLE_FAILED_INIT;
    if (debug_) {
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CHttpClient::OnDebug);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so body must stay alive until curl_easy_perform
        // returns; the synchronous call guarantees this.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        // An explicit size lets the body contain zero bytes, which a strlen-based length would cut
        // off.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CHttpClient::OnWriteData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    // Keeps libcurl from using signals for its timeouts, which matters when the process has
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Nothing of ours travels in clear: plain HTTP (and any other scheme) is refused.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (verify) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (caFile && *caFile)
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    CURLcode rc = curl_easy_perform(h);
    // The handle is freed before returning, so no later callback can touch reply.
    curl_easy_cleanup(h);
    return rc;
}

int CHttpClient::Gets(const std::string &url, std::string &reply)
{
    SStringA ca = GetApiCaFile();
    return Perform(url, nullptr, reply, true, ca.c_str());
}

int CHttpClient::Posts(const std::string &url, const std::string &body, std::string &reply, const char *caFile)
{
    return Perform(url, &body, reply, true, caFile);
}

int CHttpClient::Get(const std::string &url, std::string &reply)
{
    return Perform(url, nullptr, reply, false, nullptr);
}

int CHttpClient::Post(const std::string &url, const std::string &body, std::string &reply)
{
    return Perform(url, &body, reply, false, nullptr);
}
