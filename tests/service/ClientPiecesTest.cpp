/*
 * Tests the layers beneath the service components. parseLineAnswer turns one answer buffer into a
 * line plus an end flag, or throws ServiceError. ClientLibrary loads the client library from a
 * list of file names and binds its entry points. parseLineAnswer is fed raw byte arrays, and some
 * tests also pass a reader for the two-byte length: either a stub or the vaxInteger of the real
 * table from ClientApi::bound().
 */
#include "RecordingClient.h"

#include "maintenance/ClientApi.h"
#include "maintenance/LineAnswer.h"
#include "maintenance/ServiceError.h"

#include <gtest/gtest.h>

using namespace maintenance;
using service_test::bytesOf;

namespace {

TEST(LineAnswerParse, AcceptsALineFollowedByTheEndMark)
{
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray line;
        bool end;
    };
    // Tag 62, then the length bytes 0x7C, 0x7D read low byte first (0x7D7C = 32124), then that
    // many bytes and the end mark 1.
    QByteArray full = bytesOf({62, 0x7C, 0x7D}) + QByteArray(32124, 'x') + bytesOf({1});
    // An empty line followed by 1 means end of output, and whatever bytes trail it are ignored. A
    // non-empty line followed by 1 is an ordinary line with end false. For the two-byte length,
    // 0x2C + 0x01·256 gives 300.
    const std::vector<Case> cases{
        {"end of output", bytesOf({62, 0, 0, 1}), "", true},
        {"end with stale bytes behind", bytesOf({62, 0, 0, 1, 62, 9}), "", true},
        {"one line", bytesOf({62, 3, 0, 'a', 'b', 'c', 1, 0, 0}), "abc", false},
        {"length in two bytes", bytesOf({62, 0x2C, 0x01}) + QByteArray(300, 'z') + bytesOf({1}), QByteArray(300, 'z'),
         false},
        {"line with a zero byte", bytesOf({62, 2, 0, 0, 'a', 1}), QByteArray("\0a", 2), false},
        {"filling the answer", full, QByteArray(32124, 'x'), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const LineAnswer answer = parseLineAnswer(testCase.answer);
        EXPECT_EQ(answer.line, testCase.line);
        EXPECT_EQ(answer.end, testCase.end);
    }
}

TEST(LineAnswerParse, RefusesEveryOtherFormWithoutReadingPastTheAnswer)
{
    // Every malformed form gets the same message. The largest length, 0xFFFF, is refused because
    // it runs past the end of the answer.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"empty", QByteArray()},
        {"tag only", bytesOf({62})},
        {"no end mark", bytesOf({62, 0, 0})},
        {"other tag", bytesOf({63, 0, 0, 1})},
        {"truncation mark", bytesOf({62, 1, 0, 'a', 2})},
        {"zero after the line", bytesOf({62, 1, 0, 'a', 0})},
        {"length past the end", bytesOf({62, 5, 0, 'a', 1})},
        {"largest length", bytesOf({62, 0xFF, 0xFF, 1})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // A copy of exactly the answer's size, so that a read past it shows under the sanitizers.
        const std::unique_ptr<char[]> exact(new char[std::size_t(bytes.size()) + 1]);
        std::copy(bytes.cbegin(), bytes.cend(), exact.get());
        try {
            parseLineAnswer(QByteArrayView(exact.get(), bytes.size()));
            ADD_FAILURE() << "accepted";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8("Valeur de tampon de sortie inattendue"));
        }
    }
}

TEST(LineAnswerParse, ReadsTheLengthWithTheGivenReader)
{
    // The stub ignores the bytes it is given, so the parser takes the line length 1 from it even
    // though the answer's length bytes are 0, 0.
    const auto alwaysOne = [](const char*, short) { return 1; };
    EXPECT_EQ(parseLineAnswer(bytesOf({62, 0, 0, 'q', 1}), alwaysOne).line, QByteArray("q"));
}

TEST(ClientLibraryBinding, MissingLibraryIsNamedInTheMessage)
{
    try {
        // Loading fails for every name, and the message names only the first file name of the
        // list.
        ClientLibrary library({"libbackup-donne-absent.so.2", "libbackup-donne-absent.so"});
        FAIL() << "loaded";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.message(),
                  QString::fromUtf8("La bibliothèque InterBase libbackup-donne-absent.so.2 est introuvable dans le "
                                    "chemin. Installez InterBase pour utiliser cette fonctionnalité"));
    }
}

TEST(ClientLibraryBinding, FallsBackToTheNextFileName)
{
    // The first name fails to load, so the second one is used; its vaxInteger reads the low byte
    // first, giving 0x1234.
    ClientLibrary library({"libbackup-donne-absent.so.2", "libfbclient.so"});
    EXPECT_NE(library.api().serviceAttach, nullptr);
    EXPECT_NE(library.api().vaxInteger, nullptr);
    EXPECT_EQ(library.api().vaxInteger("\x34\x12", 2), 0x1234);
}

TEST(ClientLibraryBinding, MissingEntryPointGivesTheSystemReport)
{
    try {
        // This library loads but lacks the entry point, so the message carries the loader's own
        // text.
        ClientLibrary library({"libc.so.6"});
        FAIL() << "loaded";
    } catch (const ServiceError& error) {
        EXPECT_TRUE(error.message().contains("undefined symbol: isc_service_attach")) << error.what();
    }
}

TEST(ClientLibraryBinding, TheProcessTableIsTheRealClientLibrary)
{
    const ClientApi& api = ClientApi::bound();
    // bound() hands back the same table on each call.
    EXPECT_EQ(&api, &ClientApi::bound());
    EXPECT_EQ(api.vaxInteger("\xFF\x7F", 2), 0x7FFF);
    // The library reads a length of 0x8000 or more as negative: still refused.
    EXPECT_THROW(parseLineAnswer(bytesOf({62, 0xFF, 0xFF, 1}), api.vaxInteger), ServiceError);
    EXPECT_EQ(parseLineAnswer(bytesOf({62, 1, 0, 'x', 1}), api.vaxInteger).line, QByteArray("x"));
}

}  // namespace
