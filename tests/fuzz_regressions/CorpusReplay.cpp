// Runs every stored input of one fuzz target through it, so that the seeds, and the
// inputs of faults once found, keep their invariants in every build, not only in the
// fuzzing one. A broken invariant aborts the test with its description.

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> storedInputs()
{
    std::vector<std::string> names;
    const QDir corpus(QStringLiteral(FUZZ_CORPUS_DIR));
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class StoredInput : public testing::TestWithParam<std::string> {};

TEST_P(StoredInput, KeepsEveryInvariant)
{
    QFile file(QDir(QStringLiteral(FUZZ_CORPUS_DIR)).filePath(QString::fromStdString(GetParam())));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    EXPECT_EQ(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size())), 0);
}

INSTANTIATE_TEST_SUITE_P(FUZZ_TARGET, StoredInput, testing::ValuesIn(storedInputs()), testName);

}  // namespace
