/*
 * Runs the folder window, which audits the thumbnails of a folder's photos, or of given files, and
 * then updates or strips the ticked ones. CheckFolder and CheckFiles set Base_ and Paths_ and lead
 * to StartCheck, which fills the model; Run later works on the ticked rows of that model. Both set
 * the callbacks of the one TBackgroundBatch before they start it, and these run on the window's
 * thread, so the counters and rows need no lock. SetBusy holds back the controls that start a run
 * until OnFinished. InstallFolderCommand connects the window to the main form.
 */
#include "FolderForm.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>

#include "BackgroundBatch.h"
#include "FailureText.h"
#include "MinipicApplication.h"
#include "Placement.h"
#include "Unit1.h"
#include "batch/Audit.h"
#include "batch/OutputClaim.h"
#include "batch/WorkerPool.h"

namespace {

// Names pass between the window's QString and the engine's UTF-8 std::string through this function
// and the next.
QString FromUtf8(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string ToUtf8(const QString& Text)
{
    return Text.toUtf8().toStdString();
}

// The side of the picture box of the table a delegate draws for.
int PictureSideOf(const QStyledItemDelegate& Delegate)
{
    // The cast relies on BuildControls, which makes the table the parent of its picture delegates;
    // a delegate with a parent of another kind must not come here. Without a table or a
    // TFolderModel the normal box size is the answer.
    const auto* Table = static_cast<const QTableView*>(Delegate.parent());
    const auto* Model = qobject_cast<const TFolderModel*>(Table ? Table->model() : nullptr);
    return Model ? Model->PictureSide() : TFolderModel::PictureBox;
}

// Draws a picture column: a frame of the picture box with the picture in
// its middle, or the frame with a word ("no thumbnail") when there is none.
class TPictureDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        // The view has drawn the cell's background and grid; rows are not selected.
        const QVariant Picture = Index.data(Qt::DecorationRole);
        const QString Text = Index.data(Qt::DisplayRole).toString();
        // A cell with neither picture nor word stays empty, without a frame.
        if (!Picture.isValid() && Text.isEmpty())
            return;
        const int Side = Side_();
        // A side of 64 in a cell centred on (100, 50) gives a box that starts at (68, 18).
        const QRect Box(Option.rect.center() - QPoint(Side / 2, Side / 2), QSize(Side, Side));
        Painter->save();
        Painter->setPen(Option.palette.color(QPalette::Mid));
        // An outline drawn with a thin pen reaches one pixel beyond the rectangle's width and
        // height, so the rectangle is made one smaller to keep the frame inside Box.
        Painter->drawRect(Box.adjusted(0, 0, -1, -1));
        if (Picture.isValid()) {
            const QPixmap Pixmap = Picture.value<QPixmap>();
            // The size in layout units, not in pixels: a pixmap 128 pixels wide with a device
            // pixel ratio of 2 takes 64 units, and so keeps its full sharpness on a 200 % screen.
            const QSize Shown = Pixmap.deviceIndependentSize().toSize();
            Painter->drawPixmap(QRect(Box.center() - QPoint(Shown.width() / 2, Shown.height() / 2), Shown), Pixmap);
        } else {
            Painter->setPen(Option.palette.color(QPalette::PlaceholderText));
            Painter->drawText(Box, Qt::AlignCenter | Qt::TextWordWrap, Text);
        }
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {Side_() + 8, Side_() + 8};
    }

private:
    int Side_() const { return PictureSideOf(*this); }
};

// Draws the lying pictures' column: the pictures side by side, each in a
// box with its kind under it, at the picture box's size where the cell has
// room for them all, smaller where it has not.
class TLyingPicturesDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        const QVariantList Pictures = Index.data(TFolderModel::LyingPicturesRole).toList();
        if (Pictures.isEmpty())
            return;
        // The display text holds one kind per line, in the order of the pictures; a picture
        // without a line of its own gets an empty word below.
        const QStringList Kinds = Index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
        const int N = int(Pictures.size());
        const int Gap = 4;
        const QFontMetrics Metrics(Option.font);
        const QRect Cell = Option.rect.adjusted(Gap, 2, -Gap, -2);
        // Each picture in the middle of its share of the cell, its word across the share.
        const int Share = (Cell.width() - (N - 1) * Gap) / N;
        // The smallest of the picture box, the height left above the word and the share of the
        // width, but at least 8. With a cell of 200 by 70, three pictures and a word 16 high,
        // Share is (200 - 8) / 3 = 64 and the height leaves 54, so a box of 64 shrinks to 54.
        const int Side = std::max(8, std::min({Side_(), Cell.height() - Metrics.height(), Share}));
        // Box and word are centred together as one block.
        const int Top = Cell.top() + (Cell.height() - Side - Metrics.height()) / 2;
        Painter->save();
        // With the lower limit of 8 a box can be larger than its room, and the clip keeps it out
        // of the neighbouring cells.
        Painter->setClipRect(Option.rect);
        for (int I = 0; I < N; ++I) {
            const int Left = Cell.left() + I * (Share + Gap);
            const QRect Box(Left + (Share - Side) / 2, Top, Side, Side);
            Painter->setPen(Option.palette.color(QPalette::Mid));
            Painter->drawRect(Box.adjusted(0, 0, -1, -1));
            const QPixmap Pixmap = Pictures[I].value<QPixmap>();
            if (!Pixmap.isNull()) {
                // Fitted into the box with 2 units free on each side, then held to its own size so
                // that a small picture is not blown up. In a box of 54 a picture of 160 by 120
                // becomes 50 by 37, while one of 32 by 24 stays as it is.
                const QSize Shown = Pixmap.deviceIndependentSize().toSize().scaled(Box.size() - QSize(4, 4),
                                                                                  Qt::KeepAspectRatio)
                                        .boundedTo(Pixmap.deviceIndependentSize().toSize());
                Painter->drawPixmap(QRect(Box.center() - QPoint(Shown.width() / 2, Shown.height() / 2), Shown), Pixmap);
            }
            const QRect Label(Left, Box.bottom() + 1, Share, Metrics.height());
            Painter->setPen(Option.palette.color(QPalette::Text));
            Painter->drawText(Label, Qt::AlignHCenter | Qt::AlignTop,
                              Metrics.elidedText(I < Kinds.size() ? Kinds[I] : QString(), Qt::ElideRight, Label.width()));
        }
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {Side_() + 8, Side_() + 8};
    }

