#pragma once

#include <QAbstractButton>
#include <QColor>

namespace app {

// A flat button with an image left of its caption. At rest it draws no frame and
// lets its parent show through; under the pointer and while pressed it draws a
// thin frame on a coloured background. It never takes the keyboard focus.
class FlatButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)
    Q_PROPERTY(QColor hotColor READ hotColor WRITE setHotColor)
public:
    explicit FlatButton(QWidget* parent = nullptr);

    // The caption's colour, the same in every state.
    QColor captionColor() const { return captionColor_; }
    void setCaptionColor(const QColor& color);
    // The background under the pointer and while pressed.
    QColor hotColor() const { return hotColor_; }
    void setHotColor(const QColor& color);

    bool isHot() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor captionColor_ = Qt::black;
    QColor hotColor_ = Qt::white;
};

}  // namespace app
