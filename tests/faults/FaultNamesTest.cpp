/*
 * Runs one press on a new 120-row database for each of several awkward folder and file names, with
 * the current directory inside the odd-named folder. After each press, findData and
 * expectNothingLost check that no row is lost and no backup file remains. A case with an empty
 * refusal must complete, leaving a 4096-byte page size and an enabled button. A case with a
 * refusal must show exactly one box whose text holds it. Every outcome goes to report under a
 * Names/ prefix.
 */
#include "FaultCheck.h"
#include "FaultTools.h"
#include "WindowPress.h"

#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

using namespace faults;
using test_support::TempFolder;
using test_support::WorkingDirectory;

namespace {

// One parameter row; name also labels the instantiated test and its report entry.
struct NameCase {
    const char* name;
    const char* folder;  // the current directory, below the test's folder
    // Stem that filesIn turns into the database and backup names; the selected file is this stem
    // plus ".QDX".
    QString baseName;
    // Empty when the cycle runs to its end; otherwise part of the error box's text.
    const char* refusal;
};

// A backup file entry holding "=" is split there by the service components, and
// the rest of a path is no whole number.
const char* const kSplitAtEquals = "n'est pas une valeur entière correcte pour le type Integer";

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const NameCase& names, std::ostream* out)
{
    *out << names.name;
}

class NamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesTest, ThePressKeepsTheDataAndTellsTheUser)
{
    const NameCase& names = GetParam();
    TempFolder root;
    const QString scratch = root.subFolder("scratch");
    const QString currentDirectory = root.subFolder(QString::fromUtf8(names.folder));
    const QString data = root.subFolder(QString::fromUtf8(names.folder) + "/DATA");
    const CycleFiles files = filesIn(data, names.baseName);
    test_support::createDatabase(files.database, 120, 8192);
    // Mirrors the rows*(rows+1)/2 rule of the matrix tests: 120 rows give ids summing to 7260.
    const Content before{120, 120 * 121 / 2};
    // Entered before WindowPress is built, and declared after root, so it is destroyed before the
    // temporary folder is.
    WorkingDirectory inFolder(currentDirectory);
    WindowPress user;
    ASSERT_TRUE(user.showAndSelect(names.baseName + ".QDX"));

    const PressOutcome outcome = user.press();

    const Findings found = findData(files, scratch);
    expectNothingLost(outcome, found, before);
    report(QStringLiteral("Names/") + names.name, outcome, describe(found, before));
    EXPECT_EQ(found.inDatabase, before);
    EXPECT_FALSE(found.backupPresent);
    // A QString made from an empty C string is empty, so "" selects the completed-cycle branch.
    if (QString(names.refusal).isEmpty()) {
        EXPECT_TRUE(outcome.completionShown());
        EXPECT_EQ(test_support::pageSize(files.database), 4096);
        EXPECT_TRUE(outcome.buttonEnabled);
    } else {
        // ASSERT rather than EXPECT, because boxes[0] is read on the next line.
        ASSERT_EQ(outcome.boxes.size(), 1u);
        EXPECT_TRUE(outcome.boxes[0].text.contains(QString::fromUtf8(names.refusal)))
            << outcome.boxes[0].text.toStdString();
    }
}

// EqualsInFolder is the only case with a refusal; the lambda names each instance after
// NameCase::name, so names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Faults, NamesTest,
                         ::testing::Values(NameCase{"Spaces", "un dossier", "ma base 2024", ""},
                                           NameCase{"Quotes", "l'atelier", "it's \"quoted\"", ""},
                                           NameCase{"NonAsciiLetters", "données", QString::fromUtf8("éßü 日本"), ""},
                                           NameCase{"EqualsInFolder", "a=b", "b", kSplitAtEquals},
                                           NameCase{"BaseNameOf200Characters", "long", QString(200, u'n'), ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
