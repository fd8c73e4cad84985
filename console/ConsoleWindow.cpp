/*
 * Turns the backup cycle's window calls into text on a Console. Server lines and messages get the
 * file's name in front, are flattened and escaped, then written and flushed one line at a time.
 * Every question is answered No.
 */
#include "ConsoleWindow.h"

#include "platform/StopRequest.h"
#include "platform/SystemText.h"

#include <QRegularExpression>

namespace {

const char* const kAnsweredNon = "%1 Réponse : Non (personne pour répondre).";

using platform::text;

}  // namespace

QString withControlsShown(const QString& line)
{
    QString shown;
    shown.reserve(line.size());
    // Works on UTF-16 units: C0 controls, DEL and C1 controls become escapes, so ESC (0x1b) gives
    // "\x1b" and 0x85 gives "\x85"; every other unit, surrogates included, is kept.
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            shown += QStringLiteral("\\n");
        else if (code == u'\r')
            shown += QStringLiteral("\\r");
        else if (code == u'\t')
            shown += QStringLiteral("\\t");
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

void writeLine(std::FILE* stream, const QString& line)
{
    // The newline is added after encoding, as a single byte.
    const QByteArray bytes = platform::encodeSystemText(line) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString oneLine(const QString& text)
{
    // Static, so the pattern is compiled only once. It replaces each run of line breaks, with the
    // blanks around it, by one space, so " a \r\n\n  b " becomes "a b".
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return text.trimmed().replace(lineBreaks, QStringLiteral(" "));
}

ConsoleWindow::ConsoleWindow(const Console& console, QString dataFolder, QString fileName)
    : console_(console), dataFolder_(std::move(dataFolder)), fileName_(std::move(fileName))
{
}

QString ConsoleWindow::focusedDisplayName() const
{
    // The cycle reads this as the database path and builds the backup path beside it.
    return dataFolder_ + "/" + fileName_;
}

QString ConsoleWindow::selectedText() const
{
    return fileName_;
}

void ConsoleWindow::appendBackupLine(const QString& line)
{
    writeLine(console_.lines, withControlsShown(fileName_ + ": " + line));
}

void ConsoleWindow::appendRestoreLine(const QString& line)
{
    writeLine(console_.lines, withControlsShown(fileName_ + ": " + line));
}

void ConsoleWindow::showMessage(const maintenance::CycleMessage& message)
{
    tell(oneLine(message.text));
}

bool ConsoleWindow::ask(const maintenance::CycleMessage& question)
{
    tell(text(kAnsweredNon).arg(oneLine(question.text)));
    // The question is still written to the messages, then answered No.
    return false;
}

bool ConsoleWindow::stopRequested() const
{
    return platform::stopRequested();
}

void ConsoleWindow::tell(const QString& text)
{
    writeLine(console_.messages, withControlsShown(fileName_ + " : " + text));
}
