#include "brennix/app/Widgets.h"

#include <qdrawutil.h>

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <cmath>

namespace brennix::app {

namespace {
constexpr QColor kLit{0x00, 0xFF, 0x00};    // lime
constexpr QColor kUnlit{0xFF, 0x00, 0x00};  // red
constexpr int kPanelGap = 2;
constexpr int kPanelTop = 2;
constexpr int kTextIndent = 3;
}  // namespace

TLed::TLed(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TLed::SetLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
    emit litChanged(lit_);
}

void TLed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor base = lit_ ? kLit : kUnlit;
    // A highlight up and to the left gives the lamp its glass dome.
    QRadialGradient glass(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    glass.setColorAt(0, base.lighter(175));
    glass.setColorAt(0.5, base);
    glass.setColorAt(1, base.darker(160));
    p.setBrush(glass);
    p.setPen(QPen(base.darker(250), 1));
    p.drawEllipse(r);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // A held key presses once, as Space does: its repeats would otherwise start
    // the next update the moment one ends.
    if (!event->isAutoRepeat()) click();
    event->accept();
}

TPortBox::TPortBox(QWidget* parent) : QComboBox(parent) {
    // The whole name, which the box may cut, and what the system knows of the port.
    connect(this, &QComboBox::currentTextChanged, this, &TPortBox::ShowCurrentToolTip);
    view()->setTextElideMode(Qt::ElideMiddle);
}

void TPortBox::SetToolTips(const QStringList& tips) {
    for (int i = 0; i < count() && i < tips.size(); ++i) setItemData(i, tips[i], Qt::ToolTipRole);
    ShowCurrentToolTip();
}

void TPortBox::ShowCurrentToolTip() {
    const QVariant tip = itemData(currentIndex(), Qt::ToolTipRole);
    setToolTip(tip.isValid() ? tip.toString() : currentText());
}

void TPortBox::showPopup() {
    emit dropDown();
    FitPopupToNames();
    QComboBox::showPopup();
}

void TPortBox::FitPopupToNames() {
    QAbstractItemView* list = view();
    // Measured to the fraction: a row elides a name that is a fraction too wide.
    const QFontMetricsF metrics(list->font());
    qreal widest = 0;
    for (int k = 0; k < count(); ++k) {
        widest = std::max(widest, metrics.horizontalAdvance(itemText(k)));
    }
    // A row keeps the focus frame's margin and a pixel free on each side of its
    // text, inside the list's own frame.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    int wanted = static_cast<int>(std::ceil(widest)) + 2 * (margin + list->frameWidth());
    if (count() > maxVisibleItems()) {
        wanted += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    }
    // The popup is never narrower than the box, so short names leave it as it was.
    list->setMinimumWidth(std::min(wanted, kMaxPopupWidth));
}

void TPortBox::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    // The style draws the name one pixel inside the edit field on each side.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this);
    option->currentText =
        option->fontMetrics.elidedText(option->currentText, Qt::ElideMiddle, field.width() - 2);
}

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {}

QString TStatusBar::PanelText(int panel) const {
    if (panel < 0 || panel >= static_cast<int>(texts_.size())) return {};
    return texts_[static_cast<std::size_t>(panel)];
}

void TStatusBar::SetPanelText(int panel, const QString& text) {
    if (panel < 0 || panel >= static_cast<int>(texts_.size())) return;
    texts_[static_cast<std::size_t>(panel)] = text;
    update(PanelRect(panel));
    emit panelTextChanged(panel, text);
}

QRect TStatusBar::PanelRect(int panel) const {
    int left = 0;
    for (int k = 0; k < panel; ++k) left += kPanelWidths[static_cast<std::size_t>(k)] + kPanelGap;
    return {left, kPanelTop, kPanelWidths[static_cast<std::size_t>(panel)], height() - kPanelTop};
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int k = 0; k < static_cast<int>(texts_.size()); ++k) {
        const QRect r = PanelRect(k);
        qDrawShadePanel(&p, r, palette(), true, 1);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r.adjusted(kTextIndent, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   texts_[static_cast<std::size_t>(k)]);
    }
}

}  // namespace brennix::app
