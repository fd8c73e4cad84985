/*
 * Tests the platform layer's folder listing: which names a mask such as "*.QDX" matches, the order
 * and kinds of entries listFolderFiles returns, how it reports a folder it cannot list, and how
 * names that are not UTF-8 turn into text and back. Each listing test builds its files in a fresh
 * TempFolder, calls listFolderFiles once and compares the resulting state and files. Names made of
 * raw bytes are created through createFile or fopen, so no text conversion stands between the test
 * and the disk.
 */
#include "platform/FolderListing.h"
#include "platform/FileEntries.h"
#include "platform/SystemText.h"

#include "ListFiles.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using namespace list_test;
using platform::FolderState;
using test_support::touch;

namespace {

// One mask case: the name, the mask, and whether matchesNameMask must accept the name.
struct MaskCase {
    const char16_t* name;
    const char16_t* mask;
    bool matches;
};

// Creates an empty file of exactly that path, whatever its bytes.
bool createFile(const QByteArray& path)
{
    // O_EXCL makes the call fail when the name exists already, so a name that clashes fails the
    // test instead of being reused.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // False when either the open or the close fails; the file is left empty.
    return fd >= 0 && ::close(fd) == 0;
}

QStringList namesOf(const platform::FolderListing& listing)
{
    QStringList names;
    for (const platform::FolderFile& file : listing.files)
        names << file.name;
    return names;
}

}  // namespace

TEST(NameMask, MatchesWholeNameWithStarsAndAsciiCaseFolding)
{
    // Matching covers the whole name: '*' takes any run, including an empty one (".QDX",
    // "**.QDX"), '?' matches only itself, and case folds only for ASCII letters, so '@' and '`' or
    // '[' and '{', which differ by the case bit, stay distinct, as do É and é.
    const MaskCase cases[] = {
        {u"a.QDX", u"*.QDX", true},
        {u"b.qdx", u"*.QDX", true},
        {u"c.Qdx", u"*.QDX", true},
        {u".g.QDX", u"*.QDX", true},
        {u".QDX", u"*.QDX", true},
        {u"a.b.QDX", u"*.QDX", true},
        {u"a.QDX.QDX", u"*.QDX", true},
        {u"d.QDX.old", u"*.QDX", false},
        {u"e.QDXX", u"*.QDX", false},
        {u"f.txt", u"*.QDX", false},
        {u"QDX", u"*.QDX", false},
        {u"aQDX", u"*.QDX", false},
        {u"", u"*.QDX", false},
        {u"", u"*", true},
        {u"anything", u"*", true},
        {u"a.QDX", u"**.QDX", true},
        {u"xaybzb", u"*a*b", true},
        {u"xaybzc", u"*a*b", false},
        {u"ABC", u"a*", true},
        {u"a.QDX", u"A.qdx", true},
        {u"ab.QDX", u"a.QDX", false},
        {u"a?QDX", u"a?QDX", true},
        {u"abQDX", u"a?QDX", false},
        {u"@.QDX", u"`.QDX", false},
        {u"[.QDX", u"{.QDX", false},
        {u"\u00e9.QDX", u"\u00e9.QDX", true},
        {u"\u00c9.QDX", u"\u00e9.QDX", false},
    };
    for (const MaskCase& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString mask = QString::fromUtf16(c.mask);
        SCOPED_TRACE(QStringLiteral("%1 against %2").arg(name, mask).toStdString());
        EXPECT_EQ(platform::matchesNameMask(name, mask), c.matches);
    }
}

TEST(FolderListing, ListsMatchingFilesIncludingHiddenInNameOrder)
{
    test_support::TempFolder temp;
    const QString folder = temp.subFolder("data");
    // The hidden name and the mixed-case extensions must be listed; the near misses must not.
    for (const char* name : {"a.QDX", "b.qdx", "c.Qdx", "d.QDX.old", "e.QDXX", "f.txt", ".g.QDX"})
        touch(folder + "/" + name);
    // A folder whose name matches the mask must still be left out.
    temp.subFolder("data/h.QDX");

    const platform::FolderListing listing = platform::listFolderFiles(folder, u"*.QDX");

    EXPECT_EQ(listing.state, FolderState::Listed);
    // '.' sorts first, and case does not separate a, b and c.
    EXPECT_EQ(namesOf(listing), (QStringList{".g.QDX", "a.QDX", "b.qdx", "c.Qdx"}));
}

