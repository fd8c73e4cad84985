/*
 * Helpers that the fault tests call after a press. filesIn names the database and backup paths,
 * findData reads the rows each file holds, and describe turns those findings into words.
 * expectNothingLost checks that no rows were lost and that the user was told, and report prints
 * one table line to standard output.
 */
#include "FaultCheck.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <iostream>

namespace faults {
namespace {

std::string text(const std::optional<Content>& content)
{
    if (!content)
        return "unreadable";
    return std::to_string(content->rows) + " rows, ids summing to " + std::to_string(content->sumOfIds);
}

}  // namespace

CycleFiles filesIn(const QString& dataFolder, const QString& baseName)
{
    return {dataFolder + "/" + baseName + ".QDX", dataFolder + "/" + baseName + ".FBK"};
}

Findings findData(const CycleFiles& files, const QString& scratchFolder)
{
    Findings findings;
    findings.inDatabase = contentOf(files.database);
    findings.backupPresent = QFileInfo(files.backup).isFile();
    // The backup is read, by way of the scratch folder, only when it exists as a regular file;
    // otherwise inBackup stays empty.
    if (findings.backupPresent)
        findings.inBackup = contentOfBackup(files.backup, scratchFolder);
    return findings;
}

QString describe(const Findings& findings, const Content& before)
{
    const QString database =
        findings.inDatabase == before ? QStringLiteral("database whole") : QStringLiteral("database not whole");
    if (!findings.backupPresent)
        return database + ", no backup file";
    return database
           + (findings.inBackup == before ? QStringLiteral(", complete backup file kept")
                                          : QStringLiteral(", incomplete backup file kept"));
}

void expectNothingLost(const PressOutcome& outcome, const Findings& findings, const Content& before)
{
    const bool whole = findings.inDatabase == before;
    if (outcome.completionShown()) {
        EXPECT_TRUE(whole) << "completion shown, but the database holds " << text(findings.inDatabase);
    }
    if (!whole) {
        // Comparing texts makes a missing or unreadable backup print as 'unreadable' and fail
        // against the rows held before.
        EXPECT_EQ(text(findings.inBackup), text(before))
            << "the database holds " << text(findings.inDatabase) << " and no backup file holds every row";
    }
    // Exactly one of the completion box and the error box must have been shown.
    EXPECT_NE(outcome.completionShown(), outcome.errorShown()) << "boxes: " << outcome.boxSummary().toStdString();
}

void report(const QString& caseName, const PressOutcome& outcome, const QString& whereTheData)
{
    std::cout << "[fault] " << caseName.toStdString() << " | " << outcome.boxSummary().toStdString() << " | "
              << whereTheData.toStdString() << std::endl;
}

}  // namespace faults
