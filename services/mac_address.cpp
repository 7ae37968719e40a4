/*
 * Lists the interfaces with getifaddrs and keeps the link-layer entries that are not loopback.
 * Their hardware addresses are packed end to end, and six bytes per kept adapter are rendered as
 * uppercase hexadecimal text.
 */
#include "services/mac_address.h"

#include "services/hex_text.h"

#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

SStringA GetMacAddresses()
{
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return SStringA();
    // The addresses one after another, each of its own length, within 4095 bytes.
    uint8_t addresses[4096] = {0};
    size_t total = 0, adapters = 0;
    for (struct ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const struct sockaddr_ll *ll = reinterpret_cast<const struct sockaddr_ll *>(a->ifa_addr);
        // Capped at the size of sll_addr, so a reported length longer than that field is never
        // copied.
        size_t len = ll->sll_halen < sizeof ll->sll_addr ? ll->sll_halen : sizeof ll->sll_addr;
        // Stops at the first address that would not fit, which keeps the last buffer byte unused.
        if (total + len > sizeof addresses - 1)
            break;
        std::memcpy(addresses + total, ll->sll_addr, len);
        total += len;
        adapters++;
    }
    ::freeifaddrs(list);

    // For two adapters with 6-byte addresses, count is 12 and the text is 24 characters.
    size_t count = adapters * 6 < sizeof addresses ? adapters * 6 : sizeof addresses;
    SStringA text;
    BytesToHexString(addresses, count, text); // stops at 2048 characters
    return text;
}