// The order of the file system the tool was designed for: names compared after
// upper-casing each UTF-16 code unit, then code unit by code unit; names that only
// differ in case by their bytes. The files are made in the reverse order.
TEST(FolderListing, ListsInUpperCaseCodeUnitOrderThenByBytes)
{
    // Each expected name, as raw bytes, with why it follows the one above it.
    const struct {
        QByteArray name;
        const char* why;
    } expected[] = {
        {".cache.QDX", "'.' comes before digits and letters"},
        {"1.QDX", "digits before letters"},
        {"A.QDX", "same upper case as a.QDX, smaller bytes"},
        {"a.QDX", "same upper case as A.QDX, larger bytes"},
        {"BASE10.QDX", "'1' before '9': no number order"},
        {"BASE9.QDX", "'9' before 'A'"},
        {"BASEa.QDX", "'a' compares as 'A', before '_'"},
        {"BASE_09.QDX", "'_' after the upper-case letters"},
        {"BASE_10.QDX", ""},
        {"base_8.QDX", "lower case compares as upper case"},
        {"ZEBRE.QDX", "'E' before '\u00c8'"},
        {"Z\xc3\x88"
         "BRE.QDX",
         "same upper case as z\u00e8bre.QDX, smaller bytes"},
        {"z\xc3\xa8"
         "bre.QDX",
         "'\u00e8' compares as '\u00c8'"},
        {"_x.QDX", "'_' after 'Z'"},
        {"\xc3\x89.QDX", "U+00C9"},
        {"\xc3\x9f.QDX", "'\u00df' has no one-unit upper case: U+00DF"},
        {"\xc3\xbf.QDX", "'\u00ff' compares as U+0178"},
        {"\xce\xa3.QDX", "U+03A3, smallest bytes of the three sigmas"},
        {"\xcf\x82.QDX", "final sigma compares as U+03A3"},
        {"\xcf\x83.QDX", "sigma compares as U+03A3"},
        {"\xf0\x9d\x84\x9e.QDX", "U+1D11E is the code units D834 DD1E"},
        {"\xe9t\xe9.QDX", "a byte that is not UTF-8 reads as U+DCE9"},
        {"\xef\xbc\xa1.QDX", "U+FF21 after every surrogate"},
    };
    test_support::TempFolder temp;
    const QString folder = temp.subFolder("data");
    // Created from last to first, so a listing that kept creation or directory order would fail.
    for (auto c = std::rbegin(expected); c != std::rend(expected); ++c)
        ASSERT_TRUE(createFile(QFile::encodeName(folder) + "/" + c->name)) << c->name.toStdString();

    const platform::FolderListing listing = platform::listFolderFiles(folder, u"*.QDX");

    // The sizes are checked first so that the loop below may index both arrays.
    ASSERT_EQ(listing.files.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(testing::Message() << i << ": " << expected[i].name.toStdString() << " (" << expected[i].why
                                        << ")");
        // Compared as bytes, so names decoded to surrogates are checked exactly.
        EXPECT_EQ(platform::encodeSystemText(listing.files[i].name), expected[i].name);
    }
}

TEST(FolderListing, FollowsLinksAndDropsFoldersAndDanglingLinks)
{
    test_support::TempFolder temp;
    const QString folder = temp.subFolder("data");
    touch(folder + "/real.QDX");
    temp.subFolder("elsewhere");
    // One link to a file, one to a folder and one to a path that does not exist.
    ASSERT_TRUE(QFile::link(folder + "/real.QDX", folder + "/tofile.QDX"));
    ASSERT_TRUE(QFile::link(temp.file("elsewhere"), folder + "/tofolder.QDX"));
    ASSERT_TRUE(QFile::link(temp.file("nothing"), folder + "/dangling.QDX"));

    const platform::FolderListing listing = platform::listFolderFiles(folder, u"*.QDX");

    // Only the real file and the link to a file remain, the link listed under its own name.
    EXPECT_EQ(namesOf(listing), (QStringList{"real.QDX", "tofile.QDX"}));
}

