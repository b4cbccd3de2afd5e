// Publishing a game folder: the manifest the launcher reads, one bzip2 stream per file,
// incremental republishing and the refusals.
#include "tools/kitforge/publish/Publisher.h"
#include "tools/kitforge/common/SideName.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/publish/ParallelCompressor.h"
#include "tools/kitforge/publish/PrivateKeyScan.h"
#include "tools/kitforge/settings/LauncherSettings.h"

#include "platform/Exception.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <bit>
#include <map>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;
namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string element, path, hash;
    long long size = 0;
    std::optional<long long> length; // the decoded length, when the entry carries one
    bool once = false;
};

// files.xml read the way the launcher reads it.
struct Manifest {
    double timestamp = 0;
    std::string timestampText;
    std::optional<Entry> self;
    std::map<std::string, Entry> entries; // by path, "\\" between folders
    std::vector<std::string> order;
};

Manifest readManifest(const fs::path& file) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(file.c_str(), pugi::parse_default));
    Manifest m;
    const auto head = doc.document_element().first_child();
    m.timestampText = head.attribute("timestamp").value();
    m.timestamp = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(m.timestampText, nullptr, 16)));
    auto node = head.next_sibling();
    auto entryOf = [](const pugi::xml_node& n) {
        std::optional<long long> length;
        if (!n.attribute("length").empty())
            length = n.attribute("length").as_llong();
        return Entry{n.name(), n.attribute("path").value(), n.attribute("hash").value(), n.attribute("size").as_llong(),
                     length,   !n.attribute("once").empty()};
    };
    if (std::string_view(node.name()) == "self") {
        m.self = entryOf(node);
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling()) {
        const auto e = entryOf(node);
        m.entries[e.path] = e;
        m.order.push_back(e.path);
    }
    return m;
}

std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class PublisherTest : public ::testing::Test {
protected:
    kf::PublishSummary run(std::vector<std::string> critical = {}, std::vector<std::string> once = {},
                           std::optional<fs::path> self = {}) {
        return kf::publish({src(), out(), std::move(critical), std::move(once), std::move(self), {}});
    }
    fs::path src() const { return dir / "game"; }
    fs::path out() const { return dir / "release"; }

    // Every entry: hash of the source file, size of its .bz2, and a .bz2 that is exactly
    // one stream decoding to the file.
    void expectReleaseMatchesSource(const Manifest& m) {
        for (const auto& [path, e] : m.entries) {
            SCOPED_TRACE(path);
            auto slashed = path;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            const auto content = vt::readFile(src() / slashed);
            const auto compressed = vt::readFile(out() / (slashed + ".bz2"));
            EXPECT_EQ(e.hash, vt::md5Hex(content));
            EXPECT_EQ(e.size, static_cast<long long>(compressed.size()));
            EXPECT_EQ(e.length, static_cast<long long>(content.size()));
            EXPECT_EQ(vt::bunzipOneStream(compressed), content);
        }
    }

    vt::TempDir dir;
};

