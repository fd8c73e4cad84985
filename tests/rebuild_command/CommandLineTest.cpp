/*
 * Tests the console side of the tool. ConsoleCapture keeps the two output streams in memory, one
 * for lines and one for messages, so the tests can read what runCommand wrote to each.
 * ConsoleWindow prefixes each log line with the file's name and answers every question Non.
 * readArguments turns the arguments into a CommandRequest. runCommand prints help, the version or
 * a refusal and returns an ExitStatus, and BadArgumentsTest uses a RecordingClient to prove that
 * refused arguments send no call. summaryLine and exitStatus build the closing report.
 */
#include "console/CommandLine.h"
#include "console/RebuildCommand.h"

#include "RecordingClient.h"
#include "support/TempFolder.h"
#include "support/WorkingDirectory.h"

#include "maintenance/OwnShare.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using test_support::touch;

namespace {

// A console whose two streams are kept in memory, to read what the command wrote.
class ConsoleCapture {
public:
    ConsoleCapture() = default;
    // Each stream is closed before its buffer is freed: closing a memory stream writes the final
    // buffer pointer and size, and the caller owns that buffer afterwards.
    ~ConsoleCapture()
    {
        std::fclose(lines_);
        std::fclose(messages_);
        std::free(linesBuffer_);
        std::free(messagesBuffer_);
    }
    // A copy would close and free the same streams and buffers a second time.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    Console console() const { return {lines_, messages_}; }
    QString lines() const { return read(lines_, linesBuffer_, linesSize_); }
    QString messages() const { return read(messages_, messagesBuffer_, messagesSize_); }

private:
    // The buffer and size are taken by reference because fflush updates the members themselves, so
    // values read before the flush would be stale.
    static QString read(std::FILE* stream, const char* const& buffer, const std::size_t& size)
    {
        std::fflush(stream);
        return QString::fromUtf8(buffer, qsizetype(size));
    }

