#include "FolderModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QDir>
#include <QImage>
#include <QLocale>

#include "FailureText.h"
#include "PictureLoader.h"
#include "Unit1.h"
#include "jpeg/ThumbnailAudit.h"

namespace {

// The similarity with two decimals, rounded toward its verdict: 0.696 is
// stale and reads 0.69, not the 0.70 that would show the picture.
double ShownSimilarity(double Similarity)
{
    const double Shown = std::floor(Similarity * 100) / 100;
    return Similarity >= MinThumbnailSimilarity ? std::max(Shown, MinThumbnailSimilarity)
                                                : std::min(Shown, MinThumbnailSimilarity - 0.01);
}

// The pictures' bytes kept in the rows, at most: those of 10,000 photos
// fit, a library of 100,000 keeps the newest (see Keep).
constexpr size_t KeptPictureBytes = size_t(128) << 20;

size_t PictureBytes(const TAuditPictures& Pictures)
{
    size_t Bytes = Pictures.Picture.size() + Pictures.Thumbnail.size();
    for (const TLyingPicture& L : Pictures.Lying)
        Bytes += L.Jpeg.size() + L.Where.size();
    return Bytes;
}

// A row's pixmaps in the cache: the picture, the thumbnail, the lying ones.
constexpr int PixmapSlots = 2 + TFolderModel::MaxLyingShown;

quint64 PixmapKey(size_t Row, int Slot)
{
    return quint64(Row) * PixmapSlots + quint64(Slot);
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
        if ((Row.Result.empty() ? Row.Input : Row.Result) != FileName || Row.Pictures.Made)
            continue;
        Row.Pictures = std::move(Pictures);
        ForgetPixmaps(I);
        Keep(I);
        EmitRow(I, ColumnPicture, ColumnLying);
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

namespace {

// The photo's pictures besides its Exif thumbnail that do not show it.
std::vector<const TPictureAudit*> LyingOthers(const TFolderRow& Row)
{
    std::vector<const TPictureAudit*> Out;
    for (const TPictureAudit& P : Row.Others)
        if (P.Kind != TPictureKind::ExifThumbnail && P.Lies())
            Out.push_back(&P);
    return Out;
}

// Whether the photo's class comes from its other pictures alone: its Exif
// thumbnail shows the picture, or it has none.
bool OnlyOthersLie(const TFolderRow& Row)
{
    if (LyingOthers(Row).empty())
        return false;
    for (const TPictureAudit& P : Row.Others)
        if (P.Kind == TPictureKind::ExifThumbnail)
            return !P.Lies();
    return true;
}

} // namespace

QString TFolderModel::KindText(TPictureKind Kind)
{
    switch (Kind) {
    case TPictureKind::ExifThumbnail: return tr("Exif のサムネイル");
    case TPictureKind::Photoshop: return tr("Photoshop のサムネイル");
    case TPictureKind::Xmp: return tr("XMP のサムネイル");
    case TPictureKind::MakerNote: return tr("メーカーノートのプレビュー");
    case TPictureKind::Mpf: return tr("MPF の大きなサムネイル");
    case TPictureKind::FlashPix: return tr("FlashPix のプレビュー");
    }
    return {};
}

QString TFolderModel::KindLabel(TPictureKind Kind)
{
    // The formats' own names read the same in every language.
    switch (Kind) {
    case TPictureKind::ExifThumbnail: return QStringLiteral("Exif");
    case TPictureKind::Photoshop: return QStringLiteral("Photoshop");
    case TPictureKind::Xmp: return QStringLiteral("XMP");
    case TPictureKind::MakerNote: return tr("メーカーノート");
    case TPictureKind::Mpf: return QStringLiteral("MPF");
    case TPictureKind::FlashPix: return QStringLiteral("FlashPix");
    }
    return {};
}

QString TFolderModel::FindingText(const TFolderRow& Row)
{
    if (Row.Readable && OnlyOthersLie(Row))
        return tr("写真が持つ別の画像が写真と一致しません");
    if (!Row.Readable)
        return Row.Failed == TFailStep::Folder ? tr("読み込めないフォルダです") : tr("写真を読み込めません");
    switch (Row.Class) {
    case TAuditClass::Ok: return tr("サムネイルは写真と一致しています");
    case TAuditClass::Stale:
        switch (Row.Audit.Change) {
        case TColourChange::Colours: return tr("サムネイルの色が写真と違います");
        case TColourChange::Brighter: return tr("サムネイルが写真より明るくなっています");
        case TColourChange::Darker: return tr("サムネイルが写真より暗くなっています");
        case TColourChange::None: break;
        }
        return tr("サムネイルに別の画像が写っています");
    case TAuditClass::Missing: return tr("サムネイルがありません");
    case TAuditClass::Mismatch:
        // A photo turned by its pixels (not by its Orientation tag) keeps a
        // thumbnail of the other orientation: "cropped" would send the user
        // looking for a cut that is not there.
        if (Row.Audit.TurnedFits)
            return tr("サムネイルの向きが違います：写真が回転されています");
        return tr("サムネイルの形が違います：写真が切り抜かれています");
    case TAuditClass::Damaged: return tr("写真が壊れています：今のサムネイルを残します");
    }
    return {};
}

QString TFolderModel::DetailText(const TFolderRow& Row)
{
    if (!Row.Readable)
        return Row.Failed == TFailStep::Folder ? QString() : FailureText(Row.Failed, Row.FileError);
    // Each other picture that lies, by its kind, under the thumbnail's own figures.
    QStringList Lines;
    if (const QString Own = ThumbnailDetailText(Row); !Own.isEmpty() && !OnlyOthersLie(Row))
        Lines << Own;
    for (const TPictureAudit* P : LyingOthers(Row))
        Lines << tr("%1：写真と一致しません").arg(KindText(P->Kind));
    return Lines.join(QLatin1Char('\n'));
}

QString TFolderModel::ThumbnailDetailText(const TFolderRow& Row)
{
    const TThumbnailAudit& A = Row.Audit;
    if (A.Damage == TJpegDamage::EndsEarly)
        return tr("画像データが途中で終わっています");
    if (A.Damage == TJpegDamage::Corrupt)
        return tr("画像データに読めない部分があります");
    if (A.Change != TColourChange::None) {
        const QLocale Locale;
        return tr("色の差 %1（%2 未満で一致）、類似度 %3")
            .arg(Locale.toString(A.ColourDifference, 'f', 1), Locale.toString(MaxColourDifference, 'f', 1),
                 Locale.toString(A.Similarity, 'f', 2));
    }
    if (A.Compared) {
        const QLocale Locale;
        const QString Threshold = Locale.toString(MinThumbnailSimilarity, 'f', 2);
        // A figure below zero says only that the two are not alike.
        if (A.Similarity < 0)
            return tr("似ていません（類似度 %1 以上で一致）").arg(Threshold);
        return tr("類似度 %1（%2 以上で一致）").arg(Locale.toString(ShownSimilarity(A.Similarity), 'f', 2), Threshold);
    }
    if (A.Thumbnail.Width > 0)
        return tr("サムネイル %1 x %2、写真 %3 x %4")
            .arg(A.Thumbnail.Width).arg(A.Thumbnail.Height).arg(A.Picture.Width).arg(A.Picture.Height);
    // No thumbnail to compare: the audit's own words say why, where they add
    // to the class (a thumbnail that runs past its block, one that does not decode).
    switch (A.Absence) {
    case TThumbnailAbsence::PastBlock: return tr("サムネイルが Exif 情報の外まで続いています");
    case TThumbnailAbsence::Unreadable: return tr("サムネイルを画像として読み込めません");
    case TThumbnailAbsence::None:
    case TThumbnailAbsence::NoThumbnail: break;
    }
    return {};
}

void TFolderModel::ForgetPixmaps(size_t Row)
{
    for (int Slot = 0; Slot < PixmapSlots; ++Slot)
        Pixmaps_.remove(PixmapKey(Row, Slot));
}

QPixmap TFolderModel::Pixmap(size_t Row, int Slot) const
{
    const quint64 Key = PixmapKey(Row, Slot);
    if (const QPixmap* Cached = Pixmaps_.object(Key))
        return *Cached;
    const TAuditPictures& P = All_[Row].Pictures;
    if (!P.Made) {
        // A fine photo's pictures were not kept by the check: made now, in the background.
        // Not asked yet, or asked so long ago that the loader has dropped it.
        const uint64_t Asked = All_[Row].PicturesAsked;
        if (Asked == 0 || Requests_ - Asked >= TPictureLoader::MaxQueued) {
            All_[Row].PicturesAsked = ++Requests_;
            Loader_->Request(All_[Row].Result.empty() ? All_[Row].Input : All_[Row].Result);
        }
        return {};
    }
    static const std::vector<uint8_t> None;
    const std::vector<uint8_t>& Bytes = Slot == 0                            ? P.Picture
                                        : Slot == 1                          ? P.Thumbnail
                                        : size_t(Slot - 2) < P.Lying.size() ? P.Lying[size_t(Slot - 2)].Jpeg
                                                                             : None;
    QPixmap Result;
    if (!Bytes.empty()) {
        // Turned as viewers show the photo, so that both sides can be compared.
        QImage Image = QImage::fromData(Bytes.data(), static_cast<int>(Bytes.size()), "JPG");
        if (!Image.isNull()) {
            Image = OrientedForDisplay(Image, P.Orientation)
                        .scaled(PictureSide() - 4, PictureSide() - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
        if (Role == Qt::CheckStateRole && Selectable(Row))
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
            const QPixmap P = Pixmap(At, 0);
            return P.isNull() ? QVariant() : QVariant(P);
        }
        break;
    case ColumnThumbnail:
        if (!Row.Readable)
            break;
        if (Role == Qt::DecorationRole) {
            const QPixmap P = Pixmap(At, 1);
            return P.isNull() ? QVariant() : QVariant(P);
        }
        if (Role == Qt::DisplayRole && Row.Pictures.Made && Pixmap(At, 1).isNull())
            return tr("サムネイルなし");
        break;
    case ColumnLying: {
        // The pictures of the file as it is now: after an update, those it still has.
        if (!Row.Readable)
            break;
        if (!Row.Pictures.Made) {
            Pixmap(At, 0); // asks the loader
            break;
        }
        const std::vector<TLyingPicture>& Lying = Row.Pictures.Lying;
        const size_t Shown = std::min(Lying.size(), size_t(MaxLyingShown));
        if (Role == LyingPicturesRole) {
            QVariantList Pixmaps;
            for (size_t I = 0; I < Shown; ++I)
                Pixmaps << QVariant(Pixmap(At, int(I) + 2));
            return Pixmaps;
        }
        if (Role == Qt::DisplayRole) {
            QStringList Kinds;
            for (size_t I = 0; I < Shown; ++I)
                Kinds << KindLabel(Lying[I].Kind);
            return Kinds.join(QLatin1Char('\n'));
        }
        if (Role == Qt::ToolTipRole && !Lying.empty()) {
            QStringList Lines;
            for (const TLyingPicture& L : Lying)
                Lines << tr("%1（%2）：写真と一致しません").arg(KindText(L.Kind), QString::fromStdString(L.Where));
            return Lines.join(QLatin1Char('\n'));
        }
        break;
    }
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
    if (!Selectable(Row))
        return false;
    SetTicked(Row, Value.toInt() == Qt::Checked);
    emit dataChanged(Index, Index, {Qt::CheckStateRole});
    emit TickedChanged(Ticked_);
    return true;
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    const TFolderRow& Row = All_[size_t(Shown_[size_t(Index.row())])];
    // A photo that cannot be read, or is damaged, is listed, but there is nothing to do with it.
    if (!Selectable(Row))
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
    case ColumnLying: return tr("一致しない他の画像");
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
    Ticked_ = 0;
    Kept_.clear();
    KeptBytes_ = 0;
    Pixmaps_.clear();
    endResetModel();
    emit TickedChanged(Ticked_);
}

void TFolderModel::Keep(size_t Row)
{
    Kept_.push_back(Row);
    KeptBytes_ += PictureBytes(All_[Row].Pictures);
    // The oldest go first; a row kept twice (made again) may go early, which
    // costs one more load at most. Its pixmaps, if on the screen, stay.
    while (KeptBytes_ > KeptPictureBytes && Kept_.size() > 1) {
        const size_t Oldest = Kept_.front();
        Kept_.pop_front();
        TFolderRow& R = All_[Oldest];
        if (!R.Pictures.Made)
            continue;
        KeptBytes_ -= std::min(KeptBytes_, PictureBytes(R.Pictures));
        R.Pictures = {};
        R.PicturesAsked = 0;
    }
}

void TFolderModel::ForgetPictures(TFolderRow& Row, size_t At)
{
    if (Row.Pictures.Made)
        KeptBytes_ -= std::min(KeptBytes_, PictureBytes(Row.Pictures));
    Row.Pictures = {};
    Row.PicturesAsked = 0;
    ForgetPixmaps(At);
}

bool TFolderModel::TickedAtFirst(const TFolderRow& Row)
{
    return Selectable(Row) && Row.Class != TAuditClass::Ok && Row.Class != TAuditClass::Missing;
}

bool TFolderModel::Listed(const TFolderRow& Row) const
{
    switch (Filter_) {
    case FilterAny: return ShowAll_ || !Row.Readable || Row.Class != TAuditClass::Ok;
    case FilterStale: return Row.Readable && Row.Class == TAuditClass::Stale;
    case FilterMismatch: return Row.Readable && Row.Class == TAuditClass::Mismatch;
    case FilterMissing: return Row.Readable && Row.Class == TAuditClass::Missing;
    case FilterUnreadable: return !Row.Readable;
    case FilterOk: return Row.Readable && Row.Class == TAuditClass::Ok;
    }
    return true;
}

namespace {
// Names as file managers list them: runs of digits by their value (IMG_9
// before IMG_10), the rest without regard to case; the same on every system.
int CompareNames(const QString& A, const QString& B)
{
    qsizetype I = 0, J = 0;
    while (I < A.size() && J < B.size()) {
        if (A[I].isDigit() && B[J].isDigit()) {
            qsizetype EndA = I, EndB = J;
            while (EndA < A.size() && A[EndA].isDigit())
                ++EndA;
            while (EndB < B.size() && B[EndB].isDigit())
                ++EndB;
            // Leading zeros aside, the longer run is the larger number.
            const QStringView RunA = QStringView(A).sliced(I, EndA - I), RunB = QStringView(B).sliced(J, EndB - J);
            qsizetype ZerosA = 0, ZerosB = 0;
            while (ZerosA + 1 < RunA.size() && RunA[ZerosA] == QLatin1Char('0'))
                ++ZerosA;
            while (ZerosB + 1 < RunB.size() && RunB[ZerosB] == QLatin1Char('0'))
                ++ZerosB;
            const QStringView ValueA = RunA.sliced(ZerosA), ValueB = RunB.sliced(ZerosB);
            if (ValueA.size() != ValueB.size())
                return ValueA.size() < ValueB.size() ? -1 : 1;
            if (const int Digits = ValueA.compare(ValueB); Digits != 0)
                return Digits;
            I = EndA;
            J = EndB;
            continue;
        }
        if (const int Letter = QStringView(A).sliced(I, 1).compare(QStringView(B).sliced(J, 1), Qt::CaseInsensitive); Letter != 0)
            return Letter;
        ++I;
        ++J;
    }
    if (I < A.size() || J < B.size())
        return I < A.size() ? 1 : -1;
    return A.compare(B);
}

// Findings grouped from the most to the least urgent.
int FindingRank(const TFolderRow& Row)
{
    if (!Row.Readable)
        return 3;
    switch (Row.Class) {
    case TAuditClass::Stale: return 0;
    case TAuditClass::Mismatch: return 1;
    case TAuditClass::Missing: return 2;
    case TAuditClass::Damaged: return 3;
    case TAuditClass::Ok: return 4;
    }
    return 5;
}
} // namespace

// The chosen order, with the check's order among equals: a strict order in
// which every row has its one place, so that a row is found by a binary search.
bool TFolderModel::Less(int A, int B) const
{
    const TFolderRow& X = All_[size_t(A)];
    const TFolderRow& Y = All_[size_t(B)];
    int Compared = 0;
    switch (Sort_) {
    case SortFolder: break;
    case SortName: Compared = CompareNames(X.Name, Y.Name); break;
    case SortFinding: Compared = FindingRank(X) - FindingRank(Y); break;
    }
    if (Compared != 0)
        return Compared < 0;
    return X.Order != Y.Order ? X.Order < Y.Order : A < B;
}

int TFolderModel::ShownAt(size_t Row) const
{
    const int I = static_cast<int>(Row);
    const auto At = std::lower_bound(Shown_.begin(), Shown_.end(), I, [this](int A, int B) { return Less(A, B); });
    return At != Shown_.end() && *At == I ? static_cast<int>(At - Shown_.begin()) : -1;
}

void TFolderModel::EmitRow(size_t Row, int FirstColumn, int LastColumn)
{
    const int Shown = ShownAt(Row);
    if (Shown >= 0)
        emit dataChanged(index(Shown, FirstColumn), index(Shown, LastColumn));
}

void TFolderModel::SetTicked(TFolderRow& Row, bool Ticked)
{
    if (Row.Checked == Ticked)
        return;
    Row.Checked = Ticked;
    if (Listed(Row))
        Ticked_ = Ticked ? Ticked_ + 1 : Ticked_ - 1;
}

void TFolderModel::Add(std::vector<TFolderRow>& Rows)
{
    std::vector<int> Listing;
    for (TFolderRow& Row : Rows) {
        const int I = static_cast<int>(All_.size());
        All_.push_back(std::move(Row));
        if (All_.back().Pictures.Made)
            Keep(size_t(I));
        if (Listed(All_.back())) {
            Listing.push_back(I);
            Ticked_ += Selectable(All_.back()) && All_.back().Checked ? 1 : 0;
        }
    }
    Rows.clear();
    if (Listing.empty())
        return;
    // Each run of new rows that falls between the same two listed ones goes
    // in with one insertion, from the last place to the first so that the
    // places still to come stay where they were. Rows come about in the
    // order of the check, so most runs fall at the end.
    const auto Before = [this](int A, int B) { return Less(A, B); };
    std::sort(Listing.begin(), Listing.end(), Before);
    size_t End = Listing.size();
    while (End > 0) {
        const auto Place = std::upper_bound(Shown_.begin(), Shown_.end(), Listing[End - 1], Before);
        size_t Start = End - 1;
        while (Start > 0 && std::upper_bound(Shown_.begin(), Shown_.end(), Listing[Start - 1], Before) == Place)
            --Start;
        const int At = static_cast<int>(Place - Shown_.begin());
        beginInsertRows(QModelIndex(), At, At + static_cast<int>(End - Start) - 1);
        Shown_.insert(Shown_.begin() + At, Listing.begin() + static_cast<std::ptrdiff_t>(Start),
                      Listing.begin() + static_cast<std::ptrdiff_t>(End));
        endInsertRows();
        End = Start;
    }
    emit TickedChanged(Ticked_);
}

void TFolderModel::SetShowAll(bool ShowAll)
{
    beginResetModel();
    ShowAll_ = ShowAll;
    ListAgain();
    endResetModel();
}

void TFolderModel::SetFilter(TFilter Filter)
{
    beginResetModel();
    Filter_ = Filter;
    ListAgain();
    endResetModel();
}

void TFolderModel::SetSort(TSort Sort)
{
    beginResetModel();
    Sort_ = Sort;
    ListAgain();
    endResetModel();
}

void TFolderModel::SetCompact(bool Compact)
{
    beginResetModel();
    Compact_ = Compact;
    Pixmaps_.clear();
    endResetModel();
}

void TFolderModel::ListAgain()
{
    Shown_.clear();
    Ticked_ = 0;
    for (size_t I = 0; I < All_.size(); ++I) {
        if (Listed(All_[I])) {
            Shown_.push_back(static_cast<int>(I));
            Ticked_ += Selectable(All_[I]) && All_[I].Checked ? 1 : 0;
        }
    }
    std::sort(Shown_.begin(), Shown_.end(), [this](int A, int B) { return Less(A, B); });
    emit TickedChanged(Ticked_);
}

std::vector<size_t> TFolderModel::Selected() const
{
    std::vector<size_t> Rows;
    for (const int I : Shown_) {
        if (Selectable(All_[size_t(I)]) && All_[size_t(I)].Checked)
            Rows.push_back(size_t(I));
    }
    return Rows;
}

void TFolderModel::SetAllTicked(bool Ticked)
{
    for (const int I : Shown_) {
        if (Selectable(All_[size_t(I)]))
            SetTicked(All_[size_t(I)], Ticked);
    }
    if (!Shown_.empty())
        emit dataChanged(index(0, ColumnName), index(rowCount() - 1, ColumnName), {Qt::CheckStateRole});
    emit TickedChanged(Ticked_);
}

void TFolderModel::SetOutcome(size_t Row, const QString& Outcome)
{
    All_[Row].Outcome = Outcome;
    EmitRow(Row, ColumnOutcome, ColumnOutcome);
}

void TFolderModel::SetUpdated(size_t Row, const std::string& Result, const QString& Outcome)
{
    TFolderRow& R = All_[Row];
    R.Outcome = Outcome;
    R.Result = Result;
    ForgetPictures(R, Row);
    SetTicked(R, false);
    EmitRow(Row, ColumnName, ColumnOutcome);
    emit TickedChanged(Ticked_);
}
