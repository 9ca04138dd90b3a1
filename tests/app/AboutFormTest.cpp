// The About window: its texts and pictures, the hover styles of its link
// labels, the four links, and closing it from the main window's command.

#include <memory>

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "AboutFormUnit.h"
#include "AppTestSupport.h"
#include "Unit1.h"

namespace {

// Drives the About window through synthetic pointer, mouse and key events and compares what its
// widgets and the recording interaction show afterwards. Each test function and each table row
// gets its own window, so a changed font or hint cannot leak into the next. TStyle carries the
// three font flags that the hover tests compare: StyleOf reads them from a label, and the QTest
// specialization prints them when a comparison fails. Slots ending in _data fill the tables for
// the slots they are named after.
struct TStyle {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool operator==(const TStyle&) const = default;
};

TStyle StyleOf(const QLabel* Label)
{
    const QFont Font = Label->font();
    return {Font.bold(), Font.italic(), Font.underline()};
}

// The Latin-1 bytes are a temporary that dies with the statement, so qstrdup copies them to the
// heap; Qt Test frees what toString returns with delete[]. The flags print as numbers:
// TStyle{false, true, false} gives "bold 0 italic 1 underline 0".
char* StyleText(const TStyle& S)
{
    return qstrdup(QStringLiteral("bold %1 italic %2 underline %3").arg(S.Bold).arg(S.Italic).arg(S.Underline).toLatin1());
}

// sendEvent delivers before it returns, so a caller can read the label's new style on its next
// line. It does not take ownership either, which is why the event may live on the stack.
void PointerEnters(QWidget* W)
{
    QEnterEvent Enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(W, &Enter);
}

void PointerLeaves(QWidget* W)
{
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(W, &Leave);
}

} // namespace

namespace QTest {
// Has to be declared before the first QCOMPARE of two TStyle values, which would otherwise
// instantiate the general template.
template <>
char* toString(const TStyle& S)
{
    return StyleText(S);
}
} // namespace QTest

// Lets addColumn<TStyle> and QFETCH keep the values in a test table. The macro must stand outside
// every namespace.
Q_DECLARE_METATYPE(TStyle)

class TAboutFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakeInteraction> User;
    // Built on *User and declared after it, so that implicit destruction would also take the
    // window first.
    std::unique_ptr<TAboutForm> About;

    // Gives null when no QLabel has that object name; the callers do not check, so their tables
    // may name labels only.
    QLabel* Label(const QString& Name) { return About->findChild<QLabel*>(Name); }

