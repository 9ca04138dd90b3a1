#include "FolderForm.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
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
#include <QVBoxLayout>

#include "BackgroundBatch.h"
#include "MinipicApplication.h"
#include "PictureLoader.h"
#include "Placement.h"
#include "Unit1.h"
#include "batch/Audit.h"
#include "batch/OutputClaim.h"
#include "batch/WorkerPool.h"
#include "jpeg/ThumbnailAudit.h"

namespace {

QString FromUtf8(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string ToUtf8(const QString& Text)
{
    return Text.toUtf8().toStdString();
}

// Whether the thumbnail has the shape of the picture turned a quarter, as the
// audit judges shapes.
bool TurnedShape(TPixelSize Thumbnail, TPixelSize Picture)
{
    return Thumbnail.Width > 0 && Thumbnail.Height > 0 && Picture.Width > 0 && Picture.Height > 0 &&
           Picture.Width != Picture.Height && SameThumbnailShape(Thumbnail, {Picture.Height, Picture.Width});
}

// Pixmaps kept for the rows on the screen and around them.
constexpr int CachedPixmaps = 400;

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
        if (!Picture.isValid() && Text.isEmpty())
            return;
        const int Side = TFolderModel::PictureBox;
        const QRect Box(Option.rect.center() - QPoint(Side / 2, Side / 2), QSize(Side, Side));
        Painter->save();
        Painter->setPen(Option.palette.color(QPalette::Mid));
        Painter->drawRect(Box.adjusted(0, 0, -1, -1));
        if (Picture.isValid()) {
            const QPixmap Pixmap = Picture.value<QPixmap>();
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
        return {TFolderModel::PictureBox + 8, TFolderModel::PictureBox + 8};
    }
};

// "about 3 minutes": the time left, rounded up.
QString TimeLeftText(qint64 Milliseconds)
{
    const qint64 Seconds = (Milliseconds + 999) / 1000;
    if (Seconds < 60)
        return TFolderForm::tr("残り約 %1 秒").arg(Seconds);
    return TFolderForm::tr("残り約 %1 分").arg((Seconds + 59) / 60);
}

} // namespace

// ---------------------------------------------------------------- the model

TFolderModel::TFolderModel(QObject* Parent)
    : QAbstractTableModel(Parent), Pixmaps_(CachedPixmaps), Loader_(new TPictureLoader(this))
{
    Loader_->OnLoaded = [this](const std::string& FileName, TAuditPictures& Pictures) {
        PicturesLoaded(FileName, Pictures);
    };
}

void TFolderModel::PicturesLoaded(const std::string& FileName, TAuditPictures& Pictures)
{
    for (size_t I = 0; I < All_.size(); ++I) {
        TFolderRow& Row = All_[I];
        if (Row.Input != FileName || Row.Pictures.Made)
            continue;
        Row.Pictures = std::move(Pictures);
        Pixmaps_.remove(quint64(I) * 2);
        Pixmaps_.remove(quint64(I) * 2 + 1);
        const auto At = std::lower_bound(Shown_.begin(), Shown_.end(), static_cast<int>(I));
        if (At != Shown_.end() && *At == static_cast<int>(I)) {
            const int Shown = static_cast<int>(At - Shown_.begin());
            emit dataChanged(index(Shown, ColumnPicture), index(Shown, ColumnThumbnail));
        }
        return;
    }
}

int TFolderModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(Shown_.size());
}

int TFolderModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QString TFolderModel::FindingText(const TFolderRow& Row)
{
    if (!Row.Readable)
        return tr("写真を読み込めません");
    switch (Row.Class) {
    case TAuditClass::Ok: return tr("サムネイルは写真と一致しています");
    case TAuditClass::Stale: return tr("サムネイルに別の画像が写っています");
    case TAuditClass::Missing: return tr("サムネイルがありません");
    case TAuditClass::Mismatch:
        // A photo turned by its pixels (not by its Orientation tag) keeps a
        // thumbnail of the other orientation: "cropped" would send the user
        // looking for a cut that is not there.
        if (TurnedShape(Row.Audit.Thumbnail, Row.Audit.Picture))
            return tr("サムネイルの向きが違います：写真が回転されています");
        return tr("サムネイルの形が違います：写真が切り抜かれています");
    }
    return {};
}

