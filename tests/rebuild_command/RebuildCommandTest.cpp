#include "maintenance/OwnShare.h"
#include "maintenance/ServiceComponent.h"
#include "platform/LockedFile.h"

#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using test_support::countRows;
using test_support::pageSize;

namespace {

constexpr int kCreatedPageSize = 8192;
constexpr int kRebuiltPageSize = 4096;

// What one run of the real program printed, line by line, and how it ended.
struct ProgramRun {
    int status = -1;
    QStringList lines;     // standard output
    QStringList messages;  // standard error
};

QStringList linesOf(const QByteArray& output)
{
    QStringList lines = QString::fromUtf8(output).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The program without a display: had it made a widget application, it could not
// even start.
void startProgram(QProcess& program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingDirectory);
    program.start(BACKUP_DONNE_PROGRAM, arguments);
    ASSERT_TRUE(program.waitForStarted(30000));
}

ProgramRun finish(QProcess& program)
{
    EXPECT_TRUE(program.waitForFinished(300000));
    ProgramRun run;
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.lines = linesOf(program.readAllStandardOutput());
    run.messages = linesOf(program.readAllStandardError());
    return run;
}

ProgramRun runProgram(const QStringList& arguments, const QString& workingDirectory)
{
    QProcess program;
    startProgram(program, arguments, workingDirectory);
    return finish(program);
}

// The summary: the lines after "Bilan :".
QStringList summaryOf(const ProgramRun& run)
{
    const qsizetype title = run.messages.indexOf("Bilan :");
    return title < 0 ? QStringList() : run.messages.mid(title + 1);
}

// The server's lines of one file, in the order they came, its name taken off.
struct FileLines {
    QString fileName;
    QStringList lines;
};

// Every line names its file; the lines of one file come together.
std::vector<FileLines> groupByFile(const QStringList& lines)
{
    std::vector<FileLines> files;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(": ");
        EXPECT_GT(colon, 0) << line.toStdString();
        const QString fileName = line.left(colon);
        if (files.empty() || files.back().fileName != fileName)
            files.push_back({fileName, {}});
        files.back().lines << line.mid(colon + 2);
    }
    return files;
}

// A rebuild's lines in the order the server sends them: the backup's, ended by an
// empty line, then the restore's, ended by another.
void expectBackupThenRestore(const QStringList& lines, const QString& database, const QString& backup)
{
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.first().trimmed(), "gbak:readied database " + database + " for backup");
    const qsizetype backupEnd = lines.indexOf(QString());
    ASSERT_GT(backupEnd, 0);
    EXPECT_EQ(lines[backupEnd + 1].trimmed(), "gbak:opened file " + backup);
    EXPECT_EQ(lines.lastIndexOf(QString()), lines.size() - 1);
    EXPECT_EQ(lines.count(QString()), 2);
    EXPECT_EQ(lines[lines.size() - 2].trimmed(), "gbak:adjusting the ONLINE and FORCED WRITES flags");
    EXPECT_TRUE(lines.mid(0, backupEnd).filter("records written").size() >= 2);
    EXPECT_TRUE(lines.mid(backupEnd).filter("records restored").size() >= 2);
}

// A folder with its data folder, as the program finds it below the current
// directory, against the real server.
class RebuildCommandTest : public ::testing::Test {
protected:
    test_support::TempFolder root;
    const QString data = root.subFolder("data");

    QString path(const QString& fileName) const { return data + "/" + fileName; }
    void createDatabase(const QString& fileName, int rows) const
    {
        test_support::createDatabase(path(fileName), rows, kCreatedPageSize);
    }
    // The share of this server that a cycle may have measured is no trace of a press.
    QStringList dataEntries() const
    {
        QStringList entries = QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        entries.removeOne(maintenance::KeptShare::kFileName);
        return entries;
    }

