// Update runs of a launcher that carries a release key against signed and tampered
// releases: only a list the key signed, and none older than the installation, is read.
#include "tests/engine/UpdateRunFixture.h"

#include "engine/install/LocalState.h"
#include "platform/Text.h"
#include "tests/support/Files.h"
#include "tools/kitforge/keygen/SigningKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
namespace fs = std::filesystem;

namespace {

// Compared word for word in each refused run, so a run that fails for another reason, such as
// malformed XML or a lost connection, does not pass as a refused signature. A correctly signed
// list that is older than the installation is expected to show this same text.
const std::u16string kNotSigned = u"The update list is not signed by this server's key. Nothing was changed.";

class SignedRelease : public UpdateRunFixture {
protected:
    kitforge::SigningKey key = kitforge::SigningKey::generate();
    // Must stay below key: members are initialised in the order they are declared, and this one
    // reads the key pair.
    std::u16string keyText = platform::utf8ToUtf16(key.publicKeyBase64());

    // Version `v` of a small game, stamped `v`, signed with `by` (unsigned when null).
    void publishVersion(int v, const kitforge::SigningKey* by) {
        // The builder keeps its entries between calls. Without this, a row that publishes twice
        // would list game.bin and world.map once for each version.
        release.entries().clear();
        release.timestamp(v)
            .add({"game.bin", "game client v" + std::to_string(v)})
            .add({"data\\world.map", "world v" + std::to_string(v)});
        const auto xml = release.manifest();
        // The same string is signed and written, because the signature has to match the served
        // text.
        writeFile(releaseDir / "files.xml", by ? by->signManifest(xml) : xml);
    }
    std::string manifest() const { return readFile(releaseDir / "files.xml"); }
    // Edits the list after it was signed and does not sign it again. Only the first match is
    // replaced. A text that is not found is a fatal failure, since the row would otherwise run
    // against an untouched list; that failure leaves this helper only, so the caller has to check
    // for it.
    void replaceManifest(const std::string& from, const std::string& to) {
        auto xml = manifest();
        const auto at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(), to);
        writeFile(releaseDir / "files.xml", xml);
    }
    // Every file of the installation with its content.
    std::map<std::string, std::string> snapshot() const {
        // Keyed by path relative to the installation, so comparing two snapshots shows added,
        // removed and changed files alike. Folders themselves are not recorded.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(install.path()))
            if (e.is_regular_file())
                out[fs::relative(e.path(), install.path()).string()] = readFile(e.path());
        return out;
    }
};

struct Row {
    const char* name;
    // Brings the installation and the release to the state the row starts from.
    std::function<void()> prepare;
    bool keyed;
    RunOutcome outcome;
    std::string gameBin; // game.bin after the run; empty: the installation is left as it was
};

TEST_F(SignedRelease, OnlyAListTheKeySignedIsRead) {
    const Row rows[] = {
        {"signed and verified", [this] { publishVersion(2, &key); }, true, RunOutcome::Updated, "game client v2"},
        {"a byte of files.xml changed",
         [this] {
             publishVersion(2, &key);
             // The list stays well-formed XML of the same length, so the refusal has to come from
             // the signature and not from the parser.
             replaceManifest("world.map", "world.maq");
         },
         true, RunOutcome::Failed, ""},
        {"an entry's hash and its .bz2 both replaced by an attacker's",
         [this] {
             publishVersion(2, &key);
             replaceManifest(md5Hex("game client v2"), md5Hex("attacker's client"));
             writeFile(releaseDir / "game.bin.bz2", bzip("attacker's client"));
         },
         true, RunOutcome::Failed, ""},
        {"the same attack against a launcher without a key: the digest alone accepts it",
         [this] {
             publishVersion(2, &key);
             // The new hash and the new archive agree with each other, so the download passes its
             // digest. This shows that the refusal in the row above comes from the signature and
             // not from a mismatched file.
             replaceManifest(md5Hex("game client v2"), md5Hex("attacker's client"));
             writeFile(releaseDir / "game.bin.bz2", bzip("attacker's client"));
         },
         false, RunOutcome::Updated, "attacker's client"},
        {"the signature line removed",
         [this] {
             publishVersion(2, &key);
             auto xml = manifest();
             // Cuts from the signature comment to the end of the text. Were the marker not found,
             // substr would keep the whole signed list and the row would fail by updating.
             writeFile(releaseDir / "files.xml", xml.substr(0, xml.find("<!-- signature: ")));
         },
         true, RunOutcome::Failed, ""},
        {"signed with another key",
         [this] {
             const auto other = kitforge::SigningKey::generate();
             publishVersion(2, &other);
         },
         true, RunOutcome::Failed, ""},
        {"an older signed list played back after a newer one was installed",
         [this] {
             publishVersion(3, &key);
             // A real run puts stamp 3 into data.dat. The list published next has a valid
             // signature but stamp 2, and 2 < 3 is the one reason to refuse it.
             ASSERT_EQ(run({.releaseKey = keyText}).outcome, RunOutcome::Updated);
             ASSERT_EQ(dataDat(), 3.0);
             publishVersion(2, &key);
         },
         true, RunOutcome::Failed, ""},
        {"the same signed list again: an equal stamp is fine",
         [this] {
             publishVersion(2, &key);
             ASSERT_EQ(run({.releaseKey = keyText}).outcome, RunOutcome::Updated);
             // Stamp 2 against stamp 2 is accepted but is no newer list, so entries not marked
             // critical are not compared. The damaged file staying as it is shows that the list
             // was read and no full check followed.
             writeFile(install / "game.bin", "damaged");
         },
         true, RunOutcome::UpToDate, "damaged"},
        {"a keyed launcher against an unsigned release", [this] { publishVersion(2, nullptr); }, true,
         RunOutcome::Failed, ""},
        {"a launcher without a key against a signed release", [this] { publishVersion(2, &key); }, false,
         RunOutcome::Updated, "game client v2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture. The folders are emptied rather than removed, so that no
        // stamp, file or archive of one row decides the next.
        for (const auto& e : fs::directory_iterator(install.path()))
            fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(releaseDir.path()))
            fs::remove_all(e.path());
        // The running launcher lies in the installation folder and went with the rest, so it is
        // put back.
        writeFile(launcher, "the running launcher");
        row.prepare();
        // A failed ASSERT inside prepare returns from its lambda or helper only; this check ends
        // the test before a half-prepared row is run.
        if (HasFatalFailure())
            return;
        // Taken after prepare, because some rows install a version or damage a file there.
        const auto before = snapshot();
        const double stampBefore = dataDat();

        auto r = run({.releaseKey = row.keyed ? keyText : u""});

        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_TRUE(r.frontEnd.exceptions.empty());
        ASSERT_FALSE(r.frontEnd.buttons.empty());
        EXPECT_TRUE(r.frontEnd.buttons.back());
        if (row.outcome == RunOutcome::Failed) {
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].caption, u"Unable to download...");
            EXPECT_EQ(r.boxes[0].text, kNotSigned);
            EXPECT_EQ(r.boxes[0].flags, platform::MB_ICONERROR);
            EXPECT_EQ(r.frontEnd.lastStatus(), 3);
            EXPECT_EQ(r.frontEnd.lastStatusText(), u"Could not update files");
            // The list is the only request: a refusal comes before any file is fetched.
            EXPECT_EQ(r.gets(), std::vector<std::string>{"/files.xml"});
            EXPECT_TRUE(r.batches().empty());
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(dataDat(), stampBefore);
        } else {
            EXPECT_TRUE(r.boxes.empty());
            EXPECT_EQ(local("game.bin"), row.gameBin);
            // Each row that does not fail publishes stamp 2; a row with another version would need
            // its own expected stamp.
            EXPECT_EQ(dataDat(), 2.0);
        }
    }
}

