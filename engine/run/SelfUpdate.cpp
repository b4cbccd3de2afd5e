// Replacing the running launcher when the manifest names a different one: fetch it, check
// it, write the update script, start it and let the program end.
#include "engine/install/LocalState.h"
#include "engine/install/UpdateScript.h"
#include "engine/manifest/TextConvert.h"
#include "engine/run/DownloaderThread.h"
#include "engine/transfer/UrlEscape.h"
#include "engine/transfer/WriteAll.h"
#include "platform/PerformanceCounter.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

namespace {

bool writeScript(const std::filesystem::path& path, const std::string& text) {
    // Written anew, never through a link left at its name.
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, text.data(), text.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

Result<Done> TDownloaderThread::SelfUpdate(const SelfEntry& self) {
    Digest own{};
    if (const auto refused = FileDigest(settings_.launcherPath, own))
        report({.fault = Fault::FileUnreadable,
                .path = platform::utf8ToUtf16(refused->file.string()),
                .error = refused->error});
    if (digestToHex(own) == self.hash)
        return Done{};
    const BoundedText<std::u16string> selfPath = Utf8ToText(self.path);
    if (selfPath.cut)
        report({.fault = Fault::TextTooLong, .text = platform::utf8ToUtf16(self.path)});
    const std::u16string ownName = platform::utf8ToUtf16(settings_.launcherPath.filename().string());
    const BoundedText<std::string> running = TextToUtf8(ownName);
    if (running.cut)
        report({.fault = Fault::TextTooLong, .text = ownName});
    const std::string& runningName = running.text;
    // The launcher could not be replaced; the boxes of what was found on the way come first,
    // then the warning of a cut name again, then the failure's own.
    const auto failed = [&](std::vector<RunFailure> found) {
        if (selfPath.cut)
            found.push_back({.fault = Fault::TextTooLong, .text = platform::utf8ToUtf16(self.path)});
        return Result<Done>(RunFailure{.fault = Fault::SelfTransfer,
                                       .kind = transferKind(lastFailure_, lastCode_),
                                       .path = selfPath.text,
                                       .httpStatus = lastHttpStatus_},
                            std::move(found));
    };
    // Both names go into the update script.
    for (const std::string& name : {self.path, runningName}) {
        if (!posixScriptCanCarry(name))
            return failed({{.fault = Fault::ScriptName, .path = platform::utf8ToUtf16(name)}});
    }

    SetStatusCode(-4);
    progress.setStatusText(message(4) + platform::utf8ToUtf16(self.path));
    ApplyProgress();

    files.emplace_back(false, true, selfPath.text, self.hash, self.size);
    files.back().length = self.length;
    files.push_back(File::sentinel());
    currentFile = 0;
    total = self.size;
    received = 0;
    phaseStarted_ = false;

    std::string path = self.path;
    for (auto& ch : path)
        if (ch == '\\')
            ch = '/';
    path += ".bz2";
    url = platform::utf16ToUtf8(settings_.baseUrl) + escapeBytes(path);
    prepareFileRequest(*request_, url);
    speedStart = platform::QueryPerformanceCounter();
    RequestEnd end = performFileRequest(*request_, 1);

    if (!end.whole || met(Fault::DigestMismatch)) {
        // A launcher that did not arrive whole, or not as published, is never put in
        // place: its temporary file is gone.
        abandonFile();
        currentFile = 0;
        return failed(std::move(end.found));
    }
    request_.reset();

    const std::filesystem::path folder = launcherFolder();
    std::filesystem::path newFile = folder / localPath(selfPath.text);
    newFile += ".new";
    std::error_code ec;
    UpdateScriptInput input;
    input.selfPath = self.path;
    input.runningName = runningName;
    input.processId = platform::GetCurrentProcessId();
    input.newFileExists = std::filesystem::exists(std::filesystem::symlink_status(newFile, ec));
    input.restartArguments = settings_.restartArguments;
    const std::filesystem::path script = folder / kPosixScriptName;
    if (writeScript(script, posixUpdateScript(input)))
        platform::StartDetached({"/bin/sh", script.string()});

    TThread::Synchronize([&] { frontEnd_->Terminate(); });
    return RunEnd::Replaced;
}

} // namespace vantorel::engine
