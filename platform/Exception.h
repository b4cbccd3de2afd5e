#pragma once
// The error type that the program raises and shows: a message, nothing else. The window
// shows it in a dialog, the terminal tool on stderr.
#include <stdexcept>
#include <string>

namespace vantorel::platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A text that is not the number it should be.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created or opened by a file stream.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

} // namespace vantorel::platform