QString TFolderModel::DetailText(const TFolderRow& Row)
{
    if (!Row.Readable)
        return Row.Reason;
    const TThumbnailAudit& A = Row.Audit;
    if (A.Compared) {
        const QLocale Locale;
        return tr("類似度 %1（%2 以上で一致）")
            .arg(Locale.toString(A.Similarity, 'f', 2), Locale.toString(MinThumbnailSimilarity, 'f', 2));
    }
    if (A.Thumbnail.Width > 0)
        return tr("サムネイル %1 x %2、写真 %3 x %4")
            .arg(A.Thumbnail.Width).arg(A.Thumbnail.Height).arg(A.Picture.Width).arg(A.Picture.Height);
    // No thumbnail to compare: the audit's own words say why, where they add
    // to the class (a thumbnail that runs past its block, one that does not decode).
    switch (A.Absence) {
    case TThumbnailAbsence::PastBlock: return tr("サムネイルが Exif 情報の外まで続いています");
    case TThumbnailAbsence::Unreadable: return FromUtf8(A.Reason);
    case TThumbnailAbsence::None:
    case TThumbnailAbsence::NoThumbnail: break;
    }
    return {};
}

QPixmap TFolderModel::Pixmap(size_t Row, bool Thumbnail) const
{
    const quint64 Key = quint64(Row) * 2 + (Thumbnail ? 1 : 0);
    if (const QPixmap* Cached = Pixmaps_.object(Key))
        return *Cached;
    const TAuditPictures& P = All_[Row].Pictures;
    if (!P.Made) {
        // A fine photo's pictures were not kept by the check: made now, in the background.
        if (!All_[Row].PicturesAsked) {
            All_[Row].PicturesAsked = true;
            Loader_->Request(All_[Row].Input);
        }
        return {};
    }
    const std::vector<uint8_t>& Bytes = Thumbnail ? P.Thumbnail : P.Picture;
    QPixmap Result;
    if (!Bytes.empty()) {
        // Turned as viewers show the photo, so that both sides can be compared.
        QImage Image = QImage::fromData(Bytes.data(), static_cast<int>(Bytes.size()), "JPG");
        if (!Image.isNull()) {
            Image = OrientedForDisplay(Image, P.Orientation)
                        .scaled(PictureBox - 4, PictureBox - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            Result = QPixmap::fromImage(Image);
        }
    }
    Pixmaps_.insert(Key, new QPixmap(Result));
    return Result;
}

QVariant TFolderModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const size_t At = size_t(Shown_[size_t(Index.row())]);
    const TFolderRow& Row = All_[At];
    switch (Index.column()) {
    case ColumnName:
        if (Role == Qt::DisplayRole)
            return Row.Folder.isEmpty() ? Row.Name : Row.Name + QLatin1Char('\n') + Row.Folder;
        if (Role == Qt::CheckStateRole && Row.Readable)
            return Row.Checked ? Qt::Checked : Qt::Unchecked;
        if (Role == Qt::ToolTipRole)
            return QDir::toNativeSeparators(FromUtf8(Row.Input));
        break;
    case ColumnFinding:
        if (Role == Qt::DisplayRole)
        {
            const QString Detail = DetailText(Row);
            return Detail.isEmpty() ? FindingText(Row) : FindingText(Row) + QLatin1Char('\n') + Detail;
        }
        break;
    case ColumnPicture:
        if (Role == Qt::DecorationRole && Row.Readable) {
            const QPixmap P = Pixmap(At, false);
            return P.isNull() ? QVariant() : QVariant(P);
        }
        break;
    case ColumnThumbnail:
        if (!Row.Readable)
            break;
        if (Role == Qt::DecorationRole) {
            const QPixmap P = Pixmap(At, true);
            return P.isNull() ? QVariant() : QVariant(P);
        }
        if (Role == Qt::DisplayRole && Row.Pictures.Made && Pixmap(At, true).isNull())
            return tr("サムネイルなし");
        break;
    case ColumnOutcome:
        if (Role == Qt::DisplayRole)
            return Row.Outcome;
        break;
    default: break;
    }
    return {};
}

bool TFolderModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    if (!Index.isValid() || Index.column() != ColumnName || Role != Qt::CheckStateRole)
        return false;
    TFolderRow& Row = All_[size_t(Shown_[size_t(Index.row())])];
    if (!Row.Readable)
        return false;
    Row.Checked = Value.toInt() == Qt::Checked;
    emit dataChanged(Index, Index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    const TFolderRow& Row = All_[size_t(Shown_[size_t(Index.row())])];
    // A photo that cannot be read is listed, but there is nothing to do with it.
    if (!Row.Readable)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Index.column() == ColumnName)
        Flags |= Qt::ItemIsUserCheckable;
    return Flags;
}

