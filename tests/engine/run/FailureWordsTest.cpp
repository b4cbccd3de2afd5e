// The player's words for each way a run can fail, in both languages of the message table:
// what happened first, then what to do, paths with "/", never a bare number.
#include "engine/run/FailureWords.h"
#include "engine/settings/PlayerSettings.h"
#include "platform/ResourceStore.h"
#include "platform/Text.h"
#include "tests/engine/ShippedMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

using namespace vantorel;
using engine::Failure;
using engine::FailureKind;

namespace {

// The base selects the language: 0 for the English texts and 100 for the Portuguese ones.
std::vector<std::u16string> texts(std::uint32_t base) { return test::shippedMessages(base); }

// Gives the headline as UTF-8, so that it compares with the narrow literals, accents included.
std::string headline(const Failure& f, const engine::MessageTable& m) {
    return platform::utf16ToUtf8(engine::failureHeadline(f, m));
}

} // namespace

// One Failure is worded from both tables, so the path, status and size put into the sentence must
// come out right in either language. The line break parts what happened from what to do.
TEST(FailureWords, EachKindSaysWhatHappenedThenWhatToDo) {
    const engine::MessageTable en{texts(0)};
    const engine::MessageTable pt{texts(100)};
    struct Case {
        const char* name;
        // Filled by position: kind, path, HTTP status, system error, bytes needed. A row with a
        // system error therefore writes 0 for the status first; without it the error would be
        // taken as a status.
        Failure failure;
        const char* english;
        const char* portuguese;
    };
    // An error status with an empty path speaks of the update list, and one with a path names the
    // file. The full disk's 1200000000 bytes become 1.2 GB, in decimal units and with a point in
    // Portuguese too.
    const Case cases[] = {
        {"server down",
         {FailureKind::ServerUnreachable},
         "Can't reach the update server.\nCheck your connection, then press Try again.",
         "Não foi possível contatar o servidor de atualizações.\nVerifique sua conexão e clique em Tentar novamente."},
        {"a missing file",
         {FailureKind::ErrorStatus, u"data\\world.pak", 404},
         "The server has no file data/world.pak (404).\nTry again later or tell the server's staff.",
         "O servidor não tem o arquivo data/world.pak (404).\nTente novamente mais tarde ou avise a equipe do "
         "servidor."},
        {"a missing list",
         {FailureKind::ErrorStatus, u"", 404},
         "The server has no update list (404).\nTry again later or tell the server's staff.",
         "O servidor não tem a lista de atualizações (404).\nTente novamente mais tarde ou avise a equipe do "
         "servidor."},
        {"a read-only folder",
         {FailureKind::CannotWrite, u"/games/x/data", 0, EACCES},
         "Can't write to /games/x/data: permission denied.\nMake sure you may write there, then press Try again.",
         "Não foi possível gravar em /games/x/data: permissão negada.\nVerifique se você pode gravar ali e clique "
         "em Tentar novamente."},
        {"a full disk",
         {FailureKind::DiskFull, u"/games/x", 0, ENOSPC, 1200000000},
         "The disk is full: 1.2 GB more are needed in /games/x.\nFree some space, then press Try again.",
         "O disco está cheio: faltam 1.2 GB em /games/x.\nLibere espaço e clique em Tentar novamente."},
        {"a file in use",
         {FailureKind::FileInUse, u"/games/x/game.bin", 0, ETXTBSY},
         "/games/x/game.bin is in use by another program.\nYour game is running or file is being used by a "
         "different application. Please close the game first and try again!",
         "/games/x/game.bin está sendo usado por outro programa.\nO jogo está aberto ou o arquivo está sendo usado "
         "por outro programa. Feche o jogo primeiro e tente novamente!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headline(c.failure, en), c.english);
        EXPECT_EQ(headline(c.failure, pt), c.portuguese);
    }
}

// "FILE IN USE!" belongs to a file that is in use, and to nothing else the disk can say.
TEST(FailureWords, OnlyABusyFileIsInUse) {
    // A used-up quota counts as a full disk, since freeing space helps there too. ENOTDIR joins
    // the permission errors under CannotWrite.
    const struct {
        int error;
        FailureKind kind;
    } cases[] = {
        {ETXTBSY, FailureKind::FileInUse}, {EBUSY, FailureKind::FileInUse},   {EACCES, FailureKind::CannotWrite},
        {EROFS, FailureKind::CannotWrite}, {EPERM, FailureKind::CannotWrite}, {ENOTDIR, FailureKind::CannotWrite},
        {ENOSPC, FailureKind::DiskFull},   {EDQUOT, FailureKind::DiskFull},
    };
    const engine::MessageTable en{texts(0)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(engine::fileSystemKind(c.error), c.kind);
        // Takes the kind from the row, not from fileSystemKind, so the wording is tested even if
        // the mapping above is wrong.
        const std::string words = headline({c.kind, u"/games/x/a", 0, c.error}, en);
        // Comparing two booleans tests both directions: a busy file must be called "in use", and
        // no other error may be.
        EXPECT_EQ(words.find("in use") != std::string::npos, c.kind == FailureKind::FileInUse) << words;
    }
}

// For a Connection failure the curl code decides: failing to resolve or connect means the server
// was never reached, while a short or broken receive means an open connection was cut.
TEST(FailureWords, TransferFailuresTellACutFromAServerThatIsNotThere) {
    using engine::TransferFailure;
    EXPECT_EQ(engine::transferKind(TransferFailure::Connection, CURLE_COULDNT_CONNECT), FailureKind::ServerUnreachable);
    EXPECT_EQ(engine::transferKind(TransferFailure::Connection, CURLE_COULDNT_RESOLVE_HOST),
              FailureKind::ServerUnreachable);
    EXPECT_EQ(engine::transferKind(TransferFailure::Connection, CURLE_PARTIAL_FILE), FailureKind::ConnectionLost);
    EXPECT_EQ(engine::transferKind(TransferFailure::Connection, CURLE_RECV_ERROR), FailureKind::ConnectionLost);
    EXPECT_EQ(engine::transferKind(TransferFailure::Stalled, CURLE_OPERATION_TIMEDOUT), FailureKind::NoAnswer);
    // This line and the next pass the same curl code and expect different kinds, so here the
    // TransferFailure must decide. libcurl reports a write error whenever the receiving callback
    // turns data down, which alone does not tell why.
    EXPECT_EQ(engine::transferKind(TransferFailure::ErrorStatus, CURLE_WRITE_ERROR), FailureKind::ErrorStatus);
    EXPECT_EQ(engine::transferKind(TransferFailure::Refused, CURLE_WRITE_ERROR), FailureKind::Damaged);
}

// While a transfer waits to be tried again the status line says why and when, and a list
// that never came is not a lost connection.
TEST(FailureWords, RetryStatusCountsDown) {
    const engine::MessageTable en{texts(0)};
    const engine::MessageTable pt{texts(100)};
    // The numbers are the seconds left, the coming attempt and the number of attempts: 3, 2, 4
    // reads "in 3 s (2 of 4)".
    EXPECT_EQ(engine::retryStatus(FailureKind::ConnectionLost, 3, 2, 4, en),
              u"Connection lost. Trying again in 3 s (2 of 4)");
    EXPECT_EQ(engine::retryStatus(FailureKind::NoAnswer, 1, 4, 4, en),
              u"The server does not answer. Trying again in 1 s (4 of 4)");
    EXPECT_EQ(engine::retryStatus(FailureKind::ServerUnreachable, 2, 3, 4, en),
              u"Can't reach the server. Trying again in 2 s (3 of 4)");
    EXPECT_EQ(engine::retryStatus(FailureKind::ConnectionLost, 3, 2, 4, pt),
              u"Conexão perdida. Tentando novamente em 3 s (2 de 4)");
}

// Every one of the player's words exists in both languages.
TEST(FailureWords, BothLanguagesHaveEveryText) {
    const engine::MessageTable en{texts(0)};
    const engine::MessageTable pt{texts(100)};
    // Fatal, because the loop takes its bound from the English table and uses the same index in
    // the Portuguese one.
    ASSERT_EQ(en.size(), pt.size());
    // Starts at 1, so the text at index 0 is not compared.
    for (std::size_t i = 1; i < en.size(); ++i) {
        SCOPED_TRACE(i);
        // A text left untranslated, or empty in both tables, fails here. So would a new text that
        // happens to be spelled alike in both languages.
        EXPECT_NE(pt.text(static_cast<int>(i)), en.text(static_cast<int>(i)));
    }
}

// The first source with a value decides, in the order settings, LC_ALL, LC_MESSAGES, LANG. An
// empty variable counts as unset, and any Portuguese locale, with or without an encoding, gives
// base 100.
TEST(PlayerLanguage, SettingsWinThenTheLocaleOfMessages) {
    engine::PlayerSettings none;
    engine::PlayerSettings english = engine::parsePlayerSettings("language=en\n");
    // The spaces around the sign and at the line's end are deliberate: the parser must ignore
    // them.
    engine::PlayerSettings portuguese = engine::parsePlayerSettings("max-rate=1M\nlanguage = pt \n");
    const struct {
        const char* name;
        // A reference, so the settings objects above must outlive the table.
        const engine::PlayerSettings& settings;
        // Null stands for a variable that is not set, as getenv reports it. Passing the values in
        // leaves the process environment alone.
        const char *lcAll, *lcMessages, *lang;
        int base;
    } cases[] = {
        {"nothing set", none, nullptr, nullptr, nullptr, 0},
        {"LANG pt_BR", none, nullptr, nullptr, "pt_BR.UTF-8", 100},
        {"LANG pt_PT", none, nullptr, nullptr, "pt_PT.UTF-8", 100},
        {"LANG en, LC_MESSAGES pt", none, nullptr, "pt_BR.UTF-8", "en_US.UTF-8", 100},
        {"LC_ALL wins", none, "en_GB.UTF-8", "pt_BR.UTF-8", "pt_BR.UTF-8", 0},
        {"empty LC_ALL is unset", none, "", nullptr, "pt_BR", 100},
        {"language=en over a Portuguese locale", english, nullptr, nullptr, "pt_BR.UTF-8", 0},
        {"language=pt over an English locale", portuguese, nullptr, nullptr, "en_US.UTF-8", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::languageBase(c.settings, c.lcAll, c.lcMessages, c.lang), c.base);
    }
    // The M of a rate is binary: 1M is 1048576, unlike the decimal sizes in the failure texts.
    EXPECT_EQ(portuguese.maxRate, 1 << 20);
    // A language without texts is dropped while parsing, leaving the setting empty.
    EXPECT_TRUE(engine::parsePlayerSettings("language=fr\n").language.empty());
}