TEST_F(PublisherTest, WritesTheManifestTheLauncherReadsAndOneStreamPerFile) {
    const auto written = vt::writeSampleGame(src(), {{10, 5000, 200000, 3000}, 3});
    vt::writeFile(dir / "launcher", "launcher executable");
    const auto summary = run({"data/*"}, {"sound/*", "*.txt"}, dir / "launcher");
    EXPECT_EQ(summary.files, written.size() + 1);

    const auto m = readManifest(out() / "files.xml");
    EXPECT_EQ(m.timestampText.size(), 16u);
    EXPECT_EQ(m.timestampText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(m.timestamp, summary.timestamp);
    ASSERT_TRUE(m.self.has_value());
    EXPECT_EQ(m.self->path, "launcher");
    EXPECT_EQ(m.self->hash, vt::md5Hex("launcher executable"));
    EXPECT_EQ(vt::bunzipOneStream(vt::readFile(out() / "launcher.bz2")), "launcher executable");
    EXPECT_EQ(m.self->size, static_cast<long long>(fs::file_size(out() / "launcher.bz2")));
    EXPECT_EQ(m.self->length, static_cast<long long>(std::string("launcher executable").size()));

    ASSERT_EQ(m.entries.size(), written.size());
    for (const auto& path : written) {
        SCOPED_TRACE(path);
        ASSERT_EQ(m.entries.count(backslashed(path)), 1u);
        const auto& e = m.entries.at(backslashed(path));
        EXPECT_EQ(e.element, path.rfind("data/", 0) == 0 ? "critical" : "file");
        EXPECT_EQ(e.once, path.rfind("sound/", 0) == 0 || path.ends_with(".txt"));
    }
    expectReleaseMatchesSource(m);
}

TEST_F(PublisherTest, LargeFilesBecomeOneStreamOfManyBlocks) {
    // Runs of exactly four equal bytes grow most in bzip2's first step; noise compresses
    // least. Both must still give one stream that decodes to the file.
    std::string runs;
    for (std::size_t i = 0; runs.size() < 2 * kf::kCompressPieceBytes + 1234; ++i)
        runs.append(4, static_cast<char>('a' + i % 2));
    vt::writeFile(src() / "runs.bin", runs);
    vt::writeFile(src() / "noise.bin", vt::sampleContent(3 * kf::kCompressPieceBytes + 7, 9));
    vt::writeFile(src() / "exact.bin", std::string(kf::kCompressPieceBytes * 2, 'z'));
    run();
    expectReleaseMatchesSource(readManifest(out() / "files.xml"));
}

TEST_F(PublisherTest, RepublishingCompressesOnlyWhatChangedAndRemovesWhatIsGone) {
    vt::writeSampleGame(src(), {{1000, 2000, 3000, 4000}, 5});
    const auto first = run();
    EXPECT_EQ(first.compressed, first.files);

    // Mark the existing .bz2 files, so a rewrite shows.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& e : fs::recursive_directory_iterator(out()))
        fs::last_write_time(e.path(), old);
    vt::writeFile(src() / "data/file1.bin", "changed");
    fs::remove_all(src() / "sound");
    vt::writeFile(src() / "new/added.bin", "added");

    const auto second = run();
    EXPECT_EQ(second.compressed, 2u);
    EXPECT_EQ(second.removed, 1u);
    EXPECT_EQ(second.reused, second.files - 2);
    EXPECT_GT(second.timestamp, first.timestamp);
    EXPECT_EQ(fs::last_write_time(out() / "file0.bin.bz2"), old);
    EXPECT_NE(fs::last_write_time(out() / "data/file1.bin.bz2"), old);
    EXPECT_FALSE(fs::exists(out() / "sound"));
    const auto m = readManifest(out() / "files.xml");
    EXPECT_EQ(m.entries.count("sound\\file3.bin"), 0u);
    expectReleaseMatchesSource(m);
    for (const auto& e : fs::recursive_directory_iterator(out()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".kf-")) << e.path();

    // A .bz2 that went missing or was damaged is compressed again.
    fs::remove(out() / "file0.bin.bz2");
    vt::writeFile(out() / "data/file1.bin.bz2", "x");
    EXPECT_EQ(run().compressed, 2u);
    expectReleaseMatchesSource(readManifest(out() / "files.xml"));
}

TEST_F(PublisherTest, TimestampAlwaysGrowsPastTheOneInTheRelease) {
    vt::writeSampleGame(src());
    fs::create_directories(out());
    const double future = 1e15; // far past any clock
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(future)));
    vt::writeFile(out() / "files.xml", std::string("<files><head timestamp=\"") + hex + "\"/></files>");
    const auto a = run();
    EXPECT_GT(a.timestamp, future);
    const auto b = run();
    EXPECT_GT(b.timestamp, a.timestamp);
    EXPECT_EQ(readManifest(out() / "files.xml").timestamp, b.timestamp);
}