QVariant TFolderModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case ColumnName: return tr("写真");
    case ColumnFinding: return tr("サムネイルの状態");
    case ColumnPicture: return tr("画像");
    case ColumnThumbnail: return tr("今のサムネイル");
    case ColumnOutcome: return tr("結果");
    default: return {};
    }
}

void TFolderModel::Clear()
{
    beginResetModel();
    Loader_->Forget();
    All_.clear();
    Shown_.clear();
    Pixmaps_.clear();
    endResetModel();
}

void TFolderModel::Add(std::vector<TFolderRow>& Rows)
{
    std::vector<int> Listing;
    for (TFolderRow& Row : Rows) {
        if (Listed(Row, ShowAll_))
            Listing.push_back(static_cast<int>(All_.size()));
        All_.push_back(std::move(Row));
    }
    Rows.clear();
    if (Listing.empty())
        return;
    const int At = static_cast<int>(Shown_.size());
    beginInsertRows(QModelIndex(), At, At + static_cast<int>(Listing.size()) - 1);
    Shown_.insert(Shown_.end(), Listing.begin(), Listing.end());
    endInsertRows();
}

void TFolderModel::SetShowAll(bool ShowAll)
{
    beginResetModel();
    ShowAll_ = ShowAll;
    ListAgain();
    endResetModel();
}

void TFolderModel::SortByOrder()
{
    beginResetModel();
    std::stable_sort(All_.begin(), All_.end(),
                     [](const TFolderRow& A, const TFolderRow& B) { return A.Order < B.Order; });
    Pixmaps_.clear();
    ListAgain();
    endResetModel();
}

void TFolderModel::ListAgain()
{
    Shown_.clear();
    for (size_t I = 0; I < All_.size(); ++I) {
        if (Listed(All_[I], ShowAll_))
            Shown_.push_back(static_cast<int>(I));
    }
}

std::vector<size_t> TFolderModel::Selected() const
{
    std::vector<size_t> Rows;
    for (const int I : Shown_) {
        if (All_[size_t(I)].Readable && All_[size_t(I)].Checked)
            Rows.push_back(size_t(I));
    }
    return Rows;
}

void TFolderModel::SetOutcome(size_t Row, const QString& Outcome)
{
    All_[Row].Outcome = Outcome;
    const auto At = std::lower_bound(Shown_.begin(), Shown_.end(), static_cast<int>(Row));
    if (At == Shown_.end() || *At != static_cast<int>(Row))
        return;
    const QModelIndex Cell = index(static_cast<int>(At - Shown_.begin()), ColumnOutcome);
    emit dataChanged(Cell, Cell, {Qt::DisplayRole});
}

// ---------------------------------------------------------------- the window

TFolderForm::TFolderForm(TInteraction& Interaction, const TForm1* Main, QWidget* Parent)
    : QWidget(Parent, Qt::Window), Interaction_(Interaction), Main_(Main),
      Batch_(std::make_unique<TBackgroundBatch>())
{
    setWindowTitle(tr("フォルダのチェック") + QStringLiteral(" - ") + ApplicationTitle);
    setAcceptDrops(true);
    BuildControls();
    SetBusy(false);
    // At 200 % scale on a small screen the usual size is more than the
    // screen has: no larger than its room, and kept on it once framed.
    if (const QScreen* Screen = screen())
        resize(size().boundedTo(Screen->availableGeometry().size().shrunkBy(LastKnownFrameMargins())));
    new TKeepFrameOnScreen(this);
}

TFolderForm::~TFolderForm() = default;

