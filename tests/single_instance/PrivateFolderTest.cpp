/*
 * Tests the private-folder rules of the platform layer. checkPrivateFolder sorts a path by its
 * type, mode and parent; choosePrivateFolder walks a list of candidates and returns the first that
 * is, or can be made, private; privateFolderCandidates builds that list from XDG_RUNTIME_DIR and
 * HOME. Helpers make folders with exact modes, read modes back without following links, and fork a
 * child that becomes user nobody to plant what another local user could; that test runs only as
 * root.
 */
#include "platform/PrivateFolder.h"
#include "support/EnvironmentValue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FolderCandidate;
using platform::FolderTrust;

namespace {

// Used as both the user and the group id that the child takes in asAnotherUser.
constexpr uid_t kNobody = 65534;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The folder is made with 0700, then given its mode by chmod, because mkdir's mode is masked by
// the umask and chmod's is not; a mode such as 01777 is set exactly only this way. A failed ASSERT
// ends only this helper, not the calling test.
void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_EQ(::mkdir(encoded(path).constData(), 0700), 0) << path.toStdString();
    ASSERT_EQ(::chmod(encoded(path).constData(), mode), 0);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // lstat reports a symbolic link's own mode, not its target's; the mask keeps the sticky,
    // setuid and setgid bits, so a sticky folder open to all reads 01777, and a missing path reads
    // 0.
    return ::lstat(encoded(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

const char* nameOf(FolderTrust trust)
{
    // Names let EXPECT_STREQ print a readable value on a mismatch; a value outside the switch
    // reads "?".
    switch (trust) {
    case FolderTrust::Private: return "Private";
    case FolderTrust::Missing: return "Missing";
    case FolderTrust::NotAFolder: return "NotAFolder";
    case FolderTrust::OtherOwner: return "OtherOwner";
    case FolderTrust::OpenToOthers: return "OpenToOthers";
    case FolderTrust::ParentOpen: return "ParentOpen";
    }
    return "?";
}

// Runs `prepare` in a child process that has become user nobody, as another
// local user would; true when it succeeded.
bool asAnotherUser(const std::function<bool()>& prepare)
{
    // The group is dropped before the user, since after setuid to nobody the child could no longer
    // change its group; _exit keeps the child from running the parent's exit handlers. The child
    // exits with 0 only when both switches and `prepare` succeeded.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && prepare() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited nonzero or was ended by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(PrivateFolder, IsTrustedOnlyAsAFolderOfThisUserClosedToOthersInAParentThatKeepsIt)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString root = base.path();
    const struct {
        const char* what;
        std::function<void(const QString&)> prepare;
        FolderTrust expected;
    } cases[] = {
        {"a folder with mode 0700", [](const QString& p) { makeFolder(p, 0700); }, FolderTrust::Private},
        {"nothing", [](const QString&) {}, FolderTrust::Missing},
        {"a file", [](const QString& p) { QFile(p).open(QIODevice::WriteOnly); }, FolderTrust::NotAFolder},
        {"a symbolic link to a private folder",
         [&](const QString& p) {
             // The link leads to a private folder, yet NotAFolder is expected: the check looks at
             // the link itself and does not follow it.
             makeFolder(root + "/target", 0700);
             QFile::link(root + "/target", p);
         },
         FolderTrust::NotAFolder},
        {"a folder open to its group", [](const QString& p) { makeFolder(p, 0750); }, FolderTrust::OpenToOthers},
        {"a folder open to all", [](const QString& p) { makeFolder(p, 0777); }, FolderTrust::OpenToOthers},
        {"a private folder in a folder all may write",
         [&](const QString& p) {
             makeFolder(root + "/open", 0777);
             makeFolder(p, 0700);
         },
         FolderTrust::ParentOpen},
        {"a private folder in a sticky folder all may write",
         [&](const QString& p) {
             // A sticky parent open to all is accepted, while the plain 0777 parent of the case
             // before gives ParentOpen.
             makeFolder(root + "/sticky", 01777);
             makeFolder(p, 0700);
         },
         FolderTrust::Private},
    };
    // Paths pair with the cases by index; "open/p7" and "sticky/p8" land inside the parent their
    // case's `prepare` made.
    const QStringList paths{"p1", "p2", "p3", "p4", "p5", "p6", "open/p7", "sticky/p8"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QString path = root + "/" + paths[int(i)];
        cases[i].prepare(path);
        EXPECT_STREQ(nameOf(platform::checkPrivateFolder(path)), nameOf(cases[i].expected));
    }
}

TEST(PrivateFolder, TakesTheFirstCandidateThatIsOrCanBeMadePrivate)
{
    QTemporaryDir base;
    const QString root = base.path();
    makeFolder(root + "/shared", 0755);
    const QString made = root + "/new/nested/folder";

    const QString chosen = platform::choosePrivateFolder({
        {root + "/session", false},  // missing, and not to be made
        {root + "/shared", true},    // exists, open to others: left as it is
        {made, true},
        {root + "/later", true},
    });

    // The missing candidate is made with every missing parent, each with mode 0700, and the
    // candidates after it are never touched.
    EXPECT_EQ(chosen, made);
    EXPECT_EQ(modeOf(root + "/shared"), 0755u);
    for (const QString& folder : {root + "/new", root + "/new/nested", made}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(modeOf(folder), 0700u);
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/session"));
    EXPECT_FALSE(QFileInfo::exists(root + "/later"));
}

TEST(PrivateFolder, NoneWhenNoCandidateWillDo)
{
    QTemporaryDir base;
    makeFolder(base.path() + "/shared", 0777);
    EXPECT_TRUE(
        platform::choosePrivateFolder({{base.path() + "/shared", true}, {base.path() + "/missing", false}}).isEmpty());
    // An empty candidate list also gives an empty path.
    EXPECT_TRUE(platform::choosePrivateFolder({}).isEmpty());
}

TEST(PrivateFolder, CandidatesPutTheSessionRuntimeFolderFirstAndTheHomeLast)
{
    const QString uid = QString::number(::geteuid());
    const QString temp = QDir::tempPath() + "/backup_donne-" + uid;
    const QString cache = "/home/user/.cache/backup_donne-" + QSysInfo::machineHostName();
    const struct {
        const char* what;
        const char* runtime;
        const char* home;
        QStringList paths;
    } cases[] = {
        {"session", "/run/user/1000", "/home/user", {"/run/user/1000", "/run/user/" + uid, temp, cache}},
        {"no session", nullptr, "/home/user", {"/run/user/" + uid, temp, cache}},
        {"relative runtime folder", "run", "/home/user", {"/run/user/" + uid, temp, cache}},
        {"no home",
         "/run/user/1000",
         "/nonexistent",
         {"/run/user/1000", "/run/user/" + uid, temp,
          "/nonexistent/.cache/backup_donne-" + QSysInfo::machineHostName()}},
        {"no home variable", nullptr, nullptr, {"/run/user/" + uid, temp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::EnvironmentValue runtime("XDG_RUNTIME_DIR", c.runtime);
        test_support::EnvironmentValue home("HOME", c.home);
        QStringList paths;
        QList<bool> made;
        for (const FolderCandidate& candidate : platform::privateFolderCandidates()) {
            paths << candidate.path;
            made << candidate.mayCreate;
        }
        // A relative runtime folder such as "run" is dropped, /run/user/<uid> follows in every
        // case, and the home cache entry is left out only when HOME is unset, not when it names a
        // missing folder.
        EXPECT_EQ(paths, c.paths);
        // The session's runtime folders are never made by the program.
        for (int i = 0; i < paths.size(); ++i)
            EXPECT_EQ(made[i], !paths[i].startsWith("/run/user/") && paths[i] != c.runtime) << paths[i].toStdString();
    }
}

TEST(PrivateFolder, AFolderAnotherUserPreparedIsSkippedAndLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to prepare folders as another user";
    QTemporaryDir base;
    ::chmod(encoded(base.path()).constData(), 0755);
    const QString tmp = base.path() + "/tmp";  // stands for /tmp
    makeFolder(tmp, 01777);
    const QString own = base.path() + "/own";
    const struct {
        const char* what;
        std::function<bool(const QString&)> prepare;
    } cases[] = {
        {"a folder open to all",
         [](const QString& p) {
             return ::mkdir(encoded(p).constData(), 0777) == 0 && ::chmod(encoded(p).constData(), 0777) == 0;
         }},
        {"a private folder", [](const QString& p) { return ::mkdir(encoded(p).constData(), 0700) == 0; }},
        {"a symbolic link to its own folder",
         [&](const QString& p) {
             const QByteArray target = encoded(tmp + "/nobody-target");
             return ::mkdir(target.constData(), 0777) == 0
                    && ::symlink(target.constData(), encoded(p).constData()) == 0;
         }},
        {"a file",
         [](const QString& p) {
             QFile file(p);
             return file.open(QIODevice::WriteOnly);
         }},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A counter gives each case a name of its own, so nothing planted by an earlier case is in
        // the way.
        const QString prepared = tmp + QStringLiteral("/backup_donne-0-%1").arg(i++);
        ASSERT_TRUE(asAnotherUser([&] { return c.prepare(prepared); }));
        const mode_t before = modeOf(prepared);

        // The planted entry is passed over and `own` is made instead.
        EXPECT_EQ(platform::choosePrivateFolder({{prepared, true}, {own, true}}), own);
        EXPECT_EQ(modeOf(prepared), before);
        // `own` is removed so that the next case must make it again.
        QDir(own).removeRecursively();
    }
}
