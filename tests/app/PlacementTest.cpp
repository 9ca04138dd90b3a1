// Where the windows stand: the main window and the About window centred by
// their frames, the same at every showing, and the save dialog beside the
// main window with the preview left in sight. Runs on an offscreen screen of
// 1280 x 800 whose windows have frames (offscreen-1280x800.json).

#include <memory>

#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "AboutFormUnit.h"
#include "AppTestSupport.h"
#include "Placement.h"
#include "Unit1.h"

Q_DECLARE_METATYPE(std::optional<QPoint>)

namespace {

QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// How far the frame's centre is from the available area's, in pixels.
int OffCentre(const QWidget* Window)
{
    const QPoint Off = Window->frameGeometry().center() - Available().center();
    return qMax(qAbs(Off.x()), qAbs(Off.y()));
}

} // namespace

class TPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void windowsCentredByFrame()
    {
        QCOMPARE(Available().size(), QSize(1280, 800));
        TFakeInteraction User;
        TForm1 Form(User);
        TAboutForm About(User);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        QVERIFY(!FrameMargins(&Form).isNull()); // else frame and inner area would agree anyway
        QVERIFY2(OffCentre(&Form) <= 1, qPrintable(QString::number(OffCentre(&Form))));

        QRect First;
        for (int Showing = 1; Showing <= 3; ++Showing) {
            About.show();
            QVERIFY(QTest::qWaitForWindowExposed(&About));
            QVERIFY2(OffCentre(&About) <= 1, qPrintable(QString::number(OffCentre(&About))));
            if (Showing == 1)
                First = About.frameGeometry();
            QCOMPARE(About.frameGeometry(), First);
            About.hide();
        }
    }

    void placeBeside_data()
    {
        QTest::addColumn<QRect>("Area");
        QTest::addColumn<QRect>("Window");
        QTest::addColumn<QSize>("Dialog");
        QTest::addColumn<std::optional<QPoint>>("Corner");
        // The window's preview lies 209 px from its frame's left and 28 px
        // down, 254 x 275 with the size label.
        QTest::newRow("room on the right") << QRect(0, 0, 1920, 1080) << QRect(721, 352, 477, 375) << QSize(600, 420)
                                           << std::optional<QPoint>(QPoint(1206, 352));
        QTest::newRow("room on the left only") << QRect(0, 0, 1280, 800) << QRect(800, 212, 477, 375) << QSize(600, 420)
                                               << std::optional<QPoint>(QPoint(192, 212));
        QTest::newRow("over the settings") << QRect(0, 0, 1024, 768) << QRect(273, 196, 477, 375) << QSize(420, 330)
                                           << std::optional<QPoint>(QPoint(54, 196));
        QTest::newRow("below") << QRect(0, 0, 800, 1000) << QRect(161, 112, 477, 375) << QSize(600, 420)
                               << std::optional<QPoint>(QPoint(161, 495));
        QTest::newRow("kept within the area") << QRect(0, 0, 1920, 1080) << QRect(721, 900, 477, 175) << QSize(600, 420)
                                              << std::optional<QPoint>(QPoint(1206, 660));
        QTest::newRow("no room") << QRect(0, 0, 800, 600) << QRect(161, 112, 477, 375) << QSize(600, 420)
                                 << std::optional<QPoint>();
    }

    void placeBeside()
    {
        QFETCH(QRect, Area);
        QFETCH(QRect, Window);
        QFETCH(QSize, Dialog);
        QFETCH(std::optional<QPoint>, Corner);
        const QRect Keep(Window.topLeft() + QPoint(209, 28), QSize(254, 275));
        const std::optional<QPoint> Placed = PlaceBeside(Window, Keep, Dialog, Area);
        QCOMPARE(Placed.has_value(), Corner.has_value());
        if (Placed) {
            QCOMPARE(*Placed, *Corner);
            QVERIFY(Area.contains(QRect(*Placed, Dialog)));
            QVERIFY(!QRect(*Placed, Dialog).intersects(Keep));
        }
    }

    void saveDialogLeavesPreviewInSight()
    {
        // The real Qt dialog, shown by a whole run on a small photo.
        QTemporaryDir Dir;
        QVERIFY(Dir.isValid());
        QVERIFY(WriteBytes(Dir.filePath("x.jpg"), SmallJpeg(64, 48)));
        TQtInteraction Interaction;
        TForm1 Form(Interaction);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));

        QRect DialogFrame;
        QTimer::singleShot(0, [&] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (Dialog == nullptr)
                return;
            DialogFrame = Dialog->frameGeometry();
            Dialog->reject();
        });
        Form.ProcessFile(Utf8(Dir.filePath("x.jpg")));
        QVERIFY(!DialogFrame.isEmpty());

        const QRect Preview(Form.Bevel2->mapToGlobal(QPoint()), Form.Bevel2->size());
        const QRect Size(Form.Label_DataSize->mapToGlobal(QPoint()), Form.Label_DataSize->size());
        QVERIFY(!Form.Image1->pixmap().isNull());
        QVERIFY2(!DialogFrame.intersects(Preview) && !DialogFrame.intersects(Size),
                 qPrintable(QStringLiteral("dialog %1,%2 %3x%4")
                                .arg(DialogFrame.x()).arg(DialogFrame.y()).arg(DialogFrame.width()).arg(DialogFrame.height())));
        QVERIFY(Available().contains(DialogFrame));
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList({"x.jpg"})); // cancelled
    }
};

MINIPIC_TEST_MAIN(TPlacementTest)
#include "PlacementTest.moc"