// A game that ships its own data.dat beside the client: the launcher's stamp stays the
// launcher's, and the next signed release is read. A data.dat that already holds the game's
// text (written by an older launcher) counts as no stamp.
TEST_F(SignedRelease, AGamesOwnDataDatNeverTakesTheStamp) {
    const std::string gameData = "[data]\nversion=3\n";
    auto publish = [&](int v) {
        release.entries().clear();
        release.timestamp(v).add({"game.bin", "game client v" + std::to_string(v)}).add({"data.dat", gameData});
        writeFile(releaseDir / "files.xml", key.signManifest(release.manifest()));
    };
    publish(2);
    // The full check compares entries whatever the stamp says, so the listed data.dat is
    // considered in this run too.
    auto first = run({.fullCheck = true, .releaseKey = keyText});
    EXPECT_EQ(first.outcome, RunOutcome::Updated);
    EXPECT_EQ(dataDat(), 2.0);
    EXPECT_NE(local("data.dat"), gameData);

    publish(3);
    auto second = run({.fullCheck = true, .releaseKey = keyText});
    EXPECT_EQ(second.outcome, RunOutcome::Updated);
    EXPECT_TRUE(second.boxes.empty());
    EXPECT_EQ(local("game.bin"), "game client v3");
    EXPECT_EQ(dataDat(), 3.0);

    // Overwrites stamp 3 with the game's text. The next run has no full check, so game.bin
    // reaching v4 shows that the list counted as newer than what is installed.
    writeFile(install / "data.dat", gameData);
    publish(4);
    auto third = run({.releaseKey = keyText});
    EXPECT_EQ(third.outcome, RunOutcome::Updated);
    EXPECT_EQ(local("game.bin"), "game client v4");
    EXPECT_EQ(dataDat(), 4.0);
    for (const auto& r : {first, second, third})
        for (const auto& batch : r.batches())
            EXPECT_EQ(std::count(batch.begin(), batch.end(), "data.dat"), 0);
}

// The attacker lists a launcher of their own with its right digest in a copy of a signed
// list: the keyed launcher never fetches it, never writes it and never starts it.
TEST_F(SignedRelease, AnUnsignedSelfEntryIsNeverFetchedNorStarted) {
    release.timestamp(2.0).self({"launcher.bin", "the running launcher"}).add({"a.txt", "a"});
    writeFile(releaseDir / "files.xml", key.signManifest(release.manifest()));
    // As signed, the self entry matches the running launcher and asks for no self-update. The
    // changed hash announces a different launcher, and the archive written next fits that hash, so
    // the digest would not stop it.
    replaceManifest(md5Hex("the running launcher"), md5Hex("attacker's launcher"));
    writeFile(releaseDir / "launcher.bin.bz2", bzip("attacker's launcher"));
    const auto before = snapshot();

    auto r = run({.selfUpdate = true, .releaseKey = keyText});

    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    EXPECT_FALSE(r.frontEnd.terminated);
    EXPECT_EQ(r.gets(), std::vector<std::string>{"/files.xml"});
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, kNotSigned);
    EXPECT_EQ(local("launcher.bin"), "the running launcher");
    EXPECT_FALSE(exists("update.sh"));
    // Also covers a.txt: nothing from the refused list was installed.
    EXPECT_EQ(snapshot(), before);
}

} // namespace
