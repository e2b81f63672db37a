#pragma once
// TMain: the main window. Shows the embedded image's version, lists the
// serial ports, and runs the update from "START UPDATE".
#include <QDateTime>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brennix/app/Publish.h"
#include "brennix/link/ComIo.h"
#include "brennix/port/PortList.h"
#include "brennix/update/Image.h"
#include "brennix/update/Updater.h"

namespace Ui {
class TMain;
}

namespace brennix::app {

class TDebug;
class TMsgBox;

struct MainSetup {
    // The firmware image block; it outlives the window.
    std::span<const std::uint8_t> imageBlock;
    // The serial ports with what the system knows of them (for the list's
    // tooltips), and how far their list could be read; empty: the system's.
    std::function<PortListing()> ports;
    PublishContext publish;
};

class TMain : public QWidget {
    Q_OBJECT
public:
    explicit TMain(MainSetup setup);
    ~TMain() override;

    // The modules created after the main window; needed before it is shown.
    void Attach(TDebug& debug, TMsgBox& msgBox, TComIo& comIo);

public slots:
    void ButStartClick();
    void ButExitClick();
    void cbPortDropDown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Lamp;
    class Hooks;

    // The form holds no texts: each is set here from the catalogue.
    void SetCaptions();
    void FormShow();
    void FillPortList();
    void SetStatus(const QString& text);
    // What the port said during the update that did not stop it, into the log window.
    void LogNotes(const UpdateOutcome& outcome);
    void ReportFailure(const UpdateOutcome& failed);
    void ShowFailure(const QString& message);
    // One record of the update in the user's log; the log window says where,
    // or why it could not be written, which is then kept for a box of its own.
    void Record(const UpdateOutcome& outcome);
    // Once the update's own flow has ended: a record that could not be kept.
    void ReportRecordLost();
    void RefuseImage(const QString& reason);

    std::unique_ptr<Ui::TMain> ui;
    MainSetup setup_;
    std::unique_ptr<Lamp> lamp_;
    TDebug* debug_ = nullptr;
    TMsgBox* msgBox_ = nullptr;
    TComIo* comIo_ = nullptr;

    std::optional<FirmwareImage> image_;
    std::string run_;     // the records' run: one per window
    int updates_ = 0;     // the updates begun in it: each one is a unit
    QDateTime started_;   // when the update under way began
    QString recordLost_;  // why its record could not be kept, until it is said
    std::chrono::steady_clock::time_point clock_;
    std::string adapterNote_;  // what the port's adapter costs the update under way
    bool shown_ = false;
    bool updating_ = false;
    bool closeRequested_ = false;
};

}  // namespace brennix::app