TEST_F(PublisherTest, RefusesNamesTheLauncherCannotUseAndKeepsTheOldRelease) {
    vt::writeSampleGame(src());
    run();
    const auto manifest = vt::readFile(out() / "files.xml");
    struct Case {
        const char* what;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"backslash in a name", "new/a\\b.bin"},
        {"invalid UTF-8", "bad\xFF.bin"},
        {"overlong UTF-8", "bad\xC0\xAF.bin"},
        {"control character", "tab\there.bin"},
        {"line feed", "line\nfeed.bin"},
        {"drive-like first folder", "C:/x.bin"},
        {"names differing only in case", "FILE0.bin"},
        {"batch list separator", "new/a*b.bin"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        vt::writeFile(src() / k.name, "x");
        EXPECT_THROW(run(), vantorel::platform::Exception);
        fs::remove_all(src() / fs::path(k.name).begin()->string());
        EXPECT_EQ(vt::readFile(out() / "files.xml"), manifest);
    }
    ASSERT_EQ(::mkfifo((src() / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(run(), vantorel::platform::Exception);
    fs::remove(src() / "pipe");
    fs::create_directory_symlink(dir.path(), src() / "loop");
    EXPECT_THROW(run(), vantorel::platform::Exception);
    fs::remove(src() / "loop");
    EXPECT_EQ(vt::readFile(out() / "files.xml"), manifest);
    EXPECT_NO_THROW(run());
}

TEST_F(PublisherTest, FailureWhileWritingLeavesTheOldReleaseIntact) {
    vt::writeSampleGame(src(), {{1000, 2000}, 1});
    run();
    const auto manifest = vt::readFile(out() / "files.xml");
    const auto before = vt::readFile(out() / "file0.bin.bz2");
    vt::writeFile(src() / "file0.bin", "new content");
    vt::writeFile(src() / "zzz.bin", "another");
    // Something in the way of the new file's temporary name.
    fs::create_directories(kf::sideNameOf(out() / "zzz.bin.bz2", "new"));
    EXPECT_THROW(run(), vantorel::platform::Exception);
    EXPECT_EQ(vt::readFile(out() / "files.xml"), manifest);
    EXPECT_EQ(vt::readFile(out() / "file0.bin.bz2"), before);
    EXPECT_FALSE(fs::exists(kf::sideNameOf(out() / "file0.bin.bz2", "new")));
    EXPECT_FALSE(fs::exists(kf::sideNameOf(out() / "files.xml", "new")));
}

// What a launcher would find in the release: every file's bytes by name.
std::map<std::string, std::string> snapshot(const fs::path& out) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file())
            files[e.path().lexically_relative(out).generic_string()] = vt::readFile(e.path());
    return files;
}

TEST_F(PublisherTest, AFolderInTheWayIsRefusedBeforeAnyFileIsReplaced) {
    vt::writeSampleGame(src(), {{1000, 2000}, 1});
    run();
    vt::writeFile(src() / "file0.bin", "new content");
    vt::writeFile(src() / "zzz.bin", "another");
    vt::writeFile(out() / "zzz.bin.bz2/blocker", "a folder where the new .bz2 goes");
    const auto before = snapshot(out());
    EXPECT_THROW(run(), vantorel::platform::Exception);
    EXPECT_EQ(snapshot(out()), before);
}

TEST_F(PublisherTest, ARenameThatFailsPutsBackWhatWasAlreadyReplaced) {
    vt::writeSampleGame(src(), {{1000, 2000, 3000}, 1});
    run();
    const auto before = snapshot(out());
    vt::writeFile(src() / "file0.bin", "changed 0");
    vt::writeFile(src() / "data/file1.bin", "changed 1");
    vt::writeFile(src() / "new/added.bin", "added");
    // Four renames, the three .bz2 files and then files.xml; each fails in turn (the
    // renames that put files back come after the failure and are let through).
    for (const int failing : {1, 2, 3, 4}) {
        SCOPED_TRACE(failing);
        int calls = 0;
        kf::PublishOptions options{src(), out(), {}, {}, {}, {}};
        options.rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
            if (++calls == failing)
                ec = std::make_error_code(std::errc::io_error);
            else
                fs::rename(from, to, ec);
        };
        try {
            kf::publish(options);
            ADD_FAILURE() << "published";
        } catch (const vantorel::platform::Exception& e) {
            // The rename's own error, not what came after it.
            EXPECT_NE(std::string(e.what()).find(std::make_error_code(std::errc::io_error).message()),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(snapshot(out()), before);
    }
    run();
    expectReleaseMatchesSource(readManifest(out() / "files.xml"));
    EXPECT_EQ(readManifest(out() / "files.xml").entries.count("new\\added.bin"), 1u);
}

TEST_F(PublisherTest, RefusesFoldersInsideEachOtherAndAMissingSource) {
    vt::writeSampleGame(src());
    EXPECT_THROW(kf::publish({src(), src() / "release", {}, {}, {}, {}}), vantorel::platform::Exception);
    EXPECT_THROW(kf::publish({src(), src(), {}, {}, {}, {}}), vantorel::platform::Exception);
    EXPECT_THROW(kf::publish({dir / "none", out(), {}, {}, {}, {}}), vantorel::platform::Exception);
    vt::writeFile(dir / "file0.bin", "launcher with a taken name");
    EXPECT_THROW(kf::publish({src(), out(), {}, {}, dir / "file0.bin", {}}), vantorel::platform::Exception);
}

// Names up to the file system's 255 bytes with ".bz2" publish (their temporary names are
// short); a path whose request line would pass 8 KiB once escaped is refused by name.
TEST_F(PublisherTest, LongNamesPublishUnlessTheirAddressIsTooLong) {
    for (const std::size_t length : {239u, 245u, 251u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".bin";
        vt::writeFile(src() / name, "long name " + std::to_string(length));
        run();
        EXPECT_TRUE(fs::exists(out() / (name + ".bz2")));
        fs::remove(src() / name);
    }
    // Folders of 66 two-byte characters: each byte escapes to three.
    const auto folders = [](int count) {
        std::string path;
        for (int i = 0; i < count; ++i) {
            path += i ? "/" : "";
            for (int j = 0; j < 66; ++j)
                path += "\xC3\xA7";
        }
        return path;
    };
    const auto deep = folders(21); // 2,792 bytes, 8,336 escaped
    vt::writeFile(src() / (deep + "/big.bin"), "x");
    try {
        run();
        ADD_FAILURE() << "published";
    } catch (const vantorel::platform::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("8 KiB"), std::string::npos) << e.what();
    }
    fs::remove_all(src() / deep.substr(0, deep.find('/')));
    // A path just short enough passes: the bound is not set lower than it needs to be.
    const auto fits = folders(19); // 7,542 escaped
    vt::writeFile(src() / (fits + "/a.bin"), "x");
    run();
}

// The launcher's own names are refused wherever they are: a staged file's form would be
// taken for a leftover and deleted on every run, the lock's name would be its lock. Names
// that only look alike are a game's to use.
TEST_F(PublisherTest, RefusesTheLaunchersOwnNames) {
    vt::writeSampleGame(src());
    run();
    const auto manifest = vt::readFile(out() / "files.xml");
    for (const std::string name : {".vantorel~part~Ab12Cd~readme.txt", "data/.vantorel~part~x1Y2z3", ".vantorel.lock",
                                   "data/.vantorel.lock", ".vantorel~part~Ab12Cd/inside.txt"}) {
        SCOPED_TRACE(name);
        vt::writeFile(src() / name, "x");
        try {
            run();
            ADD_FAILURE() << "published";
        } catch (const vantorel::platform::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("the launcher keeps this name"), std::string::npos) << e.what();
        }
        const fs::path first = *fs::path(name).begin();
        fs::remove_all(first == "data" ? src() / name : src() / first);
        EXPECT_EQ(vt::readFile(out() / "files.xml"), manifest);
    }
    for (const std::string name : {".vantorel-readme.txt", ".vantorel-backup", ".vantorel.lock.txt"})
        vt::writeFile(src() / name, "a game's own");
    EXPECT_NO_THROW(run());
}

// What a publish of the game folder says when it refuses: empty when it published.
std::string refusalOf(const kf::PublishOptions& options) {
    try {
        kf::publish(options);
        return {};
    } catch (const vantorel::platform::Exception& e) {
        return e.what();
    }
}

// Nothing outside the game folder reaches the release through a link, unless the
// operator asks for it; a refusal names the link and where it leads.
TEST_F(PublisherTest, LinksOutOfTheGameFolderAreRefusedUnlessAskedFor) {
    vt::writeSampleGame(src());
    vt::writeFile(dir / "outside" / "notes.txt", "the operator's own notes");
    vt::writeFile(src() / "docs" / "readme.txt", "the game's readme");
    struct Case {
        const char* what;
        std::string link; // under the game folder
        fs::path target;  // as written in the link
        bool leadsOut;
    };
    const std::vector<Case> cases = {
        {"relative link up and out", "sub/readme.txt", "../../outside/notes.txt", true},
        {"absolute link", "notes.txt", dir / "outside" / "notes.txt", true},
        {"link that passes through the game folder", "sub/back.txt", "../../game/../outside/notes.txt", true},
        {"link to a file of the game", "sub/copy.txt", "../docs/readme.txt", false},
    };
    fs::create_directories(src() / "sub");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::create_symlink(k.target, src() / k.link);
        const auto why = refusalOf({src(), out(), {}, {}, {}, {}});
        if (k.leadsOut) {
            EXPECT_NE(why.find(k.link), std::string::npos) << why;
            EXPECT_NE(why.find(fs::canonical(dir / "outside" / "notes.txt").string()), std::string::npos) << why;
            EXPECT_NE(why.find("--follow-links"), std::string::npos) << why;
            EXPECT_FALSE(fs::exists(out() / (k.link + ".bz2")));
            kf::PublishOptions knowingly{src(), out(), {}, {}, {}, {}};
            knowingly.followLinks = true;
            EXPECT_EQ(refusalOf(knowingly), "");
            EXPECT_EQ(vt::bunzipOneStream(vt::readFile(out() / (k.link + ".bz2"))), "the operator's own notes");
        } else {
            EXPECT_EQ(why, "");
            EXPECT_EQ(vt::bunzipOneStream(vt::readFile(out() / (k.link + ".bz2"))), "the game's readme");
        }
        fs::remove(src() / k.link);
        fs::remove_all(out());
    }
}

