/*
 * Looks up how a fault is reported and builds the message box for it. failureRow finds the fault's
 * line in a constant table, whose columns steer the caller as well as this code. failureMessage
 * first lets ownMessage set caption, text, details and icon from the fields of RunFailure that the
 * fault uses, then, only for rows with playerWords, adds a headline and the button labels from the
 * message table. No state is kept between calls.
 */
#include "engine/run/FailureTable.h"

#include "platform/Text.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vantorel::engine {

namespace {

using platform::MB_ICONERROR;
using platform::MB_ICONWARNING;
using platform::MB_OK;

// Indexes into the message table. This one and the next are used only after a size check, since a
// table may be too short to have them.
constexpr int kUpdateFailedCaption = 9;
constexpr int kFileInUseText = 11;
constexpr int kListNotTrusted = 12;
constexpr int kEndedRun = 1; // vantorel-update: the settings cannot be used
constexpr int kFailedRun = 3;

// The columns follow the member order of FailureRow. "first" has a meaning only together with
// "ends", as report() looks at it only for a fault that ends the run. A new fault needs a row here
// and a case in ownMessage.
constexpr std::array kRows{
    //          fault                   words  ends   first  may pass                    exit
    FailureRow{Fault::BaseAddress, false, false, false, MayPass::Never, kEndedRun},
    FailureRow{Fault::NoTransfer, false, true, true, MayPass::Never, kFailedRun},
    FailureRow{Fault::ListTransfer, true, true, true, MayPass::WhenTheCauseDoes, kFailedRun},
    FailureRow{Fault::ListUntrusted, false, true, true, MayPass::Never, kFailedRun},
    FailureRow{Fault::ListTooLarge, false, true, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::ListUnreadable, false, true, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::ScriptName, false, false, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::SelfTransfer, true, true, true, MayPass::WhenTheCauseDoes, kFailedRun},
    FailureRow{Fault::FileTransfer, true, true, true, MayPass::WhenTheCauseDoes, kFailedRun},
    FailureRow{Fault::FileSystem, true, true, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::DigestMismatch, false, false, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::Decoder, false, false, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::NoDiskSpace, false, true, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::ClientFolder, false, false, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::TextTooLong, false, false, false, MayPass::Never, kFailedRun},
    FailureRow{Fault::FileUnreadable, false, false, false, MayPass::Never, kFailedRun},
};

// An index past the end gives an empty string, so a shorter table leaves a label blank. The cast
// makes a negative index huge, which fails the same test.
std::u16string word(const MessageTable& m, int index) {
    return static_cast<std::size_t>(index) < m.size() ? m.text(index) : std::u16string();
}

std::u16string number(long long n) { return platform::utf8ToUtf16(std::to_string(n)); }

// "Permission denied (error 13)": the system's words with its number.
std::u16string systemError(int error) {
    return platform::utf8ToUtf16(std::string(std::strerror(error)) + " (error " + std::to_string(error) + ")");
}

// Counts in millions of bytes, with one decimal: 52428800 becomes "52.4 MB". Both amounts of the
// disk space message come through here, so they can be compared directly.
std::u16string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return platform::utf8ToUtf16(text);
}

