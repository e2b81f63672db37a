#include "brennix/app/MessageBox.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "Artwork.h"
#include "Beep.h"
#include "TopLevel.h"
#include "brennix/app/AppTexts.h"

namespace brennix::app {

namespace {

struct Kind {
    AppText title;
    int icon;  // -1: none
};
constexpr Kind kKinds[] = {{AppText::kKindWarning, 0},
                           {AppText::kKindError, 1},
                           {AppText::kKindInformation, 2},
                           {AppText::kKindConfirmation, 3},
                           {AppText::kKindMessage, -1}};

struct ButtonDef {
    unsigned bit;
    AppText caption;
    int result;
};
// The order in which buttons are added, whatever the order of the bits.
constexpr ButtonDef kButtonTable[] = {
    {msgbox::kButClose, AppText::kButtonClose, msgbox::kResultCancel},
    {msgbox::kButYes, AppText::kButtonYes, msgbox::kResultYes},
    {msgbox::kButNo, AppText::kButtonNo, msgbox::kResultNo},
    {msgbox::kButOk, AppText::kButtonOk, msgbox::kResultOk},
    {msgbox::kButIgnore, AppText::kButtonIgnore, msgbox::kResultIgnore},
    {msgbox::kButAbort, AppText::kButtonAbort, msgbox::kResultAbort},
};

QString QText(AppText key) { return QString::fromUtf8(Text(key)); }

constexpr QSize kDesignClient{295, 123};
constexpr QPoint kImgPos{16, 16};
constexpr int kIconSize = 32;
constexpr int kLabelTop = 8;
constexpr int kLabelLeftWithoutIcon = 20;
constexpr int kTextGap = 20;  // icon to text, and text to the right edge
constexpr int kMinOuterWidth = 280;
constexpr int kMinOuterHeight = 120;
constexpr int kHeightAboveLabel = 75;
constexpr int kButtonRise = 55;  // button top above the box's outer bottom
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonPitch = 85;  // width plus a 10-pixel gap
constexpr int kMeasureLimit = 1 << 20;

}  // namespace

TMsgBox::TMsgBox(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mainWindow_(mainWindow),
      beep_(ErrorBeep) {
    setObjectName("MsgBox");
    setWindowTitle(QText(AppText::kBoxTitle));
    setFont(QFont("MS Sans Serif", 8));
    setModal(true);
    setFixedSize(kDesignClient);

    Img = new QLabel(this);
    Img->setObjectName("Img");
    Img->setGeometry(QRect(kImgPos, QSize(kIconSize, kIconSize)));

    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName("InfoLabel");
    InfoLabel->setFont(QFont("Verdana", 8));
    InfoLabel->setTextFormat(Qt::PlainText);
    InfoLabel->setWordWrap(false);
    InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    InfoLabel->move(72, kLabelTop);
    ShowCaptionAlone(*this);
}

TMsgBox::~TMsgBox() = default;

void TMsgBox::SetBeeper(std::function<void()> beep) { beep_ = std::move(beep); }

QString TMsgBox::LabelText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text[k];
        if (c == '\r') {
            // CR LF, a lone CR and a lone LF all break the line once.
            if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
            out += '\n';
        } else if (c == '&') {
            if (k + 1 < text.size() && text[k + 1] == '&') {
                out += '&';
                ++k;
            }
            // A single "&" marks the next character as accelerator and is not drawn.
        } else {
            out += c;
        }
    }
    return out;
}

QMargins TMsgBox::FrameMargins() {
    // Where nobody can say what frame the box will get, the main window's is
    // the closest estimate.
    QMargins guess;
    if (mainWindow_ && mainWindow_->windowHandle())
        guess = mainWindow_->windowHandle()->frameMargins();
    return FrameOf(*this, guess);
}

void TMsgBox::SetOuterSize(QSize outer) {
    outer_ = outer;
    frame_ = FrameMargins();
    setFixedSize(outer.shrunkBy(frame_));
}