void TFolderForm::BuildControls()
{
    auto* Layout = new QVBoxLayout(this);

    auto* FolderRow = new QHBoxLayout;
    Label_Folder = new QLabel(tr("フォルダまたは写真をここにドロップしてください"), this);
    Label_Folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button_ChooseFolder = new QPushButton(tr("フォルダを選択…"), this);
    Button_CheckAgain = new QPushButton(tr("もう一度チェック"), this);
    FolderRow->addWidget(Label_Folder, 1);
    FolderRow->addWidget(Button_ChooseFolder);
    FolderRow->addWidget(Button_CheckAgain);
    Layout->addLayout(FolderRow);

    auto* Options = new QHBoxLayout;
    CheckBox_Subfolders = new QCheckBox(tr("サブフォルダも含める"), this);
    CheckBox_ShowAll = new QCheckBox(tr("問題のない写真も表示する"), this);
    Options->addWidget(CheckBox_Subfolders);
    Options->addWidget(CheckBox_ShowAll);
    Options->addStretch(1);
    Layout->addLayout(Options);

    auto* ProgressRow = new QHBoxLayout;
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    Label_Status = new QLabel(this);
    Button_Cancel = new QPushButton(tr("中止"), this);
    ProgressRow->addWidget(ProgressBar, 1);
    ProgressRow->addWidget(Label_Status, 2);
    ProgressRow->addWidget(Button_Cancel);
    Layout->addLayout(ProgressRow);

    Model_ = new TFolderModel(this);
    Table = new QTableView(this);
    Table->setModel(Model_);
    Table->setItemDelegateForColumn(TFolderModel::ColumnPicture, new TPictureDelegate(Table));
    Table->setItemDelegateForColumn(TFolderModel::ColumnThumbnail, new TPictureDelegate(Table));
    Table->setSelectionMode(QAbstractItemView::NoSelection);
    Table->setWordWrap(true);
    Table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One height for every row, so that thousands of rows cost no measuring.
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table->verticalHeader()->setDefaultSectionSize(TFolderModel::PictureBox + 8);
    Table->verticalHeader()->hide();
    QHeaderView* Columns = Table->horizontalHeader();
    Columns->setSectionResizeMode(QHeaderView::Interactive);
    Columns->resizeSection(TFolderModel::ColumnName, 190);
    Columns->resizeSection(TFolderModel::ColumnFinding, 340);
    Columns->setSectionResizeMode(TFolderModel::ColumnPicture, QHeaderView::Fixed);
    Columns->setSectionResizeMode(TFolderModel::ColumnThumbnail, QHeaderView::Fixed);
    Columns->resizeSection(TFolderModel::ColumnPicture, TFolderModel::PictureBox + 12);
    Columns->resizeSection(TFolderModel::ColumnThumbnail, TFolderModel::PictureBox + 12);
    Columns->setStretchLastSection(true);
    Layout->addWidget(Table, 1);

    auto* Destination = new QGroupBox(tr("保存先"), this);
    auto* DestinationLayout = new QVBoxLayout(Destination);
    Radio_Beside = new QRadioButton(tr("写真の横に「名前(1).jpg」として保存する"), Destination);
    Radio_InPlace = new QRadioButton(tr("元の写真を置き換える (ファイルの日付はそのまま)"), Destination);
    Radio_Beside->setChecked(true);
    DestinationLayout->addWidget(Radio_Beside);
    DestinationLayout->addWidget(Radio_InPlace);
    Layout->addWidget(Destination);

    auto* Actions = new QHBoxLayout;
    Button_Update = new QPushButton(tr("選択した写真を更新"), this);
    Button_RemoveExif = new QPushButton(tr("選択した写真の Exif 情報を削除"), this);
    Label_Summary = new QLabel(this);
    Actions->addWidget(Button_Update);
    Actions->addWidget(Button_RemoveExif);
    Actions->addWidget(Label_Summary, 1);
    Layout->addLayout(Actions);

    connect(Button_ChooseFolder, &QPushButton::clicked, this, &TFolderForm::Button_ChooseFolderClick);
    connect(Button_CheckAgain, &QPushButton::clicked, this, &TFolderForm::Button_CheckAgainClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TFolderForm::Button_CancelClick);
    connect(Button_Update, &QPushButton::clicked, this, &TFolderForm::Button_UpdateClick);
    connect(Button_RemoveExif, &QPushButton::clicked, this, &TFolderForm::Button_RemoveExifClick);
    connect(CheckBox_ShowAll, &QCheckBox::toggled, Model_, &TFolderModel::SetShowAll);
    // Another choice of folders is another list: check again.
    connect(CheckBox_Subfolders, &QCheckBox::toggled, this, [this] {
        if (!Paths_.empty() && !Busy())
            StartCheck();
    });
    resize(1000, 700);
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

void TFolderForm::SetBusy(bool Busy)
{
    for (QWidget* Control : std::initializer_list<QWidget*>{Button_ChooseFolder, Button_CheckAgain, Button_Update,
                                                             Button_RemoveExif, CheckBox_Subfolders, Radio_Beside,
                                                             Radio_InPlace})
        Control->setEnabled(!Busy);
    Button_CheckAgain->setEnabled(!Busy && !Paths_.empty());
    Button_Cancel->setEnabled(Busy);
}

QString TFolderForm::RelativeFolder(const std::string& FileName) const
{
    const QString Folder = QFileInfo(FromUtf8(FileName)).path();
    const QString Relative = Base_.isEmpty() ? Folder : QDir(Base_).relativeFilePath(Folder);
    return Relative == QStringLiteral(".") ? QString() : QDir::toNativeSeparators(Relative);
}

void TFolderForm::ShowProgress(size_t Done, size_t Total)
{
    ProgressBar->setRange(0, static_cast<int>(std::max<size_t>(Total, 1)));
    ProgressBar->setValue(static_cast<int>(Done));
    QString Text = tr("%1 / %2 枚").arg(Done).arg(Total);
    // An estimate from the first second or the first files says little.
    const qint64 Elapsed = Batch_->ElapsedSinceFirstFile();
    if (Done > 0 && Done < Total && Elapsed >= 1000)
        Text += QStringLiteral("  ") + TimeLeftText(Elapsed * qint64(Total - Done) / qint64(Done));
    Label_Status->setText(Text);
}

void TFolderForm::CheckFolder(const QString& Folder)
{
    Base_ = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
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
        Common = Common.mid(0, Same);
    }
    Base_ = Common.join(QLatin1Char('/'));
    if (Base_.isEmpty() || Base_.endsWith(QLatin1Char(':')))
        Base_ += QLatin1Char('/'); // the root of the file system, or of a drive
    Paths_.clear();
    for (const QString& Name : FileNames)
        Paths_.push_back(ToUtf8(QFileInfo(Name).absoluteFilePath()));
    Label_Folder->setText(tr("%1 の写真 %2 枚").arg(QDir::toNativeSeparators(Base_)).arg(FileNames.size()));
    StartCheck();
}