private:
    int Side_() const { return PictureSideOf(*this); }
};

// The folder last checked in this run, where the next folder dialog starts.
QString& LastFolder()
{
    // One value for all folder windows, returned by reference so that CheckFolder can set it. A
    // check of single files leaves it alone.
    static QString Folder;
    return Folder;
}

// Where a folder dialog starts: the folder last checked, else the folder of
// the last photo opened in Main, else home.
QString FolderDialogStart(const TForm1* Main)
{
    if (!LastFolder().isEmpty())
        return LastFolder();
    if (Main && !Main->OpenDialog1.FileName.isEmpty())
        return QFileInfo(Main->OpenDialog1.FileName).absolutePath();
    return QDir::homePath();
}

// "about 3 minutes": the time left, rounded up.
QString TimeLeftText(qint64 Milliseconds)
{
    // Both steps round up: 61,001 ms become 62 s, which show as 2 minutes, and 59,001 ms become 60
    // s, which show as 1 minute. The text therefore doesn't reach zero while time is left.
    const qint64 Seconds = (Milliseconds + 999) / 1000;
    if (Seconds < 60)
        return TFolderForm::tr("残り約 %1 秒").arg(Seconds);
    return TFolderForm::tr("残り約 %1 分").arg((Seconds + 59) / 60);
}

} // namespace

// ---------------------------------------------------------------- the window

TFolderForm::TFolderForm(TInteraction& Interaction, const TForm1* Main, QWidget* Parent)
    : QWidget(Parent, Qt::Window), Interaction_(Interaction), Main_(Main),
      Batch_(std::make_unique<TBackgroundBatch>())
{
    // First, because SetBusy and the sizing below need the controls in place.
    BuildControls();
    setWindowTitle(tr("フォルダのチェック") + QStringLiteral(" - ") + ApplicationTitle);
    // Paths_ is still empty, so this leaves both "check again" and "cancel" disabled.
    SetBusy(false);
    // At 200 % scale on a small screen the usual size is more than the
    // screen has: no larger than its room, and kept on it once framed.
    if (const QScreen* Screen = screen())
        resize(size().boundedTo(Screen->availableGeometry().size().shrunkBy(LastKnownFrameMargins())));
    new TKeepFrameOnScreen(this);
}

// Defaulted here, where TBackgroundBatch is a complete type, as deleting it requires. Its
// destructor cancels the run and joins the thread; the callbacks are called from the event loop
// only, so none comes while the window is being destroyed.
TFolderForm::~TFolderForm() = default;