// A private key in the game folder would be served to anyone and installed on every
// player's machine: refused with the file's name unless the operator asks for it.
TEST_F(PublisherTest, PrivateKeysAreRefusedUnlessAskedFor) {
    vt::writeSampleGame(src());
    fs::create_directories(dir / "keys");
    kf::writeKeyPair(dir / "keys" / "release.key");
    const auto keygenFile = vt::readFile(dir / "keys" / "release.key");
    std::string largeText;
    while (largeText.size() < (3u << 20))
        largeText += "a line of the server's log, long enough to fill a few reads\n";
    struct Case {
        const char* what;
        std::string name, content;
        bool privateKey;
    };
    const std::vector<Case> cases = {
        {"the key file of keygen", "sub/readme.txt", keygenFile, true},
        {"an RSA key inside a text", "notes/setup.txt",
         "server notes\n-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\n-----END RSA PRIVATE KEY-----\n", true},
        {"an OpenSSH key", "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n", true},
        {"the key far into a large text", "data/notes.log", largeText + keygenFile, true},
        {"the key inside a program's bytes", "bin/tls.so", vt::sampleContent(3u << 20, 9) + keygenFile, false},
        {"the public key of keygen", "release.key.pub", vt::readFile(dir / "keys" / "release.key.pub"), false},
        {"a certificate", "ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", false},
        {"a text that only talks of keys", "faq.txt", "Where is the PRIVATE KEY? -----BEGIN here----- no.", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        vt::writeFile(src() / k.name, k.content);
        const auto why = refusalOf({src(), out(), {}, {}, {}, {}});
        if (k.privateKey) {
            EXPECT_NE(why.find("\"" + k.name + "\""), std::string::npos) << why;
            EXPECT_NE(why.find("private key"), std::string::npos) << why;
            EXPECT_NE(why.find("--allow-private-keys"), std::string::npos) << why;
            EXPECT_FALSE(fs::exists(out() / (k.name + ".bz2")));
            kf::PublishOptions knowingly{src(), out(), {}, {}, {}, {}};
            knowingly.allowPrivateKeys = true;
            EXPECT_EQ(refusalOf(knowingly), "");
            EXPECT_TRUE(fs::exists(out() / (k.name + ".bz2")));
        } else {
            EXPECT_EQ(why, "");
        }
        fs::remove(src() / k.name);
    }
    // The case of the report: a link to the release key, published with --sign. Following
    // the link knowingly still does not publish the key.
    fs::create_directories(src() / "sub");
    fs::create_symlink(dir / "keys" / "release.key", src() / "sub" / "readme.txt");
    kf::PublishOptions signedRelease{src(), out(), {}, {}, {}, {}, dir / "keys" / "release.key"};
    EXPECT_NE(refusalOf(signedRelease).find("outside the game folder"), std::string::npos);
    signedRelease.followLinks = true;
    EXPECT_NE(refusalOf(signedRelease).find("private key"), std::string::npos);
    EXPECT_FALSE(fs::exists(out() / "sub" / "readme.txt.bz2"));
}

// A marker cut between two reads is found wherever the cut falls.
TEST_F(PublisherTest, PrivateKeyMarkersAreFoundAcrossReads) {
    const std::string text = "xx\n-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        kf::PrivateKeyScan scan;
        scan.feed(std::string(100000, 'a'));
        scan.feed(std::string_view(text).substr(0, cut));
        scan.feed(std::string_view(text).substr(cut));
        EXPECT_TRUE(scan.found());
    }
    kf::PrivateKeyScan bytewise;
    for (const char c : text)
        bytewise.feed(std::string_view(&c, 1));
    EXPECT_TRUE(bytewise.found());
}

