#include "brennix/app/Debug.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "TopLevel.h"
#include "brennix/app/AppTexts.h"

namespace brennix::app {

namespace {
constexpr QPoint kDesignPos{1165, 59};
constexpr QSize kDesignOuter{594, 554};
}  // namespace

TDebug::TDebug() {
    setObjectName("Debug");
    // Qualified: the member Text() hides the catalogue's.
    setWindowTitle(QString::fromUtf8(brennix::Text(AppText::kDebugTitle)));
    setFont(QFont("MS Sans Serif", 8));
    // A side window: closing it, or it staying open, never decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(kDesignOuter);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setFont(QFont("Courier New", 8));
    Memo->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    ShowCaptionAlone(*this);
}

void TDebug::Log(const QString& line) { Memo->appendPlainText(line); }

QString TDebug::Text() const { return Memo->toPlainText(); }

void TDebug::MemoDblClick() { Memo->clear(); }

bool TDebug::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        MemoDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TDebug::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    // The design size and place count the frame. The place was chosen on a
    // wide developer screen; on a smaller one the window is kept on the screen.
    QMargins frame;
    if (const QWindow* w = windowHandle()) frame = w->frameMargins();
    resize(kDesignOuter.width() - frame.left() - frame.right(),
           kDesignOuter.height() - frame.top() - frame.bottom());
    QPoint at = kDesignPos;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        at.setX(std::clamp(at.x(), avail.left(),
                           std::max(avail.left(), avail.right() + 1 - kDesignOuter.width())));
        at.setY(std::clamp(at.y(), avail.top(),
                           std::max(avail.top(), avail.bottom() + 1 - kDesignOuter.height())));
    }
    move(at);
}

}  // namespace brennix::app
