#pragma once
// The rows of the folder window: every photo the check found, what it found,
// the pictures to show beside it, and what an update made of it.

#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QCache>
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
    QString Reason;      // why the photo cannot be read
    TAuditPictures Pictures;   // made later for a fine photo, when it is shown
    mutable bool PicturesAsked = false;
    bool Checked = true;
    QString Outcome;     // after an update or removal
};

// The rows of the window: those that need attention, or all of them. The
// pictures are kept compressed and made into pixmaps only for the rows on
// the screen (a few hundred at a time are kept).
class TFolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { ColumnName, ColumnFinding, ColumnPicture, ColumnThumbnail, ColumnOutcome, ColumnCount };
    // The side of the square in which both pictures are drawn.
    static constexpr int PictureBox = 120;

    explicit TFolderModel(QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    void Clear();
    // Appends Rows (emptied) in one step: a view takes thousands of rows one by one slowly.
    void Add(std::vector<TFolderRow>& Rows);
    void SetShowAll(bool ShowAll);
    // Puts the rows, which come in as their files are done, into the order of the list.
    void SortByOrder();
    bool ShowAll() const { return ShowAll_; }

    // The row shown at Shown, and every row found.
    const TFolderRow& ShownRow(int Shown) const { return All_[size_t(Shown_[size_t(Shown)])]; }
    const std::vector<TFolderRow>& AllRows() const { return All_; }
    // The shown rows that are checked (readable ones only), as indices of AllRows().
    std::vector<size_t> Selected() const;
    void SetOutcome(size_t Row, const QString& Outcome);

    // The class in plain words, and under it the figures that decided it.
    static QString FindingText(const TFolderRow& Row);
    static QString DetailText(const TFolderRow& Row);

private:
    static bool Listed(const TFolderRow& Row, bool ShowAll) { return ShowAll || !Row.Readable || Row.Class != TAuditClass::Ok; }
    QPixmap Pixmap(size_t Row, bool Thumbnail) const;
    void ListAgain();
    void PicturesLoaded(const std::string& FileName, TAuditPictures& Pictures);

    std::vector<TFolderRow> All_;
    std::vector<int> Shown_;  // indices into All_
    std::vector<int> ShownAt_; // position in Shown_ of each row of All_, or -1
    bool ShowAll_ = false;
    mutable QCache<quint64, QPixmap> Pixmaps_;
    TPictureLoader* Loader_;
};
