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
    // The names of the serial ports; empty: the system's ports.
    std::function<std::vector<std::string>()> portNames;
    // What the system knows of its ports, for the list's tooltips; empty:
    // the system's, when the names are too.
    std::function<std::vector<PortFacts>()> portFacts;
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
    // One record of the update in the user's log; the log window says where.
    void Record(const UpdateOutcome& outcome);
    void RefuseImage(const QString& reason);

    std::unique_ptr<Ui::TMain> ui;
    MainSetup setup_;
    std::unique_ptr<Lamp> lamp_;
    TDebug* debug_ = nullptr;
    TMsgBox* msgBox_ = nullptr;
    TComIo* comIo_ = nullptr;

    std::optional<FirmwareImage> image_;
    std::string run_;    // the records' run: one per window
    int updates_ = 0;    // the updates begun in it: each one is a unit
    QDateTime started_;  // when the update under way began
    std::chrono::steady_clock::time_point clock_;
    std::string adapterNote_;  // what the port's adapter costs the update under way
    bool shown_ = false;
    bool updating_ = false;
    bool closeRequested_ = false;
};

}  // namespace brennix::app
