// Started by the tests from a copy of itself: waits for a line on its input (the
// test replaces or deletes its file meanwhile), then makes its single-instance
// record and prints how it names itself, one item a line: its file's path, its
// title, and the record files of its private folder ($XDG_RUNTIME_DIR).

#include "app/OneInstance.h"
#include "platform/ApplicationTitle.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>  // OneInstance.h needs the whole class

#include <iostream>
#include <string>

using namespace app;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::string line;
    std::getline(std::cin, line);
    TOneInstanceDetection detection;
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    std::cout << platform::executablePath().toStdString() << '\n'
              << platform::applicationTitle().toStdString() << '\n'
              << QDir(folder).entryList({QStringLiteral("*.record")}).join(' ').toStdString() << std::endl;
    return 0;
}
