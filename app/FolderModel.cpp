#include "FolderModel.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QImage>
#include <QLocale>

#include "PictureLoader.h"
#include "Unit1.h"
#include "jpeg/ThumbnailAudit.h"

namespace {

// Whether the thumbnail has the shape of the picture turned a quarter, as the
// audit judges shapes.
bool TurnedShape(TPixelSize Thumbnail, TPixelSize Picture)
{
    return Thumbnail.Width > 0 && Thumbnail.Height > 0 && Picture.Width > 0 && Picture.Height > 0 &&
           Picture.Width != Picture.Height && SameThumbnailShape(Thumbnail, {Picture.Height, Picture.Width});
}

// Pixmaps kept for the rows on the screen and around them.
constexpr int CachedPixmaps = 400;

} // namespace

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
    case TThumbnailAbsence::Unreadable: return QString::fromStdString(A.Reason);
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
            return QDir::toNativeSeparators(QString::fromStdString(Row.Input));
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
