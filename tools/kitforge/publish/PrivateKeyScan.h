#pragma once
// Looks for a private key in a file's bytes as they are read: a PEM block whose label ends
// in "PRIVATE KEY" ("-----BEGIN PRIVATE KEY-----", the form kitforge keygen writes, and
// the RSA, EC, OPENSSH, ENCRYPTED ... forms), or "-----BEGIN PGP PRIVATE KEY BLOCK-----".
#include <string>
#include <string_view>

namespace vantorel::kitforge {

class PrivateKeyScan {
public:
    // The next bytes of the file, in order.
    void feed(std::string_view bytes);
    bool found() const { return found_; }

private:
    bool found_ = false;
    std::string tail_; // the end of what was fed, where a marker may have begun
};

} // namespace vantorel::kitforge
