// Where the windows stand: the main window and the About window centred by
// their frames, the same at every showing, and the save dialog at its usual
// size, beside the main window with the preview left in sight where the
// screen has room for that, else over the window. Runs on an offscreen
// screen of 1280 x 800 whose windows have frames (offscreen-1280x800.json);
// the save dialog also at 200 % scale there and on a screen of 1920 x 1080,
// the open and folder dialogs and the folder window at 200 % (see
// CMakeLists.txt).

#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "AboutFormUnit.h"
#include "AppTestSupport.h"
#include "FolderForm.h"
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

    // A dialog seen at DialogFrame (DialogSize inside, DialogMargins around)
    // against Unplaced, the same dialog as made before placing: at its usual
    // size where the screen has room, else at the size there is, wholly on
    // the screen and over Form.
    static void CheckPlacedOver(const QWidget& Form, QFileDialog& Unplaced, const QRect& DialogFrame,
                                const QSize& DialogSize, const QMargins& DialogMargins)
    {
        if (!Unplaced.testAttribute(Qt::WA_Resized))
            Unplaced.adjustSize();
        const QSize UsualSize = Unplaced.size().expandedTo(Unplaced.minimumSizeHint());
        const QString Where = QStringLiteral("dialog %1,%2 %3x%4 (usual %5x%6) on %7x%8")
                                  .arg(DialogFrame.x()).arg(DialogFrame.y()).arg(DialogFrame.width())
                                  .arg(DialogFrame.height()).arg(UsualSize.width()).arg(UsualSize.height())
                                  .arg(Available().width()).arg(Available().height());
        qInfo() << qPrintable(Where);
        QVERIFY2(Available().contains(DialogFrame), qPrintable(Where));
        QCOMPARE(DialogSize, UsualSize.boundedTo(Available().size().shrunkBy(DialogMargins)));
        QCOMPARE(DialogFrame.topLeft(), PlaceOver(Form.frameGeometry(), DialogFrame.size(), Available()));
    }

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

    void placeOver_data()
    {
        QTest::addColumn<QRect>("Area");
        QTest::addColumn<QRect>("Window");
        QTest::addColumn<QSize>("Dialog");
        QTest::addColumn<QPoint>("Corner");
        QTest::newRow("centred over the window") << QRect(0, 0, 1280, 800) << QRect(401, 212, 477, 375)
                                                 << QSize(800, 500) << QPoint(240, 150);
        QTest::newRow("kept off the bottom edge") << QRect(0, 0, 640, 400) << QRect(81, 20, 477, 375)
                                                  << QSize(560, 390) << QPoint(40, 10);
        QTest::newRow("kept off the right edge") << QRect(0, 0, 1280, 800) << QRect(800, 212, 477, 375)
                                                 << QSize(700, 500) << QPoint(580, 150);
        QTest::newRow("area below a top panel") << QRect(0, 32, 1280, 768) << QRect(401, 40, 477, 375)
                                                << QSize(600, 500) << QPoint(340, 32);
        QTest::newRow("larger than the area: title bar in sight") << QRect(0, 0, 640, 400) << QRect(81, 12, 477, 375)
                                                                  << QSize(700, 450) << QPoint(0, 0);
    }

    void placeOver()
    {
        QFETCH(QRect, Area);
        QFETCH(QRect, Window);
        QFETCH(QSize, Dialog);
        QFETCH(QPoint, Corner);
        QCOMPARE(PlaceOver(Window, Dialog, Area), Corner);
    }

    void fittedClientRect_data()
    {
        QTest::addColumn<QRect>("Outer");
        QTest::addColumn<QMargins>("Frame");
        QTest::addColumn<QSize>("Least");
        QTest::addColumn<QRect>("Area");
        QTest::addColumn<QRect>("Client");
        // At 200 % on 1280 x 800 the save dialog was placed for no frame,
        // 624 x 400 at 8,0; the window manager's frame, 10 px on top and 3
        // below, took its bottom to 412.
        QTest::newRow("taller than the room there is")
            << QRect(8, 0, 626, 413) << QMargins(1, 10, 1, 3) << QSize(323, 182) << QRect(0, 0, 640, 400)
            << QRect(9, 10, 624, 387);
        QTest::newRow("room enough, moved in") << QRect(700, 500, 500, 400) << QMargins(2, 20, 2, 2) << QSize(300, 200)
                                               << QRect(0, 0, 1280, 800) << QRect(702, 420, 496, 378);
        QTest::newRow("below a top panel") << QRect(100, 10, 600, 450) << QMargins(2, 20, 2, 2) << QSize(300, 200)
                                           << QRect(0, 32, 1280, 768) << QRect(102, 52, 596, 428);
        QTest::newRow("minimum larger than the area: title bar in reach")
            << QRect(50, 50, 700, 500) << QMargins(1, 10, 1, 1) << QSize(700, 480) << QRect(0, 0, 640, 400)
            << QRect(1, 10, 700, 480);
    }

    void fittedClientRect()
    {
        QFETCH(QRect, Outer);
        QFETCH(QMargins, Frame);
        QFETCH(QSize, Least);
        QFETCH(QRect, Area);
        QTEST(FittedClientRect(Outer, Frame, Least, Area), "Client");
    }

    // The real Qt dialog, shown by a whole run on a small photo. At its usual
    // size wherever it stands: beside the window, clear of the preview and
    // the size label, when the screen has room for that (MINIPIC_ROOM_BESIDE
    // says whether this screen has), else over the window; always within the
    // screen.
    void saveDialogPlacement()
    {
        QTemporaryDir Dir;
        QVERIFY(Dir.isValid());
        QVERIFY(WriteBytes(Dir.filePath("x.jpg"), SmallJpeg(64, 48)));
        TQtInteraction Interaction;
        TForm1 Form(Interaction);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));

        QRect DialogFrame;
        QSize DialogSize;
        QTimer::singleShot(0, [&] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (Dialog == nullptr)
                return;
            DialogFrame = Dialog->frameGeometry();
            DialogSize = Dialog->size();
            Dialog->reject();
        });
        Form.ProcessFile(Utf8(Dir.filePath("x.jpg")));
        QVERIFY(!DialogFrame.isEmpty());
        // The size the same dialog has when nothing places it: what showing
        // it makes of it, no smaller than its layout takes.
        const std::unique_ptr<QFileDialog> Unplaced = MakeFileDialog(Form.SaveDialog1, &Form);
        if (!Unplaced->testAttribute(Qt::WA_Resized))
            Unplaced->adjustSize();
        const QSize UsualSize = Unplaced->size().expandedTo(Unplaced->minimumSizeHint());
        const QString Where = QStringLiteral("dialog %1,%2 %3x%4 on %5x%6")
                                  .arg(DialogFrame.x()).arg(DialogFrame.y()).arg(DialogFrame.width())
                                  .arg(DialogFrame.height()).arg(Available().width()).arg(Available().height());
        qInfo() << qPrintable(Where);

        QVERIFY2(Available().contains(DialogFrame), qPrintable(Where));
        QCOMPARE(DialogSize, UsualSize.boundedTo(Available().size().shrunkBy(FrameMargins(&Form))));

        const QRect Preview(Form.Bevel2->mapToGlobal(QPoint()), Form.Bevel2->size());
        const QRect Size(Form.Label_DataSize->mapToGlobal(QPoint()), Form.Label_DataSize->size());
        QVERIFY(!Form.Image1->pixmap().isNull());
        const bool Clear = !DialogFrame.intersects(Preview) && !DialogFrame.intersects(Size);
        const bool Room = PlaceBeside(Form.frameGeometry(), Preview.united(Size), DialogFrame.size(), Available())
                              .has_value();
        QCOMPARE(Clear, Room);
        if (qEnvironmentVariableIsSet("MINIPIC_ROOM_BESIDE"))
            QCOMPARE(Room, qEnvironmentVariableIntValue("MINIPIC_ROOM_BESIDE") == 1);
        if (!Room) {
            // Over the window: centred on it as far as the screen allows.
            QCOMPARE(DialogFrame.topLeft(), PlaceOver(Form.frameGeometry(), DialogFrame.size(), Available()));
        }
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList({"x.jpg"})); // cancelled
    }

    // The open dialog, shown by File > Open: at its usual size where the
    // screen has room for it, else at the size there is, centred over the
    // window and wholly on the screen (at 200 % scale its usual height is
    // more than the small screen has, see CMakeLists.txt).
    void openDialogPlacement()
    {
        TQtInteraction Interaction;
        TForm1 Form(Interaction);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));

        QRect DialogFrame;
        QSize DialogSize;
        QMargins DialogMargins;
        QTimer::singleShot(0, [&] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (Dialog == nullptr)
                return;
            DialogFrame = Dialog->frameGeometry();
            DialogSize = Dialog->size();
            DialogMargins = FrameMargins(Dialog);
            Dialog->reject();
        });
        Form.MenuItem_OpenClick();
        QVERIFY(!DialogFrame.isEmpty());
        CheckPlacedOver(Form, *MakeFileDialog(Form.OpenDialog1, &Form), DialogFrame, DialogSize, DialogMargins);
    }

    // The folder dialog of "Check a folder…" (Qt's own here, as on Linux)
    // like the open dialog: at its usual size where the screen has room,
    // else at the size there is, over the window and wholly on the screen.
    void folderDialogPlacement()
    {
        TQtInteraction Interaction;
        TForm1 Form(Interaction);
        InstallFolderCommand(Form, Interaction);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));

        QRect DialogFrame;
        QSize DialogSize;
        QMargins DialogMargins;
        QTimer Watch;
        Watch.setInterval(10);
        connect(&Watch, &QTimer::timeout, [&] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (Dialog == nullptr || !Dialog->isVisible())
                return;
            Watch.stop();
            DialogFrame = Dialog->frameGeometry();
            DialogSize = Dialog->size();
            DialogMargins = FrameMargins(Dialog);
            Dialog->reject();
        });
        Watch.start();
        auto* Command = Form.findChild<QAction*>(QStringLiteral("MenuItem_CheckFolder"));
        QVERIFY(Command);
        Command->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !DialogFrame.isEmpty(); }, 10000));
        CheckPlacedOver(Form, *MakeFolderDialog(QDir::homePath(), &Form), DialogFrame, DialogSize, DialogMargins);
    }

    // The folder window, frame and all, on the screen: at 200 % its usual
    // size is more than the small screen has.
    void folderWindowOnScreen()
    {
        TFakeInteraction User;
        TForm1 Form(User);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        TFolderForm Window(User, &Form, &Form);
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        QTRY_VERIFY(!FrameMargins(&Window).isNull());
        QTRY_VERIFY2(Available().contains(Window.frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4").arg(Window.frameGeometry().x())
                                    .arg(Window.frameGeometry().y()).arg(Window.frameGeometry().width())
                                    .arg(Window.frameGeometry().height())));
        QVERIFY(Window.Button_Cancel->isVisibleTo(&Window));
        // Long words where the window shows a run's words (a deep folder, a
        // long summary) widen no part of it: every control stays wholly in
        // the window, and the window on the screen.
        const QString Long = QStringLiteral("写真のフォルダ/2026/12/").repeated(12);
        Window.Label_Folder->setText(Long);
        Window.Label_Status->setText(Long);
        Window.Label_Summary->setText(Long);
        Window.Label_OutDir->setText(Long);
        QTest::qWait(50); // the layout takes the new texts
        QTRY_VERIFY(Available().contains(Window.frameGeometry()));
        QVERIFY2(Window.minimumSizeHint().width() <= Window.width() && Window.minimumSizeHint().height() <= Window.height(),
                 qPrintable(QStringLiteral("needs %1x%2").arg(Window.minimumSizeHint().width()).arg(Window.minimumSizeHint().height())));
        QList<QWidget*> Controls;
        for (QWidget* Control : Window.findChildren<QWidget*>()) {
            if (Control->parentWidget() == Window.Table || !Control->isVisibleTo(&Window))
                continue;
            if (qobject_cast<QAbstractButton*>(Control) || qobject_cast<QComboBox*>(Control) || Control == Window.Table)
                Controls << Control;
        }
        QVERIFY(Controls.size() > 15);
        for (QWidget* Control : Controls) {
            const QRect Where(Control->mapTo(&Window, QPoint(0, 0)), Control->size());
            QVERIFY2(Window.rect().contains(Where) && Control->width() >= Control->minimumSizeHint().width(),
                     qPrintable(Control->objectName()));
        }
    }
};

MINIPIC_TEST_MAIN(TPlacementTest)
#include "PlacementTest.moc"
