/*
 * Paints a flat button itself: a coloured, thinly framed background only while it is hot, then the
 * icon and a one-line caption centred together as one group. Hover events are turned on and
 * entering or leaving repaints, so the hot look follows the pointer. sizeHint and paintEvent use
 * the same gap between icon and caption.
 */
#include "FlatButton.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace app {

namespace {

constexpr int kSpacing = 4;

}  // namespace

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void FlatButton::setCaptionColor(const QColor& color)
{
    captionColor_ = color;
    update();
}

void FlatButton::setHotColor(const QColor& color)
{
    hotColor_ = color;
    update();
}

bool FlatButton::isHot() const
{
    // A disabled button is never hot, even under the pointer.
    return isEnabled() && (isDown() || underMouse());
}

QSize FlatButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Example: a 16 by 16 icon and a 40 by 13 caption give 16 + 4 + 40 + 8 = 68 by max(16, 13) + 2
    // = 18.
    return {iconSize().width() + kSpacing + text.width() + 8, qMax(iconSize().height(), text.height()) + 2};
}

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isHot()) {
        painter.fillRect(rect(), hotColor_);
        qDrawShadeRect(&painter, rect(), palette(), isDown(), 1);
    }

    const QSize image = iconSize();
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int shift = isDown() ? 1 : 0;
    // Pressed content moves one pixel right and down; a button 100 wide with those sizes starts at
    // (100 - 60) / 2 = 20, or 21 while pressed.
    const int left = (width() - (image.width() + kSpacing + textWidth)) / 2 + shift;
    const int top = shift;

    // A disabled button draws its icon in the disabled mode.
    const QPixmap pixmap = icon().pixmap(image, devicePixelRatio(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.drawPixmap(left, top + (height() - image.height()) / 2, pixmap);

    painter.setPen(captionColor_);
    painter.drawText(QRect(left + image.width() + kSpacing, top, textWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void FlatButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void FlatButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace app
