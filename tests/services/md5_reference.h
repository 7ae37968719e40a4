/*
 * Computes MD5 through OpenSSL's EVP interface and renders it as hex, lowercase by default; the
 * uppercase form serves the request-signature checks.
 */
#pragma once
// OpenSSL's MD5, the reference the tests hold our digests against.
#include <openssl/evp.h>

#include <string>

inline std::string reference_md5_hex(const void *data, size_t size, bool upper = false)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, size, md, &len, EVP_md5(), nullptr);
    const char *hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; i++) {
        // High nibble first, so byte 0x9a gives "9a".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

inline std::string reference_md5_hex(const std::string &text, bool upper = false)
{
    return reference_md5_hex(text.data(), text.size(), upper);
}

inline std::string reference_md5_upper(const std::string &text)
{
    return reference_md5_hex(text, true);
}
