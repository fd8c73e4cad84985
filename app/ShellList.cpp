/*
 * A scrolling list of one folder's files, painted row by row on the viewport, with a focused row
 * and a context menu whose one action deletes a file. setCustomFolder and setFileFilters refill
 * entries_ through platform::listFolderFiles. Paths are built from listedFolder_, the folder
 * actually listed, which is empty after a missing folder. The scroll bars are hidden, but the
 * vertical one still holds the scroll offset, so rowRect, rowAt, scrollToRow and paintEvent all
 * work from its value. focusedRow_ is -1 or an index into entries_; every fill resets it and
 * removeRow keeps it in step.
 */
#include "ShellList.h"

#include "MessageBox.h"
#include "platform/FileEntries.h"
#include "platform/FolderListing.h"
#include "platform/SystemText.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextOption>
#include <algorithm>

namespace app {

namespace {

using platform::text;

const char* const kDelete = "Supprimer";
const char* const kDeleteCaption = "Supprimer le fichier";
const char* const kDeleteQuestion = "Supprimer le fichier %1 ?";
const char* const kDeleteFailed = "Impossible de supprimer le fichier %1.";
const char* const kYes = "Oui";
const char* const kNo = "Non";
const char* const kQuoted = "«\u00A0%1\u00A0»";

const QColor kEvenRowColor(0xFD, 0xFF, 0xF9);
const QColor kOddRowColor(0xF8, 0xFF, 0xE6);
const QColor kSelectedRowColor(0x80, 0x80, 0xFF);
const QColor kCompressedTextColor(0x00, 0x00, 0xFF);
constexpr int kTextMargin = 4;

// Restores the override cursor in its destructor, so the wait cursor is removed even if listing
// throws.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString quoted(const QString& fileName)
{
    return text(kQuoted).arg(fileName);
}

}  // namespace

TShellList::TShellList(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);

    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPixelSize(16);
    setFont(listFont);

    // One scroll step moves exactly one row.
    verticalScrollBar()->setSingleStep(kRowHeight);

    menu_ = new QMenu(this);
    deleteAction_ = menu_->addAction(text(kDelete));
    connect(deleteAction_, &QAction::triggered, this, &TShellList::deleteMenuTarget);
}

TShellList::~TShellList() = default;

void TShellList::setCustomFolder(const QString& folder)
{
    // An unchanged folder is not listed again.
    if (folder == customFolder_)
        return;
    const QString previous = customFolder_;
    customFolder_ = folder;
    // Going back to the previous folder keeps customFolder_ in line with the entries still shown.
    if (!fill())
        customFolder_ = previous;
}

QString TShellList::customFolder() const
{
    return customFolder_;
}

void TShellList::setFileFilters(const QString& mask)
{
    if (mask == mask_)
        return;
    mask_ = mask;
    // With no folder chosen there is nothing to list, and the new mask waits for the folder.
    if (!customFolder_.isEmpty())
        fill();
}

QString TShellList::fileFilters() const
{
    return mask_;
}

QString TShellList::FocusedDisplayName() const
{
    if (focusedRow_ < 0)
        return {};
    return pathOf(entries_[focusedRow_].fileName);
}

const ShellListEntry* TShellList::Selected() const
{
    return focusedRow_ < 0 ? nullptr : &entries_[focusedRow_];
}

void TShellList::setDeleteEnabled(bool enabled)
{
    deleteAction_->setEnabled(enabled);
}

int TShellList::count() const
{
    return static_cast<int>(entries_.size());
}

const ShellListEntry& TShellList::entry(int row) const
{
    // at() checks the row, unlike the unchecked indexing used elsewhere in the class.
    return entries_.at(row);
}

int TShellList::focusedRow() const
{
    return focusedRow_;
}

QRect TShellList::rowRect(int row) const
{
    // A row's top is its content position minus the scroll value: with rows 20 pixels high and a
    // scroll of 10, row 3 starts at y = 50.
    return QRect(0, row * kRowHeight - verticalScrollBar()->value(), viewport()->width(), kRowHeight);
}

QRect TShellList::textRect(int row) const
{
    const QRect area = rowRect(row).adjusted(kTextMargin, 0, -kTextMargin, 0);
    // The text box is right-aligned inside the margins and no wider than the text, so only a
    // right-click on the name itself opens the menu.
    const int width = std::min(fontMetrics().horizontalAdvance(shownText(row)), area.width());
    return QRect(area.right() + 1 - width, area.top(), width, area.height());
}

