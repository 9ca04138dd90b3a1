// The folder window: the check of a folder in the background, the list of
// the photos whose thumbnail needs attention with both pictures, and the
// update and removal of the selected ones, which must write what minipic
// writes with the same settings.

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#include <unistd.h>
#endif

#include "AppTestSupport.h"
#include "CommandLine.h"
#include "FailureText.h"
#include "Translations.h"
#include "FolderForm.h"
#include "Unit1.h"
#include "common/AuditFixtures.h"
#include "common/JpegTestUtil.h"
#include "common/PictureFixtures.h"

namespace {

using namespace auditfixture;

QByteArray ToQBytes(const testutil::Bytes& Bytes)
{
    return QByteArray(reinterpret_cast<const char*>(Bytes.data()), qsizetype(Bytes.size()));
}

// The same landscape, turned half around.
TRgb Turned(double U, double V)
{
    return Landscape(1 - U, 1 - V);
}

// A photo of each kind the check tells apart, by file name, and the class
// it must be given; "broken.jpg" cannot be read at all.
struct TFixture {
    QString Name;
    QByteArray Bytes;
    std::optional<TAuditClass> Class; // nothing: cannot be read
};

std::vector<TFixture> Fixtures()
{
    const auto Thumb = [](const TScene& Scene) { return Thumbnail(TThumbnailView{}, Scene); };
    return {
        {"honest.jpg", ToQBytes(WithThumbnail(Picture(320, 240, Landscape), Thumb(Landscape))), TAuditClass::Ok},
        // Cut to 16:9 by an editor that left the camera's thumbnail.
        {"cropped.jpg", ToQBytes(WithThumbnail(Picture(320, 180, Landscape), Thumb(Landscape))), TAuditClass::Mismatch},
        // Turned by the pixels, not by the Orientation tag.
        {"turned.jpg", ToQBytes(WithThumbnail(Picture(320, 240, Turned), Thumb(Landscape))), TAuditClass::Stale},
        {"bare.jpg", ToQBytes(WithThumbnail(Picture(320, 240, Landscape), {})), TAuditClass::Missing},
        {"broken.jpg", QByteArray("not a picture"), std::nullopt},
    };
}

// A stale photo large enough that a batch of them takes a while.
QByteArray LargeStalePhoto()
{
    return ToQBytes(WithThumbnail(Picture(1600, 1200, Turned), Thumbnail(TThumbnailView{}, Landscape)));
}

QString FolderFile(const QTemporaryDir& Dir, const QString& Name)
{
    return Dir.path() + QLatin1Char('/') + Name;
}

QStringList FolderEntries(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool WaitUntilIdle(TFolderForm& Form)
{
    return QTest::qWaitFor([&] { return !Form.Busy(); }, 120000);
}

// The shown row of the photo named Name, or -1.
int ShownRowOf(TFolderModel& Model, const QString& Name)
{
    for (int R = 0; R < Model.rowCount(); ++R)
        if (Model.ShownRow(R).Name == Name)
            return R;
    return -1;
}

void SetChecked(TFolderModel& Model, const QString& Name, bool Checked)
{
    const int Row = ShownRowOf(Model, Name);
    QVERIFY2(Row >= 0, qPrintable(Name));
    QVERIFY(Model.setData(Model.index(Row, TFolderModel::ColumnName), Checked ? Qt::Checked : Qt::Unchecked,
                          Qt::CheckStateRole));
}

QString Outcome(TFolderModel& Model, const QString& Name)
{
    const int Row = ShownRowOf(Model, Name);
    return Row < 0 ? QStringLiteral("<not listed>")
                   : Model.data(Model.index(Row, TFolderModel::ColumnOutcome)).toString();
}

// What minipic writes for a copy of Input with Arguments: the bytes of the
// result (beside it as name(1).jpg, or the copy itself with --in-place).
QByteArray MinipicOutput(const QString& Input, const QStringList& Arguments)
{
    QTemporaryDir Dir;
    const QString Copy = Dir.path() + QLatin1Char('/') + QFileInfo(Input).fileName();
    if (!QFile::copy(Input, Copy))
        return {};
    QProcess Minipic;
    Minipic.start(QStringLiteral(MINIPIC_CLI_PATH), Arguments + QStringList{Copy});
    if (!Minipic.waitForFinished(120000) || Minipic.exitCode() != 0)
        return {};
    const bool InPlace = Arguments.contains(QStringLiteral("--in-place"));
    const QString Result = InPlace ? Copy : Dir.path() + QLatin1Char('/') + QFileInfo(Input).completeBaseName() +
                                                QStringLiteral("(1).jpg");
    return ReadBytes(Result);
}

} // namespace

class FolderFormTest : public QObject {
    Q_OBJECT
private slots:
    void menuCommandListsThePhotosThatNeedAttention();
    void dropOfPhotosChecksThem();
    void updateWritesWhatMinipicWrites_data();
    void updateWritesWhatMinipicWrites();
    void cancelLeavesEachPhotoWholeAndNothingElse();
    void failuresAreNamedAndTheRestIsDone();
    void changesThatCannotBeUndoneAskFirst_data();
    void changesThatCannotBeUndoneAskFirst();
    void findingSaysWhatHappenedWithItsFigures();
    void lyingPictureIsShownWithItsKind();
    void listIsSortedFilteredAndTickedAsAsked();
    void keyboardReachesEveryCommand();
    void failureKindsAreSaidInTheUsersLanguage();
    void emptyFolderSaysSoAndHintsAtSubfolders();
    void folderGivenToTheMainWindowOpensTheFolderWindow_data();
    void folderGivenToTheMainWindowOpensTheFolderWindow();
};

void FolderFormTest::menuCommandListsThePhotosThatNeedAttention()
{
    QTemporaryDir Dir;
    QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
    for (const TFixture& F : Fixtures())
        QVERIFY(WriteBytes(FolderFile(Dir, F.Name), F.Bytes));
    QVERIFY(WriteBytes(FolderFile(Dir, QStringLiteral("sub/deeper.jpg")), Fixtures()[2].Bytes));

    TFakeInteraction Interaction;
    TForm1 Form(Interaction);
    InstallFolderCommand(Form, Interaction);
    QAction* Command = Form.findChild<QAction*>(QStringLiteral("MenuItem_CheckFolder"));
    QVERIFY(Command);
    QVERIFY(Form.MenuItem_File->actions().contains(Command));
    Interaction.FolderAnswer = Dir.path();
    Command->trigger();
    TFolderForm* Window = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (Window = Form.findChild<TFolderForm*>()) != nullptr; }, 10000));
    QVERIFY(WaitUntilIdle(*Window));
    TFolderModel& Model = Window->Model();

    // Subfolders are included at first: every photo but the honest one, each with its class.
    QVERIFY(Window->CheckBox_Subfolders->isChecked());
    const std::vector<TFixture> All = Fixtures();
    QCOMPARE(Model.rowCount(), int(All.size()));
    for (const TFixture& F : All) {
        const int Row = ShownRowOf(Model, F.Name);
        QVERIFY2((Row >= 0) == (F.Class != TAuditClass::Ok), qPrintable(F.Name));
        if (Row < 0)
            continue;
        const TFolderRow& R = Model.ShownRow(Row);
        QCOMPARE(R.Readable, F.Class.has_value());
        const QModelIndex Name = Model.index(Row, TFolderModel::ColumnName);
        const QVariant Picture = Model.data(Model.index(Row, TFolderModel::ColumnPicture), Qt::DecorationRole);
        const QModelIndex ThumbCell = Model.index(Row, TFolderModel::ColumnThumbnail);
        if (!F.Class) {
            // Listed with its reason, but not to be selected.
            QVERIFY2(!(Model.flags(Name) & Qt::ItemIsUserCheckable), qPrintable(F.Name));
            QVERIFY(!Model.data(Model.index(Row, TFolderModel::ColumnFinding)).toString().isEmpty());
            QVERIFY(!Picture.isValid());
            continue;
        }
        QCOMPARE(int(R.Class), int(*F.Class));
        // A photo without a thumbnail may have been stripped on purpose: not ticked.
        QCOMPARE(Model.data(Name, Qt::CheckStateRole).toInt(),
                 int(F.Class == TAuditClass::Missing ? Qt::Unchecked : Qt::Checked));
        QVERIFY2(Model.data(Model.index(Row, TFolderModel::ColumnFinding)).toString().startsWith(TFolderModel::FindingText(R)),
                 qPrintable(F.Name));
        // Both pictures: the picture, and the thumbnail or the empty frame's word.
        QVERIFY2(!Picture.value<QPixmap>().isNull(), qPrintable(F.Name));
        if (F.Class == TAuditClass::Missing) {
            QVERIFY(!Model.data(ThumbCell, Qt::DecorationRole).isValid());
            QCOMPARE(Model.data(ThumbCell).toString(), TFolderModel::tr("サムネイルなし"));
        } else {
            QVERIFY2(!Model.data(ThumbCell, Qt::DecorationRole).value<QPixmap>().isNull(), qPrintable(F.Name));
        }
    }
    // The check box shows all, without ticking the fine ones, and the
    // subfolder joins when asked for.
    const size_t Ticked = Model.TickedCount();
    QCOMPARE(Ticked, size_t(3));
    Window->CheckBox_ShowAll->setChecked(true);
    QCOMPARE(Model.rowCount(), int(All.size()) + 1);
    const int Honest = ShownRowOf(Model, QStringLiteral("honest.jpg"));
    QVERIFY(Honest >= 0);
    QCOMPARE(Model.data(Model.index(Honest, TFolderModel::ColumnName), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(Model.TickedCount(), Ticked);
    // A fine photo's pictures come once its row is shown.
    const auto Shows = [&](int Column) {
        return !Model.data(Model.index(Honest, Column), Qt::DecorationRole).value<QPixmap>().isNull();
    };
    QVERIFY(QTest::qWaitFor([&] { return Shows(TFolderModel::ColumnPicture) && Shows(TFolderModel::ColumnThumbnail); }, 10000));
    const int Deeper = ShownRowOf(Model, QStringLiteral("deeper.jpg"));
    QVERIFY(Deeper >= 0);
    QCOMPARE(Model.ShownRow(Deeper).Folder, QStringLiteral("sub"));
    Window->CheckBox_Subfolders->setChecked(false);
    QVERIFY(WaitUntilIdle(*Window));
    QCOMPARE(Model.rowCount(), int(All.size()));
    QCOMPARE(ShownRowOf(Model, QStringLiteral("deeper.jpg")), -1);
    // The next folder dialog starts in the folder last checked.
    Interaction.FolderAnswer.reset();
    Command->trigger();
    QTRY_COMPARE(Interaction.FolderStarts.size(), 2);
    QCOMPARE(QDir(Interaction.FolderStarts.back()), QDir(Dir.path()));
}

void FolderFormTest::dropOfPhotosChecksThem()
{
    QTemporaryDir Dir;
    const std::vector<TFixture> All = Fixtures();
    QStringList Dropped;
    for (const TFixture& F : All)
        QVERIFY(WriteBytes(FolderFile(Dir, F.Name), F.Bytes));
    QVERIFY(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(WriteBytes(FolderFile(Dir, "sub/" + All[3].Name), All[3].Bytes));
    Dropped << FolderFile(Dir, All[1].Name) << FolderFile(Dir, "sub/" + All[3].Name);

    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    QVERIFY(DropFiles(&Window, Dropped));
    QVERIFY(QTest::qWaitFor([&] { return Window.Busy() || Window.Model().rowCount() > 0; }, 10000));
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.Model().rowCount(), 2);
    // Named relative to the folder that holds both.
    const int First = ShownRowOf(Window.Model(), All[1].Name), Second = ShownRowOf(Window.Model(), All[3].Name);
    QVERIFY(First >= 0 && Second >= 0);
    QCOMPARE(Window.Model().ShownRow(First).Folder, QString());
    QCOMPARE(Window.Model().ShownRow(Second).Folder, QStringLiteral("sub"));
}

void FolderFormTest::updateWritesWhatMinipicWrites_data()
{
    QTest::addColumn<QString>("Where");
    QTest::newRow("beside") << "beside";
    QTest::newRow("in place") << "in place";
    QTest::newRow("into another folder") << "another folder";
}

void FolderFormTest::updateWritesWhatMinipicWrites()
{
    QFETCH(QString, Where);
    const bool InPlace = Where == "in place", Elsewhere = Where == "another folder";
    QTemporaryDir Dir, Results;
    const std::vector<TFixture> All = Fixtures();
    const QDateTime Past = QDateTime::currentDateTimeUtc().addDays(-400);
    for (const TFixture& F : All) {
        QVERIFY(WriteBytes(FolderFile(Dir, F.Name), F.Bytes));
        QFile File(FolderFile(Dir, F.Name));
        QVERIFY(File.open(QIODevice::ReadWrite));
        QVERIFY(File.setFileTime(Past, QFileDevice::FileModificationTime));
    }
    TFakeInteraction Interaction;
    Interaction.ConfirmAnswer = true;
    TForm1 Main(Interaction);
    // The main window's choice is where the window's own starts.
    Main.RadioGroup_MinipicSize->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly).at(2)->setChecked(true);
    Main.RadioGroup_MinipicQuality->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly).at(0)->setChecked(true);
    TFolderForm Window(Interaction, &Main);
    QCOMPARE(Window.ComboBox_Size->currentData().toInt(), Main.GetThumbnailSize());
    QCOMPARE(Window.ComboBox_Quality->currentData().toInt(), Main.GetThumbnailQuality());
    // Then chosen in the window: the run takes the window's choice.
    Window.ComboBox_Size->setCurrentIndex(0);
    Window.ComboBox_Quality->setCurrentIndex(2);
    const QStringList Settings = {QStringLiteral("-s"), Window.ComboBox_Size->currentData().toString(), QStringLiteral("-q"),
                                  Window.ComboBox_Quality->currentData().toString()};
    QVERIFY(Settings[1] != QString::number(Main.GetThumbnailSize()) && Settings[3] != QString::number(Main.GetThumbnailQuality()));

    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));
    SetChecked(Window.Model(), QStringLiteral("turned.jpg"), true);
    SetChecked(Window.Model(), QStringLiteral("cropped.jpg"), true);
    if (Elsewhere) {
        Interaction.FolderAnswer = Results.path();
        QTest::mouseClick(Window.Button_ChooseOutDir, Qt::LeftButton);
        QVERIFY(Window.Radio_OutDir->isChecked());
    } else {
        (InPlace ? Window.Radio_InPlace : Window.Radio_Beside)->setChecked(true);
    }
    const QStringList Before = FolderEntries(Dir.path());
    QTest::mouseClick(Window.Button_Update, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Interaction.Questions.size(), InPlace ? 1 : 0);

    QStringList Expected = Before, ExpectedElsewhere;
    for (const TFixture& F : All) {
        const QString Name = FolderFile(Dir, F.Name);
        const bool Updated = F.Name == QStringLiteral("cropped.jpg") || F.Name == QStringLiteral("turned.jpg");
        if (!Updated) {
            // Not selected, not listed or not readable: untouched.
            QCOMPARE(ReadBytes(Name), F.Bytes);
            QCOMPARE(QFileInfo(Name).lastModified().toUTC(), Past);
            continue;
        }
        QStringList Arguments = Settings;
        if (InPlace)
            Arguments << "-P" << "--in-place";
        // minipic on a copy of the original photo.
        QTemporaryDir Originals;
        const QString Original = Originals.path() + QLatin1Char('/') + F.Name;
        QVERIFY(WriteBytes(Original, F.Bytes));
        const QByteArray Minipic = MinipicOutput(Original, Arguments);
        QVERIFY2(!Minipic.isEmpty(), qPrintable(F.Name));
        const QString ResultName = QFileInfo(F.Name).completeBaseName() + "(1).jpg";
        const QString Result = InPlace ? Name : (Elsewhere ? Results.path() + QLatin1Char('/') + ResultName : FolderFile(Dir, ResultName));
        QVERIFY2(ReadBytes(Result) == Minipic, qPrintable(F.Name));
        if (InPlace) {
            QCOMPARE(QFileInfo(Name).lastModified().toUTC(), Past);
            QCOMPARE(Outcome(Window.Model(), F.Name), TFolderForm::tr("更新しました"));
        } else {
            QCOMPARE(ReadBytes(Name), F.Bytes);
            (Elsewhere ? ExpectedElsewhere : Expected) << ResultName;
            QCOMPARE(Outcome(Window.Model(), F.Name), TFolderForm::tr("%1 として保存しました").arg(ResultName));
        }
        // The row is done: unticked, and its thumbnail column shows the new thumbnail.
        TFolderModel& Model = Window.Model();
        const int Row = ShownRowOf(Model, F.Name);
        QCOMPARE(Model.data(Model.index(Row, TFolderModel::ColumnName), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        const QModelIndex Thumb = Model.index(Row, TFolderModel::ColumnThumbnail);
        QTRY_VERIFY(!Model.data(Thumb, Qt::DecorationRole).value<QPixmap>().isNull());
        const QByteArray Shown = ToQBytes(Model.ShownRow(Row).Pictures.Thumbnail);
        QVERIFY2(!Shown.isEmpty() && Shown != ToQBytes(Thumbnail(TThumbnailView{}, Landscape)), qPrintable(F.Name));
        QVERIFY2(Minipic.contains(Shown), qPrintable(F.Name));
    }
    Expected.sort();
    QCOMPARE(FolderEntries(Dir.path()), Expected);
    QCOMPARE(FolderEntries(Results.path()), ExpectedElsewhere);
    QCOMPARE(Window.SummaryText(), TFolderForm::tr("%1 枚を処理しました。失敗 %2 枚").arg(2).arg(0));
    QCOMPARE(Window.Model().TickedCount(), size_t(0));
}

void FolderFormTest::cancelLeavesEachPhotoWholeAndNothingElse()
{
    QTemporaryDir Dir;
    const QByteArray Photo = LargeStalePhoto();
    constexpr int Count = 40;
    QStringList Names;
    for (int I = 0; I < Count; ++I) {
        Names << QStringLiteral("p%1.jpg").arg(I, 2, 10, QLatin1Char('0'));
        QVERIFY(WriteBytes(FolderFile(Dir, Names.back()), Photo));
    }
    QTemporaryDir Reference;
    QVERIFY(WriteBytes(Reference.path() + QStringLiteral("/p.jpg"), Photo));
    const QByteArray Result = MinipicOutput(Reference.path() + QStringLiteral("/p.jpg"), {"-P", "--in-place"});
    QVERIFY(!Result.isEmpty());

    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.Model().rowCount(), Count);
    Window.Radio_InPlace->setChecked(true);
    Interaction.ConfirmAnswer = true;
    // Cancel as soon as the first photo is reported done.
    QMetaObject::Connection Once = connect(&Window.Model(), &QAbstractItemModel::dataChanged, this, [&] {
        for (int R = 0; R < Window.Model().rowCount(); ++R) {
            if (!Window.Model().ShownRow(R).Outcome.isEmpty()) {
                QTest::mouseClick(Window.Button_Cancel, Qt::LeftButton);
                disconnect(Once);
                return;
            }
        }
    });
    QTest::mouseClick(Window.Button_Update, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(Window));

    int Done = 0;
    for (const QString& Name : Names) {
        const QByteArray Now = ReadBytes(FolderFile(Dir, Name));
        QVERIFY2(Now == Photo || Now == Result, qPrintable(Name));
        const QString Said = Outcome(Window.Model(), Name);
        if (Now == Result) {
            ++Done;
            QCOMPARE(Said, TFolderForm::tr("更新しました"));
        } else {
            QCOMPARE(Said, TFolderForm::tr("中止したため未処理"));
        }
    }
    QVERIFY(Done >= 1);
    QCOMPARE(FolderEntries(Dir.path()), Names); // no temporary file, no other name
    QString Summary = TFolderForm::tr("%1 枚を処理しました。失敗 %2 枚").arg(Done).arg(0);
    if (Done < Count)
        Summary += TFolderForm::tr("、中止したため未処理 %1 枚").arg(Count - Done);
    QCOMPARE(Window.SummaryText(), Summary);
}

