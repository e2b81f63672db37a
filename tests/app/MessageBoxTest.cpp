// The message box: its size and place after the arithmetic of its design,
// its buttons and their results, and the keys and requests it ignores.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "AppTestSupport.h"
#include "brennix/app/MessageBox.h"

using namespace brennix::app;
using namespace brennix::app::test;

namespace {

// Plain copies of what the box showed, taken while it is open. A test compares them after ShowBox
// has returned, when the button widgets no longer exist. The entries of captions and buttons with
// the same index belong to the same button.
struct Seen {
    QString title;
    QString text;
    bool iconShown = false;
    QRect outer;
    QRect label;
    QSize labelNeeds;  // what the label needs to draw its text unclipped
    QStringList captions;
    QList<QRect> buttons;
    QString focused;
};

// Has to run while the box is up: the buttons exist only then, and isVisible() is false for an
// icon whose window is hidden.
Seen Look(TMsgBox& box) {
    Seen s;
    s.title = box.windowTitle();
    auto* label = Control<QLabel>(box, "InfoLabel");
    s.text = label->text();
    s.label = label->geometry();
    s.labelNeeds = label->sizeHint();
    s.iconShown = Control<QLabel>(box, "Img")->isVisible();
    s.outer = box.frameGeometry();
    // Walks But1, But2 and so on until a number is missing. With three buttons, k = 4 finds
    // nothing and ends the loop, so the numbering must have no gaps.
    for (int k = 1; auto* b = box.findChild<QPushButton*>(QString("But%1").arg(k)); ++k) {
        s.captions << b->text();
        s.buttons << b->geometry();
    }
    // Asks the box for its own focus widget, not the application, so the answer doesn't depend on
    // the box being the active window. With no focus the name stays empty.
    if (QWidget* f = box.focusWidget()) s.focused = f->objectName();
    return s;
}

}  // namespace

// The main window lives as long as the test object, while the box is made anew for each test and
// each data row, so no setting of one box reaches the next row.
class MessageBoxTest : public QObject {
    Q_OBJECT

    QWidget main_;
    std::unique_ptr<TMsgBox> box_;
    int beeps_ = 0;

    // Shows one box, looks at it while it waits, and presses `button`.
    int Show(const QString& text, int kind, const QString& caption, unsigned buttons, bool beep,
             Seen& seen, const char* button = "But1") {
        // The callback must be set before ShowBox is called, because ShowBox comes back only once
        // a button has ended the box. Its references to the arguments stay valid since they
        // outlive that call.
        OnNextBox(*box_, [&] {
            seen = Look(*box_);
            Press(*box_, button);
        });
        return box_->ShowBox(text, kind, caption, buttons, beep);
    }

private slots:
    void init() {
        main_.setGeometry(200, 150, 355, 199);
        main_.show();
        // The placement tests compare with this window's frame, so the window has to be on the
        // screen before a box is centred on it.
        QVERIFY(QTest::qWaitForWindowExposed(&main_));
        box_ = std::make_unique<TMsgBox>(&main_);
        beeps_ = 0;
        box_->SetBeeper([this] { ++beeps_; });
    }
    void cleanup() { box_.reset(); }

    void failureReportIsCentredErrorBoxWithOneButton() {
        Seen seen;
        const int result =
            Show("Brennix not found!", msgbox::kError, "Error", msgbox::kButClose, true, seen);
        QCOMPARE(result, msgbox::kResultCancel);
        QCOMPARE(beeps_, 1);
        QCOMPARE(seen.title, QString("Error"));
        QVERIFY(seen.iconShown);
        // The literal is broken after the byte 9F because a hex escape swallows every hex digit
        // that follows, and the "e" of "en" is one.
        QCOMPARE(seen.captions, QStringList{QString::fromUtf8("Schlie\xC3\x9F"
                                                              "en")});
        QCOMPARE(seen.focused, QString("But1"));
        QCOMPARE(seen.outer.size(), QSize(280, 120));
        const QRect main = main_.frameGeometry();
        // If the frame adds nothing to the 355 by 199 window at (200, 150), the offsets are 75 / 2
        // = 37 and 79 / 2 = 39, which puts the box at (237, 189).
        QCOMPARE(seen.outer.topLeft(), QPoint(main.left() + (main.width() - 280) / 2,
                                              main.top() + (main.height() - 120) / 2));
        // One button centred: 280 / 2 - 75 / 2, at the outer height less 55.
        QCOMPARE(seen.buttons.front(), QRect(140 - 37, 120 - 55, 75, 25));
    }

