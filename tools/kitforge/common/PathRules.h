#pragma once
// What a release may call its files. A name is relative, with "/" between folders here
// (the manifest writes "\\"); the launcher refuses anything else, so the publisher refuses
// it before it is published and the server refuses it before it touches the disk.
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::kitforge {

// Nothing when `name` is acceptable; otherwise the reason, a few words without the name.
std::optional<std::string> refusalOfName(std::string_view name);

// A name as the launcher sends it ("\\" between folders) in the form used on disk ("/").
std::string toSlashes(std::string_view name);
// A name as the manifest holds it.
std::string toBackslashes(std::string_view name);

} // namespace vantorel::kitforge