void FolderFormTest::failuresAreNamedAndTheRestIsDone()
{
    QTemporaryDir Dir;
    const QByteArray Photo = Fixtures()[2].Bytes; // stale
    const QStringList Names = {"fine.jpg", "locked.jpg", "vanished.jpg"};
    for (const QString& Name : Names)
        QVERIFY(WriteBytes(FolderFile(Dir, Name), Photo));
    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.Model().rowCount(), 3);

    // Between the check and the update one photo goes and one becomes read-only.
    QVERIFY(QFile::remove(FolderFile(Dir, "vanished.jpg")));
    const auto ReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto Open = ReadOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    QVERIFY(QFile::setPermissions(FolderFile(Dir, "locked.jpg"), ReadOnly));
#ifdef Q_OS_LINUX
    // Root passes every permission check: the update runs with the file
    // system rights of nobody instead (its threads inherit them), in a folder
    // that nobody may write.
    const bool Root = geteuid() == 0;
    if (Root) {
        QVERIFY(QFile::setPermissions(Dir.path(), Open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(FolderFile(Dir, "fine.jpg"), Open));
        setfsuid(65534);
    }
#else
    if (QFile Probe(FolderFile(Dir, "locked.jpg")); Probe.open(QIODevice::Append))
        QSKIP("this system writes read-only files (Wine run by root)");
#endif
    Window.Radio_InPlace->setChecked(true);
    Interaction.ConfirmAnswer = true;
    QTest::mouseClick(Window.Button_Update, Qt::LeftButton);
    const bool Idle = WaitUntilIdle(Window);
#ifdef Q_OS_LINUX
    if (Root)
        setfsuid(0);
#endif
    QVERIFY(Idle);

    QCOMPARE(Outcome(Window.Model(), "fine.jpg"), TFolderForm::tr("更新しました"));
    QVERIFY(ReadBytes(FolderFile(Dir, "fine.jpg")) != Photo);
    // Each failure in the window's words: the step, and the system's error as a kind.
    const auto Said = [](const char* Context, const char* Text) { return QCoreApplication::translate(Context, Text); };
    const QString NotSaved = TFolderForm::tr("失敗: %1").arg(Said("FailureText", "保存できません：%1"));
#ifdef Q_OS_LINUX
    QCOMPARE(Outcome(Window.Model(), "locked.jpg"),
             NotSaved.arg(Said("SaveFailureReason", "保存先に書き込む権限がありません (no permission)")));
#else
    QVERIFY2(Outcome(Window.Model(), "locked.jpg").startsWith(NotSaved.arg(QString())),
             qPrintable(Outcome(Window.Model(), "locked.jpg")));
#endif
    QCOMPARE(ReadBytes(FolderFile(Dir, "locked.jpg")), Photo);
    QCOMPARE(Outcome(Window.Model(), "vanished.jpg"),
             TFolderForm::tr("失敗: %1")
                 .arg(Said("FailureText", "写真を開けません：%1").arg(Said("FailureText", "ファイルが見つかりません"))));
    QCOMPARE(FolderEntries(Dir.path()), (QStringList{"fine.jpg", "locked.jpg"}));
    QCOMPARE(Window.SummaryText(), TFolderForm::tr("%1 枚を処理しました。失敗 %2 枚").arg(1).arg(2));
}