    char* linesBuffer_ = nullptr;
    std::size_t linesSize_ = 0;
    char* messagesBuffer_ = nullptr;
    std::size_t messagesSize_ = 0;
    // These streams must be declared after the buffer and size members. Members are initialised in
    // declaration order, and a later default initialiser would overwrite what open_memstream
    // stores.
    std::FILE* lines_ = ::open_memstream(&linesBuffer_, &linesSize_);
    std::FILE* messages_ = ::open_memstream(&messagesBuffer_, &messagesSize_);
};

// The console of one file: each line reaches the reader as soon as it is written,
// even through a stream that the system buffers (a pipe); every question gets Non.
TEST(ConsoleWindowTest, WritesEachLineAtOnceAndAnswersEveryQuestionNon)
{
    int ends[2];
    // A non-blocking read end makes arrived return an empty string when nothing was written,
    // instead of hanging the test.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::FILE* pipe = ::fdopen(ends[1], "w");
    ConsoleWindow window({pipe, pipe}, "/d", "a.QDX");
    auto arrived = [&] {
        char buffer[512];
        const ssize_t size = ::read(ends[0], buffer, sizeof buffer);
        return size > 0 ? QString::fromUtf8(buffer, size) : QString();
    };
    using maintenance::CycleMessage;

    window.appendBackupLine("gbak:readied database /d/a.QDX for backup ");
    EXPECT_EQ(arrived(), "a.QDX: gbak:readied database /d/a.QDX for backup \n");
    window.appendRestoreLine("");
    EXPECT_EQ(arrived(), "a.QDX: \n");
    EXPECT_FALSE(window.ask({"Une sauvegarde existe.\r\nLa supprimer ?", "Titre", CycleMessage::Icon::Question}));
    // The question's CRLF becomes a space, and the Non answer is both returned and written out.
    EXPECT_EQ(arrived(), "a.QDX : Une sauvegarde existe. La supprimer ? Réponse : Non (personne pour répondre).\n");
    window.showMessage({"La base est prise.\r\nlock conflict\n", "Titre"});
    // The message's CRLF becomes a space, and its trailing line feed is dropped.
    EXPECT_EQ(arrived(), "a.QDX : La base est prise. lock conflict\n");
    EXPECT_EQ(window.focusedDisplayName(), "/d/a.QDX");
    EXPECT_EQ(window.selectedText(), "a.QDX");

    // Closing the FILE also closes the write end, ends[1].
    std::fclose(pipe);
    ::close(ends[0]);
}

// A file's name reaches the journal and the terminal with its control characters
// shown: it can neither forge a line nor drive the terminal.
TEST(ConsoleWindowTest, ShowsTheControlCharactersOfAName)
{
    // Line feed, carriage return and tab are shown as escapes. ESC, DEL and the C1 character
    // U+0085 are shown as \x followed by two hex digits. 'é' is kept as it is.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"a.QDX", "a.QDX"},
        {"a\nb : reconstruite.QDX", "a\\nb : reconstruite.QDX"},
        {"\x1b[2Ja\r\t.QDX", "\\x1b[2Ja\\r\\t.QDX"},
        {QString::fromUtf16(u"é\u0085\u007f.QDX"), QString::fromUtf16(u"é\\x85\\x7f.QDX")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(withControlsShown(c.name), c.shown);
    }
}

// The exact text a refusal writes to the messages stream.
QString refusal(const QString& error)
{
    return "backup_donne : " + error + "\nSaisissez « backup_donne --help » pour plus d'informations.\n";
}

// The arguments, in order: the first --help, --version or unknown option decides.
TEST(CommandLineTest, ArgumentsAreReadInOrder)
{
    using Action = CommandRequest::Action;
    struct Case {
        QStringList arguments;
        Action action;
        QString folder;
        QStringList names;
    };
    // Names and options may come in any order. "--in=DIR" and "--in DIR" are both accepted. After
    // "--", everything is a name, even "-b.QDX" and "--in", and "-" alone is a name.
    // "--rebuild=oui" is invalid.
    const Case cases[] = {
        {{"--rebuild"}, Action::Rebuild, {}, {}},
        {{"a.QDX", "--rebuild", "--in", "/srv/x"}, Action::Rebuild, "/srv/x", {"a.QDX"}},
        {{"--in=/srv/x", "--rebuild", "a.QDX", "--", "-b.QDX", "--in"},
         Action::Rebuild,
         "/srv/x",
         {"a.QDX", "-b.QDX", "--in"}},
        {{"--rebuild", "-"}, Action::Rebuild, {}, {"-"}},
        {{"--rebuild", "--help", "--vite"}, Action::Help, {}, {}},
        {{"--version", "--help"}, Action::Version, {}, {}},
        {{"--vite", "--help"}, Action::Invalid, {}, {}},
        {{"--rebuild=oui"}, Action::Invalid, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandRequest request = readArguments(c.arguments);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.folder, c.folder);
        EXPECT_EQ(request.names, c.names);
        // error is empty exactly when the request is valid.
        EXPECT_EQ(request.error.isEmpty(), c.action != Action::Invalid);
    }
}

TEST(CommandLineTest, HelpTellsTheUsageAndEveryExitStatus)
{
    ConsoleCapture capture;

    EXPECT_EQ(runCommand({"--help"}, capture.console()), 0);

    const QString help = capture.lines();
    EXPECT_TRUE(help.startsWith("Usage : backup_donne --rebuild [--in DOSSIER] [NOM.QDX ...]\n")) << help.toStdString();
    const std::pair<ExitStatus, QString> statuses[] = {
        {kAllRebuilt, "toutes les bases ont été reconstruites"},
        {kSomeFailed, "au moins une reconstruction a échoué"},
        {kBadArguments, "arguments incorrects : rien n'a été envoyé au serveur"},
        {kSomeRefused, "aucune n'a échoué, mais au moins une a été refusée"},
    };
    for (const auto& [status, meaning] : statuses)
        EXPECT_TRUE(help.contains(QString("\n  %1  %2").arg(int(status)).arg(meaning))) << meaning.toStdString();
    EXPECT_TRUE(capture.messages().isEmpty());
}

TEST(CommandLineTest, VersionIsTheProjectVersion)
{
    ConsoleCapture capture;

    EXPECT_EQ(runCommand({"--version"}, capture.console()), 0);

    // BACKUP_DONNE_VERSION is a macro, so the test compares against the same value the program was
    // built with.
    EXPECT_EQ(capture.lines(), QString("backup_donne %1\n").arg(BACKUP_DONNE_VERSION));
}

// Bad arguments are refused before anything reaches the server: the fake client
// library sees no call at all, and nothing appears in the data folder.
class BadArgumentsTest : public ::testing::Test {
protected:
    test_support::TempFolder root;
    // Without --in, the folder is the working directory, so the errors below name root's "data"
    // subfolder.
    test_support::WorkingDirectory inRoot{root.path()};
    const QString data = root.subFolder("data");
    const QString empty = root.subFolder("empty");
    service_test::RecordingClient client;

    void SetUp() override
    {
        touch(data + "/a.QDX");
        touch(data + "/notes.txt");
    }

