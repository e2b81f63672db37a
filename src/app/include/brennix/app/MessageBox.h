#pragma once
// TMsgBox: the program's own modal message box with German buttons, sized to
// its text and centred over the main window.
#include <QDialog>
#include <QList>
#include <QMargins>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace brennix::app {

namespace msgbox {
// Kinds.
inline constexpr int kWarning = 0;
inline constexpr int kError = 1;
inline constexpr int kInformation = 2;
inline constexpr int kConfirmation = 3;
inline constexpr int kMessage = 4;
// Button bits.
inline constexpr unsigned kButYes = 1;
inline constexpr unsigned kButNo = 2;
inline constexpr unsigned kButOk = 4;
inline constexpr unsigned kButClose = 8;
inline constexpr unsigned kButIgnore = 16;
inline constexpr unsigned kButAbort = 32;
// Modal results.
inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;
inline constexpr int kResultAbort = 3;
inline constexpr int kResultIgnore = 5;
inline constexpr int kResultYes = 6;
inline constexpr int kResultNo = 7;
}  // namespace msgbox

class TMsgBox : public QDialog {
    Q_OBJECT
public:
    // mainWindow: the window the box centres over on every call.
    explicit TMsgBox(QWidget* mainWindow);
    ~TMsgBox() override;

    // Shows the box modally and returns the modal result of the button pressed.
    // An empty caption takes the kind's title; kinds outside 0..4 show as 4.
    int ShowBox(const QString& text, int kind, const QString& caption, unsigned buttons, bool beep);
    void AddButton(const QString& caption, int result);

    int ButtonCount() const { return buttonCount_; }
    const QList<QPushButton*>& Buttons() const { return buttons_; }

    // What "the error beep" does; the system's error sound unless replaced.
    void SetBeeper(std::function<void()> beep);
    // While set, every box is shown and closes by itself at once with result 2
    // (the program is ending and nobody is there to answer).
    void SetCloseAtOnce(bool on) { closeAtOnce_ = on; }

    // The text as the label shows it: one line per line break, "&" taken as
    // accelerator prefix ("&&" shows one "&").
    static QString LabelText(const QString& text);

signals:
    // The box has been shown and has its focus; for observers such as tests.
    void shown();

public slots:
    // Escape and the window's close request end up here: the box has no
    // cancel button, so they do nothing.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    QPushButton* FirstButton() const;
    // The box becomes the active window with the focus on its first button.
    void TakeKeyboard();
    QMargins FrameMargins();
    void SetOuterSize(QSize outer);
    void PlaceOverMainWindow();
    void LayOutButtons();

    QWidget* mainWindow_;
    QLabel* Img;
    QLabel* InfoLabel;
    QSize outer_;
    QMargins frame_;  // the frame that outer_ counts
    int buttonCount_ = 0;
    QList<QPushButton*> buttons_;
    std::function<void()> beep_;
    bool closeAtOnce_ = false;
};

}  // namespace brennix::app
