#include "brennix/app/Widgets.h"

#include <qdrawutil.h>

#include <QPainter>
#include <QRadialGradient>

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

void TPortBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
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
