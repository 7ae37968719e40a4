#include "services/startup_request.h"

#include "services/app_info.h"
#include "services/http_client.h"
#include "services/md5.h"
#include "services/service_settings.h"

#include <json/json.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// Query values are percent-encoded; the signature is made over the raw values.
std::string url_encode(const std::string &value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool is_https(const std::string &url)
{
    static const char scheme[] = "https://";
    if (url.size() < sizeof scheme - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof scheme; i++)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

// A member of an object; none when the value is not an object.
const Json::Value *member(const Json::Value &object, const char *name)
{
    if (!object.isObject())
        return nullptr;
    return object.find(name, name + std::strlen(name));
}

// A member's text: strings as they are, numbers in decimal; a missing member, or
// one that is an array or object, reads "".
std::string member_text(const Json::Value &object, const char *name)
{
    const Json::Value *v = member(object, name);
    if (!v || v->isArray() || v->isObject())
        return std::string();
    return v->asString();
}

void apply_reply(const std::string &reply, CAppInfo &info)
{
    // The reply counts up to its first zero byte.
    const char *begin = reply.data();
    const char *end = begin + ::strnlen(begin, reply.size());
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(begin, end, &root, &errors))
        return;
    if (member_text(root, "errno") != "1000")
        return;
    const Json::Value *res = member(root, "res");
    if (!res)
        return;
    // A byte-by-byte comparison, as the web service orders its version texts.
    if (member_text(*res, "OlVersion") > std::string(info.version))
        info.updateAvailable = 1;
    if (member_text(*res, "LoadUrl").find("ad:1") != std::string::npos)
        info.showAd = 1;
}

} // namespace

SStringA MakeNonceStr()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    SStringA nonce;
    for (int i = 0; i < 32; i++) {
        switch (std::rand() % 3) {
        case 0:
            nonce += static_cast<char>('A' + std::rand() % 26);
            break;
        case 1:
            nonce += static_cast<char>('a' + std::rand() % 26);
            break;
        default:
            nonce += static_cast<char>('0' + std::rand() % 10);
            break;
        }
    }
    return nonce;
}

void RequestLoadInfo()
{
    const std::string base = GetApiBaseUrl();
    if (!is_https(base))
        return; // no web service configured, or not one we may talk to

    CAppInfo &info = g_appInfo;
    const std::string nonce = MakeNonceStr();
    const std::string signed_text = "install=" + info.firstStart + "&m_id=" + info.machineId + "&nonce_str=" + nonce +
                                    "&version_information=" + info.productCode + "&key=" + GetApiKey();
    CMD5 md5;
    md5.Compute(signed_text.data(), signed_text.size());
    std::string sign = md5.ToHexString();
    for (char &c : sign)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::string url = base + "Index/UserLogin/DoLoadInfo?install=" + url_encode(info.firstStart) +
                            "&m_id=" + url_encode(info.machineId) +
                            "&version_information=" + url_encode(info.productCode) +
                            "&nonce_str=" + url_encode(nonce) + "&sign=" + sign;
    std::string reply;
    g_httpClient.Gets(url, reply); // a failed transfer leaves no usable reply
    apply_reply(reply, info);
}