// The order matters: the model has to exist before FitRows asks it for the picture side, and the
// removal, filter and sort boxes are filled before their signals are connected, since the first
// entry added already changes the current index and would run the handlers.
void TFolderForm::BuildControls()
{
    setupUi(this);
    Model_ = new TFolderModel(this);
    Table->setModel(Model_);
    // A view does not own its delegates, so the table is made their parent. PictureSideOf finds
    // the table, and through it the model, by that same parent.
    Table->setItemDelegateForColumn(TFolderModel::ColumnPicture, new TPictureDelegate(Table));
    Table->setItemDelegateForColumn(TFolderModel::ColumnThumbnail, new TPictureDelegate(Table));
    Table->setItemDelegateForColumn(TFolderModel::ColumnLying, new TLyingPicturesDelegate(Table));
    // One height for every row, so that thousands of rows cost no measuring.
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* Columns = Table->horizontalHeader();
    Columns->setSectionResizeMode(QHeaderView::Interactive);
    Columns->resizeSection(TFolderModel::ColumnName, 190);
    Columns->resizeSection(TFolderModel::ColumnFinding, 340);
    // The width of these two columns follows the picture side in FitRows, so the user cannot drag
    // them.
    Columns->setSectionResizeMode(TFolderModel::ColumnPicture, QHeaderView::Fixed);
    Columns->setSectionResizeMode(TFolderModel::ColumnThumbnail, QHeaderView::Fixed);
    FitRows();
    // The keys of the list: Space ticks the current row, Ctrl+Tab leaves it as Tab does.
    Table->installEventFilter(this);

    // The main window's choice, as its radio groups stand, is the default here.
    for (const int Size : ThumbnailSizeChoices)
        ComboBox_Size->addItem(tr("%1 ピクセル").arg(Size), Size);
    for (const int Quality : ThumbnailQualityChoices)
        ComboBox_Quality->addItem(QString::number(Quality), Quality);
    const int Size = Main_ ? Main_->GetThumbnailSize() : DefaultThumbnailSize;
    const int Quality = Main_ ? Main_->GetThumbnailQuality() : DefaultThumbnailQuality;
    // findData gives -1 for a value that is not in the list, which leaves the box without a choice
    // and makes Run read 0 from it. The main window's sizes and qualities therefore have to be
    // among the choices added above.
    ComboBox_Size->setCurrentIndex(ComboBox_Size->findData(Size));
    ComboBox_Quality->setCurrentIndex(ComboBox_Quality->findData(Quality));

    // Each entry carries its enumeration value as data, and the handlers read that instead of the
    // position, so entries can be reordered freely.
    ComboBox_Filter->addItem(tr("すべて"), TFolderModel::FilterAny);
    ComboBox_Filter->addItem(tr("別の画像のサムネイル"), TFolderModel::FilterStale);
    ComboBox_Filter->addItem(tr("形や向きの違うサムネイル"), TFolderModel::FilterMismatch);
    ComboBox_Filter->addItem(tr("サムネイルのない写真"), TFolderModel::FilterMissing);
    ComboBox_Filter->addItem(tr("読み込めない写真"), TFolderModel::FilterUnreadable);
    ComboBox_Filter->addItem(tr("問題のない写真"), TFolderModel::FilterOk);
    // What the removal command removes: minipic's --strip, --strip-all, --no-location.
    ComboBox_Removal->addItem(tr("Exif 情報"), int(TRemovalChoice::Exif));
    ComboBox_Removal->addItem(tr("個人情報を全て"), int(TRemovalChoice::All));
    ComboBox_Removal->addItem(tr("位置情報だけ"), int(TRemovalChoice::Location));
    ComboBox_Sort->addItem(tr("フォルダ順"), TFolderModel::SortFolder);
    ComboBox_Sort->addItem(tr("名前順"), TFolderModel::SortName);
    ComboBox_Sort->addItem(tr("状態順"), TFolderModel::SortFinding);

    auto* SelectAll = new QAction(this);
    SelectAll->setShortcut(QKeySequence::SelectAll);
    // The key works from any control of this window. The table handles it in eventFilter instead,
    // as a view has a select-all of its own.
    SelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(SelectAll);
    connect(SelectAll, &QAction::triggered, Button_SelectAll, &QPushButton::click);

    connect(Button_ChooseFolder, &QPushButton::clicked, this, &TFolderForm::Button_ChooseFolderClick);
    connect(Button_CheckAgain, &QPushButton::clicked, this, &TFolderForm::Button_CheckAgainClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TFolderForm::Button_CancelClick);
    connect(Button_Update, &QPushButton::clicked, this, &TFolderForm::Button_UpdateClick);
    connect(Button_RemoveExif, &QPushButton::clicked, this, &TFolderForm::Button_RemoveExifClick);
    connect(Button_ChooseOutDir, &QPushButton::clicked, this, &TFolderForm::Button_ChooseOutDirClick);
    connect(Button_SelectAll, &QPushButton::clicked, Model_, [this] { Model_->SetAllTicked(true); });
    connect(Button_SelectNone, &QPushButton::clicked, Model_, [this] { Model_->SetAllTicked(false); });
    connect(CheckBox_ShowAll, &QCheckBox::toggled, Model_, &TFolderModel::SetShowAll);
    connect(ComboBox_Removal, &QComboBox::currentIndexChanged, this, [this] {
        static const char* const Commands[] = {QT_TR_NOOP("選択した写真の Exif 情報を削除 (&X)"),
                                               QT_TR_NOOP("選択した写真の個人情報を全て削除 (&X)"),
                                               QT_TR_NOOP("選択した写真の位置情報を削除 (&X)")};
        // The table is indexed by the value of the choice, so Exif, All and Location have to be 0,
        // 1 and 2. QT_TR_NOOP only marks the texts; the translation happens here.
        Button_RemoveExif->setText(tr(Commands[ComboBox_Removal->currentData().toInt()]));
    });
    connect(CheckBox_Compact, &QCheckBox::toggled, this, [this](bool Compact) {
        // Before FitRows, which reads the new picture side from the model.
        Model_->SetCompact(Compact);
        FitRows();
    });
    connect(ComboBox_Filter, &QComboBox::currentIndexChanged, this, [this] {
        Model_->SetFilter(TFolderModel::TFilter(ComboBox_Filter->currentData().toInt()));
    });
    connect(ComboBox_Sort, &QComboBox::currentIndexChanged, this, [this] {
        Model_->SetSort(TFolderModel::TSort(ComboBox_Sort->currentData().toInt()));
    });
    connect(Model_, &TFolderModel::TickedChanged, this, &TFolderForm::ShowTicked);
    // The label gets its text here, as the model has not reported a count yet.
    ShowTicked(0);
    // Another choice of folders is another list: check again.
    connect(CheckBox_Subfolders, &QCheckBox::toggled, this, [this] {
        if (!Paths_.empty() && !Busy())
            StartCheck();
    });
}

