// The main window: what it shows from the image header, where its controls
// stand, the port list, and what happens to an image it cannot use.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "AppTestSupport.h"
#include "brennix/app/Widgets.h"

using namespace brennix::app;
using namespace brennix::app::test;

namespace {
const QString kReady = "Select COM-Port and press START";

QStringList Items(QComboBox& box) {
    QStringList out;
    for (int k = 0; k < box.count(); ++k) out << box.itemText(k);
    return out;
}

std::vector<std::string> Names(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}
}  // namespace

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
        QTest::newRow("minor 10: hex title, decimal label")
            << 1 << 10 << QByteArray("x") << "Brennix-Update v1.A"
            << "Version 1.10 (2026-1215-0BB8)"
            << "x";
        QTest::newRow("10.255") << 10 << 255 << QByteArray("") << "Brennix-Update vA.FF"
                                << "Version 10.255 (2026-1215-0BB8)"
                                << "";
        QTest::newRow("16 characters")
            << 2 << 0 << QByteArray("ABCDEFGHIJKLMNOP") << "Brennix-Update v2.0"
            << "Version 2.0 (2026-1215-0BB8)"
            << "ABCDEFGHIJKLMNOP";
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
        QCOMPARE(Control<QLabel>(app.Main, "LabBiosVersion")->text(), QString("---"));
        app.Main.show();
        QCOMPARE(app.Main.windowTitle(), title);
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
        QVERIFY(QTest::qWaitForWindowActive(&app.Main));

        QCOMPARE(app.Main.size(), QSize(355, 199));
        QCOMPARE(app.Main.minimumSize(), app.Main.maximumSize());
        const struct {
            const char* name;
            QRect rect;
        } kControls[] = {
            {"Image1", {0, 0, 60, 180}},           {"GroupBox1", {66, 2, 283, 81}},
            {"LabBiosVersion", {16, 16, 265, 16}}, {"LabBiosInfo", {16, 36, 265, 41}},
            {"GroupBox2", {66, 88, 283, 49}},      {"Label1", {24, 24, 57, 13}},
            {"cbPort", {88, 20, 81, 21}},          {"LED1", {176, 22, 17, 17}},
            {"ButStart", {66, 148, 185, 25}},      {"ButExit", {272, 148, 75, 25}},
            {"sBar", {0, 180, 355, 19}},           {"pBar", {252, 2, 104, 17}},
        };
        for (const auto& c : kControls) {
            QCOMPARE(Control<QWidget>(app.Main, c.name)->geometry(), c.rect);
        }
        QVERIFY(!Control<QLabel>(app.Main, "Image1")->pixmap().isNull());
        QVERIFY(!app.Main.windowIcon().isNull());
        QVERIFY(!Control<TLed>(app.Main, "LED1")->IsLit());
        QVERIFY(!Control<QComboBox>(app.Main, "cbPort")->isEditable());

        // Focus opens on ButStart; Tab walks ButStart, ButExit, the port list.
        QCOMPARE(QApplication::focusWidget(), Control<QWidget>(app.Main, "ButStart"));
        for (const char* next : {"ButExit", "cbPort", "ButStart"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Control<QWidget>(app.Main, next));
        }
    }

    void portListIsInNaturalOrderWithTheFirstSelected() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image, {"COM10", "com2", "COM1", "COM9", "/dev/pts/3"}));
        app.Main.show();
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        QCOMPARE(Items(*cb), (QStringList{"/dev/pts/3", "COM1", "com2", "COM9", "COM10"}));
        QCOMPARE(cb->currentText(), QString("/dev/pts/3"));
    }

    void openingTheListRereadsItAndKeepsTheSelection_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("kept");
        QTest::newRow("port added")
            << QStringList{"COM1", "COM10"} << "COM10" << QStringList{"COM10", "COM3", "COM1"}
            << QStringList{"COM1", "COM3", "COM10"} << "COM10";
        QTest::newRow("case differs")
            << QStringList{"com5", "COM1"} << "com5" << QStringList{"COM5", "COM2"}
            << QStringList{"COM2", "COM5"} << "COM5";
        QTest::newRow("selected port gone")
            << QStringList{"COM1", "COM2"} << "COM2" << QStringList{"COM7", "COM11"}
            << QStringList{"COM7", "COM11"} << "COM7";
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
        setup.portNames = [&ports] { return ports; };
        TApp app(std::move(setup));
        app.Main.show();
        auto* cb = Control<QComboBox>(app.Main, "cbPort");
        cb->setCurrentIndex(cb->findText(selected));
        QCOMPARE(cb->currentText(), selected);

        ports = Names(after);
        cb->showPopup();
        cb->hidePopup();
        QCOMPARE(Items(*cb), items);
        QCOMPARE(cb->currentText(), kept);
        QCOMPARE(cb->currentIndex(), kept.isEmpty() ? -1 : cb->findText(kept));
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
        image.resize(2000);
        QTest::newRow("header claims more")
            << QByteArray(reinterpret_cast<const char*>(image.data()), 2000) << "only 2000";
    }
    void unusableImageIsReportedAndEndsTheProgram() {
        QFETCH(QByteArray, block);
        QFETCH(QString, reason);
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(block.constData()),
            static_cast<std::size_t>(block.size()));
        TApp app(QuietSetup(bytes, {"COM1"}));
        int beeps = 0;
        app.MsgBox.SetBeeper([&] { ++beeps; });
        QString text;
        QString title;
        OnNextBox(app.MsgBox, [&] {
            text = Control<QLabel>(app.MsgBox, "InfoLabel")->text();
            title = app.MsgBox.windowTitle();
            Press(app.MsgBox, "But1");
        });
        app.Main.show();
        QVERIFY(!Control<QPushButton>(app.Main, "ButStart")->isEnabled());
        QTRY_VERIFY(!app.Main.isVisible());
        QCOMPARE(title, QString("Error"));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(beeps, 1);
        QCOMPARE(Control<QLabel>(app.Main, "LabBiosVersion")->text(), QString("---"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
