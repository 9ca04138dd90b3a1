// The main window as the user meets it: its layout and settings, the file
// name rules, the output-name search, the menu commands and file drops.

#include <memory>

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "Unit1.h"

using namespace Unit1Messages;

namespace {

// Only direct children are searched, so radio buttons nested deeper would not be counted. Qt lists
// children in the order they were added, and the tests use the position in this list as the item
// index: in the size group 0 is 240, 1 is 180 and 2 is 120.
QList<QRadioButton*> Items(QGroupBox* Group)
{
    return Group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

// Selects an item as a click would; -1 leaves the group with none checked.
void SelectItem(QGroupBox* Group, int Index)
{
    // The click goes through the button's normal click handling, so a disabled group would keep
    // its old selection. The index must exist in the group, as it is not checked here.
    if (Index >= 0) {
        Items(Group)[Index]->click();
        return;
    }
    // A checked button in an exclusive group refuses to be unchecked. Exclusiveness is therefore
    // lifted first and put back afterwards, so that later clicks again leave one item checked.
    for (QRadioButton* Item : Items(Group)) {
        Item->setAutoExclusive(false);
        Item->setChecked(false);
        Item->setAutoExclusive(true);
    }
}

QStringList Texts(QGroupBox* Group)
{
    // Collecting the captions in item order lets one comparison cover their number, wording and
    // sequence.
    QStringList Out;
    for (QRadioButton* Item : Items(Group))
        Out << Item->text();
    return Out;
}

} // namespace

// Each test drives a real window whose dialogs and messages go to a fake user. The fake records
// them in Messages and Dialogs, and DialogAnswer decides what a dialog returns; when a test sets
// none, the dialog counts as cancelled. Qt Test runs the private slots in the order they are
// declared, which is why the test that ends the application has to stay last.
class TMainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakeInteraction> User;
    // Declared after User, so that even without cleanup() the window would be destroyed before the
    // fake it was constructed with.
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<QTemporaryDir> Dir;

    // Builds an absolute path inside the temporary folder and creates nothing. Name may contain
    // subfolders, which the test must make itself before writing there.
    QString InDir(const QString& Name) const { return Dir->filePath(Name); }

    // QVERIFY leaves only this helper when it fails: the test is marked as failed, but its
    // remaining lines still run.
    void WriteJpeg(const QString& Name) { QVERIFY(WriteBytes(InDir(Name), SmallJpeg(32, 24))); }

private slots:
    // Runs before each test and also before each data row, so selections, recorded dialogs and
    // files never carry over from one row to the next.
    void init()
    {
        User = std::make_unique<TFakeInteraction>();
        Form = std::make_unique<TForm1>(*User);
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
    }

    void cleanup()
    {
        // The window goes first because it was built on the fake user. Removing the folder last
        // deletes the files a test has written.
        Form.reset();
        User.reset();
        Dir.reset();
    }

    void layout_data()
    {
        // Name is the Qt object name used for the lookup, not the text on screen, so renaming an
        // object breaks its row. The rectangles are x, y, width and height.
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QRect>("Geometry");
        QTest::newRow("size group") << "RadioGroup_MinipicSize" << QRect(13, 12, 188, 124);
        QTest::newRow("quality group") << "RadioGroup_MinipicQuality" << QRect(13, 144, 188, 116);
        QTest::newRow("check box") << "CheckBox_DeleteExif" << QRect(13, 312, 147, 16);
        QTest::newRow("or label") << "Label1" << QRect(13, 296, 37, 13);
        QTest::newRow("line") << "Bevel1" << QRect(13, 288, 451, 2);
        // The frame ends at x = 208 + 254 = 462 and y = 8 + 255 = 263. The data size label,
        // checked in initialState(), lines up with that right edge.
        QTest::newRow("preview frame") << "Bevel2" << QRect(208, 8, 254, 255);
        QTest::newRow("preview") << "Image1" << QRect(216, 16, 240, 240);
    }

    void layout()
    {
        QFETCH(QString, Name);
        QFETCH(QRect, Geometry);
        auto* Control = Form->findChild<QWidget*>(Name);
        QVERIFY(Control != nullptr);
        // A geometry is relative to the parent. Without this check the same numbers could describe
        // a different place in the window.
        QCOMPARE(Control->parentWidget(), Form->centralWidget());
        QCOMPARE(Control->geometry(), Geometry);
    }

