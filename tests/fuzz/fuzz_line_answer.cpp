// Fuzzes the reading of line answers: the parser alone with both length readers, and
// a backup component reading a whole scripted output through its 32000-byte buffer,
// with failing queries whose error texts come from the input.
//
// Input: the first byte is a separator; the rest, split at it, is a list of answers.
// An answer starting with '!' (or '?', for SQL code -551) is a failing query whose
// error texts are the rest of it split at zero bytes.

#include "FuzzSupport.h"

#include "platform/SystemText.h"

#include "maintenance/LineAnswer.h"
#include "maintenance/ServiceComponent.h"
#include "maintenance/ServiceError.h"

#include <QString>

#include <algorithm>
#include <typeinfo>

using namespace maintenance;
using fuzz::require;

namespace {

constexpr char kInfoLine = 62;
constexpr char kInfoEnd = 1;
constexpr int kPermissionDenied = -551;
constexpr qsizetype kMaxErrorText = 20479;

const QString kUnexpectedAnswer = QString::fromUtf8("Valeur de tampon de sortie inattendue");

using Reader = int (*)(const char*, short);

// What a correct parse of `answer` gives, or nothing when the answer must be refused.
std::optional<LineAnswer> expectedParse(QByteArrayView answer, Reader reader)
{
    if (answer.size() < 3 || answer[0] != kInfoLine)
        return std::nullopt;
    const int length = reader(answer.data() + 1, 2);
    if (length < 0 || 3 + qsizetype(length) >= answer.size() || answer[3 + length] != kInfoEnd)
        return std::nullopt;
    return LineAnswer{answer.sliced(3, length).toByteArray(), length == 0};
}

void checkParse(QByteArrayView bytes, Reader reader)
{
    const fuzz::ExactCopy answer(bytes);
    const std::optional<LineAnswer> expected = expectedParse(answer.view(), reader);
    try {
        const LineAnswer result = parseLineAnswer(answer.view(), reader);
        require(expected.has_value(), "an answer of the wrong form was accepted");
        require(result.line == expected->line, "the line is not the bytes that the length announces");
        require(result.end == expected->end, "the end of output does not match an empty line");
    } catch (const ServiceError& error) {
        require(!expected.has_value(), "a well-formed answer was refused");
        require(error.message() == kUnexpectedAnswer, "a refused answer has the wrong message");
    }
}

QString expectedErrorMessage(const fuzz::QueryFailure& failure)
{
    QString message;
    for (const QByteArray& text : failure.texts) {
        if (!message.isEmpty() && !message.endsWith(QLatin1Char('\n')))
            message += QStringLiteral("\r\n");
        message += platform::decodeSystemText(text.left(kMaxErrorText));
    }
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message;
}

fuzz::QueryAnswer toAnswer(const QByteArray& bytes)
{
    if (bytes.startsWith('!') || bytes.startsWith('?')) {
        fuzz::QueryFailure failure;
        failure.texts = bytes.mid(1).split('\0');
        failure.sqlCode = bytes.startsWith('?') ? kPermissionDenied : -902;
        return {{}, failure};
    }
    return {bytes, std::nullopt};
}

// Reads the whole output of a started backup and checks each line against a model of
// the component's output buffer.
void readThroughComponent(const QList<QByteArray>& answers)
{
    fuzz::FakeClient client;
    BackupService backup;
    backup.setServerName(QStringLiteral("localhost"));
    backup.setProtocol(Protocol::TCP);
    backup.setLoginPrompt(false);
    backup.setParams(fuzz::kLoginParams);
    backup.setActive(true);
    backup.databaseName = QStringLiteral("/data/A.QDX");
    backup.backupFile = QStringList{QStringLiteral("/data/A.FBK")};
    backup.serviceStart();

    QByteArray buffer(backup.bufferSize(), '\0');
    for (const QByteArray& bytes : answers)
        client.queue(toAnswer(bytes));

    for (const QByteArray& bytes : answers) {
        const fuzz::QueryAnswer answer = toAnswer(bytes);
        if (!answer.failure)
            std::copy_n(answer.bytes.cbegin(), std::min(answer.bytes.size(), buffer.size()), buffer.begin());
        const std::optional<LineAnswer> expected = expectedParse(buffer, fuzz::signedLittleEndian);
        try {
            const QString line = backup.getNextLine();
            require(!answer.failure, "a failed query gave a line");
            require(expected.has_value(), "the component accepted an answer of the wrong form");
            require(line == platform::decodeSystemText(expected->line), "the component's line differs from the answer");
            require(backup.eof() == expected->end, "eof does not follow the empty line");
            if (backup.eof()) {
                require(backup.getNextLine().isEmpty(), "a line after the end of output");
                return;
            }
        } catch (const ServiceError& error) {
            if (answer.failure) {
                require(error.message() == expectedErrorMessage(*answer.failure), "server error message");
                const bool denied = typeid(error) == typeid(PermissionDeniedError);
                require(denied == (answer.failure->sqlCode == kPermissionDenied), "kind of the server error");
                require(!backup.active(), "a failed query left the component attached");
            } else {
                require(!expected.has_value(), "the component refused a well-formed answer");
                require(error.message() == kUnexpectedAnswer, "refused answer message");
            }
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char separator = char(data[0]);
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const QList<QByteArray> answers = rest.split(separator);
    for (const QByteArray& answer : answers) {
        checkParse(answer, readLittleEndian);
        checkParse(answer, fuzz::signedLittleEndian);
    }
    readThroughComponent(answers);
    return 0;
}
