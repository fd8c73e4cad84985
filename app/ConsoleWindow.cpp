/*
 * Stands in for a window when there is no screen. Backup and restore lines go to the console's
 * lines stream, and messages go to its messages stream, each as one line headed by the file name.
 * Every question is answered No at once. lastWord_ keeps the last message, or, for a question, a
 * note that No was given by default.
 */
#include "ConsoleWindow.h"

#include "platform/SystemText.h"

#include <QRegularExpression>

namespace {

const char* const kAnsweredNon = "%1 Réponse : Non (personne pour répondre).";
const char* const kQuestionLeft = "Réponse Non donnée d'office à la question : « %1 »";

}  // namespace

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = platform::encodeSystemText(line) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    // The stream is flushed after each line, so the line shows at once even when the stream
    // buffers.
    std::fflush(stream);
}

QString oneLine(const QString& text)
{
    // A run of line breaks, together with the blanks around it, becomes one space; trimming first
    // keeps breaks at either end from turning into spaces.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return text.trimmed().replace(lineBreaks, QStringLiteral(" "));
}

ConsoleWindow::ConsoleWindow(const Console& console, QString dataFolder, QString fileName)
    : console_(console), dataFolder_(std::move(dataFolder)), fileName_(std::move(fileName))
{
}

QString ConsoleWindow::focusedDisplayName() const
{
    return dataFolder_ + "/" + fileName_;
}

QString ConsoleWindow::selectedText() const
{
    return fileName_;
}

void ConsoleWindow::appendBackupLine(const QString& line)
{
    writeLine(console_.lines, fileName_ + ": " + line);
}

void ConsoleWindow::appendRestoreLine(const QString& line)
{
    writeLine(console_.lines, fileName_ + ": " + line);
}

void ConsoleWindow::showMessage(const maintenance::CycleMessage& message)
{
    lastWord_ = oneLine(message.text);
    tell(lastWord_);
}

bool ConsoleWindow::ask(const maintenance::CycleMessage& question)
{
    lastWord_ = QString::fromUtf8(kQuestionLeft).arg(oneLine(question.text));
    // The stream is told the No answer, while lastWord_ keeps the question that was left
    // unanswered.
    tell(QString::fromUtf8(kAnsweredNon).arg(oneLine(question.text)));
    return false;
}

void ConsoleWindow::tell(const QString& text)
{
    writeLine(console_.messages, fileName_ + " : " + text);
}
