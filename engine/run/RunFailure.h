#pragma once
// A failure of an update run, as a value: what went wrong (`fault`), in the player's terms
// (`kind`), and the facts the run's message is made of. Whatever finds a failure returns
// or hands up one of these; the run reports it in one place (FailureTable.h says how).
#include "engine/run/FailureWords.h"

#include <cstdint>
#include <string>

namespace vantorel::engine {

enum class Fault {
    BaseAddress,    // the base address does not end with "/": the program ends
    NoTransfer,     // the transfer library could not make a request
    ListTransfer,   // the update list did not arrive whole
    ListUntrusted,  // the list is not signed with the release key, or is older than the installation
    ListTooLarge,   // the list passed its bound (`needed` holds the bound)
    ListUnreadable, // the XML reader refused the list (`libraryWords` holds its words)
    ScriptName,     // a name the update script cannot carry (`path`)
    SelfTransfer,   // the new launcher did not arrive whole, or not as published
    FileTransfer,   // a file of the download phase could not be fetched
    FileSystem,     // a file or folder of the installation could not be written (`error`)
    DigestMismatch, // a file arrived with another content than the list's: the run goes on
    Decoder,        // the bzip2 decoder stopped (`decoderStatus`; `text` holds the bytes it had)
    NoDiskSpace,    // the largest file to fetch does not fit (`needed`, `available`)
    ClientFolder,   // the game client's folder could not be made: the run goes on
    TextTooLong,    // a text was cut to its bound (`text` holds it whole): a warning, the run goes on
    FileUnreadable, // a local file could not be read for its digest (`path`, `error`): it is fetched
};

struct RunFailure {
    Fault fault = Fault::NoTransfer;
    FailureKind kind = FailureKind::Other; // the player's words, where the box has them
    std::u16string path{};                 // a list path ("\\" or "/") or a local path; empty for the list
    int error = 0;                         // errno, for the file system
    std::u16string libraryWords{};         // what the transfer library (or the XML reader) said
    long httpStatus = 0;
    std::int64_t needed = -1;    // bytes a full disk needs; the list's bound
    std::int64_t available = -1; // bytes free, when the disk is too small
    int decoderStatus = 0;
    std::u16string text{}; // the bytes a decoder refused, as the box shows them
};

} // namespace vantorel::engine
