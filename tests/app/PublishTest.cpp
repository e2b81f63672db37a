// The publishing mode and the diagnostic window it shows.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "AppTestSupport.h"
#include "brennix/app/Publish.h"
#include "brennix/config/BrennixConfig.h"

using namespace brennix::app;
using namespace brennix::app::test;

namespace {

#ifdef Q_OS_WIN
// The digits are the major and minor numbers of image_, built with MakeImage(1, 4), so changing
// that version means changing the published name in both branches.
const QString kExeName = "Updater.exe";
const QString kPublishedName = "Updater14.exe";
#else
const QString kExeName = "Updater";
const QString kPublishedName = "Updater14";
#endif

const QString kCode = QString::fromLatin1(brennix::config::kPublishCode);

// A missing or unreadable file reads as empty, so a comparison with the expected contents fails
// there.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as failure too. The file is closed on return, so a run started afterwards
// finds the complete contents.
bool WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

}  // namespace

// Qt Test uses one object for all tests and data rows, so the folder and the recorded lookups
// carry over unless init() resets them.
class PublishTest : public QObject {
    Q_OBJECT

    std::vector<std::uint8_t> image_ = MakeImage(1, 4);
    QTemporaryDir dir_;
    QString exe_;
    QStringList asked_;  // the window classes looked for
    QStringList seenAtLookup_;
    // Set only around show() in Run(). The lookup callback dereferences it, so a lookup made while
    // TApp is constructed, or after show() returns, would hit null.
    TApp* running_ = nullptr;  // the run being started

    // A run of the program with this command line and, if `builder`, the
    // development environment's window present.
    std::unique_ptr<TApp> Run(const QStringList& arguments, bool builder) {
        MainSetup setup = QuietSetup(image_);
        setup.publish.arguments = arguments;
        setup.publish.executablePath = exe_;
        setup.publish.workingDirectory = dir_.path();
        // The callback outlives this call inside the returned program, so builder is captured by
        // value.
        setup.publish.windowClassExists = [this, builder](const QString& windowClass) {
            asked_ << windowClass;
            // The lookup comes after the title and before the labels.
            seenAtLookup_ = {running_->Main.windowTitle(),
                             Control<QLabel>(running_->Main, "LabBiosVersion")->text()};
            // Any other class name is answered with false but still recorded in asked_, so a
            // lookup under a wrong name shows up in the test.
            return builder && windowClass == "TAPPBUILDER";
        };
        auto app = std::make_unique<TApp>(std::move(setup));
        // Must come before show(), during which the callback reads the title and the label through
        // this pointer.
        running_ = app.get();
        app->Main.show();
        running_ = nullptr;
        return app;
    }

    QString Published() const { return dir_.filePath("dist/" + kPublishedName); }

private slots:
    // Runs before every test and every data row, undoing what the previous one left, such as a
    // rewritten executable or a removed dist folder.
    void init() {
        QVERIFY(dir_.isValid());
        // This removes the folder itself as well; the mkpath calls below create it again along
        // with its subfolders.
        QDir(dir_.path()).removeRecursively();
        QVERIFY(QDir().mkpath(dir_.filePath("bin")));
        QVERIFY(QDir().mkpath(dir_.filePath("dist")));
        exe_ = dir_.filePath("bin/" + kExeName);
        QVERIFY(WriteAll(exe_, "first build"));
        asked_.clear();
        seenAtLookup_.clear();
    }

