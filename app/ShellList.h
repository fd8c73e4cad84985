#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <vector>

// One entry of the file list: a file of the list's folder.
struct ShellListEntry {
    QString fileName;   // the name as stored on disk, extension included
    QString text;       // what the list shows (on this platform: the file name, extension included)
    bool compressed = false;

    QString Text() const { return text; }
};

// A list of the files of one folder that match a name mask, in the folder's own
// enumeration order: stands in for a shell folder view.
class TShellList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TShellList(QWidget* parent = nullptr);
    ~TShellList() override;

    // Shows that folder at once; the same path again does nothing.
    void setCustomFolder(const QString& folder);
    QString customFolder() const;
    void setFileFilters(const QString& mask);
    QString fileFilters() const;

    // Full path of the focused entry (folder, "/", file name); empty when none.
    QString FocusedDisplayName() const;
    // The selected entry, or nullptr; always the focused entry when there is one.
    const ShellListEntry* Selected() const;

    int count() const;
    const ShellListEntry& entry(int row) const;
    int focusedRow() const;  // -1 when none
};