    void boxIsSizedToItsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("labelLeft");
        QTest::newRow("one line") << "Update OK" << msgbox::kInformation << 1 << 68;
        QTest::newRow("CR LF break")
            << "Error erasing Flash\r\nCRYPT ERROR" << msgbox::kError << 2 << 68;
        QTest::newRow("five lines") << "a\r\nb\r\nc\r\nd\r\ne" << msgbox::kWarning << 5 << 68;
        // The line count stays 1, so a line far wider than the least box has to widen the box
        // instead of being wrapped.
        QTest::newRow("long line") << QString(80, 'W') << msgbox::kError << 1 << 68;
        QTest::newRow("no icon") << "plain" << msgbox::kMessage << 1 << 20;
    }
    void boxIsSizedToItsText() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, lines);
        QFETCH(int, labelLeft);
        Seen seen;
        Show(text, kind, "", msgbox::kButOk, false, seen);

        // Unlike the buttons, the label survives the call, so its font can still be read here.
        const QFontMetrics fm(Control<QLabel>(*box_, "InfoLabel")->font());
        QCOMPARE(seen.label.left(), labelLeft);
        QCOMPARE(seen.label.top(), 8);
        QCOMPARE(seen.text.count('\n') + 1, lines);
        // The whole text fits, no wider and one line higher than it needs.
        QVERIFY(seen.label.width() >= seen.labelNeeds.width());
        QVERIFY(seen.label.width() <= seen.labelNeeds.width() + 1);
        QVERIFY(seen.label.height() >= seen.labelNeeds.height());
        QVERIFY(seen.label.height() < seen.labelNeeds.height() + fm.height());

        // QRect::right() is left + width - 1, hence the + 1 before the margin of 20. A label 200
        // wide at 68 has right() 267 and gives 288; anything up to 280 leaves the box at 280.
        QCOMPARE(seen.outer.width(), std::max(280, seen.label.right() + 1 + 20));
        // A label 60 high gives 135 and puts the buttons at 80. The label then ends at 8 + 60 =
        // 68, 12 pixels above them.
        QCOMPARE(seen.outer.height(), std::max(120, seen.label.height() + 75));
        QCOMPARE(seen.buttons.front().top(), seen.outer.height() - 55);
        // Up to 45 pixels of text the box keeps its least height.
        if (seen.label.height() <= 45) QCOMPARE(seen.outer.height(), 120);
    }

    // The order follows neither the bits nor the results: 8 comes before 1 and 2, and the last but
    // one row returns 1, 5, 3 from left to right.
    void buttonsComeInTableOrder_data() {
        // QTest requires row values of exactly the column's type, which is why the bits are
        // written 8u and not 8.
        QTest::addColumn<unsigned>("bits");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<int>>("results");
        const QString close = QString::fromUtf8(
            "Schlie\xC3\x9F"
            "en");
        QTest::newRow("close") << 8u << QStringList{close} << QList<int>{2};
        QTest::newRow("yes no close")
            << (1u | 2u | 8u) << QStringList{close, "Ja", "Nein"} << QList<int>{2, 6, 7};
        QTest::newRow("abort ignore ok")
            << (32u | 16u | 4u) << QStringList{"Ok", "Ignorieren", "Abbruch"}
            << QList<int>{1, 5, 3};
        QTest::newRow("yes no") << (1u | 2u) << QStringList{"Ja", "Nein"} << QList<int>{6, 7};
    }
    void buttonsComeInTableOrder() {
        QFETCH(unsigned, bits);
        QFETCH(QStringList, captions);
        QFETCH(QList<int>, results);
        // Opens the same box once for each button, so each result is tied to its caption and
        // repeated calls are covered too.
        for (int pressed = 0; pressed < captions.size(); ++pressed) {
            Seen seen;
            // Kept in a variable because the callback inside Show reads the characters through a
            // bare pointer.
            const QByteArray name = "But" + QByteArray::number(pressed + 1);
            const int result =
                Show("Continue?", msgbox::kConfirmation, "", bits, false, seen, name.constData());
            QCOMPARE(seen.captions, captions);
            QCOMPARE(result, results[pressed]);
            // The row is centred on the box and steps 85 pixels a button.
            const int n = static_cast<int>(captions.size());
            // Buttons are 75 wide with gaps of 10, so n of them take 85n - 10. Three take 245, and
            // in a box 280 wide they start at 140 - 122 = 18, then 103 and 188.
            const int first = seen.outer.width() / 2 - (85 * n - 10) / 2;
            for (int k = 0; k < n; ++k) {
                QCOMPARE(seen.buttons[k], QRect(first + 85 * k, seen.outer.height() - 55, 75, 25));
            }
        }
        // Buttons only marked for later deletion could still be found here, so this asks that they
        // are really gone when ShowBox returns.
        QVERIFY(box_->findChildren<QPushButton*>().isEmpty());
    }

    void kindsChooseTitleAndIcon_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("icon");
        QTest::newRow("warning") << 0 << ""
                                 << "Warning" << true;
        QTest::newRow("error") << 1 << ""
                               << "Error" << true;
        QTest::newRow("information") << 2 << ""
                                     << "Information" << true;
        QTest::newRow("confirmation") << 3 << ""
                                      << "Confirmation" << true;
        QTest::newRow("message") << 4 << ""
                                 << "Message" << false;
        // A kind outside 0 to 4 is treated like a message: same title, no icon.
        QTest::newRow("unknown kind") << 9 << ""
                                      << "Message" << false;
        // The caption replaces only the title; the icon still follows the kind.
        QTest::newRow("caption wins") << 1 << "Brennix"
                                      << "Brennix" << true;
    }
    void kindsChooseTitleAndIcon() {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QFETCH(bool, icon);
        Seen seen;
        Show("text", kind, caption, msgbox::kButOk, false, seen);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.iconShown, icon);
        QCOMPARE(seen.label.left(), icon ? 68 : 20);
    }

    void iconsDifferByKind() {
        QSet<qint64> keys;
        for (int kind = 0; kind <= 3; ++kind) {
            QImage picture;
            OnNextBox(*box_, [&] {
                picture = Control<QLabel>(*box_, "Img")->pixmap().toImage();
                Press(*box_, "But1");
            });
            box_->ShowBox("x", kind, "", msgbox::kButOk, false);
            // Checked here and not in the callback, because a failing QVERIFY leaves only the
            // function it stands in and would skip the press that ends the box.
            QVERIFY(!picture.isNull());
            // Transparent around the picture, so the box's own colour shows there.
            QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
            // Equal pictures have equal hashes and would collapse into one entry, leaving fewer
            // than four.
            keys.insert(static_cast<qint64>(qHash(QByteArray(
                reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()))));
        }
        QCOMPARE(keys.size(), 4);
    }

    void everyCallStartsWithFreshButtons() {
        Seen first;
        Seen second;
        Show("one", msgbox::kConfirmation, "", 1u | 2u | 8u, false, first);
        // The count still tells of the last call after its button widgets are gone.
        QCOMPARE(box_->ButtonCount(), 3);
        Show("two", msgbox::kInformation, "", msgbox::kButOk, false, second);
        QCOMPARE(box_->ButtonCount(), 1);
        // A leftover But2 or But3 from the first call would turn up in this list.
        QCOMPARE(second.captions, QStringList{"Ok"});
        QCOMPARE(second.focused, QString("But1"));
        QVERIFY(box_->findChildren<QPushButton*>().isEmpty());
    }

    void escapeAndCloseRequestDoNothing_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << static_cast<int>(Qt::Key_Return);
        QTest::newRow("space") << static_cast<int>(Qt::Key_Space);
    }
    void escapeAndCloseRequestDoNothing() {
        QFETCH(int, key);
        bool stayed = false;
        // Escape and close() come first and must leave the box open; the key at the end is what
        // lets ShowBox return.
        OnNextBox(*box_, [&] {
            QTest::keyClick(box_.get(), Qt::Key_Escape);
            box_->close();
            stayed = box_->isVisible();
            // The focused first button takes the key.
            QTest::keyClick(box_->focusWidget(), static_cast<Qt::Key>(key));
        });
        const int result = box_->ShowBox("Save?", msgbox::kConfirmation, "", 1u | 2u, false);
        QVERIFY(stayed);
        QCOMPARE(result, msgbox::kResultYes);
    }

    // Keys go where the application's focus is: the box must have taken it
    // from the main window, whose own button would take them otherwise.
    // Return and Space, as the keys the box must not ignore.
    void theBoxTakesTheKeyboardFromTheMainWindow_data() { escapeAndCloseRequestDoNothing_data(); }
    // The key is sent to whichever window has the focus, not to the box directly, so a box that
    // failed to take the focus would show as a press of START.
    void theBoxTakesTheKeyboardFromTheMainWindow() {
        QFETCH(int, key);
        QPushButton start("START", &main_);
        int started = 0;
        connect(&start, &QPushButton::clicked, [&] { ++started; });
        start.show();
        main_.activateWindow();
        // The main window must truly hold the focus first, otherwise the box would have nothing to
        // take it from.
        QVERIFY(QTest::qWaitForWindowActive(&main_));
        start.setFocus();
        QVERIFY(start.hasFocus());

        bool boxActive = false;
        QString focused;
        OnNextBox(*box_, [&] {
            // The window system tells of an activation through the event loop.
            boxActive = QTest::qWaitFor(
                [&] { return QGuiApplication::focusWindow() == box_->windowHandle(); }, 2000);
            if (QWidget* f = QApplication::focusWidget()) focused = f->objectName();
            QTest::keyClick(QGuiApplication::focusWindow(), static_cast<Qt::Key>(key));
        });
        const int result =
            box_->ShowBox("Brennix not found!", msgbox::kError, "Error", msgbox::kButClose, false);
        QVERIFY(boxActive);
        QCOMPARE(focused, QString("But1"));
        QCOMPARE(result, msgbox::kResultCancel);
        QCOMPARE(started, 0);
    }

    // A pair of ampersands becomes one and a single one vanishes, even at the end. CR LF counts as
    // one break, so two of them in a row give two breaks and keep the empty line.
    void labelTakesAmpersandsAndLineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("double ampersand") << "Save && exit"
                                          << "Save & exit";
        QTest::newRow("accelerator") << "&Retry later"
                                     << "Retry later";
        QTest::newRow("trailing") << "end&"
                                  << "end";
        QTest::newRow("CR LF") << "a\r\nb"
                               << "a\nb";
        QTest::newRow("lone CR and LF") << "a\rb\nc"
                                        << "a\nb\nc";
        QTest::newRow("empty line kept") << "a\r\n\r\nb"
                                         << "a\n\nb";
    }
    void labelTakesAmpersandsAndLineBreaks() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TMsgBox::LabelText(text), shown);
    }

    void centresOnTheMainWindowsCurrentPlaceButNeverOffTheTopLeft() {
        Seen atFirst;
        Show("x", msgbox::kError, "", msgbox::kButClose, false, atFirst);
        main_.move(main_.pos() + QPoint(40, 30));
        Seen moved;
        Show("x", msgbox::kError, "", msgbox::kButClose, false, moved);
        // Both boxes have the same text and size, so centring cancels out and only the window's
        // shift of (40, 30) remains.
        QCOMPARE(moved.outer.topLeft(), atFirst.outer.topLeft() + QPoint(40, 30));

        // Centring on 100 by 40 would give (100 - 280) / 2 = -90 and (40 - 120) / 2 = -40, so both
        // coordinates have to be held at 0.
        main_.setGeometry(0, 0, 100, 40);
        Seen clamped;
        Show("x", msgbox::kError, "", msgbox::kButClose, false, clamped);
        QCOMPARE(clamped.outer.topLeft(), QPoint(0, 0));
    }

    // No callback presses a button here, so the call returns only if the box ends itself. The
    // result is cancel although only yes and no are offered, and the spy proves that the box did
    // appear.
    void closeAtOnceShowsBeepsAndReturnsCancel() {
        box_->SetCloseAtOnce(true);
        QSignalSpy shown(box_.get(), &TMsgBox::shown);
        const int result = box_->ShowBox("Error writing Flash\r\nCRYPT ERROR", msgbox::kError,
                                         "Error", 1u | 2u, true);
        QCOMPARE(result, msgbox::kResultCancel);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(beeps_, 1);
        QVERIFY(!box_->isVisible());
    }
};

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