    void expectRebuilt(const QString& fileName, int rows) const
    {
        SCOPED_TRACE(fileName.toStdString());
        EXPECT_EQ(countRows(path(fileName)), rows);
        EXPECT_EQ(test_support::sumOfIds(path(fileName)), (long long)rows * (rows + 1) / 2);
        EXPECT_EQ(pageSize(path(fileName)), kRebuiltPageSize);
    }
    void expectUntouched(const QString& fileName, int rows) const
    {
        SCOPED_TRACE(fileName.toStdString());
        EXPECT_EQ(countRows(path(fileName)), rows);
        EXPECT_EQ(pageSize(path(fileName)), kCreatedPageSize);
        EXPECT_EQ(test_support::shutdownModeOf(path(fileName)), maintenance::ShutdownMode::Normal);
    }
};

TEST_F(RebuildCommandTest, EveryDatabaseOfTheFolderIsRebuiltOneAfterTheOther)
{
    createDatabase("a.QDX", 300);
    createDatabase("b.QDX", 200);

    const ProgramRun run = runProgram({"--rebuild"}, root.path());

    EXPECT_EQ(run.status, 0) << run.messages.join('\n').toStdString();
    expectRebuilt("a.QDX", 300);
    expectRebuilt("b.QDX", 200);
    EXPECT_EQ(dataEntries(), QStringList({"a.QDX", "b.QDX"}));

    const std::vector<FileLines> files = groupByFile(run.lines);
    ASSERT_EQ(files.size(), 2u);
    QStringList expectedSummary;
    for (const FileLines& file : files) {
        SCOPED_TRACE(file.fileName.toStdString());
        expectBackupThenRestore(file.lines, path(file.fileName), path(QString(file.fileName).replace(".QDX", ".FBK")));
        expectedSummary << file.fileName + " : reconstruite.";
    }
    EXPECT_NE(files[0].fileName, files[1].fileName);
    EXPECT_EQ(summaryOf(run), expectedSummary);
}

TEST_F(RebuildCommandTest, OnlyTheNamedDatabasesOfTheGivenFolderAreRebuilt)
{
    createDatabase("a.QDX", 300);
    createDatabase("b.QDX", 200);

    const ProgramRun run = runProgram({"--rebuild", "--in", root.path(), "B.qdx"}, QDir::rootPath());

    EXPECT_EQ(run.status, 0) << run.messages.join('\n').toStdString();
    expectRebuilt("b.QDX", 200);
    expectUntouched("a.QDX", 300);
    EXPECT_EQ(summaryOf(run), QStringList{"b.QDX : reconstruite."});
    EXPECT_TRUE(run.lines.filter("a.QDX").isEmpty());
}

TEST_F(RebuildCommandTest, BadArgumentsStopTheProgramBeforeTheServer)
{
    createDatabase("a.QDX", 300);

    const ProgramRun run = runProgram({"--rebuild", "a.QDX", "absent.QDX"}, root.path());

    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_EQ(run.messages, QStringList({"backup_donne : « absent.QDX » n'est pas une base de données du dossier "
                                             + data + " (fichiers *.QDX)",
                                         "Saisissez « backup_donne --help » pour plus d'informations."}));
    EXPECT_EQ(dataEntries(), QStringList{"a.QDX"});
    expectUntouched("a.QDX", 300);
}

TEST_F(RebuildCommandTest, VersionWithoutADisplay)
{
    const ProgramRun run = runProgram({"--version"}, root.path());

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, QStringList{QString("backup_donne %1").arg(BACKUP_DONNE_VERSION)});
}

// One database is good, the other is held by someone else: the good one is
// rebuilt, the other refused at once and left as it was.
struct Holder {
    const char* name;
    std::function<std::shared_ptr<void>(const QString& database, const QString& cycleRecord)> hold;
    QString refusal;  // the start of the reason, after the database's path
};

const Holder kHolders[] = {
    {"AnotherConnection",
     [](const QString& database, const QString&) { return std::make_shared<test_support::OpenAttachment>(database); },
     " est ouverte par une autre connexion : fermez l'application qui l'utilise, puis relancez."},
    {"AnotherCycle",
     [](const QString&, const QString& cycleRecord) { return std::make_shared<platform::LockedFile>(cycleRecord); },
     " est déjà en cours de reconstruction (par une autre copie de l'outil ou un autre utilisateur)"},
};