private slots:
    void init()
    {
        User = std::make_unique<TFakeInteraction>();
        About = std::make_unique<TAboutForm>(*User);
    }

    // Qt Test runs this after a failed test too. The window goes before the interaction it was
    // given a reference to.
    void cleanup()
    {
        About.reset();
        User.reset();
    }

    void texts()
    {
        QCOMPARE(About->windowTitle(), QStringLiteral("About"));
        QCOMPARE(About->Label_Title->text(), QStringLiteral("Update Minipic"));
        // pixelSize() is -1 for a font sized in points, so this also requires the size to be set
        // in pixels.
        QCOMPARE(About->Label_Title->font().pixelSize(), 16);
        QCOMPARE(About->Label1->text(), QStringLiteral("ver. 1.0 (2012.09.05) "));
        QVERIFY(!About->Label_Copyright->text().isEmpty());
        QCOMPARE(About->Label_photohito->text(), QStringLiteral(" [photohito] "));
        QCOMPARE(About->Label_flickr->text(), QStringLiteral(" [flickr] "));
        QCOMPARE(About->Label_MadeInHomeport->text(), QStringLiteral(" Made in Homeport. "));
        QCOMPARE(About->Button1->text(), QStringLiteral("&OK"));
        QVERIFY(About->Button1->isDefault());
        // For the two photo-site labels the hint is also the address a click opens, as links()
        // checks.
        for (QWidget* Link : {static_cast<QWidget*>(About->Label_photohito), static_cast<QWidget*>(About->Label_flickr),
                              static_cast<QWidget*>(About->Label_MadeInHomeport), static_cast<QWidget*>(About->SpeedButton1)}) {
            QVERIFY2(!Link->toolTip().isEmpty(), qPrintable(Link->objectName()));
        }
        for (QLabel* Link : {About->Label_photohito, About->Label_flickr, About->Label_MadeInHomeport}) {
            QCOMPARE(Link->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(Link->cursor().shape(), Qt::PointingHandCursor);
        }
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments; TStyle{} has none and does without.
        QCOMPARE(StyleOf(About->Label_MadeInHomeport), (TStyle{false, true, false}));
        QCOMPARE(StyleOf(About->Label_photohito), TStyle{});
    }

    // Each rectangle is x, y, width, height. The title and the island button, for example, end at
    // the same right edge: 144 + 272 = 346 + 70 = 416.
    void layout_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QRect>("Geometry");
        QTest::newRow("icon") << "Image1" << QRect(0, 8, 144, 136);
        QTest::newRow("title") << "Label_Title" << QRect(144, 8, 272, 25);
        QTest::newRow("version") << "Label1" << QRect(144, 48, 272, 16);
        QTest::newRow("notice") << "Label_Copyright" << QRect(144, 72, 272, 13);
        QTest::newRow("photohito") << "Label_photohito" << QRect(154, 96, 87, 13);
        QTest::newRow("flickr") << "Label_flickr" << QRect(247, 96, 92, 13);
        QTest::newRow("island") << "SpeedButton1" << QRect(346, 95, 70, 70);
        QTest::newRow("OK") << "Button1" << QRect(208, 119, 75, 25);
        QTest::newRow("Homeport") << "Label_MadeInHomeport" << QRect(211, 152, 128, 13);
    }

    void layout()
    {
        QFETCH(QString, Name);
        QFETCH(QRect, Geometry);
        // Looked up as a plain QWidget because the rows mix labels and buttons.
        auto* Control = About->findChild<QWidget*>(Name);
        QVERIFY(Control != nullptr);
        QCOMPARE(Control->geometry(), Geometry);
        QCOMPARE(About->size(), QSize(421, 170));
        // Equal limits mean the window cannot be resized, so the fixed positions hold.
        QCOMPARE(About->minimumSize(), About->maximumSize());
    }

    void pictures()
    {
        const QImage Icon(QStringLiteral(":/MAINICON"));
        QCOMPARE(Icon.size(), QSize(100, 100));
        QCOMPARE(QApplication::windowIcon().availableSizes(), QList<QSize>({QSize(100, 100)}));
        const QImage Island(QStringLiteral(":/Island"));
        QCOMPARE(Island.size(), QSize(64, 64));
        // colorCount() is 0 for an image without a colour table, so the lower bound demands an
        // indexed picture.
        QVERIFY(Island.colorCount() > 0 && Island.colorCount() <= 16);
        QCOMPARE(About->SpeedButton1->iconSize(), QSize(64, 64));

        // Shown: the icon as large as fits, proportions kept, at the top left.
        QVERIFY(About->Image1->pixmap().isNull());
        About->show();
        // Image1 is 144 x 136, and the square 100 x 100 icon grows by the smaller ratio, 136 /
        // 100, leaving 8 pixels free on the right.
        QCOMPARE(About->Image1->pixmap().size(), QSize(136, 136));
        QCOMPARE(About->Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);
    }

    void hoverStyles_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<TStyle>("Before");
        QTest::addColumn<TStyle>("Inside");
        QTest::addColumn<TStyle>("After");
        // Homeport sets its style outright; the photo-site labels add to and
        // take from whatever style they have.
        QTest::newRow("Homeport") << "Label_MadeInHomeport" << TStyle{false, true, false} << TStyle{false, true, true}
                                  << TStyle{false, true, false};
        // Bold tells the two behaviours apart: here it is lost on entering and does not come back.
        QTest::newRow("Homeport, bold first") << "Label_MadeInHomeport" << TStyle{true, false, false}
                                              << TStyle{false, true, true} << TStyle{false, true, false};
        QTest::newRow("photohito") << "Label_photohito" << TStyle{} << TStyle{false, true, true} << TStyle{};
        QTest::newRow("flickr") << "Label_flickr" << TStyle{} << TStyle{false, true, true} << TStyle{};
        // Here bold survives both steps; only italic and underline come and go.
        QTest::newRow("flickr, bold first") << "Label_flickr" << TStyle{true, false, false}
                                            << TStyle{true, true, true} << TStyle{true, false, false};
    }

    void hoverStyles()
    {
        QFETCH(QString, Name);
        QFETCH(TStyle, Before);
        QFETCH(TStyle, Inside);
        QFETCH(TStyle, After);
        QLabel* Link = Label(Name);
        // Changing a copy of the label's own font keeps its family and size; only the three flags
        // differ.
        QFont Font = Link->font();
        Font.setBold(Before.Bold);
        Font.setItalic(Before.Italic);
        Font.setUnderline(Before.Underline);
        Link->setFont(Font);
        PointerEnters(Link);
        QCOMPARE(StyleOf(Link), Inside);
        PointerLeaves(Link);
        QCOMPARE(StyleOf(Link), After);
    }

    void hoverStyleResetWhenShownAgain_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<TStyle>("AtRest");
        QTest::newRow("photohito") << "Label_photohito" << TStyle{};
        QTest::newRow("flickr") << "Label_flickr" << TStyle{};
        QTest::newRow("Homeport") << "Label_MadeInHomeport" << TStyle{false, true, false};
    }

    void hoverStyleResetWhenShownAgain()
    {
        // The pointer rests on a link, Enter closes the window: the hidden
        // label never hears the pointer leave.
        QFETCH(QString, Name);
        QFETCH(TStyle, AtRest);
        QLabel* Link = Label(Name);
        About->show();
        PointerEnters(Link);
        QCOMPARE(StyleOf(Link), (TStyle{false, true, true}));
        // The key goes to the window, not to the button, so it is the default button that has to
        // answer it.
        QTest::keyClick(About.get(), Qt::Key_Return);
        QVERIFY(!About->isVisible());

        About->show();
        // Read before the pointer enters again, since entering would hide a style left over from
        // the first visit.
        QCOMPARE(StyleOf(Link), AtRest);
        // And the pointer coming back still underlines it.
        PointerEnters(Link);
        QCOMPARE(StyleOf(Link), (TStyle{false, true, true}));
    }

    void links()
    {
        About->show();
        QTest::mouseClick(About->Label_photohito, Qt::LeftButton);
        QTest::mouseClick(About->Label_flickr, Qt::LeftButton);
        QTest::mouseClick(About->Label_MadeInHomeport, Qt::LeftButton);
        QTest::mouseClick(About->SpeedButton1, Qt::LeftButton);
        // The order matters: it is that of the clicks above, with the Homeport label opening the
        // first map address and the island button the second.
        const std::vector<QUrl> Expected{QUrl(About->Label_photohito->toolTip()), QUrl(About->Label_flickr->toolTip()),
                                         TAboutForm::MapAddressA, TAboutForm::MapAddressB};
        QCOMPARE(User->OpenedUrls, Expected);
        for (const QUrl& Map : {TAboutForm::MapAddressA, TAboutForm::MapAddressB}) {
            QCOMPARE(Map.host(), QStringLiteral("www.openstreetmap.org"));
            QVERIFY(Map.toString().contains("mlat=") && Map.toString().contains("mlon="));
        }
        QVERIFY(About->isVisible()); // the window stays open
    }

    void photoLinkWithoutHintDoesNothing()
    {
        About->show();
        About->Label_flickr->setToolTip(QString());
        QTest::mouseClick(About->Label_flickr, Qt::LeftButton);
        // Called directly, since a click on the button would not reach this handler; a sender of
        // another type must open nothing.
        About->Label_photohitoClick(About->Button1); // not a label
        QVERIFY(User->OpenedUrls.empty());
    }

    void enterClosesTheWindowShownByAboutCommand()
    {
        TForm1 Form(*User);
        // Passes a plain pointer; the fixture's unique_ptr still owns the window, which outlives
        // the local Form.
        Form.SetAboutForm(About.get());
        bool WasShown = false;
        // The command runs once the menu is done; the key press is queued
        // behind it and so arrives while the window is up.
        Form.MenuItem_About->trigger();
        QMetaObject::invokeMethod(About.get(), [&] {
            // Noted before the key press, which hides the window. WasShown starts as false, so the
            // test also fails if this call never runs.
            WasShown = About->isVisible() && About->isModal();
            QTest::keyClick(About.get(), Qt::Key_Return);
        }, Qt::QueuedConnection);
        // Delivers the queued calls in the order they were posted, and before the locals captured
        // by reference go out of scope.
        QCoreApplication::sendPostedEvents();
        QVERIFY(WasShown);
        QVERIFY(!About->isVisible());
        // Accepted shows that the window closed by way of OK; a cancelled dialog would give
        // Rejected.
        QCOMPARE(About->result(), int(QDialog::Accepted));
        QCOMPARE(About->Label_Title->text(), QStringLiteral("Update Minipic")); // hidden, not destroyed
    }
};

// Expands to main(), which picks the offscreen platform unless QT_QPA_PLATFORM is set, so showing
// the window needs no display. The moc output is included after it because the Q_OBJECT class is
// defined in this source file.
MINIPIC_TEST_MAIN(TAboutFormTest)
#include "AboutFormTest.moc"
