// The window in both of its languages: which one a system gets, every text
// of the main window, the About window and the message boxes in that
// language and whole in its place, and Qt's own dialogs in the same
// language.

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QToolButton>

#include "AboutFormUnit.h"
#include "AppTestSupport.h"
#include "SaveFailureReason.h"
#include "Translations.h"
#include "Unit1.h"
#include "platform/JpegImage.h"

using namespace Unit1Messages;

namespace {

// Hiragana, katakana, CJK ideographs and their full-width punctuation: what
// an English text must not hold, and what a Japanese one of Qt's shows.
bool HasJapanese(const QString& Text)
{
    for (const QChar Char : Text) {
        const char16_t Code = Char.unicode();
        if ((Code >= 0x3000 && Code <= 0x30FF) || (Code >= 0x4E00 && Code <= 0x9FFF) || (Code >= 0xFF00 && Code <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text a user can see on Window and its children (captions, titles,
// tool tips, menu entries), each with the name of the control it is on.
QList<QPair<QString, QString>> VisibleTexts(QWidget* Window)
{
    QList<QPair<QString, QString>> Texts;
    const auto Add = [&](const QObject* Owner, const QString& Text) {
        if (!Text.isEmpty())
            Texts.append({Owner->objectName(), Text});
    };
    QList<QWidget*> Widgets = Window->findChildren<QWidget*>();
    Widgets.prepend(Window);
    for (QWidget* Widget : Widgets) {
        Add(Widget, Widget->toolTip());
        if (const auto* Label = qobject_cast<QLabel*>(Widget))
            Add(Label, Label->text());
        else if (const auto* Button = qobject_cast<QAbstractButton*>(Widget))
            Add(Button, Button->text());
        else if (const auto* Group = qobject_cast<QGroupBox*>(Widget))
            Add(Group, Group->title());
        else if (const auto* Menu = qobject_cast<QMenu*>(Widget))
            Add(Menu, Menu->title());
    }
    for (const QAction* Action : Window->findChildren<QAction*>())
        Add(Action, Action->text());
    return Texts;
}

// Whether each control's text has the room it needs in the control's fixed
// size: labels and check items by their size hints, group boxes with their
// titles, push and tool buttons by the width of the caption.
QStringList TextsThatDoNotFit(QWidget* Window)
{
    QStringList Cut;
    const auto Check = [&](const QWidget* Control, const QString& Text, int Needs) {
        if (!Text.isEmpty() && Needs > Control->width())
            Cut << QStringLiteral("%1 \"%2\": %3 > %4").arg(Control->objectName(), Text).arg(Needs).arg(Control->width());
    };
    for (QWidget* Widget : Window->findChildren<QWidget*>()) {
        if (Widget->window() != Window)
            continue; // menus size themselves
        if (auto* Label = qobject_cast<QLabel*>(Widget)) {
            // By the ink: a full-width "、" or "）" at the end has its blank half
            // on the right, and may lose that.
            const QRect Ink = Label->fontMetrics().boundingRect(Label->text());
            Check(Label, Label->text(), Ink.width() + Label->contentsMargins().left() + Label->contentsMargins().right());
        } else if (qobject_cast<QRadioButton*>(Widget) || qobject_cast<QCheckBox*>(Widget))
            Check(Widget, static_cast<QAbstractButton*>(Widget)->text(), Widget->sizeHint().width());
        else if (auto* Button = qobject_cast<QAbstractButton*>(Widget))
            Check(Button, Button->text(), Button->fontMetrics().horizontalAdvance(QString(Button->text()).remove('&')) + 8);
        else if (auto* Group = qobject_cast<QGroupBox*>(Widget)) {
            // Where the style puts the title, and how far its ink reaches.
            QStyleOptionGroupBox Option;
            Option.initFrom(Group);
            Option.text = Group->title();
            Option.textAlignment = Group->alignment();
            Option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect Title =
                Group->style()->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxLabel, Group);
            Check(Group, Group->title(), Title.left() + Group->fontMetrics().boundingRect(Group->title()).right() + 1);
        }
    }
    return Cut;
}

// Each line of the box's text on a line of its own, none wrapped (in
// Japanese a wrap falls between any two letters, even inside a word).
QString BrokenLine(QMessageBox& Box, int* Widest = nullptr)
{
    Box.show();
    if (!QTest::qWaitForWindowExposed(&Box))
        return QStringLiteral("not shown");
    for (QLabel* Label : Box.findChildren<QLabel*>()) {
        if (Label->text().isEmpty() || (Label->text() != Box.text() && Label->text() != Box.informativeText()))
            continue;
        for (const QString& Line : Label->text().split(QLatin1Char('\n'))) {
            const int Width = Label->fontMetrics().horizontalAdvance(Line);
            if (Widest != nullptr)
                *Widest = qMax(*Widest, Width);
            if (Width > Label->contentsRect().width())
                return Line;
        }
    }
    return {};
}

TFileError WriteFailure(int Code)
{
    TFileError Error;
    Error.Step = TFileStep::Write;
    Error.SystemCode = Code;
    Error.Text = "system words";
    return Error;
}

} // namespace

class TTranslationTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        // The other tests of this process meet the window as it was started.
        InstallTranslations(StartLanguage());
    }

    void chooseLanguage_data()
    {
        QTest::addColumn<QStringList>("UiLanguages");
        QTest::addColumn<QString>("Override");
        QTest::addColumn<QString>("Language");
        QTest::newRow("Japanese desktop") << QStringList{"ja-JP", "ja"} << "" << "ja";
        QTest::newRow("Japanese alone") << QStringList{"ja"} << "" << "ja";
        QTest::newRow("English desktop") << QStringList{"en-US", "en"} << "" << "en";
        QTest::newRow("German desktop") << QStringList{"de-DE", "de"} << "" << "en";
        QTest::newRow("Japanese second") << QStringList{"fr-FR", "ja-JP"} << "" << "en";
        QTest::newRow("Japanese first of several") << QStringList{"ja-JP", "en-US"} << "" << "ja";
        QTest::newRow("C locale") << QStringList{"C"} << "" << "en";
        QTest::newRow("none") << QStringList() << "" << "en";
        QTest::newRow("Javanese is no Japanese") << QStringList{"jv-ID"} << "" << "en";
        QTest::newRow("override to English") << QStringList{"ja-JP"} << "en" << "en";
        QTest::newRow("override to Japanese") << QStringList{"en-US"} << "ja" << "ja";
        QTest::newRow("override as a locale name") << QStringList{"en-US"} << "ja_JP.UTF-8" << "ja";
        QTest::newRow("override of another language") << QStringList{"ja-JP"} << "fr" << "en";
        QTest::newRow("blank override counts for nothing") << QStringList{"ja-JP"} << " " << "ja";
    }

    void chooseLanguage()
    {
        QFETCH(QStringList, UiLanguages);
        QFETCH(QString, Override);
        QTEST(ChooseLanguage(UiLanguages, Override), "Language");
    }

    void windowTexts_data()
    {
        QTest::addColumn<QString>("Language");
        QTest::newRow("Japanese") << "ja";
        QTest::newRow("English") << "en";
    }

    // Every text of the main window and the About window: English in the
    // English window, and each one whole in its control in both.
    void windowTexts()
    {
        QFETCH(QString, Language);
        QVERIFY(InstallTranslations(Language));
        TFakeInteraction User;
        TForm1 Form(User);
        TAboutForm About(User);
        Form.show();
        About.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        QVERIFY(QTest::qWaitForWindowExposed(&About));

        bool SomeJapanese = false;
        for (QWidget* Window : {static_cast<QWidget*>(&Form), static_cast<QWidget*>(&About)}) {
            const QList<QPair<QString, QString>> Texts = VisibleTexts(Window);
            QVERIFY(Texts.size() >= 10);
            for (const auto& [Name, Text] : Texts) {
                if (Language == "en")
                    QVERIFY2(!HasJapanese(Text), qPrintable(Name + ": " + Text));
                SomeJapanese = SomeJapanese || HasJapanese(Text);
            }
            const QStringList Cut = TextsThatDoNotFit(Window);
            QVERIFY2(Cut.isEmpty(), qPrintable(Cut.join('\n')));
        }
        QCOMPARE(SomeJapanese, Language == "ja");
        if (Language == "en") {
            QCOMPARE(Form.RadioGroup_MinipicSize->title(), QStringLiteral("Thumbnail size (long side)"));
            QCOMPARE(Form.CheckBox_DeleteExif->text(), QStringLiteral("Remove all Exif data"));
            QCOMPARE(Form.RadioGroup_MinipicSize->findChildren<QRadioButton*>().first()->text(),
                     QStringLiteral("240 pixels"));
        }
        // The settings keep one readable font in either language.
        QVERIFY(Form.RadioGroup_MinipicQuality->findChildren<QRadioButton*>().first()->font().pixelSize() >= 9);
        QVERIFY(Form.CheckBox_DeleteExif->font().pixelSize() >= 9);
    }

    void messages_data()
    {
        QTest::addColumn<QString>("Language");
        QTest::newRow("Japanese") << "ja";
        QTest::newRow("English") << "en";
    }

    // Every message the window shows, as the window shows it: in the
    // language of the window, each line whole on a line of its own.
    void messages()
    {
        QFETCH(QString, Language);
        QVERIFY(InstallTranslations(Language));
        const bool English = Language == "en";

        QStringList Shown;
        for (const QString& Message : {NotJpeg, ReadFailed, UpdateFailed, DeleteFailed, SaveFailed, NoRoomForThumbnail,
                                       OneFileOnly}) {
            QCOMPARE(Translated(Message) == Message, !English);
            Shown << Translated(Message);
        }
        // The widest figures the lowered thumbnail can have.
        Shown << Translated(ThumbnailLowered).arg(240).arg(90).arg(240).arg(45);
        for (const int Code : {ENOSPC, EACCES, EROFS, ENOENT, EFBIG, ENAMETOOLONG, EIO})
            Shown << Translated(SaveFailed) + QStringLiteral("\r\n") + SaveFailureReason(WriteFailure(Code));
        const TErrorReport Decoder = ErrorReportFor(EJpegError("Not a JPEG file"));
        const TErrorReport Other = ErrorReportFor(std::runtime_error("stream read error"));
        QCOMPARE(Decoder.Text, Translated(ReadFailed));
        Shown << Other.Text;

        // A box wraps a line longer than half the screen, up to 500 pixels:
        // 400 on this screen of 800 x 600.
        TFakeInteraction User;
        TForm1 Form(User);
        int Widest = 0;
        for (const QString& Text : Shown) {
            QCOMPARE(HasJapanese(Text), !English);
            // Plain words: a photographer knows no segments.
            for (const char* Jargon : {"APP1", "セグメント", "segment"})
                QVERIFY2(!Text.contains(QString::fromUtf8(Jargon), Qt::CaseInsensitive), qPrintable(Text));
            const std::unique_ptr<QMessageBox> Box = MakeMessageBox(Text, &Form);
            const QString Broken = BrokenLine(*Box, &Widest);
            QVERIFY2(Broken.isEmpty(), qPrintable(Text + QStringLiteral(" | broken: ") + Broken));
        }
        qInfo() << "widest line of a message:" << Widest << "px";

        const std::unique_ptr<QMessageBox> Box = MakeErrorBox(Other, &Form);
        QCOMPARE(HasJapanese(Box->informativeText()), !English);
        for (QAbstractButton* Button : Box->buttons())
            QCOMPARE(HasJapanese(Button->text()), !English);
        const QString Broken = BrokenLine(*Box);
        QVERIFY2(Broken.isEmpty(), qPrintable(Broken));
    }

    // The lowered-thumbnail message through a whole run: the figures the
    // run used, in the window's words.
    void loweredThumbnailMessage_data() { messages_data(); }

    void loweredThumbnailMessage()
    {
        QFETCH(QString, Language);
        QVERIFY(InstallTranslations(Language));
        // Only the quality went down: the message says what was asked and
        // what was made, not that the thumbnail got smaller.
        const QString Text = Translated(ThumbnailLowered).arg(240).arg(90).arg(240).arg(70);
        if (Language == "en") {
            QCOMPARE(Text.split(QStringLiteral("\r\n")),
                     QStringList({"The Exif data of this photo leave too little room",
                                  "for the thumbnail you chose (240 pixels, quality 90).",
                                  "It was made at 240 pixels, quality 70."}));
        } else {
            QCOMPARE(Text.split(QStringLiteral("\r\n")),
                     QStringList({"この写真は Exif 情報が大きいため、",
                                  "選んだサムネイル（240 ピクセル、画質 90）が入りません。",
                                  "240 ピクセル、画質 70 で作成しました。"}));
        }
    }

    void noRoomMessage_data() { messages_data(); }

    void noRoomMessage()
    {
        QFETCH(QString, Language);
        QVERIFY(InstallTranslations(Language));
        const QStringList Lines = Translated(NoRoomForThumbnail).split(QStringLiteral("\r\n"));
        if (Language == "en")
            QCOMPARE(Lines, QStringList({"ERROR: The photo's Exif data is too large", "to leave room for a thumbnail."}));
        else
            QCOMPARE(Lines, QStringList({"ERROR: 写真の Exif 情報が大きすぎて、", "サムネイルを入れる余地がありません"}));
    }

    void errorBoxSaysWhatContinueDoes_data() { messages_data(); }

    // The window handles one photo at a time: going on after an error
    // leaves it open for another, there is no next file to carry on with.
    void errorBoxSaysWhatContinueDoes()
    {
        QFETCH(QString, Language);
        QVERIFY(InstallTranslations(Language));
        const std::unique_ptr<QMessageBox> Box = MakeErrorBox(ErrorReportFor(EJpegError("Not a JPEG file")), nullptr);
        const QStringList Lines = Box->informativeText().split(QLatin1Char('\n'));
        if (Language == "en")
            // One line for both buttons: the box takes its width from its
            // longest line, and a narrower box wraps the headline above in
            // Windows' fonts.
            QCOMPARE(Lines, QStringList({"Processing of this file has stopped.",
                                         "Continue keeps the window open for another photo; Quit ends the program."}));
        else
            QCOMPARE(Lines, QStringList({"このファイルの処理は中止しました。",
                                         "「続行」ではウィンドウが開いたままになり、別の写真を処理できます。",
                                         "「終了」ではプログラムを終わります。"}));
    }

    void fileDialogColumns_data()
    {
        QTest::addColumn<QString>("Language");
        QTest::addColumn<bool>("Save");
        QTest::addColumn<bool>("Narrow");
        QTest::newRow("Japanese, open") << "ja" << false << false;
        QTest::newRow("Japanese, save") << "ja" << true << false;
        QTest::newRow("English, open") << "en" << false << false;
        QTest::newRow("English, save") << "en" << true << false;
        // Too narrow for its columns: it grows, as the screen has room.
        QTest::newRow("English, save, at its smallest") << "en" << true << true;
    }

    // Qt's own file dialog, as on a desktop without a portal: at its usual
    // size each column of the file list is as wide as its contents and its
    // heading, so that no size, type or date is cut short.
    void fileDialogColumns()
    {
        QFETCH(QString, Language);
        QFETCH(bool, Save);
        QFETCH(bool, Narrow);
        QVERIFY(InstallTranslations(Language));
        QTemporaryDir Dir;
        QVERIFY(Dir.isValid());
        QVERIFY(WriteBytes(Dir.filePath("IMG_0001.jpg"), SmallJpeg(640, 480, 95)));
        TFakeInteraction User;
        TForm1 Form(User);
        TFileDialogSettings Settings = Save ? Form.SaveDialog1 : Form.OpenDialog1;
        Settings.FileName = Dir.filePath(Save ? "IMG_0001(1).jpg" : "IMG_0001.jpg");
        const std::unique_ptr<QFileDialog> Dialog = MakeFileDialog(Settings, &Form);
        auto* Model = Dialog->findChild<QFileSystemModel*>();
        auto* List = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(Model != nullptr && List != nullptr);
        QSignalSpy Loaded(Model, &QFileSystemModel::directoryLoaded);
        if (Narrow)
            Dialog->resize(Dialog->minimumSizeHint());
        const int Width = Narrow ? Dialog->minimumSizeHint().width() : 0;
        Dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(Dialog.get()));
        QVERIFY(!Loaded.isEmpty() || Loaded.wait());
        QCoreApplication::processEvents();
        QVERIFY(List->isVisible());
        // The model lists a folder in the background: the first folder it
        // reports loaded may be another one on the way.
        QTRY_COMPARE(Model->rowCount(List->rootIndex()), 1);

        const QHeaderView* Header = List->header();
        const QAbstractItemView* View = List; // its size hints are public there
        const QModelIndex Photo = Model->index(0, 0, List->rootIndex());
        QStringList Texts;
        for (int Column = 0; Column < 4; ++Column) {
            const int Needs = qMax(View->sizeHintForColumn(Column), Header->sectionSizeHint(Column));
            const QString Text = Model->data(Photo.siblingAtColumn(Column)).toString();
            Texts << Text;
            QVERIFY2(Header->sectionSize(Column) >= Needs,
                     qPrintable(QStringLiteral("%1 (\"%2\"): %3 < %4")
                                    .arg(Model->headerData(Column, Qt::Horizontal).toString(), Text)
                                    .arg(Header->sectionSize(Column))
                                    .arg(Needs)));
        }
        // And the whole list within the view, without scrolling sideways.
        QVERIFY2(Header->length() <= List->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(Header->length()).arg(List->viewport()->width())));
        if (Narrow)
            QVERIFY2(Dialog->width() > Width, qPrintable(QString::number(Dialog->width())));
        qInfo() << Texts << Dialog->size();
    }

