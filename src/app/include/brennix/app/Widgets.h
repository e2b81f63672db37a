#pragma once
// The few controls of the main window that Qt has no ready match for.
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <array>

namespace brennix::app {

// Round indicator lamp: lime when lit, red when unlit.
class TLed : public QWidget {
    Q_OBJECT
public:
    explicit TLed(QWidget* parent = nullptr);

    bool IsLit() const { return lit_; }
    void SetLit(bool lit);

signals:
    void litChanged(bool lit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_ = false;
};

// Push button that Return and Enter press while it has the focus, as Windows
// buttons do. It never becomes the window's default button, so Return pressed
// on another control does not reach it.
class TButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Drop-down list of port names that announces every opening before it shows,
// so the owner can refresh the items first. Names too long for the box are
// elided in the middle, so that the start of a path and the port at its end
// stay in view; the whole selected name is the tooltip.
class TPortBox : public QComboBox {
    Q_OBJECT
public:
    // Long names widen the popup up to this width. Styles that draw the popup
    // as a menu fit it to the names themselves.
    static constexpr int kMaxPopupWidth = 400;

    explicit TPortBox(QWidget* parent = nullptr);
    void showPopup() override;
    // One tooltip per item, in the items' order; the box shows the current one's.
    void SetToolTips(const QStringList& tips);

signals:
    void dropDown();

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;

private:
    void FitPopupToNames();
    void ShowCurrentToolTip();
};

// Status bar with two fixed panels (250 and 50 pixels) and no size grip.
// Child widgets such as a progress bar may be placed over the panels.
class TStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 2> kPanelWidths{250, 50};

    explicit TStatusBar(QWidget* parent = nullptr);

    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    QRect PanelRect(int panel) const;

signals:
    // Every setting, also of an unchanged text: the status shows each step.
    void panelTextChanged(int panel, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QString, kPanelWidths.size()> texts_;
};

}  // namespace brennix::app