void FolderFormTest::changesThatCannotBeUndoneAskFirst_data()
{
    QTest::addColumn<bool>("Strip");   // the removal command, else the update
    QTest::addColumn<int>("Choice");   // what the removal removes (TRemovalChoice)
    QTest::addColumn<bool>("Upright"); // the pictures turned upright too
    QTest::addColumn<bool>("InPlace");
    QTest::addColumn<QStringList>("Said"); // what the question must say, besides the number
    const int Exif = int(TRemovalChoice::Exif);
    QTest::newRow("removal beside") << true << Exif << false << false << QStringList{TFolderForm::tr("選択した %1 枚の写真から Exif 情報を全て削除します。\nよろしいですか？").arg(2)};
    const QString Replace = TFolderForm::tr("選択した %1 枚の写真のファイルを置き換えます。元のファイルは残りません。\nよろしいですか？").arg(2);
    QTest::newRow("update replacing") << false << Exif << false << true << QStringList{Replace};
    QTest::newRow("removal replacing") << true << Exif << false << true << QStringList{Replace, TFolderForm::tr("選択した %1 枚の写真から Exif 情報を全て削除します。\nよろしいですか？").arg(2).section('\n', 0, 0)};
    QTest::newRow("removal of all personal data, turned upright") << true << int(TRemovalChoice::All) << true << false
        << QStringList{TFolderForm::tr("選択した %1 枚の写真から個人情報 (Exif、XMP、IPTC、コメント、写真の後ろのデータ) を全て削除します。\nよろしいですか？").arg(2)};
    QTest::newRow("removal of the location, replacing") << true << int(TRemovalChoice::Location) << false << true
        << QStringList{Replace, TFolderForm::tr("選択した %1 枚の写真から位置情報を削除します。\nよろしいですか？").arg(2).section('\n', 0, 0)};
}