    void initialState()
    {
        // Shown first so that the window's layout has been carried out before sizes and the menu
        // bar height are read.
        Form->show();
        QCOMPARE(Form->windowTitle(), QStringLiteral("Update Minipic"));
        QCOMPARE(Form->centralWidget()->size(), QSize(475, 336));
        QCOMPARE(Form->minimumSize(), Form->maximumSize()); // the user cannot resize it
        // The central area starts directly below the menu bar, so its 336 pixels of height do not
        // include the bar.
        QCOMPARE(Form->centralWidget()->y(), Form->menuBar()->height());

        QCOMPARE(Form->RadioGroup_MinipicSize->title(), QStringLiteral("サムネイルの大きさ（長辺サイズ）"));
        QCOMPARE(Texts(Form->RadioGroup_MinipicSize),
                 QStringList({"240 ピクセル", "180 ピクセル", "120 ピクセル"}));
        QCOMPARE(Form->RadioGroup_MinipicQuality->title(), QStringLiteral("サムネイルの画像品質"));
        QCOMPARE(Texts(Form->RadioGroup_MinipicQuality),
                 QStringList({"高 (High、データサイズが大きめ)", "中 (Middle)", "低 (Low、データサイズが小さめ)"}));
        // Index 1 is the middle item, so a new window starts at 180 pixels and middle quality.
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicSize), 1);
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicQuality), 1);
        QVERIFY(Form->RadioGroup_MinipicSize->isEnabled());
        QVERIFY(Form->RadioGroup_MinipicQuality->isEnabled());
        QCOMPARE(Form->CheckBox_DeleteExif->text(), QStringLiteral("Exif の情報を全て削除する"));
        QVERIFY(!Form->CheckBox_DeleteExif->isChecked());
        QCOMPARE(Form->Label1->text(), QStringLiteral("または、"));

        QVERIFY(Form->Image1->pixmap().isNull());
        QCOMPARE(Form->Label_DataSize->text(), QStringLiteral(" 0 bytes "));
        // QRect::right() is x + width - 1, hence the + 1 to get the true edge, 462. The top at 265
        // lies 2 pixels below the preview frame.
        QCOMPARE(Form->Label_DataSize->geometry().right() + 1, 462);
        QCOMPARE(Form->Label_DataSize->y(), 265);

        // File (Open, separator, Exit) and About directly on the bar.
        const QList<QAction*> Bar = Form->menuBar()->actions();
        QCOMPARE(Bar.size(), 2);
        QCOMPARE(Bar[0]->menu(), Form->MenuItem_File);
        QCOMPARE(Form->MenuItem_File->title(), QStringLiteral("&File"));
        QCOMPARE(Bar[1], Form->MenuItem_About);
        QCOMPARE(Form->MenuItem_About->text(), QStringLiteral("&About"));
        const QList<QAction*> File = Form->MenuItem_File->actions();
        QCOMPARE(File.size(), 3);
        QCOMPARE(File[0]->text(), QStringLiteral("&Open"));
        QVERIFY(File[1]->isSeparator());
        QVERIFY(File[1]->text().isEmpty()); // a plain line, no caption drawn
        QCOMPARE(File[2]->text(), QStringLiteral("E&xit"));
    }

    void settingTextsFitAlike()
    {
        // Every item of both groups in one font, neither narrowed nor below
        // a readable size, and each text whole within its item. Also run at
        // 200 % scale (see CMakeLists.txt).
        const QList<QRadioButton*> All = Items(Form->RadioGroup_MinipicSize) + Items(Form->RadioGroup_MinipicQuality);
        QCOMPARE(All.size(), 6);
        const QFont First = All.first()->font();
        // pixelSize() returns -1 for a font that was set in points, so the lower limit also
        // demands a size given in pixels.
        QVERIFY2(First.pixelSize() >= 9 && First.pixelSize() <= 11, qPrintable(QString::number(First.pixelSize())));
        // The check box is tested apart from the radio items because its font may differ from
        // theirs; it is not compared with First.
        for (QWidget* Control : {static_cast<QWidget*>(Form->CheckBox_DeleteExif)}) {
            QVERIFY(Control->font().pixelSize() >= 9);
            // AnyStretch is the value of a font on which no stretch was set, so a font squeezed to
            // make the text fit fails here.
            QCOMPARE(Control->font().stretch(), int(QFont::AnyStretch));
            // The size hint covers the indicator and the whole text; if it is wider than the
            // control, the text would be cut off.
            QVERIFY2(Control->sizeHint().width() <= Control->width(), qPrintable(Control->objectName()));
        }
        for (QRadioButton* Item : All) {
            QCOMPARE(Item->font(), First);
            QCOMPARE(Item->font().stretch(), int(QFont::AnyStretch));
            QVERIFY2(Item->sizeHint().width() <= Item->width(),
                     qPrintable(Item->text() + QStringLiteral(": %1 > %2").arg(Item->sizeHint().width()).arg(Item->width())));
        }
        // Logs the sizes in use, as the checks above accept a range and would not show which one
        // was picked.
        qInfo() << "radio items at" << First.pixelSize() << "px, check box at"
                << Form->CheckBox_DeleteExif->font().pixelSize() << "px";
    }

    void tabOrder()
    {
        // Top to bottom, and into a group on its checked item, as radio
        // groups do: Space there does not change the setting. An item
        // checked while the focus was elsewhere counts too.
        SelectItem(Form->RadioGroup_MinipicQuality, 2);
        Form->show();
        // Keyboard focus exists only in an active window, so focusWidget() could be null if the
        // test did not wait for activation.
        QApplication::setActiveWindow(Form.get());
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
        QWidget* const Size = Items(Form->RadioGroup_MinipicSize)[1];
        QWidget* const Quality = Items(Form->RadioGroup_MinipicQuality)[2];
        QWidget* const Box = Form->CheckBox_DeleteExif;
        // At start no setting has the focus, so the first Tab goes to the
        // top group, not past it.
        QVERIFY(QApplication::focusWidget() != nullptr);
        QVERIFY(QApplication::focusWidget()->window() == Form.get());
        // The widget holding the focus at the start must not be a Tab stop itself, otherwise it
        // would turn up as an extra station in the rounds below.
        QVERIFY(!(QApplication::focusWidget()->focusPolicy() & Qt::TabFocus));
        // Sends Tab to whichever widget has the focus at that moment and returns the one that has
        // it afterwards, so successive calls walk along the chain.
        const auto Press = [](Qt::KeyboardModifiers Modifiers) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Modifiers);
            return QApplication::focusWidget();
        };
        // Five presses go once round the three stops and on to Quality, which proves that the
        // chain wraps from the check box to the top.
        for (QWidget* Next : {Size, Quality, Box, Size, Quality})
            QCOMPARE(Press(Qt::NoModifier), Next);
        // Starts from Quality, where the forward round ended, and wraps backwards from Size to the
        // check box. It ends on Quality again, which the arrow key step below needs.
        for (QWidget* Previous : {Size, Box, Quality})
            QCOMPARE(Press(Qt::ShiftModifier), Previous);

        // The arrow keys move the check within the group; Tab then leaves
        // and comes back to the item checked last.
        QTest::keyClick(Quality, Qt::Key_Up);
        // Up moves the check from index 2 to index 1, so the group's Tab stop must now be the
        // middle item.
        QWidget* const Middle = Items(Form->RadioGroup_MinipicQuality)[1];
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicQuality), 1);
        for (QWidget* Next : {Box, Size, Middle})
            QCOMPARE(Press(Qt::NoModifier), Next);
        // Space on an item already checked must leave the selection as it is.
        QTest::keyClick(Middle, Qt::Key_Space);
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicQuality), 1);
    }

    void checkBoxSwitchesModes()
    {
        // Items other than the preselected middle ones are chosen, so that a reset to the defaults
        // while switching modes would show up.
        SelectItem(Form->RadioGroup_MinipicSize, 0);
        SelectItem(Form->RadioGroup_MinipicQuality, 2);

        Form->CheckBox_DeleteExif->click();
        QVERIFY(Form->CheckBox_DeleteExif->isChecked());
        QVERIFY(!Form->RadioGroup_MinipicSize->isEnabled());
        QVERIFY(!Form->RadioGroup_MinipicQuality->isEnabled());
        // Disabling the groups must keep their selection, so that switching back restores it.
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicSize), 0);
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicQuality), 2);

        Form->CheckBox_DeleteExif->click();
        QVERIFY(Form->RadioGroup_MinipicSize->isEnabled());
        QVERIFY(Form->RadioGroup_MinipicQuality->isEnabled());
        // Size item 0 gives 240 and quality item 2 gives 45, the choice made before the mode was
        // switched twice.
        QCOMPARE(GetSizeAndQuality(), qMakePair(240, 45));
    }

    void thumbnailSettings_data()
    {
        QTest::addColumn<int>("SizeItem");
        QTest::addColumn<int>("QualityItem");
        QTest::addColumn<int>("Size");
        QTest::addColumn<int>("Quality");
        QTest::newRow("first items") << 0 << 0 << 240 << 90;
        QTest::newRow("middle items") << 1 << 1 << 180 << 70;
        QTest::newRow("last items") << 2 << 2 << 120 << 45;
        // With no item checked the window falls back to the values of the middle items, 180 and
        // 70.
        QTest::newRow("nothing selected") << -1 << -1 << 180 << 70;
    }

    void thumbnailSettings()
    {
        QFETCH(int, SizeItem);
        QFETCH(int, QualityItem);
        QFETCH(int, Size);
        QFETCH(int, Quality);
        SelectItem(Form->RadioGroup_MinipicSize, SizeItem);
        SelectItem(Form->RadioGroup_MinipicQuality, QualityItem);
        // Confirms that the selection took effect, above all for -1, before the values derived
        // from it are compared.
        QCOMPARE(RadioGroupItemIndex(Form->RadioGroup_MinipicSize), SizeItem);
        QCOMPARE(GetSizeAndQuality(), qMakePair(Size, Quality));
    }

    void extensionTest_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<bool>("Accepted");
        // The rule ignores case and looks at the last extension only: photo.Jpeg passes,
        // photo.jpg.txt does not, and a folder's name does not count.
        QTest::newRow("upper case") << "photo.JPG" << true;
        QTest::newRow("mixed case jpeg") << "photo.Jpeg" << true;
        QTest::newRow("jpe") << "photo.jpe" << false;
        QTest::newRow("jfif") << "photo.jfif" << false;
        QTest::newRow("no extension") << "photo" << false;
        QTest::newRow("jpg then txt") << "photo.jpg.txt" << false;
        QTest::newRow("folder named x.jpg") << "x.jpg/photo" << false;
    }

    void extensionTest()
    {
        // Every file holds a good JPEG: only the name decides.
        QFETCH(QString, Name);
        QFETCH(bool, Accepted);
        // Needed for "x.jpg/photo", whose folder must exist before the file can be written. For
        // plain names the path is the temporary folder itself, and mkpath() succeeds on an
        // existing one.
        QVERIFY(QDir(Dir->path()).mkpath(QFileInfo(InDir(Name)).path()));
        WriteJpeg(Name);
        Form->ProcessFile(Utf8(InDir(Name)));
        if (Accepted) {
            QCOMPARE(User->Messages, QStringList());
            QCOMPARE(User->Dialogs.size(), size_t(1)); // got as far as the save dialog
        } else {
            // A refused name ends with one message and no save dialog, so the contents never come
            // into play.
            QCOMPARE(User->Messages, QStringList({NotJpeg}));
            QVERIFY(User->Dialogs.empty());
        }
    }

    void readFailures_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::newRow("empty file") << "empty";
        QTest::newRow("vanished name") << "vanished";
        QTest::newRow("folder named x.jpg") << "folder";
    }

    void readFailures()
    {
        QFETCH(QString, Kind);
        const QString Name = InDir("x.jpg");
        // The "vanished" row matches neither branch, so nothing exists under the name when it is
        // processed.
        if (Kind == "empty")
            QVERIFY(WriteBytes(Name, QByteArray()));
        else if (Kind == "folder")
            QVERIFY(QDir().mkdir(Name));
        Form->Image1->setPixmap(QPixmap(8, 8)); // stands for an earlier result
        Form->ProcessFile(Utf8(Name));
        QCOMPARE(User->Messages, QStringList({ReadFailed}));
        QVERIFY(User->Dialogs.empty());
        QVERIFY(Form->Image1->pixmap().isNull()); // the earlier result is not this file's
    }

    void outputName_data()
    {
        QTest::addColumn<QString>("Input");
        QTest::addColumn<QStringList>("Files");
        QTest::addColumn<QStringList>("Folders");
        QTest::addColumn<QString>("Proposal");
        QTest::newRow("nothing there") << "x.jpg" << QStringList() << QStringList() << "x(1).jpg";
        QTest::newRow("two taken") << "x.jpg" << QStringList({"x(1).jpg", "x(2).jpg"}) << QStringList() << "x(3).jpg";
        // The lowest free number is proposed, not one past the highest: with 1 and 3 taken the
        // result is 2.
        QTest::newRow("gap") << "x.jpg" << QStringList({"x(1).jpg", "x(3).jpg"}) << QStringList() << "x(2).jpg";
        // Only the last extension is cut off, so "a.b" stays whole, and the proposal ends in .jpg
        // even for a .jpeg source.
        QTest::newRow("dotted jpeg") << "a.b.jpeg" << QStringList({"a.b(1).jpg"}) << QStringList() << "a.b(2).jpg";
        QTest::newRow("upper case") << "IMG_0001.JPG" << QStringList() << QStringList() << "IMG_0001(1).jpg";
        QTest::newRow("folder does not count") << "x.jpg" << QStringList() << QStringList({"x(1).jpg"}) << "x(1).jpg";
        QTest::newRow("Japanese names") << "写真/夏休み.jpeg" << QStringList({"写真/夏休み(1).jpg", "写真/夏休み(2).jpg"})
                                        << QStringList() << "写真/夏休み(3).jpg";
    }

    void outputName()
    {
        QFETCH(QString, Input);
        QFETCH(QStringList, Files);
        QFETCH(QStringList, Folders);
        QFETCH(QString, Proposal);
        QVERIFY(QDir(Dir->path()).mkpath(QFileInfo(InDir(Input)).path()));
        WriteJpeg(Input);
        // The contents serve as a marker: they are compared after the run to show that the
        // existing files were left untouched.
        for (const QString& Name : Files)
            QVERIFY(WriteBytes(InDir(Name), "taken"));
        for (const QString& Name : Folders)
            QVERIFY(QDir().mkdir(InDir(Name)));

        Form->ProcessFile(Utf8(InDir(Input)));
        QCOMPARE(User->Dialogs.size(), size_t(1));
        const TFileDialogSettings& Save = User->Dialogs[0];
        QCOMPARE(Save.FileName, InDir(Proposal));
        QVERIFY(Save.Kind == TFileDialogSettings::TKind::Save);
        QVERIFY(Save.ConfirmOverwrite);
        QCOMPARE(Save.DefaultSuffix, QStringLiteral("jpg"));
        QVERIFY(Save.Filter.contains("*.jpg") && Save.Filter.contains("*.jpeg"));
        for (const QString& Name : Files)
            QCOMPARE(ReadBytes(InDir(Name)), QByteArray("taken")); // cancelled: nothing written
    }

    void outputNameWhenAllTaken()
    {
        WriteJpeg("x.jpg");
        // Fills the numbers 1 to 999. The search stops there and proposes x(999).jpg although it
        // exists, so the overwrite question is what protects that file.
        for (int N = 1; N <= 999; ++N)
            QVERIFY(WriteBytes(InDir(QStringLiteral("x(%1).jpg").arg(N)), "taken"));
        Form->ProcessFile(Utf8(InDir("x.jpg")));
        QCOMPARE(User->Dialogs.size(), size_t(1));
        QCOMPARE(User->Dialogs[0].FileName, InDir("x(999).jpg"));
        QVERIFY(User->Dialogs[0].ConfirmOverwrite); // saving there asks first
    }

    void dropOneFile()
    {
        WriteJpeg("dropped.jpg");
        QVERIFY(DropFiles(Form.get(), {InDir("dropped.jpg")}));
        QCOMPARE(User->Messages, QStringList());
        QCOMPARE(User->Dialogs.size(), size_t(1));
        QCOMPARE(User->Dialogs[0].FileName, InDir("dropped(1).jpg"));
    }

    void dropTwoFiles()
    {
        WriteJpeg("a.jpg");
        WriteJpeg("b.jpg");
        // Would accept a proposed name, so if either file were processed after all, an extra
        // output file would appear in the folder listing below.
        User->DialogAnswer = AcceptProposal;
        QVERIFY(DropFiles(Form.get(), {InDir("a.jpg"), InDir("b.jpg")}));
        QCOMPARE(User->Messages, QStringList({OneFileOnly}));
        QCOMPARE(User->Messages[0].split("\r\n"),
                 QStringList({"複数ファイルの一括処理には対応していないので、", "ファイルを１つずつドロップして下さい"}));
        QVERIFY(User->Dialogs.empty());
        QCOMPARE(QDir(Dir->path()).entryList(QDir::Files), QStringList({"a.jpg", "b.jpg"}));
        QVERIFY(Form->Image1->pixmap().isNull());
    }

    void dropOfNoFileIsRefused()
    {
        // The event keeps only a pointer to this data, so the data must be declared before the
        // event and outlive it.
        QMimeData Data;
        // A web address is a URL but not a local file, so the drag must be turned down on entry
        // already.
        Data.setUrls({QUrl("https://example.org/photo.jpg")});
        QDragEnterEvent Enter(QPoint(240, 150), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &Enter);
        QVERIFY(!Enter.isAccepted());
    }

    void openCommand()
    {
        WriteJpeg("opened.jpg");
        // Answers the open dialog with a file and cancels the save dialog that follows, so the
        // whole path runs without writing output.
        User->DialogAnswer = [this](const TFileDialogSettings& Dialog) -> std::optional<QString> {
            if (Dialog.Kind == TFileDialogSettings::TKind::Open)
                return InDir("opened.jpg");
            return std::nullopt;
        };
        Form->MenuItem_Open->trigger();
        // Delivers events still waiting in the queue, so that work the command may have posted is
        // done before the checks.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(User->Dialogs.size(), size_t(2));
        const TFileDialogSettings& Open = User->Dialogs[0];
        QVERIFY(Open.Kind == TFileDialogSettings::TKind::Open);
        QVERIFY(Open.MustExist);
        QVERIFY(Open.Filter.startsWith("JPEG Files (*.jpg)"));
        QVERIFY(Open.Filter.contains("*.jpeg"));
        QCOMPARE(Open.DefaultSuffix, QStringLiteral("jpg"));
        QCOMPARE(User->Dialogs[1].FileName, InDir("opened(1).jpg"));
        // The dialog starts from the last choice next time.
        QCOMPARE(Form->OpenDialog1.FileName, InDir("opened.jpg"));
    }

    void openCancelled()
    {
        // DialogAnswer is not set, so the open dialog is cancelled; a second dialog or a message
        // would mean that processing went on regardless.
        Form->MenuItem_Open->trigger();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(User->Dialogs.size(), size_t(1));
        QCOMPARE(User->Messages, QStringList());
        QVERIFY(Form->Image1->pixmap().isNull());
    }

    // Last: once the application has been told to exit, no further event
    // loop runs in this process.
    void exitEndsTheEventLoopWithoutClosing()
    {
        Form->show();
        QEventLoop Loop;
        // Queued so that the command fires once Loop is running. Triggered directly, it would come
        // before there was a loop to end.
        QMetaObject::invokeMethod(Form->MenuItem_Exit, &QAction::trigger, Qt::QueuedConnection);
        // The loop is a local one that nothing here quits, so it returns because the application
        // was told to exit, with code 0.
        QCOMPARE(Loop.exec(), 0);
        QVERIFY(Form->isVisible()); // no close request, no question
        QCOMPARE(User->Messages, QStringList());
    }

private:
    // Kept out of the slots section because Qt Test would otherwise run it as a test. Size comes
    // first and quality second, so one comparison covers both.
    QPair<int, int> GetSizeAndQuality() const
    {
        return qMakePair(Form->GetThumbnailSize(), Form->GetThumbnailQuality());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output must be included here, after the
// class definition it refers to.
MINIPIC_TEST_MAIN(TMainWindowTest)
#include "MainWindowTest.moc"
