#pragma once
// The few controls of the main window that Qt has no ready match for.
#include <QComboBox>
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

// Drop-down list of port names that announces every opening before it shows,
// so the owner can refresh the items first.
class TPortBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void dropDown();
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