void FolderFormTest::changesThatCannotBeUndoneAskFirst()
{
    QFETCH(bool, Strip);
    QFETCH(int, Choice);
    QFETCH(bool, Upright);
    QFETCH(bool, InPlace);
    QFETCH(QStringList, Said);
    QTemporaryDir Dir;
    const std::vector<TFixture> All = Fixtures();
    for (const TFixture& F : All)
        QVERIFY(WriteBytes(FolderFile(Dir, F.Name), F.Bytes));
    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));
    (InPlace ? Window.Radio_InPlace : Window.Radio_Beside)->setChecked(true);
    Window.ComboBox_Removal->setCurrentIndex(Window.ComboBox_Removal->findData(Choice));
    Window.CheckBox_Upright->setChecked(Upright);
    QPushButton* Command = Strip ? Window.Button_RemoveExif : Window.Button_Update;
    const QStringList Before = FolderEntries(Dir.path());

    // "No" (the default): nothing changes. The question names the number of photos.
    QTest::mouseClick(Command, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Interaction.Questions.size(), 1);
    for (const QString& Words : Said)
        QVERIFY2(Interaction.Questions.front().contains(Words), qPrintable(Interaction.Questions.front()));
    QCOMPARE(FolderEntries(Dir.path()), Before);
    for (const TFixture& F : All)
        QCOMPARE(ReadBytes(FolderFile(Dir, F.Name)), F.Bytes);

    // "Yes": the ticked ones (not the one without a thumbnail) are done as minipic does them.
    Interaction.ConfirmAnswer = true;
    QTest::mouseClick(Command, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(Window));
    QStringList Arguments;
    if (Strip)
        Arguments << (Choice == int(TRemovalChoice::Exif) ? "--strip" : Choice == int(TRemovalChoice::All) ? "--strip-all" : "--no-location");
    if (Upright)
        Arguments << "--upright=trim";
    if (InPlace)
        Arguments << "-P" << "--in-place";
    for (const TFixture& F : All) {
        const bool Done = F.Name == "cropped.jpg" || F.Name == "turned.jpg";
        QTemporaryDir Originals;
        const QString Original = Originals.path() + QLatin1Char('/') + F.Name;
        QVERIFY(WriteBytes(Original, F.Bytes));
        const QString Result = InPlace ? FolderFile(Dir, F.Name) : FolderFile(Dir, QFileInfo(F.Name).completeBaseName() + "(1).jpg");
        if (Done)
            QVERIFY2(ReadBytes(Result) == MinipicOutput(Original, Arguments), qPrintable(F.Name));
        else
            QVERIFY2(ReadBytes(FolderFile(Dir, F.Name)) == F.Bytes && (InPlace || !QFile::exists(Result)), qPrintable(F.Name));
    }
}

