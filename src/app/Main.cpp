#include "brennix/app/Main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QSysInfo>
#include <algorithm>
#include <utility>

#include "Artwork.h"
#include "Fonts.h"
#include "TopLevel.h"
#include "UpdateLog.h"
#include "brennix/app/AppTexts.h"
#include "brennix/app/Debug.h"
#include "brennix/app/MessageBox.h"
#include "brennix/config/BrennixConfig.h"
#include "brennix/port/Adapter.h"
#include "brennix/port/PortList.h"
#include "brennix/port/SystemError.h"
#include "brennix/text/Cp1252.h"
#include "brennix/text/Paragraph.h"
#include "brennix/text/StrNatComp.h"
#include "brennix/update/Record.h"
#include "brennix/update/UpdateTexts.h"
#include "brennix/update/Updater.h"
#include "ui_Main.h"

namespace brennix::app {

namespace {
constexpr int kStatusPanel = 0;

QString QText(AppText key) { return QString::fromUtf8(Text(key)); }
QString QText(UpdateText key) { return QString::fromUtf8(Text(key)); }

// The box does not wrap its text: a paragraph of our own is broken into
// balanced lines that keep it narrower than a small screen.
constexpr std::size_t kAdviceLine = 64;
QString Wrapped(const std::string& paragraph) {
    QStringList lines;
    for (const std::string& line : BalancedLines(paragraph, kAdviceLine))
        lines << QString::fromStdString(line);
    return lines.join("\r\n");
}
}  // namespace

// The lamp follows every opening and closing of the port.
class TMain::Lamp final : public LinkObserver {
public:
    explicit Lamp(TLed& led) : led_(led) {}
    void PortOpened() override { led_.SetLit(true); }
    void PortClosed() override { led_.SetLit(false); }

private:
    TLed& led_;
};

// The update procedure's view of the window.
class TMain::Hooks final : public UpdateHooks {
public:
    explicit Hooks(QProgressBar& bar) : bar_(bar) {}
    void ProgressMax(int max) override {
        // A progress bar whose range is empty runs a busy animation; an empty
        // image has nothing to show, so the bar just stays empty.
        bar_.setRange(0, std::max(max, 1));
    }
    void Progress(int position) override {
        // The last page may count past the end; the bar then stands full
        // (QProgressBar ignores values outside its range).
        bar_.setValue(std::min(position, bar_.maximum()));
    }
    void PumpEvents() override { QCoreApplication::processEvents(); }
    // Sleep stays the plain one: the pauses must not run other handlers.

private:
    QProgressBar& bar_;
};

TMain::TMain(MainSetup setup)
    : ui(std::make_unique<Ui::TMain>()), setup_(std::move(setup)), run_(NewRunId()) {
    InstallFontFallbacks();
    ui->setupUi(this);
    SetCaptions();
    if (!setup_.ports) setup_.ports = ReadSystemPorts;

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    // The group boxes' contents are placed for a title that sits in the frame
    // line; styles that put the title above the frame would cover them.
    if (QStyle* framed = QStyleFactory::create("Windows")) {
        framed->setParent(this);
        ui->GroupBox1->setStyle(framed);
        ui->GroupBox2->setStyle(framed);
    }
    setWindowIcon(ApplicationIcon());
    ui->Image1->setPixmap(ProductArt(devicePixelRatioF()));
    lamp_ = std::make_unique<Lamp>(*ui->LED1);

    connect(ui->ButStart, &QPushButton::clicked, this, &TMain::ButStartClick);
    connect(ui->ButExit, &QPushButton::clicked, this, &TMain::ButExitClick);
    connect(ui->cbPort, &TPortBox::dropDown, this, &TMain::cbPortDropDown);

    CentreOnScreen(*this);
    ShowCaptionAlone(*this);
}

void TMain::SetCaptions() {
    setWindowTitle(QText(AppText::kWindowTitle));
    ui->GroupBox1->setTitle(QText(AppText::kBiosGroup));
    ui->LabBiosVersion->setText(QText(AppText::kNoValue));
    ui->LabBiosInfo->setText(QText(AppText::kNoValue));
    ui->GroupBox2->setTitle(QText(AppText::kSerialGroup));
    ui->Label1->setText(QText(AppText::kPortLabel));
    ui->ButStart->setText(QText(AppText::kStart));
    ui->ButExit->setText(QText(AppText::kExit));
}

// The link module goes first at the end and never reports to a window that is gone.
TMain::~TMain() = default;

void TMain::Attach(TDebug& debug, TMsgBox& msgBox, TComIo& comIo) {
    debug_ = &debug;
    msgBox_ = &msgBox;
    comIo_ = &comIo;
    comIo_->SetObserver(lamp_.get());
    // The link opens whatever the list names at that moment.
    comIo_->SetPortNameSource([this] { return ui->cbPort->currentText().toStdString(); });
}

void TMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TMain::FormShow() {
    Q_ASSERT(debug_ && msgBox_ && comIo_);
    try {
        image_.emplace(FirmwareImage::Load(setup_.imageBlock));
    } catch (const ImageError& e) {
        RefuseImage(QString::fromStdString(e.what()));
        return;
    }
    const BiosHeader& header = image_->Header();
    // The caption is the application's title.
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(TitleText(header)));
    setWindowTitle(QGuiApplication::applicationDisplayName());

