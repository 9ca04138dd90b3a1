#pragma once
// The rows of the folder window: every photo the check found, what it found,
// the pictures to show beside it, and what an update made of it.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QCache>
#include <QVariantList>
#include <QPixmap>
#include <QString>

#include "batch/ProcessFile.h"

class TPictureLoader;

// One photo of the folder as the check found it, and what became of it.
struct TFolderRow {
    size_t Order = 0;    // place in the list of the folder's photos
    std::string Input;   // full name, UTF-8
    QString Name;        // file name
    QString Folder;      // its folder relative to the one checked; empty there
    bool Readable = false;
    TAuditClass Class = TAuditClass::Ok;
    TThumbnailAudit Audit;  // the check's figures, for a readable photo
    std::vector<TPictureAudit> Others; // every picture the photo carries, judged (the Exif thumbnail first)
    TFailStep Failed = TFailStep::None; // why the photo cannot be read
    TFileError FileError;                // the system's error behind it, if any
    TAuditPictures Pictures;   // made later for a fine photo, when it is shown
    mutable uint64_t PicturesAsked = 0; // the loader's request number, 0 when none
    bool Checked = false;
    QString Outcome;     // after an update or removal
    std::string Result;  // the file an update wrote, whose pictures are shown from then on
};

// The rows of the window: those that need attention, or all of them, in the
// order chosen. The pictures are kept compressed and made into pixmaps only
// for the rows on the screen (a few hundred at a time are kept).
class TFolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { ColumnName, ColumnFinding, ColumnPicture, ColumnThumbnail, ColumnLying, ColumnOutcome, ColumnCount };
    // ColumnLying's pictures: a QVariantList of QPixmap, one for each line
    // of its display text (the kind of each).
    static constexpr int LyingPicturesRole = Qt::UserRole + 1;
    // Of a photo's lying pictures, this many are drawn (the tip names all).
    static constexpr int MaxLyingShown = 6;
    // Which rows are listed: those the "show all" box says, or one finding.
    enum TFilter { FilterAny, FilterStale, FilterMismatch, FilterMissing, FilterUnreadable, FilterOk };
    // Folder order is the order of the check: by folder, then by name.
    enum TSort { SortFolder, SortName, SortFinding };
    // The side of the square in which both pictures are drawn, at the usual
    // size and in the compact view.
    static constexpr int PictureBox = 120;
    static constexpr int CompactPictureBox = 40;

    explicit TFolderModel(QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    void Clear();
    // Takes Rows (emptied) in one step, each at its place in the chosen order:
    // a view takes thousands of rows one by one slowly.
    void Add(std::vector<TFolderRow>& Rows);
    // A photo that needs attention starts ticked; one without a thumbnail
    // does not (it may have been stripped on purpose), nor a fine one.
    static bool TickedAtFirst(const TFolderRow& Row);
    void SetShowAll(bool ShowAll);
    void SetFilter(TFilter Filter);
    void SetSort(TSort Sort);
    void SetCompact(bool Compact);
    bool ShowAll() const { return ShowAll_; }
    int PictureSide() const { return Compact_ ? CompactPictureBox : PictureBox; }

    // The row shown at Shown, and every row found.
    const TFolderRow& ShownRow(int Shown) const { return All_[size_t(Shown_[size_t(Shown)])]; }
    const std::vector<TFolderRow>& AllRows() const { return All_; }
    // The shown rows that are checked (selectable ones only), as indices of AllRows().
    std::vector<size_t> Selected() const;
    size_t TickedCount() const { return Ticked_; }
    // Ticks or unticks every shown row that can be ticked.
    void SetAllTicked(bool Ticked);
    void SetOutcome(size_t Row, const QString& Outcome);
    // The row's file was written as Result: its pictures are Result's from
    // now on, and the row is unticked.
    void SetUpdated(size_t Row, const std::string& Result, const QString& Outcome);

    // The class in plain words, and under it the figures that decided it.
    static QString FindingText(const TFolderRow& Row);
    static QString DetailText(const TFolderRow& Row);
    // "Photoshop のサムネイル", ...: a kind of picture in the user's language.
    static QString KindText(TPictureKind Kind);
    // "Photoshop", "メーカーノート", ...: the kind in a word, under its picture.
    static QString KindLabel(TPictureKind Kind);

signals:
    void TickedChanged(size_t Ticked);

private:
    // The figures of the Exif thumbnail's own finding.
    static QString ThumbnailDetailText(const TFolderRow& Row);
    bool Listed(const TFolderRow& Row) const;
    // A damaged photo's thumbnail may be its only whole view: it is listed, never updated from here.
    static bool Selectable(const TFolderRow& Row) { return Row.Readable && Row.Class != TAuditClass::Damaged; }
    bool Less(int A, int B) const;
    int ShownAt(size_t Row) const;
    void EmitRow(size_t Row, int FirstColumn, int LastColumn);
    void SetTicked(TFolderRow& Row, bool Ticked);
    // Slot 0 is the picture, 1 the Exif thumbnail, 2 on the lying pictures.
    QPixmap Pixmap(size_t Row, int Slot) const;
    void ForgetPixmaps(size_t Row);
    void ListAgain();
    void PicturesLoaded(const std::string& FileName, TAuditPictures& Pictures);
    void Keep(size_t Row);
    void ForgetPictures(TFolderRow& Row, size_t At);

    std::vector<TFolderRow> All_;
    std::vector<int> Shown_;  // indices into All_, in the chosen order
    bool ShowAll_ = false;
    TFilter Filter_ = FilterAny;
    TSort Sort_ = SortFolder;
    bool Compact_ = false;
    size_t Ticked_ = 0;       // shown rows that are ticked
    // The rows that hold pictures, oldest first, and their bytes: past a
    // budget the oldest are let go and made again when shown, so that a
    // library of 100,000 photos fits in memory.
    std::deque<size_t> Kept_;
    size_t KeptBytes_ = 0;
    mutable uint64_t Requests_ = 0; // pictures asked of the loader so far
    mutable QCache<quint64, QPixmap> Pixmaps_;
    TPictureLoader* Loader_;
};
