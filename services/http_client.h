#pragma once
// A small HTTP client over libcurl's easy interface. Only HTTPS is spoken; the
// HTTPS operations verify the server's certificate chain and host name. Each
// transfer may take 8 seconds to connect and 10 seconds in all.
#include <curl/curl.h>

#include <cstdint>
#include <string>

class CHttpClient {
public:
    CHttpClient() = default;

    // GET of url, verified; the body is appended to reply. A certificate-authority
    // file set for the web service (GetApiCaFile) replaces the system's store.
    // Returns the libcurl result code (2 when no handle could be made).
    int Gets(const std::string &url, std::string &reply);
    // POST of body, verified against caFile when given, else the system's store.
    int Posts(const std::string &url, const std::string &body, std::string &reply, const char *caFile);
    // The same with libcurl's own TLS settings (which verify as well).
    int Get(const std::string &url, std::string &reply);
    int Post(const std::string &url, const std::string &body, std::string &reply);

    // Prints libcurl's headers and data blocks to standard output.
    void SetDebug(bool on) { debug_ = on ? 1 : 0; }

    static int OnDebug(CURL *handle, curl_infotype type, char *data, size_t size, void *user);
    // Appends the block to the std::string at reply; fails the transfer without one.
    static size_t OnWriteData(void *data, size_t size, size_t count, void *reply);

private:
    int Perform(const std::string &url, const std::string *body, std::string &reply, bool verify,
                const char *caFile);

    uint8_t debug_ = 0;
};

extern CHttpClient g_httpClient;