// The finding of each kind of photo as the check judges it: the class in
// words (a quarter turn by the pixels is no crop) and the figures under it.
void FolderFormTest::findingSaysWhatHappenedWithItsFigures()
{
    // A quarter turn: the landscape's 4:3 thumbnail over a 3:4 picture.
    const auto Quarter = [](double U, double V) { return Landscape(V, 1 - U); };
    const auto Thumb = [](const TScene& Scene) { return Thumbnail(TThumbnailView{}, Scene); };
    const auto Grey = [](double U, double V) {
        const TRgb C = Landscape(U, V);
        const int Y = (299 * C[0] + 587 * C[1] + 114 * C[2]) / 1000;
        return TRgb{Y, Y, Y};
    };
    const QString Sizes = TFolderModel::tr("サムネイル %1 x %2、写真 %3 x %4");
    struct TCase {
        const char* Name;
        testutil::Bytes Jpeg;
        QString Finding;
        QString Detail;
    };
    const TCase Cases[] = {
        {"cropped", WithThumbnail(Picture(320, 180, Landscape), Thumb(Landscape)),
         TFolderModel::tr("サムネイルの形が違います：写真が切り抜かれています"), Sizes.arg(160).arg(120).arg(320).arg(180)},
        {"turned a quarter", WithThumbnail(Picture(240, 320, Quarter), Thumb(Landscape)),
         TFolderModel::tr("サムネイルの向きが違います：写真が回転されています"), Sizes.arg(160).arg(120).arg(240).arg(320)},
        // A tall photo's thumbnail with bars at its sides, over the picture turned a quarter.
        {"turned a quarter, side bars",
         WithThumbnail(Picture(320, 180, Landscape), Thumbnail({160, 120, 0, 0, 1, 1, 46, 47, true}, Quarter)),
         TFolderModel::tr("サムネイルの向きが違います：写真が回転されています"), Sizes.arg(160).arg(120).arg(320).arg(180)},
        {"bare", WithThumbnail(Picture(320, 240, Landscape), {}), TFolderModel::tr("サムネイルがありません"), QString()},
        {"past its block", CamcorderStill(), TFolderModel::tr("サムネイルがありません"),
         TFolderModel::tr("サムネイルが Exif 情報の外まで続いています")},
        // Listed, never selected: its thumbnail may be the only whole view left.
        {"damaged", CutAtHalfScan(WithThumbnail(Picture(320, 240, Landscape), Thumb(Landscape))),
         TFolderModel::tr("写真が壊れています：今のサムネイルを残します"), TFolderModel::tr("画像データが途中で終わっています")},
        // Turned grey by an editor that kept the old thumbnail: the figure
        // that decided, then the similarity.
        {"greyscale", WithThumbnail(Picture(320, 240, Grey), Thumb(Landscape)), TFolderModel::tr("サムネイルの色が写真と違います"),
         TFolderModel::tr("色の差 %1（%2 未満で一致）、類似度 %3").section(QStringLiteral("%1"), 0, 0)},
    };
    TFolderModel Model;
    std::vector<TFolderRow> Rows;
    for (const TCase& C : Cases) {
        TMemoryStream Stream;
        Stream.WriteBuffer(C.Jpeg.data(), C.Jpeg.size());
        TFolderRow Row;
        Row.Order = Rows.size();
        Row.Name = QString::fromLatin1(C.Name);
        Row.Readable = true;
        Row.Audit = AuditThumbnail(Stream);
        Row.Class = Row.Audit.Class;
        Rows.push_back(std::move(Row));
    }
    Model.Add(Rows);
    QCOMPARE(Model.rowCount(), int(std::size(Cases)));
    for (int Row = 0; Row < Model.rowCount(); ++Row) {
        const TCase& C = Cases[Model.ShownRow(Row).Order];
        const QString Expected = C.Detail.isEmpty() ? C.Finding : C.Finding + QLatin1Char('\n') + C.Detail;
        const QString Shown = Model.data(Model.index(Row, TFolderModel::ColumnFinding)).toString();
        const bool Figures = std::string(C.Name) == "greyscale"; // its figures come after the words
        QVERIFY2(Figures ? Shown.startsWith(Expected) : Shown == Expected,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(C.Name), Shown)));
        const bool Damaged = Model.ShownRow(Row).Class == TAuditClass::Damaged;
        QCOMPARE(Damaged, std::string(C.Name) == "damaged");
        const QModelIndex Name = Model.index(Row, TFolderModel::ColumnName);
        QCOMPARE(bool(Model.flags(Name) & Qt::ItemIsUserCheckable), !Damaged);
        QCOMPARE(Model.data(Name, Qt::CheckStateRole).isValid(), !Damaged);
        QCOMPARE(Model.setData(Name, Qt::Checked, Qt::CheckStateRole), !Damaged);
    }
    QCOMPARE(Model.Selected().size(), std::size(Cases) - 1);
    // A figure agrees with its verdict, and one below zero is said in words.
    const QLocale Locale;
    const QString Threshold = Locale.toString(MinThumbnailSimilarity, 'f', 2);
    const struct {
        double Similarity;
        QString Detail;
    } Figures[] = {
        {0.696, TFolderModel::tr("類似度 %1（%2 以上で一致）").arg(Locale.toString(0.69, 'f', 2), Threshold)},
        {0.70, TFolderModel::tr("類似度 %1（%2 以上で一致）").arg(Threshold, Threshold)},
        {0.704, TFolderModel::tr("類似度 %1（%2 以上で一致）").arg(Threshold, Threshold)},
        {-0.25, TFolderModel::tr("似ていません（類似度 %1 以上で一致）").arg(Threshold)},
    };
    for (const auto& F : Figures) {
        TFolderRow Row;
        Row.Readable = true;
        Row.Audit.Compared = true;
        Row.Audit.Similarity = F.Similarity;
        Row.Class = Row.Audit.Class = F.Similarity < MinThumbnailSimilarity ? TAuditClass::Stale : TAuditClass::Ok;
        QCOMPARE(TFolderModel::DetailText(Row), F.Detail);
    }
    // Another picture the photo carries that lies is named by its kind; the
    // finding is the thumbnail's own where that lies too.
    for (const bool ThumbnailLies : {false, true}) {
        TFolderRow Row;
        Row.Readable = true;
        Row.Audit.Compared = true;
        Row.Audit.Similarity = ThumbnailLies ? 0.2 : 0.95;
        Row.Class = Row.Audit.Class = TAuditClass::Stale;
        TPictureAudit Exif, Photoshop;
        Exif.Kind = TPictureKind::ExifThumbnail;
        Exif.Class = ThumbnailLies ? TAuditClass::Stale : TAuditClass::Ok;
        Photoshop.Kind = TPictureKind::Photoshop;
        Photoshop.Class = TAuditClass::Mismatch;
        Row.Others = {Exif, Photoshop};
        const QString Named = TFolderModel::tr("%1：写真と一致しません").arg(TFolderModel::KindText(TPictureKind::Photoshop));
        if (ThumbnailLies) {
            QCOMPARE(TFolderModel::FindingText(Row), TFolderModel::tr("サムネイルに別の画像が写っています"));
            QVERIFY(TFolderModel::DetailText(Row).endsWith(QLatin1Char('\n') + Named));
        } else {
            QCOMPARE(TFolderModel::FindingText(Row), TFolderModel::tr("写真が持つ別の画像が写真と一致しません"));
            QCOMPARE(TFolderModel::DetailText(Row), Named);
        }
    }
}