// Programs and libraries that read keys (a TLS library, say) hold the marker lines as
// strings of their own, and some hold the keys of their self-tests; a game that ships them
// publishes no key of its operator's.
TEST_F(PublisherTest, MarkerStringsInAProgramAreNoKey) {
    using namespace std::string_literals;
    const std::pair<std::string, bool> cases[] = {
        {"\x7f"
         "ELF\0-----BEGIN PRIVATE KEY-----\0-----END PRIVATE KEY-----\0-----BEGIN RSA PRIVATE KEY-----\0"s,
         false},
        {"\x7f"
         "ELF\0\0-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIPAKWV7+pZe9c5EubMNfAEKWRQtP\n-----END EC PRIVATE KEY-----\n"s,
         false},
        {"printf(\"-----BEGIN PRIVATE KEY-----\\n%s\\n\");"s, false},
        {"-----BEGIN PRIVATE KEY-----\r\nMC4CAQAwBQYDK2VwBCIEIB\r\n-----END PRIVATE KEY-----\r\n"s, true},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nabc\n"s, true},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\nVersion: 1\n\nlQOYBF\n"s, true},
    };
    for (const auto& [bytes, key] : cases) {
        kf::PrivateKeyScan scan;
        scan.feed(bytes);
        EXPECT_EQ(scan.found(), key) << bytes;
    }
}

