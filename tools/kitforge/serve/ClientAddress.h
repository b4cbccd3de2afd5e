#pragma once
// The key under which the server counts what one client holds: its IPv4 address, or the
// /64 network of an IPv6 address (the block one subscriber is usually given, so an address
// of its own for every connection does not buy more).
#include <string>

struct sockaddr;

namespace vantorel::kitforge {

// "192.0.2.7", "2001:db8:1:2::/64"; IPv4 mapped into IPv6 counts as IPv4. Empty when
// `address` is null or of another family.
std::string clientAddressKey(const sockaddr* address);

} // namespace vantorel::kitforge