namespace {

// Whether Image, around Centre where a picture of Size is drawn, shows
// Scene rather than Other: the summed colour distance at a few points.
bool ShowsScene(const QImage& Image, QPoint Centre, QSize Size, const TScene& Scene, const TScene& Other)
{
    double ToScene = 0, ToOther = 0;
    for (const double Du : {-0.3, 0.0, 0.3})
        for (const double Dv : {-0.3, 0.0, 0.3}) {
            const QColor C = Image.pixelColor(Centre + QPoint(int(Du * Size.width()), int(Dv * Size.height())));
            const TRgb A = Scene(0.5 + Du, 0.5 + Dv), B = Other(0.5 + Du, 0.5 + Dv);
            ToScene += std::abs(C.red() - A[0]) + std::abs(C.green() - A[1]) + std::abs(C.blue() - A[2]);
            ToOther += std::abs(C.red() - B[0]) + std::abs(C.green() - B[1]) + std::abs(C.blue() - B[2]);
        }
    return ToScene * 2 < ToOther;
}

} // namespace

// A photo whose Exif thumbnail is honest but whose Photoshop thumbnail still
// shows the picture as it was before a turn: beside the picture and the
// thumbnail the row shows that picture, and under it its kind.
void FolderFormTest::lyingPictureIsShownWithItsKind()
{
    QTemporaryDir Dir;
    const testutil::Bytes Honest = WithThumbnail(Picture(320, 240, Landscape), Thumbnail(TThumbnailView{}, Landscape));
    QVERIFY(WriteBytes(FolderFile(Dir, QStringLiteral("photoshop.jpg")),
                       ToQBytes(picturetest::WithPhotoshopThumbnail(Honest, Thumbnail({128, 96}, Turned), 128, 96))));
    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));
    TFolderModel& Model = Window.Model();
    QCOMPARE(Model.rowCount(), 1);
    QCOMPARE(TFolderModel::FindingText(Model.ShownRow(0)), TFolderModel::tr("写真が持つ別の画像が写真と一致しません"));

    const QModelIndex Cell = Model.index(0, TFolderModel::ColumnLying);
    const QVariantList Pixmaps = Model.data(Cell, TFolderModel::LyingPicturesRole).toList();
    QCOMPARE(Pixmaps.size(), 1);
    const QImage Shown = Pixmaps[0].value<QPixmap>().toImage();
    QVERIFY(!Shown.isNull());
    QVERIFY(ShowsScene(Shown, Shown.rect().center(), Shown.size(), Turned, Landscape));
    QCOMPARE(Model.data(Cell).toString(), TFolderModel::KindLabel(TPictureKind::Photoshop));
    QVERIFY(Model.data(Cell, Qt::ToolTipRole).toString().contains(TFolderModel::KindText(TPictureKind::Photoshop)));

    // As drawn: the picture in its box, the kind under it.
    Window.Table->scrollTo(Cell);
    const QRect Rect = Window.Table->visualRect(Cell);
    QVERIFY(Window.Table->viewport()->rect().contains(Rect));
    const QImage Drawn = Window.Table->viewport()->grab(Rect).toImage().convertToFormat(QImage::Format_RGB32);
    const int Line = QFontMetrics(Window.Table->font()).height();
    const QPoint BoxCentre(Drawn.width() / 2, Drawn.height() / 2 - Line / 2);
    const int Side = std::min({Model.PictureSide(), Rect.height() - 4 - Line, Rect.width() - 8}) - 4;
    const QSize Picture = Shown.size().scaled(Side, Side, Qt::KeepAspectRatio);
    QVERIFY(ShowsScene(Drawn, BoxCentre, Picture, Turned, Landscape));
    // Text in the label's line, below the box: some pixel there is the text's colour.
    const QColor Ink = Window.Table->palette().color(QPalette::Text);
    bool Inked = false;
    for (int Y = BoxCentre.y() + Side / 2 + 2; Y < Drawn.height() && !Inked; ++Y)
        for (int X = 0; X < Drawn.width() && !Inked; ++X)
            Inked = Drawn.pixelColor(X, Y) == Ink;
    QVERIFY(Inked);
}