void TMsgBox::PlaceOverMainWindow() {
    // Centred over the main window as it stands now; never off the top or left.
    QPoint at(0, 0);
    if (mainWindow_) {
        const QPoint centred = CentredIn(mainWindow_->frameGeometry(), outer_);
        at = {std::max(0, centred.x()), std::max(0, centred.y())};
    }
    PlaceFrame(*this, at, frame_);
}

int TMsgBox::ShowBox(const QString& text, int kind, const QString& caption, unsigned buttons,
                     bool beep) {
    const Kind& k = kKinds[(kind >= 0 && kind <= msgbox::kMessage) ? kind : msgbox::kMessage];
    const bool hasIcon = k.icon >= 0;
    Img->setVisible(hasIcon);
    const int labelLeft = hasIcon ? Img->x() + Img->width() + kTextGap : kLabelLeftWithoutIcon;
    Img->setPixmap(hasIcon ? BoxIcon(k.icon, devicePixelRatioF()) : QPixmap());

    setWindowTitle(caption.isEmpty() ? QText(k.title) : caption);

    // The label is as wide as its widest line and as high as its lines, as
    // the label itself measures them; an empty text still takes one line.
    const QString shown = LabelText(text);
    const QFontMetrics fm(InfoLabel->font());
    const QSize measured = fm.boundingRect(QRect(0, 0, kMeasureLimit, kMeasureLimit),
                                           Qt::AlignLeft | Qt::AlignTop, shown)
                               .size();
    const int labelWidth = measured.width();
    const int labelHeight = std::max(measured.height(), fm.height());
    InfoLabel->setText(shown);
    InfoLabel->setGeometry(labelLeft, kLabelTop, labelWidth, labelHeight);

    SetOuterSize({std::max(kMinOuterWidth, labelLeft + labelWidth + kTextGap),
                  std::max(kMinOuterHeight, labelHeight + kHeightAboveLabel)});

    buttonCount_ = 0;
    buttons_.clear();
    // A box without buttons could never be closed; it gets the "Ok" button.
    if ((buttons & (msgbox::kButClose | msgbox::kButYes | msgbox::kButNo | msgbox::kButOk |
                    msgbox::kButIgnore | msgbox::kButAbort)) == 0) {
        buttons = msgbox::kButOk;
    }
    for (const ButtonDef& b : kButtonTable) {
        if (buttons & b.bit) AddButton(QText(b.caption), b.result);
    }

    PlaceOverMainWindow();

    if (beep && beep_) beep_();
    if (closeAtOnce_) QTimer::singleShot(0, this, [this] { done(msgbox::kResultCancel); });
    const int result = exec();

    qDeleteAll(buttons_);
    buttons_.clear();
    return result;
}

void TMsgBox::AddButton(const QString& caption, int result) {
    ++buttonCount_;
    auto* button = new QPushButton(caption, this);
    buttons_.append(button);
    button->setObjectName(QString("But%1").arg(buttonCount_));
    button->setGeometry(0, outer_.height() - kButtonRise, kButtonWidth, kButtonHeight);
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    button->show();
    LayOutButtons();
}

void TMsgBox::LayOutButtons() {
    const int n = static_cast<int>(buttons_.size());
    const int rowWidth = kButtonPitch * n - (kButtonPitch - kButtonWidth);
    int left = outer_.width() / 2 - rowWidth / 2;
    for (QPushButton* b : buttons_) {
        b->move(left, b->y());
        left += kButtonPitch;
    }
}

void TMsgBox::reject() {}

void TMsgBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TMsgBox::FormShow() {
    if (QPushButton* first = FirstButton()) first->setFocus();
    // Once the box is on the screen: before that there is nothing to activate.
    QMetaObject::invokeMethod(this, &TMsgBox::TakeKeyboard, Qt::QueuedConnection);
    emit shown();
}

QPushButton* TMsgBox::FirstButton() const {
    return findChild<QPushButton*>("But1", Qt::FindDirectChildrenOnly);
}

void TMsgBox::TakeKeyboard() {
    // Windows shows a tool window without activating it, and so may Wine's
    // desktop after a long handler: the keys would still go to the main
    // window, and Return could not press the box's button.
    if (!isVisible()) return;
    raise();
    activateWindow();
    if (QPushButton* first = FirstButton()) first->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace brennix::app