// The box's own caption, text and icon, as the run has always shown them.
void ownMessage(const RunFailure& f, const MessageTable& m, platform::Message& box) {
    // The default icon; Decoder, TextTooLong and FileUnreadable replace it in their cases.
    box.flags = MB_ICONERROR;
    // Each case sets only the parts it has words for and leaves the rest of the box as
    // constructed. There is no default case, so a fault without a case would get nothing but the
    // icon.
    switch (f.fault) {
    case Fault::BaseAddress:
        box.text = u"Address is not ending with \"/\"! (Did you use Kitforge?)";
        box.caption = u"Error";
        return;
    case Fault::NoTransfer:
        box.caption = u"Unable to download...";
        return;
    case Fault::ListTransfer:
        box.caption = u"Unable to download...";
        // The library's words go into the details, because this fault also gets a headline for the
        // player.
        box.details = f.libraryWords;
        return;
    case Fault::ListUntrusted:
        box.text = MessageText(m, kListNotTrusted);
        box.caption = u"Unable to download...";
        return;
    case Fault::ListTooLarge:
        // Here `needed` carries the limit that was passed; under NoDiskSpace the same field is the
        // space the update wants.
        box.text = u"The update list is larger than " + number(f.needed) + u" bytes";
        box.caption = u"Error in XML file!";
        return;
    case Fault::ListUnreadable:
        box.text = f.libraryWords;
        box.caption = u"Error in XML file!";
        return;
    case Fault::ScriptName:
        box.text = u"This name cannot be written into the update script: \"" + f.path + u"\"";
        box.caption = u"Error";
        return;
    case Fault::SelfTransfer:
    case Fault::FileTransfer:
        box.text = shownPath(f.path);
        box.caption = u"Unable to download...";
        box.details = f.libraryWords;
        return;
    // The shared text for a file in use does not contain f.path; the path then reaches the player
    // through the headline. It needs a table of at least 12 entries, otherwise the box shows the
    // path itself.
    case Fault::FileSystem:
        // What could not be written, or the text for a file in use.
        box.text =
            f.kind == FailureKind::FileInUse && m.size() > kFileInUseText ? MessageText(m, kFileInUseText) : f.path;
        // A table with fewer than 10 entries has no caption of its own, so the English one is
        // used.
        box.caption = m.size() > kUpdateFailedCaption ? MessageText(m, kUpdateFailedCaption) : u"Update Failed";
        box.details = systemError(f.error);
        return;
    case Fault::DigestMismatch:
        box.text = u"Hashes mismatch!";
        box.caption = f.path;
        return;
    case Fault::Decoder:
        box.text = f.text;
        // The decoder's status is part of the caption: a status of -4 reads "BZ_Error: -4".
        box.caption = u"BZ_Error: " + number(f.decoderStatus);
        box.flags = MB_OK;
        return;
    case Fault::NoDiskSpace:
        box.text = u"There is not enough free disk space for the update: " + f.path + u" needs " + megabytes(f.needed) +
                   u", " + megabytes(f.available) + u" are free. Free some space and try again.";
        box.caption = u"Not enough disk space";
        return;
    case Fault::ClientFolder:
        box.text = u"Nie utworzono dla run_custom";
        return;
    case Fault::TextTooLong:
        box.text = u"Too long: \"" + f.text + u"\"";
        box.caption = u"Warning";
        box.flags = MB_ICONWARNING;
        return;
    case Fault::FileUnreadable:
        box.text = f.path;
        box.caption = u"Unable to read the file";
        box.details = systemError(f.error);
        box.flags = MB_OK;
        return;
    }
}

} // namespace

// A linear search, which is enough for a table this small that is read only when something has
// failed.
const FailureRow& failureRow(Fault fault) {
    for (const FailureRow& row : kRows)
        if (row.fault == fault)
            return row;
    return kRows.front(); // every fault has its row (the table test says so)
}

platform::Message failureMessage(const RunFailure& f, const MessageTable& m) {
    platform::Message box;
    ownMessage(f, m, box);
    // Faults without player's words stop here, with the headline and the labels as a new Message
    // has them.
    if (!failureRow(f.fault).playerWords)
        return box;
    // Failure is filled by position, so the order of these five values must match its members.
    // f.available is not passed on: the headline can name the space needed, not the space free.
    box.headline = failureHeadline(Failure{f.kind, f.path, f.httpStatus, f.error, f.needed}, m);
    box.tryAgain = word(m, words::kTryAgain);
    box.showDetails = word(m, words::kShowDetails);
    box.hideDetails = word(m, words::kHideDetails);
    return box;
}

} // namespace vantorel::engine