// Launchers keep the time of their last update in "data.dat" beside the game client's
// folder; a release holding a file there is published with a warning naming it.
TEST_F(PublisherTest, WarnsWhenTheReleaseHoldsTheLaunchersStamp) {
    vt::writeSampleGame(src());
    const auto launcher = dir / "launcher";
    vt::writeFile(launcher, "ELF body of the launcher");
    struct Case {
        const char* what;
        std::optional<std::string> gamePath; // of the launcher's settings; none: no --self
        std::vector<std::string> files;
        std::string warned;
    };
    const std::vector<Case> cases = {
        {"data.dat at the top, no launcher", std::nullopt, {"data.dat"}, "data.dat"},
        {"another case", std::nullopt, {"Data.DAT"}, "Data.DAT"},
        {"data.dat deeper, no launcher", std::nullopt, {"maps/data.dat"}, ""},
        {"client at the top", "game.exe", {"data.dat", "bin/data.dat"}, "data.dat"},
        {"client in a folder", "bin/game", {"data.dat", "bin/data.dat"}, "bin/data.dat"},
        {"client in a folder, no stamp there", "bin/game", {"data.dat"}, ""},
        {"no data.dat", "game.exe", {}, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (const auto& name : k.files)
            vt::writeFile(src() / name, "[data]\nversion=3\n");
        std::optional<fs::path> self;
        if (k.gamePath) {
            kf::writeSettings(launcher, {"", "http://game.example/", "", false, false, *k.gamePath});
            self = launcher;
        }
        EXPECT_EQ(kf::publish({src(), out(), {}, {}, self, {}}).stampFile, k.warned);
        for (const auto& name : k.files)
            fs::remove(src() / name);
    }
    // A game client's path too long to be read whole is said to be, for the command to warn.
    const std::string longPath = "bin\\" + std::string(4100, 'g');
    kf::writeSettings(launcher, {"", "http://game.example/", "", false, false, longPath});
    EXPECT_EQ(kf::publish({src(), out(), {}, {}, launcher, {}}).tooLong, longPath);
}

} // namespace