// Fits the row height and the picture columns to the model's present picture side, so it has to
// run again whenever that side changes.
void TFolderForm::FitRows()
{
    const int Side = Model_->PictureSide();
    // The same margin of 8 as in the delegates' sizeHint.
    Table->verticalHeader()->setDefaultSectionSize(Side + 8);
    Table->horizontalHeader()->resizeSection(TFolderModel::ColumnPicture, Side + 12);
    Table->horizontalHeader()->resizeSection(TFolderModel::ColumnThumbnail, Side + 12);
    // Room for two kinds' whole words under their pictures, also in the compact view.
    int Label = 0;
    for (const TPictureKind Kind : {TPictureKind::Photoshop, TPictureKind::Xmp, TPictureKind::MakerNote, TPictureKind::Mpf,
                                    TPictureKind::FlashPix})
        Label = std::max(Label, Table->fontMetrics().horizontalAdvance(TFolderModel::KindLabel(Kind)));
    // With a longest word of 70 and a side of 64 the column is 160 wide, not 76. The delegate
    // takes off 8 at the edges and 4 between two pictures, which leaves each a share of 74, enough
    // for the word.
    Table->horizontalHeader()->resizeSection(TFolderModel::ColumnLying, std::max(Side + 12, 2 * Label + 20));
}

void TFolderForm::ShowTicked(size_t Ticked)
{
    Label_Ticked->setText(tr("%1 枚を選択中").arg(Ticked));
}