// A row of a kind, as the check makes it.
TFolderRow MadeRow(size_t Order, const QString& Name, std::optional<TAuditClass> Class)
{
    TFolderRow Row;
    Row.Order = Order;
    Row.Name = Name;
    Row.Input = Utf8(Name);
    Row.Readable = Class.has_value();
    Row.Class = Class.value_or(TAuditClass::Ok);
    Row.Checked = TFolderModel::TickedAtFirst(Row);
    return Row;
}

QStringList ShownNames(const TFolderModel& Model)
{
    QStringList Names;
    for (int R = 0; R < Model.rowCount(); ++R)
        Names << Model.ShownRow(R).Name;
    return Names;
}

// The list's own controls: the order while rows come in out of order, the
// orders and filters to choose, and the ticks.
void FolderFormTest::listIsSortedFilteredAndTickedAsAsked()
{
    using C = TAuditClass;
    TFolderModel Model;
    // Rows come in as their files are done: out of the check's order.
    std::vector<std::vector<TFolderRow>> Deliveries(3);
    Deliveries[0].push_back(MadeRow(3, "IMG_10.jpg", C::Stale));
    Deliveries[0].push_back(MadeRow(1, "IMG_9.jpg", C::Missing));
    Deliveries[1].push_back(MadeRow(0, "b.jpg", C::Mismatch));
    Deliveries[1].push_back(MadeRow(5, "a.jpg", std::nullopt));
    Deliveries[1].push_back(MadeRow(2, "c.jpg", C::Ok));
    Deliveries[2].push_back(MadeRow(4, "d.jpg", C::Stale));
    for (auto& Rows : Deliveries) {
        Model.Add(Rows);
        for (int R = 1; R < Model.rowCount(); ++R)
            QVERIFY(Model.ShownRow(R - 1).Order < Model.ShownRow(R).Order);
    }
    QCOMPARE(ShownNames(Model), (QStringList{"b.jpg", "IMG_9.jpg", "IMG_10.jpg", "d.jpg", "a.jpg"}));
    // Ticked at first: what needs attention, not the photo without a thumbnail, nor one that cannot be read.
    QCOMPARE(Model.TickedCount(), size_t(3));

    struct TCase {
        TFolderModel::TSort Sort;
        TFolderModel::TFilter Filter;
        bool ShowAll;
        QStringList Names;
    };
    const TCase Cases[] = {
        {TFolderModel::SortName, TFolderModel::FilterAny, false, {"a.jpg", "b.jpg", "d.jpg", "IMG_9.jpg", "IMG_10.jpg"}},
        {TFolderModel::SortFinding, TFolderModel::FilterAny, false, {"IMG_10.jpg", "d.jpg", "b.jpg", "IMG_9.jpg", "a.jpg"}},
        {TFolderModel::SortFinding, TFolderModel::FilterAny, true, {"IMG_10.jpg", "d.jpg", "b.jpg", "IMG_9.jpg", "a.jpg", "c.jpg"}},
        {TFolderModel::SortFolder, TFolderModel::FilterStale, false, {"IMG_10.jpg", "d.jpg"}},
        {TFolderModel::SortFolder, TFolderModel::FilterMismatch, false, {"b.jpg"}},
        {TFolderModel::SortFolder, TFolderModel::FilterMissing, false, {"IMG_9.jpg"}},
        {TFolderModel::SortFolder, TFolderModel::FilterUnreadable, false, {"a.jpg"}},
        {TFolderModel::SortFolder, TFolderModel::FilterOk, false, {"c.jpg"}},
    };
    for (const TCase& Case : Cases) {
        Model.SetShowAll(Case.ShowAll);
        Model.SetSort(Case.Sort);
        Model.SetFilter(Case.Filter);
        QCOMPARE(ShownNames(Model), Case.Names);
    }
    // Select all and none act on the rows shown, and the count follows.
    Model.SetFilter(TFolderModel::FilterAny);
    Model.SetShowAll(true);
    Model.SetAllTicked(true);
    QCOMPARE(Model.TickedCount(), size_t(5)); // all but the one that cannot be read
    Model.SetFilter(TFolderModel::FilterStale);
    QCOMPARE(Model.TickedCount(), size_t(2));
    Model.SetAllTicked(false);
    QCOMPARE(Model.Selected().size(), size_t(0));
    Model.SetFilter(TFolderModel::FilterAny);
    QCOMPARE(Model.TickedCount(), size_t(3));
    QCOMPARE(Model.Selected().size(), size_t(3));
}

