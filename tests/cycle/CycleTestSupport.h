#pragma once

#include "maintenance/ServiceComponent.h"

#include "RecordingWindow.h"
#include "support/TempFolder.h"
#include "support/WorkingDirectory.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// What the cycle tests share: a current directory of their own with a data
// folder, a recording window, and checks of what a press left.
namespace cycle_test {

inline const QString kCompletion = QStringLiteral("backup et restore terminier ............");
inline const QString kNoSelection = QStringLiteral("Sélectionnez la base de données de Travail");

// A run of server lines followed by the one empty line that ends a phase.
inline void expectOnePhaseOfLines(const QStringList& lines)
{
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.last().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_FALSE(lines[i].isEmpty()) << "line " << i;
}

inline void expectNothingWritten(const maintenance::ServiceComponent& service)
{
    EXPECT_FALSE(service.active());
    EXPECT_TRUE(service.serverName().isEmpty());
    EXPECT_TRUE(service.params().isEmpty());
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BackupCycleTest : public ::testing::Test {
protected:
    test_support::TempFolder root;
    test_support::WorkingDirectory inRoot{root.path()};
    RecordingWindow window;

    QString dataFolder(const QString& name = QStringLiteral("DATA")) { return root.subFolder(name); }
};

}  // namespace cycle_test
