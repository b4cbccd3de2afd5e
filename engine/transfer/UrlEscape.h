#pragma once
// Percent-encoding of request addresses and bodies, as the transfer library does it: every
// byte but ASCII letters, digits, "-", ".", "_" and "~" becomes "%" and two upper-case
// hexadecimal digits.
#include <string>

namespace vantorel::engine {

std::string escapeBytes(const std::string& bytes);

} // namespace vantorel::engine