void TFolderForm::StartCheck()
{
    if (Busy())
        return;
    Model_->Clear();
    Label_Summary->clear();
    Recursive_ = CheckBox_Subfolders->isChecked();
    Total_ = Done_ = Failed_ = 0;
    RunRows_.clear();
    Pending_.clear();
    Label_Status->setText(tr("写真を探しています…"));
    ProgressBar->setRange(0, 0);

    Batch_->OnFound = [this](const std::vector<TInputItem>& Items) {
        Total_ = Items.size();
        ShowProgress(0, Total_);
    };
    Batch_->OnResult = [this](size_t Index, TFileResult& Result) {
        TFolderRow Row;
        Row.Order = Index;
        Row.Input = Result.Input;
        const QString Full = FromUtf8(Result.Input);
        Row.Name = QFileInfo(Full).fileName();
        Row.Folder = RelativeFolder(Result.Input);
        Row.Readable = Result.Ok && Result.Audit.has_value();
        if (Row.Readable) {
            Row.Class = Result.Audit->Class;
            Row.Audit = *Result.Audit;
            Row.Pictures = std::move(Result.Pictures);
        } else {
            ++Failed_;
            Row.Reason = FromUtf8(Result.Error);
        }
        Pending_.push_back(std::move(Row));
        ++Done_;
    };
    Batch_->OnDelivered = [this] {
        Model_->Add(Pending_);
        ShowProgress(Done_, Total_);
    };
    Batch_->OnFinished = [this](bool Cancelled) {
        Model_->Add(Pending_);
        Model_->SortByOrder();
        size_t Attention = 0;
        for (const TFolderRow& Row : Model_->AllRows())
            Attention += Row.Readable && Row.Class != TAuditClass::Ok ? 1 : 0;
        ProgressBar->setRange(0, static_cast<int>(std::max<size_t>(Total_, 1)));
        ProgressBar->setValue(static_cast<int>(Done_));
        if (Cancelled && Done_ < Total_)
            Label_Status->setText(tr("チェックを中止しました (%1 / %2 枚)").arg(Done_).arg(Total_));
        else
            Label_Status->setText(tr("%1 枚をチェックしました。サムネイルに問題のある写真 %2 枚、読み込めない写真 %3 枚")
                                      .arg(Done_)
                                      .arg(Attention)
                                      .arg(Failed_));
        SetBusy(false);
    };
    const std::vector<std::string> Paths = Paths_;
    const bool Recursive = Recursive_;
    Batch_->Start([Paths, Recursive] { return CollectInputs(Paths, Recursive); },
                  [](const TInputItem& Item) { return AuditFile(Item, TAuditPicturesFor::Attention); }, DefaultJobCount());
    SetBusy(true);
}