    RunPublishing(setup_.publish, header, *debug_);

    ui->LabBiosVersion->setText(QString::fromStdString(VersionLabelText(header)));
    ui->LabBiosInfo->setText(QString::fromStdString(Cp1252ToUtf8(header.InfoText())));

    FillPortList();
    ui->cbPort->setCurrentIndex(ui->cbPort->count() > 0 ? 0 : -1);

    ui->pBar->setValue(0);
    SetStatus(QText(UpdateText::kStatusReady));
    ui->ButStart->setFocus();
}

void TMain::RefuseImage(const QString& reason) {
    // Nothing in the window would be true without the image: say why and end.
    ui->ButStart->setEnabled(false);
    SetStatus(QText(UpdateText::kStatusError));
    const QString text =
        QString::fromStdString(Fill(Text(AppText::kImageRefused), {reason.toStdString()}));
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            msgBox_->ShowBox(text, msgbox::kError, QText(AppText::kKindError), msgbox::kButClose,
                             true);
            close();
        },
        Qt::QueuedConnection);
}

void TMain::FillPortList() {
    const PortListing listing = setup_.ports();
    // A list that cannot be read at all leaves the items as they were; one
    // read part-way gives the names read before it stopped.
    if (listing.read == ListRead::kNone) return;
    const std::vector<PortFacts>& facts = listing.ports;
    std::vector<std::string> names;
    names.reserve(facts.size());
    for (const PortFacts& f : facts) names.push_back(f.name);
    SortNaturally(names);
    QStringList items;
    QStringList tips;  // the name, and on a line of its own what the system knows of it
    items.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        items << QString::fromStdString(name);
        const auto known = std::find_if(facts.begin(), facts.end(),
                                        [&](const PortFacts& f) { return f.name == name; });
        const std::string text = known != facts.end() ? PortFactsText(*known) : std::string();
        tips << (text.empty() ? items.back() : items.back() + "\n" + QString::fromStdString(text));
    }
    ui->cbPort->clear();
    ui->cbPort->addItems(items);
    ui->cbPort->SetToolTips(tips);
}

void TMain::cbPortDropDown() {
    const QString previous = ui->cbPort->currentText();
    FillPortList();
    // MatchFixedString compares without regard to case.
    const int again = ui->cbPort->findText(previous, Qt::MatchFixedString);
    ui->cbPort->setCurrentIndex(again >= 0 ? again : (ui->cbPort->count() > 0 ? 0 : -1));
}

void TMain::SetStatus(const QString& text) {
    // Once a close is requested, its notice stays until the program ends.
    if (closeRequested_) return;
    ui->sBar->SetPanelText(kStatusPanel, text);
}