    void qtDialogs_data() { messages_data(); }

    // Qt's own dialogs and buttons speak the window's language: the save
    // dialog, its question before a file is replaced, Yes and No, and the
    // details button of a box.
    void qtDialogs()
    {
        QFETCH(QString, Language);
        QVERIFY(InstallTranslations(Language));
        const bool Japanese = Language == "ja";

        QFileDialog Dialog;
        Dialog.setOption(QFileDialog::DontUseNativeDialog);
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setViewMode(QFileDialog::Detail);
        QCOMPARE(HasJapanese(Dialog.windowTitle()), Japanese);
        const QDialogButtonBox* Buttons = Dialog.findChild<QDialogButtonBox*>();
        QVERIFY(Buttons != nullptr);
        QVERIFY(!Buttons->buttons().isEmpty());
        for (const QAbstractButton* Button : Buttons->buttons())
            QVERIFY2(HasJapanese(Button->text()) == Japanese, qPrintable(Button->text()));
        QStringList Labels;
        for (const QLabel* Label : Dialog.findChildren<QLabel*>()) {
            if (!Label->text().isEmpty())
                Labels << Label->text();
        }
        QVERIFY(!Labels.isEmpty());
        for (const QString& Label : Labels)
            QVERIFY2(HasJapanese(Label) == Japanese, qPrintable(Label));
        // The words Qt's dialog asks with before a file is replaced.
        QCOMPARE(HasJapanese(QFileDialog::tr("%1 already exists.\nDo you want to replace it?")), Japanese);

        QMessageBox Box(QMessageBox::Question, QStringLiteral("Update Minipic"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        Box.setDetailedText(QStringLiteral("details"));
        Box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Box));
        const QList<QPushButton*> BoxButtons = Box.findChildren<QPushButton*>();
        QCOMPARE(BoxButtons.size(), 3); // Yes, No and the details button
        for (const QPushButton* Button : BoxButtons)
            QVERIFY2(HasJapanese(Button->text()) == Japanese, qPrintable(Button->text()));
    }
};

MINIPIC_TEST_MAIN(TTranslationTest)
#include "TranslationTest.moc"