// Tab leaves the list and reaches every control, each command has its own
// Alt key, Space ticks the current row and Ctrl+A ticks all.
void FolderFormTest::keyboardReachesEveryCommand()
{
    QTemporaryDir Dir;
    for (const TFixture& F : Fixtures())
        QVERIFY(WriteBytes(FolderFile(Dir, F.Name), F.Bytes));
    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.show();
    QVERIFY(QTest::qWaitForWindowActive(&Window));
    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));

    QList<QWidget*> Controls;
    QSet<int> Keys;
    for (QAbstractButton* Button : Window.findChildren<QAbstractButton*>()) {
        if (Button->parentWidget() == Window.Table)
            continue; // the list's corner
        const QKeySequence Key = QKeySequence::mnemonic(Button->text());
        QVERIFY2(!Key.isEmpty(), qPrintable(Button->text()));
        QVERIFY2(!Keys.contains(Key[0].toCombined()), qPrintable(Button->text()));
        Keys.insert(Key[0].toCombined());
        if (Button->isEnabled())
            Controls << Button;
    }
    for (QComboBox* Box : Window.findChildren<QComboBox*>()) {
        const auto Labels = Window.findChildren<QLabel*>();
        const auto Named = std::find_if(Labels.begin(), Labels.end(), [&](QLabel* L) { return L->buddy() == Box; });
        QVERIFY2(Named != Labels.end(), qPrintable(Box->objectName()));
        const QKeySequence Key = QKeySequence::mnemonic((*Named)->text());
        QVERIFY2(!Key.isEmpty() && !Keys.contains(Key[0].toCombined()), qPrintable((*Named)->text()));
        Keys.insert(Key[0].toCombined());
        Controls << Box;
    }
    // Tab and Ctrl+Tab out of the list, then round every control and back to the list.
    for (const Qt::KeyboardModifiers Modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        Window.Table->setFocus();
        QTest::keyClick(Window.Table, Qt::Key_Tab, Modifiers);
        QVERIFY(QApplication::focusWidget() != Window.Table);
    }
    QSet<QWidget*> Reached = {QApplication::focusWidget()};
    for (int Step = 0; Step < 4 * Controls.size() && !Reached.contains(Window.Table); ++Step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Reached.insert(QApplication::focusWidget());
    }
    QVERIFY(Reached.contains(Window.Table));
    for (QWidget* Control : Controls) {
        // Of a group of radio buttons Tab reaches the chosen one; the arrows the others.
        if (auto* Radio = qobject_cast<QRadioButton*>(Control); Radio && !Radio->isChecked())
            continue;
        QVERIFY2(Reached.contains(Control), qPrintable(Control->objectName()));
    }

    // Space ticks the current row, "select none" unticks all, Ctrl+A ticks all.
    TFolderModel& Model = Window.Model();
    const size_t Ticked = Model.TickedCount();
    Window.Table->setFocus();
    const int Row = ShownRowOf(Model, QStringLiteral("bare.jpg"));
    Window.Table->setCurrentIndex(Model.index(Row, TFolderModel::ColumnFinding));
    QTest::keyClick(Window.Table, Qt::Key_Space);
    QCOMPARE(Model.TickedCount(), Ticked + 1);
    QCOMPARE(Model.data(Model.index(Row, TFolderModel::ColumnName), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A button's Alt key clicks it as a click would, shown pressed for a moment.
    QTest::keyClick(Window.Table, QKeySequence::mnemonic(Window.Button_SelectNone->text())[0].key(), Qt::AltModifier);
    QTRY_COMPARE(Model.TickedCount(), size_t(0));
    QTest::keyClick(Window.Table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(Model.TickedCount(), Ticked + 1);
    // The update's Alt key runs it (beside each photo: no question).
    QTest::keyClick(Window.Table, QKeySequence::mnemonic(Window.Button_Update->text())[0].key(), Qt::AltModifier);
    QTRY_VERIFY(QFile::exists(FolderFile(Dir, "bare(1).jpg")));
    QVERIFY(WaitUntilIdle(Window));
}

// Every kind of failure has words of its own in each language: Japanese in
// the Japanese window, no Japanese (and not the engine's line) in the English one.
void FolderFormTest::failureKindsAreSaidInTheUsersLanguage()
{
    // The system's own codes for "no right" and "not found": errno values
    // here, Windows error codes there.
#ifdef _WIN32
    constexpr int NoRightCode = 5;  // ERROR_ACCESS_DENIED
    constexpr int NotFoundCode = 2; // ERROR_FILE_NOT_FOUND
#else
    constexpr int NoRightCode = EACCES;
    constexpr int NotFoundCode = ENOENT;
#endif
    const TFileError NoRight{TFileStep::Write, NoRightCode, "Permission denied"};
    const std::pair<TFailStep, TFileError> Kinds[] = {
        {TFailStep::Folder, {}},      {TFailStep::Path, {}},         {TFailStep::NotJpegName, {}},
        {TFailStep::Open, {TFileStep::Open, NotFoundCode, "No such file or directory"}},
        {TFailStep::Empty, {}},       {TFailStep::NotJpeg, {}},      {TFailStep::Undecodable, {}},
        {TFailStep::Damaged, {}},
        {TFailStep::NoRoom, {}},      {TFailStep::UpdateFailed, {}}, {TFailStep::NoOutputName, {}},
        {TFailStep::Write, NoRight},  {TFailStep::Other, {}},
    };
    const auto HasJapanese = [](const QString& Text) {
        return std::any_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() >= 0x3000; });
    };
    for (const QString Language : {"ja", "en"}) {
        QVERIFY(InstallTranslations(Language));
        QSet<QString> Texts;
        for (const auto& [Step, Error] : Kinds) {
            const QString Text = FailureText(Step, Error);
            const QString Where = Language + QStringLiteral(": ") + Text;
            QVERIFY2(!Text.isEmpty() && !Texts.contains(Text), qPrintable(Where));
            QVERIFY2(HasJapanese(Text) == (Language == "ja"), qPrintable(Where));
            QVERIFY2(!Text.contains(QString::fromStdString(Error.Text.empty() ? "\x01" : Error.Text)), qPrintable(Where));
            Texts.insert(Text);
        }
    }
    QVERIFY(InstallTranslations(StartLanguage()));
}

void FolderFormTest::emptyFolderSaysSoAndHintsAtSubfolders()
{
    QTemporaryDir Dir;
    TFakeInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.CheckFolder(Dir.path());
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.StatusText(), TFolderForm::tr("このフォルダは空です"));
    QVERIFY(WriteBytes(FolderFile(Dir, "notes.txt"), "words"));
    Window.Button_CheckAgain->click();
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.StatusText(), TFolderForm::tr("このフォルダには JPEG の写真がありません"));
    // Photos one folder down: found with subfolders, hinted at without them.
    QVERIFY(QDir(Dir.path()).mkpath("2026/12"));
    QVERIFY(WriteBytes(FolderFile(Dir, "2026/12/p.jpg"), Fixtures()[2].Bytes));
    Window.CheckBox_Subfolders->setChecked(false);
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.StatusText(),
             TFolderForm::tr("このフォルダには写真がありません。サブフォルダの写真は「サブフォルダも含める」でチェックできます"));
    Window.CheckBox_Subfolders->setChecked(true);
    QVERIFY(WaitUntilIdle(Window));
    QCOMPARE(Window.Model().rowCount(), 1);
}

void FolderFormTest::folderGivenToTheMainWindowOpensTheFolderWindow_data()
{
    QTest::addColumn<bool>("Dropped");
    QTest::newRow("dropped") << true;
    QTest::newRow("named on the command line") << false;
}

// Not "This is not a JPEG file": the folder window opens and checks it.
void FolderFormTest::folderGivenToTheMainWindowOpensTheFolderWindow()
{
    QFETCH(bool, Dropped);
    QTemporaryDir Dir;
    for (const TFixture& F : Fixtures())
        QVERIFY(WriteBytes(FolderFile(Dir, F.Name), F.Bytes));
    TFakeInteraction Interaction;
    TForm1 Form(Interaction);
    InstallFolderCommand(Form, Interaction);
    Form.show();
    if (Dropped) {
        QVERIFY(DropFiles(&Form, {Dir.path()}));
    } else {
        OpenStartFiles(Form, ParseStartArguments({Dir.path()}).Files);
    }
    TFolderForm* Window = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (Window = Form.findChild<TFolderForm*>()) != nullptr; }, 10000));
    QVERIFY(WaitUntilIdle(*Window));
    QCOMPARE(Interaction.Messages, QStringList());
    QVERIFY(Window->isVisible());
    QCOMPARE(Window->Model().rowCount(), int(Fixtures().size()) - 1);
}

MINIPIC_TEST_MAIN(FolderFormTest)
#include "FolderFormTest.moc"