void TMain::ButStartClick() {
    if (updating_ || !image_) return;
    updating_ = true;
    // Qt hands the focus of a disabled button on to the next control, EXIT,
    // where the next Space would end the program: the window keeps it instead.
    if (ui->ButStart->hasFocus()) setFocus(Qt::OtherFocusReason);
    ui->ButStart->setEnabled(false);
    // The list stays put: step 9 reopens whatever it names.
    ui->cbPort->setEnabled(false);
    SetStatus(QText(UpdateText::kStatusWriting));

    // What an adapter's timer will cost, where we cannot lower it ourselves:
    // in the log window before the update, and in its record.
    adapterNote_ = adapter::LatencyAdvice(ui->cbPort->currentText().toStdString(),
                                          (image_->ProgramSize() + 255) / 256);
    if (!adapterNote_.empty()) debug_->Log(QString::fromStdString(adapterNote_));
    Hooks hooks(*ui->pBar);
    bool ok = false;
    ++updates_;
    started_ = QDateTime::currentDateTimeUtc();
    clock_ = std::chrono::steady_clock::now();
    try {
        const UpdateOutcome outcome =
            UpdateAndClose(*comIo_, *image_, hooks, [this](const UpdateOutcome& failed) {
                // What the port said goes to the log window before the box,
                // and the record is kept before the box, which may be the
                // program's last word (a close was asked for).
                LogNotes(failed);
                Record(failed);
                ReportFailure(failed);
            });
        ok = outcome.ok;
        if (ok || outcome.cancelled) {
            LogNotes(outcome);
            Record(outcome);
        }
    } catch (const std::exception& e) {
        // Nothing else is expected through here; if it comes, it is reported
        // like any failure rather than passing for a success or ending the program.
        ShowFailure(QString::fromLocal8Bit(e.what()));
    }
    if (ok) {
        SetStatus(QText(UpdateText::kStatusOk));
        ui->pBar->setValue(0);
    }
    ReportRecordLost();

    ui->cbPort->setEnabled(true);
    ui->ButStart->setEnabled(true);
    ui->ButStart->setFocus(Qt::OtherFocusReason);
    updating_ = false;
    // A close requested during the update ends the program now that it is done.
    if (closeRequested_) close();
}

void TMain::LogNotes(const UpdateOutcome& outcome) {
    for (const std::string& note : outcome.notes) debug_->Log(QString::fromStdString(note));
}

void TMain::Record(const UpdateOutcome& outcome) {
    Attempt a;
    a.port = ui->cbPort->currentText().toStdString();
    a.portPath = PortSystemLocation(a.port);
    a.unit = run_ + "-" + std::to_string(updates_);
    a.outcome = outcome;
    if (!adapterNote_.empty()) a.outcome.notes.insert(a.outcome.notes.begin(), adapterNote_);
    a.started = started_;
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_).count();
    RunFacts run;
    run.run = run_;
    run.station = QSysInfo::machineHostName().toStdString();
    run.version = config::kVersion;
    const QString path = UpdateLogPath();
    const QString shown = QDir::toNativeSeparators(path);
    const auto failure = AppendRecord(path, JsonRecord(a, FactsOf(*image_), run));
    debug_->Log(
        failure ? QString::fromStdString(
                      Fill(Text(AppText::kRecordLost), {shown.toStdString(), *failure}))
                : QString::fromStdString(Fill(Text(AppText::kRecordKept), {shown.toStdString()})));
    if (failure) {
        // The box does not wrap: the reason, which may be long, gets lines of its own.
        recordLost_ = QString::fromStdString(Fill(
            Text(AppText::kRecordLostBox), {shown.toStdString(), Wrapped(*failure).toStdString()}));
    }
}

void TMain::ReportRecordLost() {
    if (recordLost_.isEmpty()) return;
    const QString text = std::exchange(recordLost_, QString());
    // After a close request it closes itself as the failure box does: the
    // log window has said it too.
    msgBox_->SetCloseAtOnce(closeRequested_);
    msgBox_->ShowBox(text, msgbox::kWarning, QString(), msgbox::kButClose, false);
    msgBox_->SetCloseAtOnce(false);
}

// The box says what failed in the update's own words first, then what to do.
void TMain::ReportFailure(const UpdateOutcome& failed) {
    QString text = QString::fromStdString(OutcomeMessage(failed));
    if (const std::string advice = WhatToDo(failed); !advice.empty()) {
        text += "\r\n\r\n" + Wrapped(advice);
    }
    ShowFailure(text);
}

void TMain::ShowFailure(const QString& message) {
    SetStatus(QText(UpdateText::kStatusError));
    msgBox_->SetCloseAtOnce(closeRequested_);
    msgBox_->ShowBox(message, msgbox::kError, QText(AppText::kKindError), msgbox::kButClose, true);
    msgBox_->SetCloseAtOnce(false);
    SetStatus(QText(UpdateText::kStatusReady));
}

void TMain::ButExitClick() { close(); }

void TMain::closeEvent(QCloseEvent* event) {
    if (updating_) {
        // The update runs on to its end with the window in view; the program
        // ends after it.
        if (!closeRequested_) {
            SetStatus(QText(AppText::kStatusClosing));
            closeRequested_ = true;
            // Painted now: the update lets the window paint only between pages,
            // and after the last page not at all.
            ui->sBar->repaint();
        }
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace brennix::app