void TFolderForm::Run(bool Strip)
{
    if (Busy())
        return;
    const std::vector<size_t> Rows = Model_->Selected();
    if (Rows.empty()) {
        Interaction_.ShowMessage(this, tr("写真が選択されていません"));
        return;
    }
    if (Strip && !Interaction_.Confirm(this, tr("選択した %1 枚の写真から Exif 情報を全て削除します。\nよろしいですか？")
                                                 .arg(Rows.size())))
        return;

    // What minipic does with the same settings: "-s N -q N" or "--strip",
    // beside each photo, or "-P --in-place".
    TBatchOptions Options;
    Options.Size = Main_ ? Main_->GetThumbnailSize() : DefaultThumbnailSize;
    Options.Quality = Main_ ? Main_->GetThumbnailQuality() : DefaultThumbnailQuality;
    Options.Strip = Strip;
    const bool InPlace = Radio_InPlace->isChecked();
    Options.Output = InPlace ? TOutputMode::InPlace : TOutputMode::NumberedBeside;
    Options.PreserveDate = InPlace;
    Options.Jobs = DefaultJobCount();

    std::vector<TInputItem> Items;
    for (const size_t Row : Rows) {
        Items.push_back({Model_->AllRows()[Row].Input, {}});
        Model_->SetOutcome(Row, QString());
    }
    RunRows_ = Rows;
    Total_ = Items.size();
    Done_ = Failed_ = 0;
    Label_Summary->clear();
    ShowProgress(0, Total_);

    auto Claimer = std::make_shared<TOutputClaimer>(false);
    Batch_->OnFound = nullptr;
    Batch_->OnResult = [this, Strip, InPlace](size_t Index, TFileResult& Result) {
        QString Outcome;
        if (!Result.Ok) {
            ++Failed_;
            Outcome = tr("失敗: %1").arg(FromUtf8(Result.Cause.empty() ? Result.Error : Result.Cause));
        } else if (InPlace) {
            Outcome = Strip ? tr("Exif 情報を削除しました") : tr("更新しました");
        } else {
            Outcome = tr("%1 として保存しました").arg(QFileInfo(FromUtf8(Result.Output)).fileName());
        }
        Model_->SetOutcome(RunRows_[Index], Outcome);
        ++Done_;
    };
    Batch_->OnDelivered = [this] { ShowProgress(Done_, Total_); };
    Batch_->OnFinished = [this](bool) {
        const size_t NotDone = Total_ - Done_;
        for (const size_t Row : RunRows_) {
            if (Model_->AllRows()[Row].Outcome.isEmpty())
                Model_->SetOutcome(Row, tr("中止したため未処理"));
        }
        QString Summary = tr("%1 枚を処理しました。失敗 %2 枚").arg(Done_ - Failed_).arg(Failed_);
        if (NotDone > 0)
            Summary += tr("、中止したため未処理 %1 枚").arg(NotDone);
        Label_Summary->setText(Summary);
        Label_Status->setText(tr("%1 / %2 枚").arg(Done_).arg(Total_));
        SetBusy(false);
    };
    Batch_->Start([Items] { return Items; },
                  [Options, Claimer](const TInputItem& Item) { return ProcessFile(Item, Options, *Claimer); },
                  Options.Jobs);
    SetBusy(true);
}

void TFolderForm::Button_ChooseFolderClick()
{
    const QString Start = Base_.isEmpty() ? QDir::homePath() : Base_;
    if (const std::optional<QString> Folder = Interaction_.ExecuteFolderDialog(this, Start))
        CheckFolder(*Folder);
}

void TFolderForm::Button_CheckAgainClick()
{
    if (!Paths_.empty())
        StartCheck();
}

void TFolderForm::Button_CancelClick()
{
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

void InstallFolderCommand(TForm1& Form, TInteraction& Interaction)
{
    auto* Command = new QAction(TFolderForm::tr("フォルダをチェック (&Check a folder)…"), &Form);
    Command->setObjectName(QStringLiteral("MenuItem_CheckFolder"));
    Form.MenuItem_File->insertAction(Form.MenuItem3, Command);
    // Run after the menu has closed, as the window's other commands.
    QObject::connect(
        Command, &QAction::triggered, &Form,
        [&Form, &Interaction] {
            const std::optional<QString> Folder = Interaction.ExecuteFolderDialog(&Form, QDir::homePath());
            if (!Folder)
                return;
            auto* Window = new TFolderForm(Interaction, &Form, &Form);
            Window->setAttribute(Qt::WA_DeleteOnClose);
            Window->show();
            Window->CheckFolder(*Folder);
        },
        Qt::QueuedConnection);
}