    // The share of this server that a cycle may have measured is no trace of a press.
    QStringList dataEntries() const
    {
        // Hidden files are counted too, so any file a refused run leaves behind would show up.
        QStringList entries = QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        entries.removeOne(maintenance::KeptShare::kFileName);
        return entries;
    }
};

TEST_F(BadArgumentsTest, AreRefusedWithStatusTwoAndNothingSent)
{
    struct Case {
        const char* what;
        QStringList arguments;
        QString error;
    };
    const Case cases[] = {
        {"unknown option", {"--rebuild", "--vite"}, "option inconnue « --vite »"},
        {"unknown short option after a name", {"--rebuild", "a.QDX", "-v"}, "option inconnue « -v »"},
        {"no --rebuild", {"a.QDX"}, "il manque --rebuild (sans argument, l'outil ouvre sa fenêtre)"},
        {"--in without a folder", {"--rebuild", "--in"}, "l'option « --in » demande un dossier"},
        {"--in with an empty folder", {"--rebuild", "--in="}, "l'option « --in » demande un dossier"},
        {"--in twice",
         {"--rebuild", "--in", root.path(), "--in", root.path()},
         "l'option « --in » est donnée deux fois"},
        {"a folder that does not exist",
         {"--rebuild", "--in", root.file("absent")},
         "le dossier « " + root.file("absent") + " » n'existe pas"},
        {"a file instead of a folder",
         {"--rebuild", "--in", data + "/a.QDX"},
         "le dossier « " + data + "/a.QDX » n'existe pas"},
        {"a folder without data folder",
         {"--rebuild", "--in", empty},
         "le dossier « " + empty + " » ne contient pas de dossier data"},
        {"a name not in the folder, after one that is",
         {"--rebuild", "a.QDX", "b.QDX"},
         "« b.QDX » n'est pas une base de données du dossier " + data + " (fichiers *.QDX)"},
        {"a file that is no database",
         {"--rebuild", "notes.txt"},
         "« notes.txt » n'est pas une base de données du dossier " + data + " (fichiers *.QDX)"},
        {"a path instead of a name",
         {"--rebuild", "data/a.QDX"},
         "« data/a.QDX » n'est pas une base de données du dossier " + data + " (fichiers *.QDX)"},
    };
    const QStringList before = dataEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture capture;

        // Every refusal returns kBadArguments, writes only the refusal to the messages stream and
        // nothing to the lines stream, and changes nothing in data.
        EXPECT_EQ(runCommand(c.arguments, capture.console()), kBadArguments);

        EXPECT_EQ(capture.messages(), refusal(c.error));
        EXPECT_TRUE(capture.lines().isEmpty());
        EXPECT_TRUE(client.calls().empty());
        EXPECT_EQ(dataEntries(), before);
    }
}

// The check above sees what is sent: a good name reaches the fake library, whose
// refusal of the attachment ends that cycle as a failure.
TEST_F(BadArgumentsTest, AGoodNameIsSentToTheServer)
{
    // The fake library fails its next attach call.
    client.failNext("attach");
    ConsoleCapture capture;

    // "A.qdx" matches a.QDX whatever the case, and the summary names the file as it is on disk.
    EXPECT_EQ(runCommand({"--rebuild", "A.qdx"}, capture.console()), kSomeFailed);

    ASSERT_FALSE(client.calls().empty());
    EXPECT_EQ(client.calls().front().function, "attach");
    EXPECT_TRUE(capture.messages().endsWith("Bilan :\na.QDX : échec. I/O error.\n"))
        << capture.messages().toStdString();
}

TEST_F(BadArgumentsTest, AnEmptyDataFolderHasNothingToRebuild)
{
    QFile::remove(data + "/a.QDX");
    ConsoleCapture capture;

    // A data folder with no *.QDX file (notes.txt is still there) is a success with no call sent.
    EXPECT_EQ(runCommand({"--rebuild"}, capture.console()), kAllRebuilt);

    EXPECT_EQ(capture.messages(),
              "Aucune base de données (*.QDX) dans le dossier " + data + " : rien à reconstruire.\n");
    EXPECT_TRUE(client.calls().empty());
}

TEST(RebuildSummaryTest, OneLinePerFileAndTheStatusOfTheWorst)
{
    using Kind = RebuildResult::Kind;
    // Each result holds the name, the kind, a reason and a kept backup path. The summary adds a
    // final full stop to the reason, and a sentence about the backup when there is one.
    const RebuildResult rebuilt{"a.QDX", Kind::Rebuilt, {}, {}};
    const RebuildResult refused{"b.QDX", Kind::Refused, "La base /d/b.QDX est ouverte par une autre connexion", {}};
    const RebuildResult refusedBesideBackup{"c.QDX", Kind::Refused, "Réponse Non donnée d'office", "/d/c.FBK"};
    const RebuildResult failed{"d.QDX", Kind::Failed, "La vérification a échoué.", "/d/d.FBK"};

    EXPECT_EQ(summaryLine(rebuilt), "a.QDX : reconstruite.");
    EXPECT_EQ(summaryLine(refused), "b.QDX : refusée. La base /d/b.QDX est ouverte par une autre connexion.");
    EXPECT_EQ(summaryLine(refusedBesideBackup),
              "c.QDX : refusée. Réponse Non donnée d'office. La sauvegarde /d/c.FBK est conservée.");
    EXPECT_EQ(summaryLine(failed), "d.QDX : échec. La vérification a échoué. La sauvegarde /d/d.FBK est conservée.");

    struct Case {
        std::vector<RebuildResult> results;
        ExitStatus status;
    };
    // The worst kind decides: any failure gives kSomeFailed, otherwise any refusal gives
    // kSomeRefused.
    const Case cases[] = {
        {{rebuilt}, kAllRebuilt},
        {{rebuilt, refused}, kSomeRefused},
        {{refused, rebuilt, failed}, kSomeFailed},
        {{failed, refusedBesideBackup}, kSomeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        EXPECT_EQ(exitStatus(c.results), c.status);
    }
}

}  // namespace