bool TShellList::confirmDelete(const QString& fileName)
{
    QMessageBox box(QMessageBox::Question, text(kDeleteCaption), text(kDeleteQuestion).arg(quoted(fileName)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(text(kYes));
    box.button(QMessageBox::No)->setText(text(kNo));
    box.setDefaultButton(QMessageBox::No);
    prepareMessageBox(box);
    return box.exec() == QMessageBox::Yes;
}

void TShellList::reportDeleteFailure(const QString& fileName)
{
    QMessageBox box(QMessageBox::Warning, text(kDeleteCaption), text(kDeleteFailed).arg(quoted(fileName)),
                    QMessageBox::Ok, this);
    prepareMessageBox(box);
    box.exec();
}

void TShellList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    painter.setFont(font());

    // Absolute right alignment keeps the names at the right edge, the same edge that textRect
    // measures from.
    QTextOption textOption(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    textOption.setTextDirection(Qt::RightToLeft);
    textOption.setWrapMode(QTextOption::NoWrap);

    const int top = verticalScrollBar()->value();
    // Only rows touching the dirty rectangle are drawn. last is clamped to count() - 1, so an
    // empty list draws no rows and leaves the white fill.
    const int first = std::max(0, (event->rect().top() + top) / kRowHeight);
    const int last = std::min(count() - 1, (event->rect().bottom() + top) / kRowHeight);
    for (int row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        // The highlight shows only while the list has focus, which is why the focus handlers
        // repaint.
        const bool highlighted = row == focusedRow_ && hasFocus();
        QColor background = row % 2 == 0 ? kEvenRowColor : kOddRowColor;
        QColor text = entries_[row].compressed ? kCompressedTextColor : palette().color(QPalette::ButtonText);
        if (highlighted) {
            background = kSelectedRowColor;
            text = palette().color(QPalette::HighlightedText);
        }
        painter.fillRect(rect, background);
        painter.setPen(text);
        painter.drawText(rect.adjusted(kTextMargin, 0, -kTextMargin, 0), shownText(row), textOption);
    }
}

void TShellList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TShellList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press below the last row returns -1 and changes nothing.
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0)
        setFocusedRow(row);
}

void TShellList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click counts as a click and nothing more.
    mousePressEvent(event);
}

void TShellList::keyPressEvent(QKeyEvent* event)
{
    const int last = count() - 1;
    int target = -2;
    switch (event->key()) {
    case Qt::Key_Up: target = focusedRow_ - 1; break;
    case Qt::Key_Down: target = focusedRow_ + 1; break;
    // rowsPerPage is at least 1, so paging always moves.
    case Qt::Key_PageUp: target = focusedRow_ - rowsPerPage(); break;
    case Qt::Key_PageDown: target = focusedRow_ + rowsPerPage(); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = last; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_F5: return;  // no opening, going up, deleting or refreshing from the keyboard
    default:
        if (!event->matches(QKeySequence::Copy) && !event->matches(QKeySequence::Paste)
            && !event->matches(QKeySequence::Cut))
            event->ignore();  // no type-ahead search either
        return;
    }
    // Nothing happens on an empty list. Otherwise the target is clamped: with no focus (-1), Up
    // gives -2 and lands on row 0, and with 5 rows, PageDown from row 3 lands on row 4.
    if (last >= 0)
        setFocusedRow(std::clamp(target, 0, last));
}

void TShellList::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Mouse) {
        const int row = rowAt(event->pos().y());
        if (row >= 0 && textRect(row).contains(event->pos()))
            openMenu(row, event->globalPos());
    } else if (event->modifiers() == Qt::NoModifier && focusedRow_ >= 0) {
        openMenu(focusedRow_, mapToGlobal(QPoint(0, 0)));
    }
}

void TShellList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TShellList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Painting reads the scroll value itself, so a repaint is enough and the viewport is not shifted.
void TShellList::scrollContentsBy(int, int)
{
    viewport()->update();
}

