#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <vector>

class QMenu;

namespace app {

// One entry of the file list: a file of the list's folder.
struct ShellListEntry {
    QString fileName;  // the name as stored on disk, extension included
    QString text;      // what the list shows (on this platform: the file name, extension included)
    bool compressed = false;

    QString Text() const { return text; }
};

// A list of the files of one folder that match a name mask, in the order in which
// the file system the tool was designed for enumerates them (see listFolderFiles):
// stands in for a shell folder view.
class TShellList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 25;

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
    // The pointer is valid until the entries change.
    const ShellListEntry* Selected() const;

    // While off, the context menu's delete command does nothing (greyed out).
    void setDeleteEnabled(bool enabled);

    int count() const;
    const ShellListEntry& entry(int row) const;
    int focusedRow() const;  // -1 when none

    // Where the row is drawn and where its text is, in viewport coordinates.
    QRect rowRect(int row) const;
    QRect textRect(int row) const;

protected:
    // Asks the user before a file is deleted; true to go ahead.
    virtual bool confirmDelete(const QString& fileName);
    // Tells the user that a file could not be deleted.
    virtual void reportDeleteFailure(const QString& fileName);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool fill();
    void setFocusedRow(int row);
    void scrollToRow(int row);
    void updateScrollRange();
    int rowAt(int viewportY) const;
    int rowsPerPage() const;
    int rowOf(const QString& fileName) const;
    QString pathOf(const QString& fileName) const;
    QString shownText(int row) const;
    void openMenu(int row, const QPoint& globalPos);
    void deleteMenuTarget();
    void removeRow(int row);

    QString customFolder_;
    QString listedFolder_;  // the folder the entries come from
    QString mask_ = QStringLiteral("*.QDX");
    std::vector<ShellListEntry> entries_;
    int focusedRow_ = -1;
    QMenu* menu_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QString menuTarget_;  // file name of the entry the menu was opened for
};

}  // namespace app
