#pragma once
// A rule of the server's fault mode, which tests use to make the server misbehave on
// purpose. Written NAME=KIND[:COUNT]; NAME is a served file relative to the root with "/"
// (files.xml, data/a.bin.bz2). The rule fires for a GET of that file and for each time it
// is named in a batch, COUNT times (always when COUNT is absent), then the file is served
// normally.
//
//   error        an HTML error page: status 404 for a GET; in a batch the page's bytes
//                take the place of the file's stream
//   cut          half of the file's bytes, then the connection is dropped while the
//                promised length is not reached
//   short        only the first half, with a length that matches, so the response ends
//                cleanly with an unfinished stream; in a batch the response ends there
//   empty        a 200 with an empty body; in a batch the file contributes no bytes and
//                the following files come right after (a stream goes missing)
//   swap:OTHER   the bytes of file OTHER instead: a valid stream of the wrong content
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::kitforge {

enum class FaultKind { Error, Cut, Short, Empty, Swap };

struct FaultRule {
    std::string name;
    FaultKind kind = FaultKind::Error;
    std::string other;             // the file served instead, for Swap
    std::optional<unsigned> count; // times it fires; absent = always
};

// Throws platform::Exception with a one-line reason when `text` is not a rule.
FaultRule parseFaultRule(std::string_view text);

// Rules separated by ";" (empty items are skipped), as KITFORGE_FAULTS holds them.
std::vector<FaultRule> parseFaultRules(std::string_view text);

} // namespace vantorel::kitforge
