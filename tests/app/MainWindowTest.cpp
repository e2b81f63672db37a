// The main window: what it shows from the image header, where its controls
// stand, the port list, the keys, and what happens to an image it cannot use.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextItem>

#include "AppTestSupport.h"
#include "brennix/app/Widgets.h"

using namespace brennix::app;
using namespace brennix::app::test;

namespace {
// Written out instead of taken from UpdateTexts.h, so the tests compare the status panel with
// fixed words and a changed catalogue text shows up as a failure.
const QString kReady = "Select COM-Port and press START";

QStringList Items(QComboBox& box) {
    QStringList out;
    for (int k = 0; k < box.count(); ++k) out << box.itemText(k);
    return out;
}

// Turns a test row's QStringList into the UTF-8 std::string names that Listing() takes; the order
// stays as given, so sorting is left to the window.
std::vector<std::string> Names(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// A paint device that keeps the text drawn on it, line by line from the top:
// what a widget shows, whatever its style does to draw it.

// A shown window whose port list is `ports`; a test may change them before
// the list is opened again.
struct PortWindow {
    // The setup holds a span over `image` and a callback holding `this`, so a PortWindow must stay
    // where it was built: after a move the callback would still read the old object.
    explicit PortWindow(std::vector<std::string> initial) : ports(std::move(initial)) {
        MainSetup setup = QuietSetup(image);
        // Reads the three members anew at each call, so a test changes them first and then opens
        // the list to see the effect.
        setup.ports = [this] { return Listing(ports, facts, read); };
        app = std::make_unique<TApp>(std::move(setup));
        app->Main.show();
    }
    std::vector<std::uint8_t> image = MakeImage(1, 4);
    std::vector<std::string> ports;
    std::vector<brennix::PortFacts> facts;  // what the system knows of some of them
    // How completely the system's list was read; kWhole unless a test sets it before opening the
    // list.
    brennix::ListRead read = brennix::ListRead::kWhole;
    // Declared last and so destroyed first: the window is gone before the image and the port data
    // it reads from.
    std::unique_ptr<TApp> app;
};

// QWidget::render() paints through engine_, whose drawTextItem() files each piece of text in
// lines_ by baseline and then by x. Lines() reads that map back. All other drawing is dropped, so
// a test sees the words as drawn, after any eliding, and not the widget's text property.
class TextRecorder final : public QPaintDevice {
public:
    // Qt wants a non-const engine from a const method, which is why engine_ is mutable.
    QPaintEngine* paintEngine() const override { return &engine_; }

    // Text items drawn on one baseline make one line (a fallback font for a
    // character such as the ellipsis may split a line into several items).
    QStringList Lines() const {
        // QMap iterates in key order, so lines come out from top to bottom and the parts of a line
        // from left to right, whatever order the style drew them in.
        QStringList out;
        for (const auto& line : lines_) {
            QString text;
            for (const QString& part : line) text += part;
            out << text;
        }
        return out;
    }

protected:
    // Describes a square of 2000 pixels at 96 dpi: 2000 / 96 * 25.4 is 529 mm, so pixel size,
    // millimetres and dpi agree. With a pixel ratio of 1, text is laid out in the widget's own
    // pixels.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight:
                return 2000;
            case PdmWidthMM:
            case PdmHeightMM:
                return 529;
            case PdmNumColors:
                return 1 << 24;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                // Qt expects this metric as the ratio multiplied by its fixed scale; the bare
                // scale therefore means a ratio of 1.0.
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        // Claims every feature so that QPainter hands its calls on as they are; for a missing one
        // it may emulate the drawing, and text might then not arrive as text items.
        explicit Engine(TextRecorder& owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // Nothing to track here: drawTextItem() reads the transform from `state` at the moment it
        // needs it.
        void updateState(const QPaintEngineState&) override {}
        // Pixmaps, polygons and paths are swallowed. The base class breaks other shapes down into
        // these calls, so frames, arrows and backgrounds leave no trace in the recording.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            // The position comes in the painter's current coordinates, which shift from child to
            // child and row to row. Mapped to the device, texts from different places keep
            // different keys instead of overwriting each other.
            const QPointF onDevice = state->transform().map(at);
            owner_.lines_[qRound(onDevice.y())][onDevice.x()] = item.text();
        }
        Type type() const override { return User; }

    private:
        TextRecorder& owner_;
    };

    // Binds a reference to a recorder still under construction; that is fine because the engine's
    // constructor stores it without touching lines_, which is built after it.
    mutable Engine engine_{*this};
    QMap<int, QMap<qreal, QString>> lines_;
};

// Renders the widget with its children into a fresh recorder, so each call returns what is drawn
// at that moment and nothing from an earlier one.
QStringList DrawnLines(QWidget& widget) {
    TextRecorder recorder;
    widget.render(&recorder);
    return recorder.Lines();
}

// 62 characters, far too long for the 81-pixel port box. It begins with '/', which sorts before
// "COM", so it comes first in the lists below.
const QString kLongPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const QChar kEllipsis(0x2026);

// Drawn elided in the middle: recognisable by its start and its end.
void VerifyElided(const QString& drawn, const QString& name) {
    QVERIFY2(drawn.contains(kEllipsis), qPrintable(drawn));
    const qsizetype at = drawn.indexOf(kEllipsis);
    // At least three characters must remain on each side. In "/dev…ort0" the ellipsis is at 4 and
    // the size is 9, which leaves 9 - 4 - 1 = 4 after it.
    QVERIFY2(at >= 3 && drawn.size() - at - 1 >= 3, qPrintable(drawn));
    // Both remaining pieces must come from the name itself, the left one from its start and the
    // right one from its end.
    QVERIFY2(name.startsWith(drawn.left(at)), qPrintable(drawn));
    QVERIFY2(name.endsWith(drawn.mid(at + 1)), qPrintable(drawn));
}
}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot named like it with
// _data, one run per row. Each test builds its own TApp over an image that it declares first: the
// setup keeps only a span of the image, so the bytes must outlive the window.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void showsTitleAndLabelsFromTheHeader_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QByteArray>("infoCp1252");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("info");
        // The demo size 3000 is 0x0BB8; the tag is 0x20261215.
        QTest::newRow("1.4") << 1 << 4 << QByteArray("Demo firmware") << "Brennix-Update v1.4"
                             << "Version 1.4 (2026-1215-0BB8)"
                             << "Demo firmware";
        // The same number is written in two ways: the title shows 10 as the hex digit A, the label
        // as decimal 10.
        QTest::newRow("minor 10: hex title, decimal label")
            << 1 << 10 << QByteArray("x") << "Brennix-Update v1.A"
            << "Version 1.10 (2026-1215-0BB8)"
            << "x";
        // Both parts of the version beyond 9, so the title needs the hex digits A and FF. The
        // empty info text must give an empty label, not a placeholder.
        QTest::newRow("10.255") << 10 << 255 << QByteArray("") << "Brennix-Update vA.FF"
                                << "Version 10.255 (2026-1215-0BB8)"
                                << "";
        QTest::newRow("16 characters")
            << 2 << 0 << QByteArray("ABCDEFGHIJKLMNOP") << "Brennix-Update v2.0"
            << "Version 2.0 (2026-1215-0BB8)"
            << "ABCDEFGHIJKLMNOP";
        // The bytes F6, DF and 80 must arrive as ö, ß and €; read as Latin-1, 80 would be a
        // control character instead. The literals are split before the 'e' because it is a hex
        // digit and would otherwise join the escape before it. The "<b>" checks that markup stays
        // visible as text.
        QTest::newRow("Windows-1252 info") << 2 << 1
                                           << QByteArray(
                                                  "Gr\xF6\xDF"
                                                  "e <b>\x80")
                                           << "Brennix-Update v2.1"
                                           << "Version 2.1 (2026-1215-0BB8)"
                                           << QString::fromUtf8(
                                                  "Gr\xC3\xB6\xC3\x9F"
                                                  "e <b>\xE2\x82\xAC");
    }
    void showsTitleAndLabelsFromTheHeader() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QByteArray, infoCp1252);
        QFETCH(QString, title);
        QFETCH(QString, version);
        QFETCH(QString, info);
        const auto image =
            MakeImage(static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor), 3000,
                      0x20261215, infoCp1252.toStdString());
        TApp app(QuietSetup(image));
        // Before the window is shown the label still holds its placeholder; the header's texts
        // appear with show(), so the order of these lines matters.
        QCOMPARE(Control<QLabel>(app.Main, "LabBiosVersion")->text(), QString("---"));
        app.Main.show();
        QCOMPARE(app.Main.windowTitle(), title);
        QCOMPARE(QGuiApplication::applicationDisplayName(), title);
        QCOMPARE(Control<QLabel>(app.Main, "LabBiosVersion")->text(), version);
        auto* infoLabel = Control<QLabel>(app.Main, "LabBiosInfo");
        QCOMPARE(infoLabel->text(), info);
        QCOMPARE(infoLabel->textFormat(), Qt::PlainText);  // device text is never markup
        QCOMPARE(Control<TStatusBar>(app.Main, "sBar")->PanelText(0), kReady);
    }

    void controlsStandWhereTheFormPutsThem() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image, {"COM1"}));
        app.Main.show();
        // The focus checks at the end need an active window; without one
        // QApplication::focusWidget() may be null.
        QVERIFY(QTest::qWaitForWindowActive(&app.Main));

        QCOMPARE(app.Main.size(), QSize(355, 199));
        // Equal minimum and maximum sizes mean that the user cannot resize the window, so the
        // fixed positions below hold.
        QCOMPARE(app.Main.minimumSize(), app.Main.maximumSize());
        // Positions are relative to each control's parent. pBar lies in sBar: its right edge is
        // 252 + 103 = 355, the window's width, and its bottom is 180 + 2 + 17 = 199, the window's
        // height.
        const struct {
            const char* name;
            QRect rect;
        } kControls[] = {
            {"Image1", {0, 0, 60, 180}},
            {"GroupBox1", {66, 2, 283, 81}},
            {"LabBiosVersion", {16, 16, 265, 16}},
            {"LabBiosInfo", {16, 36, 265, 41}},
            {"GroupBox2", {66, 88, 283, 49}},
            {"Label1", {24, 24, 57, 13}},
            {"cbPort", {88, 20, 81, 21}},
            {"LED1", {176, 22, 17, 17}},
            {"ButStart", {66, 148, 185, 25}},
            {"ButExit", {272, 148, 75, 25}},
            // The bar one pixel narrower than the form drew it, which put its
            // right edge past the window's.
            {"sBar", {0, 180, 355, 19}},
            {"pBar", {252, 2, 103, 17}},
        };
        for (const auto& c : kControls) {
            QCOMPARE(Control<QWidget>(app.Main, c.name)->geometry(), c.rect);
        }
        // Both panels and the bar over the second lie inside the window.
        auto* bar = Control<TStatusBar>(app.Main, "sBar");
        // These rectangles are in the bar's coordinates; adding the bar's position makes them
        // comparable with the window's rectangle.
        for (const QRect& inBar : {bar->PanelRect(0), bar->PanelRect(1),
                                   Control<QWidget>(app.Main, "pBar")->geometry()}) {
            QVERIFY2(app.Main.rect().contains(inBar.translated(bar->pos())),
                     qPrintable(QString("%1,%2 %3x%4")
                                    .arg(inBar.x())
                                    .arg(inBar.y())
                                    .arg(inBar.width())
                                    .arg(inBar.height())));
        }
        // The captions as the form gives them, whoever sets them.
        QCOMPARE(Control<QGroupBox>(app.Main, "GroupBox1")->title(), QString("[ BIOS-INFO ]"));
        QCOMPARE(Control<QGroupBox>(app.Main, "GroupBox2")->title(),
                 QString("[ SERIAL INTERFACE ]"));
        QCOMPARE(Control<QLabel>(app.Main, "Label1")->text(), QString("COM-Port:"));
        QCOMPARE(Control<QPushButton>(app.Main, "ButStart")->text(), QString("START UPDATE"));
        QCOMPARE(Control<QPushButton>(app.Main, "ButExit")->text(), QString("EXIT"));
        QVERIFY(!Control<QLabel>(app.Main, "Image1")->pixmap().isNull());
        QVERIFY(!app.Main.windowIcon().isNull());
        QVERIFY(!Control<TLed>(app.Main, "LED1")->IsLit());
        QVERIFY(!Control<QComboBox>(app.Main, "cbPort")->isEditable());

        // Focus opens on ButStart; Tab walks ButStart, ButExit, the port list.
        QCOMPARE(QApplication::focusWidget(), Control<QWidget>(app.Main, "ButStart"));
        // Each Tab goes to whichever control has the focus by then. The third one must come back
        // to ButStart, which proves that no other control is in the chain.
        for (const char* next : {"ButExit", "cbPort", "ButStart"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Control<QWidget>(app.Main, next));
        }
    }

    // The form's boxes are sized for Windows' narrow fonts: where the system
    // has no font that narrow, the label's end is cut off.
    void theFormsLabelsShowTheirWholeText() {
        // Long texts for both labels: "Version 10.255 (2026-1215-0BB8)" has 31 characters, and the
        // info text is 16 capitals.
        const auto image = MakeImage(10, 255, 3000, 0x20261215, "ABCDEFGHIJKLMNOP");
        TApp app(QuietSetup(image, {"COM1"}));
        app.Main.show();
        for (const char* name : {"Label1", "LabBiosVersion", "LabBiosInfo"}) {
            auto* label = Control<QLabel>(app.Main, name);
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            // Measured against the contents rectangle, which leaves out frame and margins. The
            // message names the font that QFontInfo reports as really in use, which may differ
            // from the one requested.
            QVERIFY2(needed <= label->contentsRect().width(),
                     qPrintable(QString("%1 '%2' in %3: %4 pixels wide, its box %5")
                                    .arg(name, label->text(), QFontInfo(label->font()).family())
                                    .arg(needed)
                                    .arg(label->contentsRect().width())));
        }
    }

    void portListIsInNaturalOrderWithTheFirstSelected() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image, {"COM10", "com2", "COM1", "COM9", "/dev/pts/3"}));
        app.Main.show();
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        // Numbers compare by value and case is ignored: com2 stands between COM1 and COM9, and
        // COM10 comes last. A plain string sort would put COM10 before COM9 and com2 after both.
        QCOMPARE(Items(*cb), (QStringList{"/dev/pts/3", "COM1", "com2", "COM9", "COM10"}));
        QCOMPARE(cb->currentText(), QString("/dev/pts/3"));
    }

    void openingTheListRereadsItAndKeepsTheSelection_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("kept");
        // The selection follows the name, not the index: COM10 moves from index 1 to index 2 and
        // stays selected.
        QTest::newRow("port added")
            << QStringList{"COM1", "COM10"} << "COM10" << QStringList{"COM10", "COM3", "COM1"}
            << QStringList{"COM1", "COM3", "COM10"} << "COM10";
        // com5 and COM5 count as the same port, and the new spelling is shown. Were they taken as
        // different, the selection would fall to the first item, COM2.
        QTest::newRow("case differs")
            << QStringList{"com5", "COM1"} << "com5" << QStringList{"COM5", "COM2"}
            << QStringList{"COM2", "COM5"} << "COM5";
        // With the selected port gone, the first item of the new list is selected.
        QTest::newRow("selected port gone")
            << QStringList{"COM1", "COM2"} << "COM2" << QStringList{"COM7", "COM11"}
            << QStringList{"COM7", "COM11"} << "COM7";
        // A list read whole and found empty clears the box, unlike one that could not be read at
        // all, which the next test covers.
        QTest::newRow("all ports gone")
            << QStringList{"COM1"} << "COM1" << QStringList{} << QStringList{} << "";
    }
    void openingTheListRereadsItAndKeepsTheSelection() {
        QFETCH(QStringList, before);
        QFETCH(QString, selected);
        QFETCH(QStringList, after);
        QFETCH(QStringList, items);
        QFETCH(QString, kept);
        const auto image = MakeImage(1, 4);
        std::vector<std::string> ports = Names(before);
        MainSetup setup = QuietSetup(image);
        // Captures the local vector by reference so that the assignment further down reaches the
        // window; `ports` is declared before `app` and so outlives it.
        setup.ports = [&ports] { return Listing(ports); };
        TApp app(std::move(setup));
        app.Main.show();
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        cb->setCurrentIndex(cb->findText(selected));
        // Makes sure the starting point is right: findText() gives -1 for a missing name, and the
        // test would then prove nothing.
        QCOMPARE(cb->currentText(), selected);

        ports = Names(after);
        // Opening the popup is what makes the box read the ports again; it is closed at once
        // because only the refreshed items matter.
        cb->showPopup();
        cb->hidePopup();
        QCOMPARE(Items(*cb), items);
        QCOMPARE(cb->currentText(), kept);
        QCOMPARE(cb->currentIndex(), kept.isEmpty() ? -1 : cb->findText(kept));
    }

    // What the system's list gave when it could not be read whole: nothing at
    // all leaves the items and the selection as they were; a reading that
    // stopped part-way gives the names read before.
    void aListNotReadWholeKeepsWhatItMust_data() {
        QTest::addColumn<int>("read");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("kept");
        // The returned list is empty here as well, but kNone marks it as no information, so COM2
        // and COM10 stay.
        QTest::newRow("cannot be read") << int(brennix::ListRead::kNone) << QStringList{}
                                        << QStringList{"COM2", "COM10"} << "COM10";
        // COM2 disappears because the names that were read replace the old items even when the
        // reading stopped early.
        QTest::newRow("read part-way") << int(brennix::ListRead::kPartWay) << QStringList{"COM10"}
                                       << QStringList{"COM10"} << "COM10";
        QTest::newRow("part-way, selected port not read")
            << int(brennix::ListRead::kPartWay) << QStringList{"COM2"} << QStringList{"COM2"}
            << "COM2";
    }
    void aListNotReadWholeKeepsWhatItMust() {
        QFETCH(int, read);
        QFETCH(QStringList, after);
        QFETCH(QStringList, items);
        QFETCH(QString, kept);
        PortWindow w({"COM10", "COM2"});
        auto* cb = Control<QComboBox>(w.app->Main, "cbPort");
        // COM10 is the second item after sorting, so a selection wrongly reset to the first would
        // show as COM2.
        cb->setCurrentIndex(cb->findText("COM10"));

        w.ports = Names(after);
        w.read = static_cast<brennix::ListRead>(read);
        cb->showPopup();
        cb->hidePopup();
        QCOMPARE(Items(*cb), items);
        QCOMPARE(cb->currentText(), kept);
    }

    void theSelectedPortsWholeNameIsTheListsTooltip() {
        PortWindow w({kLongPort.toStdString(), "COM1"});
        QVERIFY(QTest::qWaitForWindowActive(&w.app->Main));
        auto* cb = Control<QComboBox>(w.app->Main, "cbPort");
        QCOMPARE(cb->toolTip(), kLongPort);

        // Chosen with the keyboard.
        cb->setFocus();
        // Down on the closed list moves to the next item; the long path sorts first, so that is
        // COM1.
        QTest::keyClick(cb, Qt::Key_Down);
        QCOMPARE(cb->currentText(), QString("COM1"));
        QCOMPARE(cb->toolTip(), QString("COM1"));

        // The list read again on opening: the selection moves, so does the tooltip.
        w.ports = {"COM7", kLongPort.toStdString() + "-2"};
        cb->showPopup();
        cb->hidePopup();
        QCOMPARE(cb->currentText(), kLongPort + "-2");
        QCOMPARE(cb->toolTip(), kLongPort + "-2");

        w.ports = {};
        cb->showPopup();
        cb->hidePopup();
        QCOMPARE(cb->toolTip(), QString());
    }

    // What the system knows of an adapter goes into its tooltip; the list's
    // items stay the bare names.
    void anAdaptersFactsAreInItsTooltip() {
        // Starts without ports so that the adapter arrives by a reread, the way it would when
        // plugged in while the window is open.
        PortWindow w({});
        brennix::PortFacts ftdi;
        ftdi.name = "COM5";
        ftdi.description = "USB Serial Port";
        ftdi.manufacturer = "FTDI";
        ftdi.serialNumber = "A50285BI";
        ftdi.vid = 0x0403;
        ftdi.pid = 0x6001;
        w.facts = {ftdi};
        w.ports = {"COM5", "COM1"};
        auto* cb = Control<QComboBox>(w.app->Main, "cbPort");
        cb->showPopup();
        cb->hidePopup();
        QCOMPARE(Items(*cb), (QStringList{"COM1", "COM5"}));
        // COM1 has no entry in `facts`, so its tooltip is the bare name.
        QCOMPARE(cb->toolTip(), QString("COM1"));
        cb->setCurrentIndex(1);
        // The name stands on its own line; the vendor and product numbers follow as four hex
        // digits each, so 0x0403 keeps its leading zero.
        QCOMPARE(cb->toolTip(), QString("COM5\nUSB Serial Port, FTDI, serial A50285BI, 0403:6001"));
        // The item in the opened list carries the same tooltip as the closed box.
        QCOMPARE(cb->itemData(1, Qt::ToolTipRole).toString(), cb->toolTip());
    }

    void theClosedListElidesALongNameInTheMiddle_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("COM1") << "COM1" << true;
        QTest::newRow("ttyUSB0") << "ttyUSB0" << true;
        QTest::newRow("by-id path") << kLongPort << false;
    }
    void theClosedListElidesALongNameInTheMiddle() {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image, {name.toStdString()}));
        app.Main.show();
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        QCOMPARE(cb->currentText(), name);  // what the update opens stays whole

        const QStringList drawn = DrawnLines(*cb);
        QCOMPARE(drawn.size(), 1);
        if (whole) {
            QCOMPARE(drawn.front(), name);
            return;
        }
        VerifyElided(drawn.front(), name);
        // A failed QVERIFY2 in a helper returns from the helper alone, so the test has to stop
        // itself.
        if (QTest::currentTestFailed()) return;
        // Drawn within the text field, so that its end is not cut off.
        QStyleOptionComboBox option;
        // Asks the style for the text field's rectangle, which leaves out the frame and the arrow;
        // the box's full width would let a name run under the arrow.
        option.initFrom(cb);
        const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, cb);
        QVERIFY(cb->fontMetrics().horizontalAdvance(drawn.front()) <= field.width());
    }

    // Under a style whose popup rows are list rows (as on Windows) the popup
    // widens for long names up to its limit, and rows beyond it are elided in
    // the middle.
    void thePopupWidensForLongNamesAndElidesBeyondItsLimit() {
        const QString longer =
            "/dev/serial/by-id/"
            "usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_8a3c9e2f41d5ea11b8c6-if00-"
            "port0";
        PortWindow w({"COM1"});
        QVERIFY(QTest::qWaitForWindowActive(&w.app->Main));
        auto* cb = Control<QComboBox>(w.app->Main, "cbPort");
        QStyle* rows = QStyleFactory::create("Windows");
        QVERIFY(rows);
        // setStyle() does not take ownership; as a child of the box, the style is deleted with it.
        rows->setParent(cb);
        cb->setStyle(rows);
        // Kept for the last check: however wide the popup gets, the closed box must keep its place
        // and size.
        const QRect boxBefore = cb->geometry();
        cb->setFocus();
        QWidget* popup = cb->view()->window();

        // Short names: the popup is as wide as the box, as it always was.
        QTest::keyClick(cb, Qt::Key_F4);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->width(), cb->width());
        QCOMPARE(DrawnLines(*cb->view()->viewport()), QStringList{"COM1"});
        cb->hidePopup();

        w.ports = {"COM1", kLongPort.toStdString()};
        QTest::keyClick(cb, Qt::Key_F4);
        QVERIFY(popup->width() > cb->width());
        QCOMPARE(DrawnLines(*cb->view()->viewport()), (QStringList{kLongPort, "COM1"}));
        cb->hidePopup();

        w.ports = {"COM1", kLongPort.toStdString(), longer.toStdString()};
        QTest::keyClick(cb, Qt::Key_F4);
        // The limit is checked on the view itself, since the popup window around it may add a
        // frame.
        QCOMPARE(cb->view()->width(), TPortBox::kMaxPopupWidth);
        const QStringList drawn = DrawnLines(*cb->view()->viewport());
        QCOMPARE(drawn.size(), 3);
        // This name still fits whole at the limit, so only the longer one is elided; "usb-F" sorts
        // before "usb-S", which puts it first.
        QCOMPARE(drawn[0], kLongPort);
        VerifyElided(drawn[1], longer);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(drawn[2], QString("COM1"));
        cb->hidePopup();

        QCOMPARE(cb->geometry(), boxBefore);
    }

    // Return and Enter press the button that has the focus and nothing else;
    // neither button is ever the window's default button.
    void returnPressesTheFocusedButtonOnly_data() {
        QTest::addColumn<int>("tabs");  // from START UPDATE, where the focus opens
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Return on EXIT") << 1 << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter on EXIT")
            << 1 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Return on the port list")
            << 2 << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("keypad Enter on the port list")
            << 2 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
    }
    void returnPressesTheFocusedButtonOnly() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image, {"COM1", "COM2"}));
        app.Main.show();
        QVERIFY(QTest::qWaitForWindowActive(&app.Main));
        auto* start = Control<QPushButton>(app.Main, "ButStart");
        auto* exit = Control<QPushButton>(app.Main, "ButExit");
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        QCOMPARE(QApplication::focusWidget(), start);
        QVERIFY(!start->isDefault());
        for (int k = 0; k < tabs; ++k) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // The cast gives both branches of the conditional a common type; QPushButton* and
        // QComboBox* have none by themselves.
        QCOMPARE(focused, tabs == 1 ? static_cast<QWidget*>(exit) : cb);
        QVERIFY(!start->isDefault() && !exit->isDefault());

        // Watches the status bar from here on, so that texts set while the window opened are not
        // counted.
        QSignalSpy started(Control<TStatusBar>(app.Main, "sBar"), &TStatusBar::panelTextChanged);
        QTest::keyClick(focused, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));

        QCOMPARE(app.Main.isVisible(), !closes);
        QCOMPARE(started.count(), 0);  // START did not run
        // Return on the port list must neither open it nor change its selection.
        QVERIFY(!cb->view()->isVisible());
        QCOMPARE(cb->currentText(), QString("COM1"));
    }

    void withoutPortsTheWindowStillShowsItsTexts() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image));
        app.Main.show();
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        QCOMPARE(cb->count(), 0);
        QCOMPARE(cb->currentIndex(), -1);
        QCOMPARE(cb->currentText(), QString());
        QCOMPARE(Control<QLabel>(app.Main, "LabBiosVersion")->text(),
                 QString("Version 1.4 (2026-1215-0BB8)"));
        QCOMPARE(Control<TStatusBar>(app.Main, "sBar")->PanelText(0), kReady);
    }

    void exitClosesTheWindow() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image));
        app.Main.show();
        QTest::mouseClick(Control<QPushButton>(app.Main, "ButExit"), Qt::LeftButton);
        QVERIFY(!app.Main.isVisible());
    }

    void unusableImageIsReportedAndEndsTheProgram_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("reason");
        QTest::newRow("too short for the header") << QByteArray(100, '\x55') << "100 bytes";
        // A header that claims more bytes than the block holds.
        auto image = MakeImage(1, 4, 3000);
        // The header still claims 3000 bytes (0x0BB8) while the block now holds 2000.
        image.resize(2000);
        QTest::newRow("header claims more")
            << QByteArray(reinterpret_cast<const char*>(image.data()), 2000) << "only 2000";
    }
    void unusableImageIsReportedAndEndsTheProgram() {
        QFETCH(QByteArray, block);
        QFETCH(QString, reason);
        // A view of the row's own bytes without a copy; `block` stays alive and unchanged until
        // the test ends.
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(block.constData()),
            static_cast<std::size_t>(block.size()));
        TApp app(QuietSetup(bytes, {"COM1"}));
        int beeps = 0;
        // Replaces the sound with a counter, which keeps the test silent and shows that the error
        // beeps exactly once.
        app.MsgBox.SetBeeper([&] { ++beeps; });
        QString text;
        QString title;
        // Set up before show(), because the error box follows from showing the window. The texts
        // are copied while the box is up, and pressing But1 then closes it.
        OnNextBox(app.MsgBox, [&] {
            text = Control<QLabel>(app.MsgBox, "InfoLabel")->text();
            title = app.MsgBox.windowTitle();
            Press(app.MsgBox, "But1");
        });
        app.Main.show();
        QVERIFY(!Control<QPushButton>(app.Main, "ButStart")->isEnabled());
        // Keeps the event loop running until the window closes; the box and the callback that
        // answers it need those events.
        QTRY_VERIFY(!app.Main.isVisible());
        QCOMPARE(title, QString("Error"));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(beeps, 1);
        // Nothing from an unusable header reaches the label: the placeholder is still there.
        QCOMPARE(Control<QLabel>(app.Main, "LabBiosVersion")->text(), QString("---"));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
