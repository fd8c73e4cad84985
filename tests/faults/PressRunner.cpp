// One press of the cycle in a process of its own, for the tests that kill it or run
// two at once: press_runner DATA_FOLDER FILE_NAME [yes]
// Prints each server line on standard output as it comes ("backup: ..." or
// "restore: ..."), each message on standard error, answers every question with
// the third argument (Non without it), and exits with 0 after the completion box,
// 1 after an error, 3 after any other ending.

#include "maintenance/BackupCycle.h"
#include "maintenance/CycleWindow.h"
#include "maintenance/ServiceError.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>

namespace {

class ConsoleWindow : public maintenance::CycleWindow {
public:
    ConsoleWindow(QString folder, QString fileName, bool answer)
        : folder_(std::move(folder)), fileName_(std::move(fileName)), answer_(answer)
    {
    }

    bool completed = false;

    QString focusedDisplayName() const override { return folder_ + "/" + fileName_; }
    QString selectedText() const override { return fileName_; }
    void focusList() override {}
    void setButtonEnabled(bool) override {}
    void appendBackupLine(const QString& line) override { print("backup: ", line); }
    void appendRestoreLine(const QString& line) override { print("restore: ", line); }
    void processMessages() override {}
    void runServerWork(const std::function<void()>& work) override { work(); }
    void showMessage(const maintenance::CycleMessage& message) override
    {
        completed = completed || message.text.startsWith("backup et restore terminier");
        std::cerr << "message: " << message.text.toStdString() << std::endl;
    }
    bool ask(const maintenance::CycleMessage& question) override
    {
        std::cerr << "question: " << question.text.toStdString() << std::endl;
        return answer_;
    }
    maintenance::BackupService& backupService() override { return backup_; }
    maintenance::RestoreService& restoreService() override { return restore_; }

private:
    static void print(const char* phase, const QString& line)
    {
        std::printf("%s%s\n", phase, line.toUtf8().constData());
        std::fflush(stdout);
    }

    QString folder_;
    QString fileName_;
    bool answer_;
    maintenance::BackupService backup_;
    maintenance::RestoreService restore_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 3;
    ConsoleWindow window(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                         argc > 3 && QByteArray(argv[3]) == "yes");
    try {
        maintenance::BackupCycle(window).run();
    } catch (const maintenance::ServiceError& error) {
        std::cerr << "error: " << error.message().toStdString() << std::endl;
        return 1;
    }
    return window.completed ? 0 : 3;
}
