/*
 * Reduces a socket address to a text key, so connections that belong to one client compare equal
 * as strings.
 */
#include "tools/kitforge/serve/ClientAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace vantorel::kitforge {

std::string clientAddressKey(const sockaddr* address) {
    if (!address)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) ? text : std::string();
    }
    if (address->sa_family != AF_INET6)
        return {};
    in6_addr network = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&network)) {
        in_addr v4{};
        std::memcpy(&v4, network.s6_addr + 12, sizeof v4);
        return ::inet_ntop(AF_INET, &v4, text, sizeof text) ? text : std::string();
    }
    // Clears the host half, so 2001:db8:1:2::5 and 2001:db8:1:2::9 share the key
    // "2001:db8:1:2::/64".
    std::memset(network.s6_addr + 8, 0, 8);
    return ::inet_ntop(AF_INET6, &network, text, sizeof text) ? std::string(text) + "/64" : std::string();
}

} // namespace vantorel::kitforge