bool TFolderForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != Table || Event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(Watched, Event);
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Space && Key->modifiers() == Qt::NoModifier) {
        const QModelIndex Current = Table->currentIndex();
        if (Current.isValid()) {
            // The tick belongs to the name column, so Space works from whichever cell of the row
            // is current.
            const QModelIndex Name = Model_->index(Current.row(), TFolderModel::ColumnName);
            const bool Ticked = Model_->data(Name, Qt::CheckStateRole).toInt() == Qt::Checked;
            Model_->setData(Name, Ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        // Taken even without a current row, so that the table's own handling of Space does not
        // follow.
        return true;
    }
    if ((Key->key() == Qt::Key_Tab || Key->key() == Qt::Key_Backtab) && (Key->modifiers() & Qt::ControlModifier)) {
        // Shift+Tab commonly arrives as Key_Backtab, but can also come as Key_Tab with Shift held;
        // both go backwards, and only Tab without Shift goes forwards.
        focusNextPrevChild(Key->key() == Qt::Key_Tab && !(Key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (Key->matches(QKeySequence::SelectAll)) {
        // Goes through the button, so that the key and the click do the same.
        Button_SelectAll->click();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

bool TFolderForm::Busy() const
{
    return Batch_->Running();
}

QString TFolderForm::StatusText() const
{
    return Label_Status->text();
}

QString TFolderForm::SummaryText() const
{
    return Label_Summary->text();
}

// Filter, sorting and ticks stay usable during a run, because Run copies the ticked rows and the
// settings before it starts the batch.
void TFolderForm::SetBusy(bool Busy)
{
    for (QWidget* Control : std::initializer_list<QWidget*>{Button_ChooseFolder, Button_CheckAgain, Button_Update,
                                                             Button_RemoveExif, CheckBox_Subfolders, Radio_Beside,
                                                             Radio_InPlace, Radio_OutDir, Button_ChooseOutDir,
                                                             ComboBox_Size, ComboBox_Quality})
        Control->setEnabled(!Busy);
    // The loop has just set this button like the others, but it also needs something to check.
    Button_CheckAgain->setEnabled(!Busy && !Paths_.empty());
    Button_Cancel->setEnabled(Busy);
}

// With Base_ "/photos", the file "/photos/2023/a.jpg" gives "2023". A file directly in "/photos"
// gives ".", which becomes an empty text.
QString TFolderForm::RelativeFolder(const std::string& FileName) const
{
    const QString Folder = QFileInfo(FromUtf8(FileName)).path();
    const QString Relative = Base_.isEmpty() ? Folder : QDir(Base_).relativeFilePath(Folder);
    return Relative == QStringLiteral(".") ? QString() : QDir::toNativeSeparators(Relative);
}

void TFolderForm::ShowProgress(size_t Done, size_t Total)
{
    // A range from 0 to 0 would turn the bar into a moving busy sign, so an empty list counts as 1
    // here.
    ProgressBar->setRange(0, static_cast<int>(std::max<size_t>(Total, 1)));
    ProgressBar->setValue(static_cast<int>(Done));
    QString Text = tr("%1 / %2 枚").arg(Done).arg(Total);
    // An estimate from the first second or the first files says little.
    const qint64 Elapsed = Batch_->ElapsedSinceFirstFile();
    // The time so far is scaled by the files left: 20 of 100 files in 4000 ms give 4000 * 80 / 20
    // = 16,000 ms. Done > 0 also keeps the division from zero.
    if (Done > 0 && Done < Total && Elapsed >= 1000)
        Text += QStringLiteral("  ") + TimeLeftText(Elapsed * qint64(Total - Done) / qint64(Done));
    Label_Status->setText(Text);
}

void TFolderForm::CheckFolder(const QString& Folder)
{
    // Made absolute and clean because RelativeFolder measures each file's folder against it.
    Base_ = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    LastFolder() = Base_;
    Paths_ = {ToUtf8(Base_)};
    Label_Folder->setText(QDir::toNativeSeparators(Base_));
    StartCheck();
}

void TFolderForm::CheckFiles(const QStringList& FileNames)
{
    if (FileNames.isEmpty())
        return;
    // The folder that holds them all: the longest common run of folders.
    QStringList Common = QFileInfo(FileNames.front()).absolutePath().split(QLatin1Char('/'));
    for (const QString& Name : FileNames) {
        const QStringList Parts = QFileInfo(Name).absolutePath().split(QLatin1Char('/'));
        qsizetype Same = 0;
        while (Same < Common.size() && Same < Parts.size() && Common[Same] == Parts[Same])
            ++Same;
        // Compared folder by folder, not letter by letter: "/a/b/c" and "/a/b/d" share "/a/b", but
        // "/a/bc" and "/a/b" share only "/a".
        Common = Common.mid(0, Same);
    }
    Base_ = Common.join(QLatin1Char('/'));
    // Files in "/x" and "/y" share only the empty part before the first slash, which joins to an
    // empty text. "C:" alone would mean the drive's current folder, not its root.
    if (Base_.isEmpty() || Base_.endsWith(QLatin1Char(':')))
        Base_ += QLatin1Char('/'); // the root of the file system, or of a drive
    Paths_.clear();
    for (const QString& Name : FileNames)
        Paths_.push_back(ToUtf8(QFileInfo(Name).absoluteFilePath()));
    Label_Folder->setText(tr("%1 の写真 %2 枚").arg(QDir::toNativeSeparators(Base_)).arg(FileNames.size()));
    StartCheck();
}

// Starts a new list from Paths_, with the state of the subfolder box at this moment. The previous
// rows, counts and summary go first, since the callbacks below add to them.
void TFolderForm::StartCheck()
{
    if (Busy())
        return;
    Model_->Clear();
    Label_Summary->clear();
    Recursive_ = CheckBox_Subfolders->isChecked();
    Total_ = Done_ = Failed_ = 0;
    // These are positions in the model's rows, which have just been cleared.
    RunRows_.clear();
    Pending_.clear();
    Label_Status->setText(tr("写真を探しています…"));
    // A busy sign until OnFound knows the number of files.
    ProgressBar->setRange(0, 0);

    Batch_->OnFound = [this](const std::vector<TInputItem>& Items) {
        Total_ = Items.size();
        ShowProgress(0, Total_);
    };
    Batch_->OnResult = [this](size_t Index, TFileResult& Result) {
        TFolderRow Row;
        // Results come in the order the files finish; Index is the place in the collected list,
        // from which the folder order can be restored.
        Row.Order = Index;
        Row.Input = Result.Input;
        const QString Full = FromUtf8(Result.Input);
        Row.Name = QFileInfo(Full).fileName();
        Row.Folder = RelativeFolder(Result.Input);
        // Audit is optional, so it is read only in the branch that this test guards.
        Row.Readable = Result.Ok && Result.Audit.has_value();
        if (Row.Readable) {
            Row.Class = Result.Audit->Class;
            Row.Audit = *Result.Audit;
            // The batch drops the result after this call, so the pictures are moved out instead of
            // copied.
            Row.Others = std::move(Result.OtherPictures);
            Row.Pictures = std::move(Result.Pictures);
            // Decided from the finished row, so class, audit and pictures have to be filled in
            // before.
            Row.Checked = TFolderModel::TickedAtFirst(Row);
        } else {
            ++Failed_;
            Row.Failed = Result.Failed;
            Row.FileError = Result.FileError;
        }
        // Rows wait here until OnDelivered hands the whole portion to the model, which so changes
        // once per portion and not once per file.
        Pending_.push_back(std::move(Row));
        ++Done_;
    };
    Batch_->OnDelivered = [this] {
        // Pending_ is not cleared in this function after a portion, so this relies on Add to empty
        // it; otherwise the next portion would bring the same rows again.
        Model_->Add(Pending_);
        ShowProgress(Done_, Total_);
    };
    // A folder without photos of its own: whether its subfolders hold some,
    // found by the collecting thread.
    auto PhotosBelow = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the collecting function, which writes it on the batch's thread. The
    // batch joins that thread before it calls this, so the value is final.
    Batch_->OnFinished = [this, PhotosBelow](bool Cancelled) {
        Model_->Add(Pending_);
        size_t Attention = 0, Missing = 0, Damaged = 0;
        for (const TFolderRow& Row : Model_->AllRows()) {
            // Readable is tested first because a failed row never had its class set from an audit.
            Attention += Row.Readable && (Row.Class == TAuditClass::Stale || Row.Class == TAuditClass::Mismatch) ? 1 : 0;
            Missing += Row.Readable && Row.Class == TAuditClass::Missing ? 1 : 0;
            Damaged += Row.Readable && Row.Class == TAuditClass::Damaged ? 1 : 0;
        }
        ProgressBar->setRange(0, static_cast<int>(std::max<size_t>(Total_, 1)));
        ProgressBar->setValue(static_cast<int>(Done_));
        // A cancel that came after the last file has changed nothing, so the full result is
        // reported then.
        if (Cancelled && Done_ < Total_)
            Label_Status->setText(tr("チェックを中止しました (%1 / %2 枚)").arg(Done_).arg(Total_));
        else if (Total_ == 0 && *PhotosBelow)
            Label_Status->setText(tr("このフォルダには写真がありません。サブフォルダの写真は「サブフォルダも含める」でチェックできます"));
        else if (Total_ == 0)
            Label_Status->setText(QDir(Base_).isEmpty() ? tr("このフォルダは空です") : tr("このフォルダには JPEG の写真がありません"));
        else
            Label_Status->setText(
                tr("%1 枚をチェックしました。サムネイルに問題のある写真 %2 枚、サムネイルのない写真 %3 枚、読み込めない写真 %4 枚")
                    .arg(Done_)
                    .arg(Attention)
                    .arg(Missing)
                    .arg(Failed_) +
                (Damaged > 0 ? tr("、壊れた写真 %1 枚（サムネイルはそのまま）").arg(Damaged) : QString()));
        // Whole in its tool tip, where a narrow window cuts it.
        Label_Status->setToolTip(Label_Status->text());
        // The batch has already stopped counting as running, so a new run can be started from here
        // on.
        SetBusy(false);
    };
    // Copies, because the collecting function runs on the batch's thread and must not read the
    // window's members.
    const std::vector<std::string> Paths = Paths_;
    const bool Recursive = Recursive_;
    Batch_->Start([Paths, Recursive, PhotosBelow] {
                      std::vector<TInputItem> Items = CollectInputs(Paths, Recursive);
                      // The second search, through the subfolders, runs only when the first found
                      // nothing and did not include them. Its files are not checked; it only
                      // chooses the status text.
                      if (Items.empty() && !Recursive)
                          *PhotosBelow = !CollectInputs(Paths, true).empty();
                      return Items;
                  },
                  [](const TInputItem& Item) { return AuditFile(Item, TAuditPicturesFor::Attention); }, DefaultJobCount());
    // Results are delivered from the event loop, so OnFinished cannot have enabled the controls
    // before this line disables them.
    SetBusy(true);
}

// Serves both commands: without Removal the thumbnails are renewed, with it the chosen data is
// removed. Everything that can end the run early, such as an empty selection, no output folder or
// a refused question, comes before the rows are touched.
void TFolderForm::Run(bool Removal)
{
    const auto Choice = Removal ? TRemovalChoice(ComboBox_Removal->currentData().toInt()) : TRemovalChoice::None;
    // Removing the location alone comes with a new thumbnail, as minipic's --no-location.
    const bool Strip = Choice == TRemovalChoice::Exif || Choice == TRemovalChoice::All;
    if (Busy())
        return;
    // Positions in Model_->AllRows(), used below both for the inputs and for writing the outcomes
    // back.
    const std::vector<size_t> Rows = Model_->Selected();
    if (Rows.empty()) {
        Interaction_.ShowMessage(this, tr("写真が選択されていません"));
        return;
    }
    const bool InPlace = Radio_InPlace->isChecked();
    // The output folder is asked for only now if none was chosen; closing that dialog without a
    // choice ends the run.
    if (Radio_OutDir->isChecked() && OutDir_.isEmpty()) {
        Button_ChooseOutDirClick();
        if (OutDir_.isEmpty())
            return;
    }
    // Both changes that cannot be undone ask first; the answer that changes nothing is the default.
    QString Question;
    if (Choice == TRemovalChoice::Exif)
        Question = tr("選択した %1 枚の写真から Exif 情報を全て削除します。\nよろしいですか？").arg(Rows.size());
    else if (Choice == TRemovalChoice::All)
        Question = tr("選択した %1 枚の写真から個人情報 (Exif、XMP、IPTC、コメント、写真の後ろのデータ) を全て削除します。\nよろしいですか？")
                       .arg(Rows.size());
    else if (Choice == TRemovalChoice::Location)
        Question = tr("選択した %1 枚の写真から位置情報を削除します。\nよろしいですか？").arg(Rows.size());
    if (InPlace) {
        const QString Replace = tr("選択した %1 枚の写真のファイルを置き換えます。元のファイルは残りません。\nよろしいですか？")
                                    .arg(Rows.size());
        // One question for both: the first line of the removal question, then the replacement text
        // with its own closing question. section takes the part before the first line break, so
        // the user is not asked twice.
        Question = Question.isEmpty() ? Replace : Question.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') + Replace;
    }
    // A plain update into new files leaves the originals alone and starts without a question.
    if (!Question.isEmpty() && !Interaction_.Confirm(this, Question))
        return;

    // What minipic does with the same settings: "-s N -q N" or "--strip",
    // beside each photo, "--out-dir DIR", or "-P --in-place".
    TBatchOptions Options;
    Options.Size = ComboBox_Size->currentData().toInt();
    Options.Quality = ComboBox_Quality->currentData().toInt();
    Options.Strip = Strip;
    Options.StripAll = Choice == TRemovalChoice::All;
    Options.NoLocation = Choice == TRemovalChoice::Location;
    // In the window a turn cuts the few edge pixels it cannot move, as --upright=trim.
    Options.Upright = CheckBox_Upright->isChecked();
    Options.UprightTrim = true;
    Options.Output = InPlace ? TOutputMode::InPlace : TOutputMode::NumberedBeside;
    if (Radio_OutDir->isChecked()) {
        Options.Output = TOutputMode::NumberedInFolder;
        Options.OutputFolder = ToUtf8(OutDir_);
    }
    Options.PreserveDate = InPlace;
    Options.Jobs = DefaultJobCount();

    std::vector<TInputItem> Items;
    for (const size_t Row : Rows) {
        Items.push_back({Model_->AllRows()[Row].Input, {}});
        // An empty outcome stands for "not processed yet"; OnFinished looks for it to mark the
        // rows that a cancel left over.
        Model_->SetOutcome(Row, QString());
    }
    // Runs parallel to Items: with rows 2, 5 and 9 ticked, the result with Index 1 belongs to row
    // 5.
    RunRows_ = Rows;
    Total_ = Items.size();
    Done_ = Failed_ = 0;
    Label_Summary->clear();
    ShowProgress(0, Total_);

    // One claimer for all jobs of the run. The job function holds it through a shared pointer,
    // since a std::function must be copyable and the claimer has to last as long as the job.
    auto Claimer = std::make_shared<TOutputClaimer>(false);
    // Otherwise the callback of the last check would stay in place; the total is already known
    // here.
    Batch_->OnFound = nullptr;
    Batch_->OnResult = [this, Choice, InPlace](size_t Index, TFileResult& Result) {
        QString Outcome;
        if (!Result.Ok) {
            ++Failed_;
            Outcome = tr("失敗: %1").arg(FailureText(Result.Failed, Result.FileError));
        } else if (InPlace) {
            static const char* const Done[] = {QT_TR_NOOP("更新しました"), QT_TR_NOOP("Exif 情報を削除しました"),
                                               QT_TR_NOOP("個人情報を全て削除しました"), QT_TR_NOOP("位置情報を削除しました")};
            // The plain update is the first text, so None has to be -1 and the removal choices 0
            // to 2; Location, as 2, takes the fourth.
            Outcome = tr(Done[int(Choice) + 1]);
        } else {
            Outcome = tr("%1 として保存しました").arg(QFileInfo(FromUtf8(Result.Output)).fileName());
        }
        if (Result.Ok)
            Model_->SetUpdated(RunRows_[Index], Result.Output, Outcome);
        else
            Model_->SetOutcome(RunRows_[Index], Outcome);
        ++Done_;
    };
    Batch_->OnDelivered = [this] { ShowProgress(Done_, Total_); };
    Batch_->OnFinished = [this](bool) {
        // Done_ counts failures too, so the difference is what a cancel left unprocessed.
        const size_t NotDone = Total_ - Done_;
        for (const size_t Row : RunRows_) {
            if (Model_->AllRows()[Row].Outcome.isEmpty())
                Model_->SetOutcome(Row, tr("中止したため未処理"));
        }
        // With 10 photos ticked, 6 reported and 1 of these failed, this says 5 processed and 1
        // failed, and the next line adds 4 left over.
        QString Summary = tr("%1 枚を処理しました。失敗 %2 枚").arg(Done_ - Failed_).arg(Failed_);
        if (NotDone > 0)
            Summary += tr("、中止したため未処理 %1 枚").arg(NotDone);
        Label_Summary->setText(Summary);
        Label_Status->setText(tr("%1 / %2 枚").arg(Done_).arg(Total_));
        SetBusy(false);
    };
    // The list is already made, so collecting only returns it, in the order that RunRows_ relies
    // on.
    Batch_->Start([Items] { return Items; },
                  [Options, Claimer](const TInputItem& Item) { return ProcessFile(Item, Options, *Claimer); },
                  Options.Jobs);
    SetBusy(true);
}

void TFolderForm::Button_ChooseFolderClick()
{
    if (const std::optional<QString> Folder = Interaction_.ExecuteFolderDialog(this, FolderDialogStart(Main_)))
        CheckFolder(*Folder);
}

void TFolderForm::Button_ChooseOutDirClick()
{
    const QString Start = OutDir_.isEmpty() ? FolderDialogStart(Main_) : OutDir_;
    const std::optional<QString> Folder = Interaction_.ExecuteFolderDialog(this, Start);
    if (!Folder)
        return;
    OutDir_ = QDir::cleanPath(QFileInfo(*Folder).absoluteFilePath());
    Label_OutDir->setText(QDir::toNativeSeparators(OutDir_));
    Label_OutDir->setToolTip(Label_OutDir->text());
    // Picking a folder also selects its option; a dismissed dialog has returned above and changes
    // neither.
    Radio_OutDir->setChecked(true);
}

void TFolderForm::Button_CheckAgainClick()
{
    if (!Paths_.empty())
        StartCheck();
}

void TFolderForm::Button_CancelClick()
{
    // Only asks the batch to stop. The controls stay disabled until the files in progress have
    // ended and OnFinished runs.
    Batch_->Cancel();
}

void TFolderForm::Button_UpdateClick()
{
    Run(false);
}

void TFolderForm::Button_RemoveExifClick()
{
    Run(true);
}

// Only the presence of addresses is tested here; dropEvent picks out those that are local files.
void TFolderForm::dragEnterEvent(QDragEnterEvent* Event)
{
    if (!Busy() && Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TFolderForm::dropEvent(QDropEvent* Event)
{
    QStringList Names;
    for (const QUrl& Url : Event->mimeData()->urls()) {
        if (Url.isLocalFile())
            Names << Url.toLocalFile();
    }
    if (Names.isEmpty() || Busy())
        return;
    Event->acceptProposedAction();
    // After the drop is over, as the main window does.
    QMetaObject::invokeMethod(
        this,
        [this, Names] {
            // A single folder becomes the starting point of the next folder dialog through
            // CheckFolder; several names, even if all are folders, are checked as a list.
            if (Names.size() == 1 && QFileInfo(Names.front()).isDir())
                CheckFolder(Names.front());
            else
                CheckFiles(Names);
        },
        Qt::QueuedConnection);
}

void TFolderForm::closeEvent(QCloseEvent* Event)
{
    // The files in progress end before the window goes: none is left half-written.
    Batch_->Cancel();
    QWidget::closeEvent(Event);
}

namespace {
// A folder window of Form's for Names: one folder is checked as a folder, anything else as a list.
void OpenFolderWindow(TForm1& Form, TInteraction& Interaction, const QStringList& Names)
{
    // Form owns the window and gives it the default size and quality. The window's constructor
    // passes Qt::Window, so it still stands on its own and is not drawn inside Form.
    auto* Window = new TFolderForm(Interaction, &Form, &Form);
    // Closing destroys the window and with it the batch, whose destructor waits for the files in
    // progress.
    Window->setAttribute(Qt::WA_DeleteOnClose);
    Window->show();
    if (Names.size() == 1 && QFileInfo(Names.front()).isDir())
        Window->CheckFolder(Names.front());
    else
        Window->CheckFiles(Names);
}
} // namespace

// Meant to be called once per form, as each call adds another menu entry. Both functions keep
// Interaction by reference, so it has to outlive their use by Form.
void InstallFolderCommand(TForm1& Form, TInteraction& Interaction)
{
    auto* Command = new QAction(TFolderForm::tr("フォルダをチェック (&Check a folder)…"), &Form);
    Command->setObjectName(QStringLiteral("MenuItem_CheckFolder"));
    Form.MenuItem_File->insertAction(Form.MenuItem3, Command);
    // Run after the menu has closed, as the window's other commands.
    QObject::connect(
        Command, &QAction::triggered, &Form,
        [&Form, &Interaction] {
            // No value means that the dialog was dismissed, and then no window is opened.
            if (const std::optional<QString> Folder = Interaction.ExecuteFolderDialog(&Form, FolderDialogStart(&Form)))
                OpenFolderWindow(Form, Interaction, {*Folder});
        },
        Qt::QueuedConnection);
    Form.OnFolderGiven = [&Form, &Interaction](const QStringList& Names) { OpenFolderWindow(Form, Interaction, Names); };
}
