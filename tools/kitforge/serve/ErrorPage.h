#pragma once
// The HTML pages the file server answers with instead of a file. The PHP endpoint of the
// server folder sends the same bytes, so clients cannot tell the two servers apart.
#include <string>

namespace vantorel::kitforge {

// 400 (a batch request that cannot be read), 404 (no such file), 413 (a request over the
// limits); any other status gets a page of the same shape.
std::string errorPage(int status);

} // namespace vantorel::kitforge