    void publishedNameCarriesTheVersion_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("withExtension");
        QTest::addColumn<QString>("published");
        // Major and minor are joined without separator or padding, in front of the extension: 1
        // and 2 give 12, while 1 and 10 give 110.
        QTest::newRow("1.2") << "Updater.exe" << 1 << 2 << true << "Updater12.exe";
        QTest::newRow("1.10") << "Updater.exe" << 1 << 10 << true << "Updater110.exe";
        QTest::newRow("last extension only")
            << "brennix.update.exe" << 2 << 0 << true << "brennix.update20.exe";
        QTest::newRow("no extension, appended")
            << "brennix-update" << 1 << 4 << false << "brennix-update14";
        QTest::newRow("dots kept without extensions")
            << "brennix.update" << 12 << 255 << false << "brennix.update12255";
    }
    void publishedNameCarriesTheVersion() {
        QFETCH(QString, file);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, withExtension);
        QFETCH(QString, published);
        QCOMPARE(PublishedFileName(file, major, minor, withExtension), published);
    }

    void modeNeedsTheAccessNumberAloneAndTheBuilder_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("builder");
        QTest::addColumn<bool>("on");
        QTest::newRow("number and builder") << QStringList{kCode} << true << true;
        QTest::newRow("no builder") << QStringList{kCode} << false << false;
        QTest::newRow("no argument") << QStringList{} << true << false;
        QTest::newRow("two arguments") << QStringList{kCode, kCode} << true << false;
        QTest::newRow("other number") << QStringList{kCode + "1"} << true << false;
        // This row and the next two would still give the same value if parsed as a number, so they
        // require the argument to match as exact text.
        QTest::newRow("leading zero") << QStringList{"0" + kCode} << true << false;
        QTest::newRow("sign") << QStringList{"+" + kCode} << true << false;
        QTest::newRow("space") << QStringList{kCode + " "} << true << false;
    }
    void modeNeedsTheAccessNumberAloneAndTheBuilder() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, builder);
        QFETCH(bool, on);
        const auto app = Run(arguments, builder);

        QCOMPARE(app->Debug.isVisible(), on);
        QCOMPARE(QFile::exists(Published()), on);
        if (on) {
            // The log holds the name alone: a successful copy adds no second line.
            QCOMPARE(app->Debug.Text(), kPublishedName);
            QCOMPARE(ReadAll(Published()), QByteArray("first build"));
        } else {
            QCOMPARE(app->Debug.Text(), QString());
        }
        // The lookup may be skipped when the arguments already rule the mode out. If it was made,
        // it must have happened once, with the title set and the label still at its placeholder.
        if (!asked_.isEmpty()) {
            QCOMPARE(asked_, QStringList{"TAPPBUILDER"});
            QCOMPARE(seenAtLookup_, (QStringList{"Brennix-Update v1.4", "---"}));
        }
        // Either way the window goes on to show its texts.
        QCOMPARE(Control<QLabel>(app->Main, "LabBiosVersion")->text(),
                 QString("Version 1.4 (2026-1215-0BB8)"));
    }

    void aSecondRunReplacesTheEarlierCopy() {
        // The returned program is discarded, so it is destroyed before the executable is rewritten
        // below.
        Run({kCode}, true);
        QCOMPARE(ReadAll(Published()), QByteArray("first build"));
        QVERIFY(WriteAll(exe_, "second build, longer than the first"));
        Run({kCode}, true);
        QCOMPARE(ReadAll(Published()), QByteArray("second build, longer than the first"));
    }

    void aFailedCopyIsLoggedAndTheProgramGoesOn() {
        // Without its target folder the copy cannot succeed, and the run is expected not to create
        // the folder itself.
        QVERIFY(QDir(dir_.filePath("dist")).removeRecursively());
        const auto app = Run({kCode}, true);
        const QStringList lines = app->Debug.Text().split('\n');
        // The name is logged first and the failure after it, on a line of its own.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], kPublishedName);
        QVERIFY2(lines[1].contains("failed"), qPrintable(lines[1]));
        QVERIFY(!QFile::exists(Published()));
        QCOMPARE(Control<QLabel>(app->Main, "LabBiosVersion")->text(),
                 QString("Version 1.4 (2026-1215-0BB8)"));
    }

    void doubleClickEmptiesTheLog() {
        TDebug debug;
        debug.show();
        QVERIFY(QTest::qWaitForWindowExposed(&debug));
        debug.Log("one");
        debug.Log("two");
        QCOMPARE(debug.Text(), QString("one\ntwo"));
        auto* memo = Control<QPlainTextEdit>(debug, "Memo");
        QVERIFY(memo->isReadOnly());
        // A QPlainTextEdit receives its mouse events through the viewport, so the double click is
        // sent there and not to the memo itself.
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
        QCOMPARE(debug.Text(), QString());
        debug.Log("three");
        // No empty line is left in front: the first entry after clearing starts the text again.
        QCOMPARE(debug.Text(), QString("three"));
    }
};

// Supplies main() with the application object that the widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(PublishTest)
#include "PublishTest.moc"