class HeldDatabaseTest : public RebuildCommandTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(HeldDatabaseTest, IsRefusedAndUntouchedWhileTheOtherIsRebuilt)
{
    createDatabase("a.QDX", 300);
    createDatabase("b.QDX", 200);
    const std::shared_ptr<void> held = GetParam().hold(path("b.QDX"), data + "/.B.FBK.cycle");

    const ProgramRun run = runProgram({"--rebuild"}, root.path());

    EXPECT_EQ(run.status, 3) << run.messages.join('\n').toStdString();
    expectRebuilt("a.QDX", 300);
    expectUntouched("b.QDX", 200);
    EXPECT_FALSE(QFile::exists(path("b.FBK")));
    EXPECT_TRUE(run.lines.filter(QRegularExpression("^b\\.QDX: ")).isEmpty());
    const QStringList summary = summaryOf(run);
    ASSERT_EQ(summary.size(), 2);
    EXPECT_TRUE(summary.contains("a.QDX : reconstruite."));
    const QStringList refused = summary.filter(QRegularExpression("^b\\.QDX : refusée\\. La base "));
    ASSERT_EQ(refused.size(), 1) << summary.join('\n').toStdString();
    EXPECT_TRUE(refused[0].contains(path("b.QDX") + GetParam().refusal)) << refused[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(RebuildCommand, HeldDatabaseTest, ::testing::ValuesIn(kHolders),
                         [](const auto& info) { return std::string(info.param.name); });

// A backup left beside a database by an interrupted cycle waits for the user's
// word: the command answers Non, removes nothing and says where the backup is.
struct Leftover {
    const char* name;
    bool damaged;      // the database's bytes are overwritten after its backup
    QString question;  // the start of the question answered Non (%1: database, %2: backup)
};

const Leftover kLeftovers[] = {
    {"BesideAnIntactDatabase", false,
     "Une sauvegarde laissée par une opération interrompue existe (%2) et la base %1 est intacte."},
    {"BesideADamagedDatabase", true,
     "La base %1 est absente, endommagée ou inachevée (restauration interrompue). Une sauvegarde existe (%2)"},
};

class LeftoverBackupTest : public RebuildCommandTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(LeftoverBackupTest, IsKeptAndTheDatabaseLeftAsItIs)
{
    createDatabase("b.QDX", 200);
    test_support::backUpDatabase(path("b.QDX"), path("b.FBK"));
    if (GetParam().damaged)
        test_support::writeFile(path("b.QDX"), QByteArray(4 * kCreatedPageSize, 'x'));
    QFile databaseFile(path("b.QDX")), backupFile(path("b.FBK"));
    ASSERT_TRUE(databaseFile.open(QIODevice::ReadOnly) && backupFile.open(QIODevice::ReadOnly));
    const QByteArray database = databaseFile.readAll(), backup = backupFile.readAll();

    const ProgramRun run = runProgram({"--rebuild"}, root.path());

    EXPECT_EQ(run.status, 3) << run.messages.join('\n').toStdString();
    EXPECT_EQ(dataEntries(), QStringList({"b.FBK", "b.QDX"}));
    EXPECT_TRUE(databaseFile.seek(0) && databaseFile.readAll() == database);
    EXPECT_TRUE(backupFile.seek(0) && backupFile.readAll() == backup);
    const QString question = QString(GetParam().question).arg(path("b.QDX"), path("b.FBK"));
    const QStringList asked = run.messages.filter("b.QDX : " + question);
    ASSERT_EQ(asked.size(), 1) << run.messages.join('\n').toStdString();
    EXPECT_TRUE(asked[0].endsWith(" Réponse : Non (personne pour répondre).")) << asked[0].toStdString();
    const QStringList summary = summaryOf(run);
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary[0].startsWith("b.QDX : refusée. Réponse Non donnée d'office à la question : « " + question))
        << summary[0].toStdString();
    EXPECT_TRUE(summary[0].endsWith("». La sauvegarde " + path("b.FBK") + " est conservée."))
        << summary[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(RebuildCommand, LeftoverBackupTest, ::testing::ValuesIn(kLeftovers),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure weighs more than a refusal in the exit status; the summary names each file.
TEST_F(RebuildCommandTest, AFailedRebuildGivesItsReasonBesideTheOthers)
{
    createDatabase("a.QDX", 300);
    createDatabase("b.QDX", 200);
    test_support::writeFile(path("c.QDX"), QByteArray(4 * kCreatedPageSize, 'x'));
    test_support::OpenAttachment other(path("b.QDX"));

    const ProgramRun run = runProgram({"--rebuild", "c.QDX", "b.QDX", "a.QDX"}, root.path());

    EXPECT_EQ(run.status, 1) << run.messages.join('\n').toStdString();
    expectRebuilt("a.QDX", 300);
    expectUntouched("b.QDX", 200);
    const QStringList summary = summaryOf(run);
    ASSERT_EQ(summary.size(), 3) << run.messages.join('\n').toStdString();
    EXPECT_TRUE(summary[0].startsWith("c.QDX : échec. ")) << summary[0].toStdString();
    EXPECT_GT(summary[0].size(), QString("c.QDX : échec. ").size());
    EXPECT_TRUE(summary[1].startsWith("b.QDX : refusée. La base " + path("b.QDX"))) << summary[1].toStdString();
    EXPECT_EQ(summary[2], "a.QDX : reconstruite.");
    EXPECT_EQ(run.messages.filter(QRegularExpression("^c\\.QDX : ")).size(), 2) << "told at once, then summed up";
}

// A stop request (systemd stopping the nightly job) never leaves a database shut:
// during the backup, which the server cannot be made to stop, the command lets it
// end, gives the database back and removes the backup; during the restore it lets
// the restore end and checks it. No other database is started, and the status
// tells that the command was stopped.
struct StopPoint {
    const char* name;
    const char* lineSeen;  // the stop is requested once a line holding this came
    bool rebuilt;
    QString summaryStart;
};

const StopPoint kStopPoints[] = {
    {"DuringTheBackup", " records written", false, "a.QDX : interrompue. La reconstruction de la base "},
    {"DuringTheRestore", " records restored", true, "a.QDX : reconstruite."},
};

class StopRequestTest : public RebuildCommandTest, public ::testing::WithParamInterface<StopPoint> {};

TEST_P(StopRequestTest, LeavesNoDatabaseShutAndStartsNoOther)
{
    constexpr int kRows = 200000;
    createDatabase("a.QDX", kRows);
    createDatabase("b.QDX", 300);
    QProcess program;
    startProgram(program, {"--rebuild", "a.QDX", "b.QDX"}, root.path());
    QByteArray seen;
    while (!seen.contains(GetParam().lineSeen) && program.waitForReadyRead(60000))
        seen += program.readAllStandardOutput();
    ASSERT_TRUE(seen.contains(GetParam().lineSeen)) << seen.toStdString();
    program.terminate();

    const ProgramRun run = finish(program);

    EXPECT_EQ(run.status, 4) << run.messages.join('\n').toStdString();
    if (GetParam().rebuilt) {
        expectRebuilt("a.QDX", kRows);
    } else {
        expectUntouched("a.QDX", kRows);
    }
    expectUntouched("b.QDX", 300);
    EXPECT_EQ(dataEntries(), QStringList({"a.QDX", "b.QDX"}));
    const QStringList summary = summaryOf(run);
    ASSERT_EQ(summary.size(), 2) << run.messages.join('\n').toStdString();
    EXPECT_TRUE(summary[0].startsWith(GetParam().summaryStart)) << summary[0].toStdString();
    EXPECT_TRUE(summary[1].startsWith("b.QDX : interrompue. ")) << summary[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(RebuildCommand, StopRequestTest, ::testing::ValuesIn(kStopPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