// False when the folder exists but cannot be opened: the previous folder and
// entries then stay. A missing folder leaves the list empty.
bool TShellList::fill()
{
    platform::FolderListing listing;
    {
        WaitCursor busy;
        listing = platform::listFolderFiles(customFolder_, mask_);
    }
    // On Unreadable the entries and listedFolder_ are left untouched, and the caller restores its
    // folder.
    if (listing.state == platform::FolderState::Unreadable)
        return false;

    // A missing folder lists nothing and clears listedFolder_, so no path is built from it.
    listedFolder_ = listing.state == platform::FolderState::Listed ? customFolder_ : QString();
    entries_.clear();
    entries_.reserve(listing.files.size());
    for (platform::FolderFile& file : listing.files) {
        ShellListEntry entry;
        // The name is copied into text before it is moved into fileName, and this order keeps both
        // filled.
        entry.text = file.name;
        entry.fileName = std::move(file.name);
        entry.compressed = file.compressed;
        entries_.push_back(std::move(entry));
    }
    // Focus and scroll are reset, because old row numbers mean nothing in the new listing.
    focusedRow_ = -1;
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    return true;
}

void TShellList::setFocusedRow(int row)
{
    if (row != focusedRow_) {
        focusedRow_ = row;
        viewport()->update();
    }
    // Scrolling runs even when the row is unchanged, so clicking a partly hidden focused row
    // brings it fully into view.
    scrollToRow(row);
}

void TShellList::scrollToRow(int row)
{
    QScrollBar* bar = verticalScrollBar();
    const int top = row * kRowHeight;
    const int height = viewport()->height();
    // With rows 20 pixels high and a 100-pixel viewport at scroll 0, row 7 (top 140) lies below
    // the view, so the scroll becomes 60 and the row sits at the bottom.
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRowHeight > bar->value() + height)
        bar->setValue(top + kRowHeight - height);
}

void TShellList::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setPageStep(height);
    // The maximum is content height minus viewport height and never below 0: three 20-pixel rows
    // in 100 pixels give 0.
    bar->setRange(0, std::max(0, count() * kRowHeight - height));
}

int TShellList::rowAt(int viewportY) const
{
    // Division truncates toward zero, so y = -5 would give row 0; negative values are rejected
    // first.
    if (viewportY < 0)
        return -1;
    const int row = (viewportY + verticalScrollBar()->value()) / kRowHeight;
    return row < count() ? row : -1;
}

int TShellList::rowsPerPage() const
{
    return std::max(1, viewport()->height() / kRowHeight);
}

int TShellList::rowOf(const QString& fileName) const
{
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const ShellListEntry& e) { return e.fileName == fileName; });
    // The first entry with that file name wins, and -1 means there is none.
    return found == entries_.end() ? -1 : static_cast<int>(found - entries_.begin());
}

QString TShellList::pathOf(const QString& fileName) const
{
    // This avoids a doubled slash when the listed folder already ends with one, as the root folder
    // does.
    if (listedFolder_.endsWith(u'/'))
        return listedFolder_ + fileName;
    return listedFolder_ + u'/' + fileName;
}

QString TShellList::shownText(int row) const
{
    const int width = viewport()->width() - 2 * kTextMargin;
    return fontMetrics().elidedText(entries_[row].text, Qt::ElideRight, width);
}

void TShellList::openMenu(int row, const QPoint& globalPos)
{
    // The target is kept by file name rather than row, so a refill or removal before the action is
    // chosen cannot make it delete another file.
    menuTarget_ = entries_[row].fileName;
    menu_->popup(globalPos);
}

// Deletes the file of the entry the menu was opened for, and takes that entry
// (not necessarily the focused one) out of the list once its file is gone.
void TShellList::deleteMenuTarget()
{
    const QString fileName = menuTarget_;
    // The enabled state and the entry are checked again when the action fires, not only when the
    // menu opened.
    if (!deleteAction_->isEnabled() || rowOf(fileName) < 0 || !confirmDelete(fileName))
        return;
    const QString path = pathOf(fileName);
    const bool removed = platform::deleteFile(path);
    // The return value is not enough alone. A file gone despite a failed call counts as deleted,
    // and a reported success while the file remains removes no row.
    const bool gone = !platform::entryExists(path);
    if (!removed && !gone) {
        reportDeleteFailure(fileName);
        return;
    }
    // The row is looked up again after the modal confirm box, because the list may have changed
    // while the box was open.
    const int row = rowOf(fileName);
    if (row >= 0 && gone)
        removeRow(row);
}

void TShellList::removeRow(int row)
{
    entries_.erase(entries_.begin() + row);
    // Focus follows its entry: with focus on row 5, removing row 2 moves the focus to row 4, and
    // removing the focused row clears it.
    if (focusedRow_ == row)
        focusedRow_ = -1;
    else if (focusedRow_ > row)
        --focusedRow_;
    updateScrollRange();
    viewport()->update();
}

}  // namespace app
