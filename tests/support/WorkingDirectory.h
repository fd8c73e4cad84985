#pragma once

#include <QDir>
#include <QString>
#include <stdexcept>

namespace test_support {

// Makes a folder the process's current directory for the life of the object and
// goes back to the previous one afterwards. Tests of one program run one after
// the other, so each may move the shared current directory this way.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString& folder) : previous_(QDir::currentPath())
    {
        if (!QDir::setCurrent(folder))
            throw std::runtime_error("cannot enter " + folder.toStdString());
    }
    ~WorkingDirectory() { QDir::setCurrent(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    QString previous_;
};

}  // namespace test_support