TEST(FolderListing, TellsMissingFolderApart)
{
    test_support::TempFolder temp;
    touch(temp.file("plain.QDX"));
    // An absent path, a plain file and an empty path must all read as Missing, with no files.
    for (const QString& path : {temp.file("absent"), temp.file("plain.QDX"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        const platform::FolderListing listing = platform::listFolderFiles(path, u"*.QDX");
        EXPECT_EQ(listing.state, FolderState::Missing);
        EXPECT_TRUE(listing.files.empty());
    }
}

TEST(FolderListing, ReportsCompressedFiles)
{
    // The temporary folder lies on the disk, where the compressed flag can be kept.
    test_support::TempFolder temp(diskFolder());
    const QString folder = temp.subFolder("data");
    touch(folder + "/packed.QDX");
    touch(folder + "/plain.QDX");
    // Where the flag cannot be set, the test is skipped rather than failed.
    if (!markCompressed(folder + "/packed.QDX"))
        GTEST_SKIP() << "the file system of " << diskFolder().toStdString() << " keeps no compressed flag";

    const platform::FolderListing listing = platform::listFolderFiles(folder, u"*.QDX");

    ASSERT_EQ(listing.files.size(), 2u);
    // Exactly the marked file reports compressed.
    for (const platform::FolderFile& file : listing.files)
        EXPECT_EQ(file.compressed, file.name == "packed.QDX") << file.name.toStdString();
}

// A name that is not UTF-8 is listed under a text that leads back to the file, so
// that the cycle and the delete command reach it.
TEST(FolderListing, ANameThatIsNotUtf8LeadsBackToItsFile)
{
    test_support::TempFolder folder;
    // Latin-1 bytes, which are not valid UTF-8.
    const QByteArray rawName = "d\xe9j\xe0.QDX";
    const QByteArray rawPath = QFile::encodeName(folder.path()) + "/" + rawName;
    QFile file;
    // fopen takes the raw bytes, so the name reaches the disk unconverted; a null handle makes
    // open fail and stops the test.
    ASSERT_TRUE(file.open(::fopen(rawPath.constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
    file.close();

    const platform::FolderListing listing = platform::listFolderFiles(folder.path(), u"*.QDX");

    ASSERT_EQ(listing.files.size(), 1u);
    // The listed text, joined to the folder, must encode back to the raw path and be usable by
    // entryExists and deleteFile.
    const QString path = folder.path() + "/" + listing.files[0].name;
    EXPECT_EQ(platform::encodeSystemText(path), rawPath);
    EXPECT_TRUE(platform::entryExists(path));
    EXPECT_TRUE(platform::deleteFile(path));
    EXPECT_FALSE(platform::entryExists(path));
}

TEST(SystemText, BytesComeBackUnchangedAndUtf8ReadsAsUtf8)
{
    // Valid UTF-8 decodes as such; each byte outside a valid sequence becomes U+DC00 plus the
    // byte, so 0xE9 gives U+DCE9, and overlong forms, encoded surrogates, code points beyond
    // U+10FFFF and cut sequences are split byte by byte.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"ascii", "EXEMPLE.QDX", QStringLiteral("EXEMPLE.QDX")},
        {"utf-8", "caf\xc3\xa9 \xf0\x9d\x84\x9e", QStringLiteral("caf\u00e9 \U0001D11E")},
        {"latin-1 bytes", "d\xe9j\xe0", QString::fromUtf16(u"d\xdce9j\xdce0")},
        {"lone continuation", "\x80", QString::fromUtf16(u"\xdc80")},
        {"overlong slash", "\xc0\xaf", QString::fromUtf16(u"\xdcc0\xdcaf")},
        {"encoded surrogate", "\xed\xa0\x80", QString::fromUtf16(u"\xdced\xdca0\xdc80")},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", QString::fromUtf16(u"\xdcf4\xdc90\xdc80\xdc80")},
        {"cut sequence", "a\xe2\x82", QString::fromUtf16(u"a\xdce2\xdc82")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions are checked for each case.
        EXPECT_EQ(platform::decodeSystemText(c.bytes), c.text);
        EXPECT_EQ(platform::encodeSystemText(c.text), c.bytes);
    }
}
