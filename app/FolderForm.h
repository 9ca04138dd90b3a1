#pragma once
// The folder window: checks every photo of a folder for a thumbnail that no
// longer shows it, lists those that need attention with the picture and the
// thumbnail side by side, and updates them (or removes their Exif data) with
// the batch engine that minipic runs, in the background.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "Interaction.h"
#include "batch/ProcessFile.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class TBackgroundBatch;
class TForm1;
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

class TFolderForm : public QWidget {
    Q_OBJECT
public:
    // The thumbnail size and quality come from Main, as its radio groups
    // stand when a run starts; without it, the window's defaults.
    TFolderForm(TInteraction& Interaction, const TForm1* Main, QWidget* Parent = nullptr);
    ~TFolderForm() override;

    // Checks the photos of Folder (and of its subfolders, when the box says so).
    void CheckFolder(const QString& Folder);
    // Checks just these photos; their names are shown relative to their common folder.
    void CheckFiles(const QStringList& FileNames);

    // Event handlers.
    void Button_ChooseFolderClick();
    void Button_CheckAgainClick();
    void Button_CancelClick();
    void Button_UpdateClick();
    void Button_RemoveExifClick();

    bool Busy() const;
    TFolderModel& Model() { return *Model_; }
    QString StatusText() const;
    QString SummaryText() const;

    // The controls, for tests and screenshots.
    QCheckBox* CheckBox_Subfolders = nullptr;
    QCheckBox* CheckBox_ShowAll = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* Button_Cancel = nullptr;
    QPushButton* Button_ChooseFolder = nullptr;
    QPushButton* Button_CheckAgain = nullptr;
    QPushButton* Button_Update = nullptr;
    QPushButton* Button_RemoveExif = nullptr;
    QRadioButton* Radio_Beside = nullptr;
    QRadioButton* Radio_InPlace = nullptr;
    QTableView* Table = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildControls();
    void StartCheck();
    void Run(bool Strip);
    void SetBusy(bool Busy);
    void ShowProgress(size_t Done, size_t Total);
    QString RelativeFolder(const std::string& FileName) const;

    TInteraction& Interaction_;
    const TForm1* Main_;
    std::unique_ptr<TBackgroundBatch> Batch_;
    TFolderModel* Model_ = nullptr;
    QLabel* Label_Folder = nullptr;
    QLabel* Label_Status = nullptr;
    QLabel* Label_Summary = nullptr;

    QString Base_;                 // the folder names are shown relative to
    std::vector<std::string> Paths_; // what the check takes: a folder, or files
    bool Recursive_ = false;
    // The run going on: its rows, in the order of the batch's items.
    std::vector<size_t> RunRows_;
    std::vector<TFolderRow> Pending_; // checked, not yet in the model
    size_t Total_ = 0;
    size_t Done_ = 0;
    size_t Failed_ = 0;
};

// Adds "Check a folder…" to the File menu of Form, in front of Exit: it asks
// for a folder and opens a folder window for it.
void InstallFolderCommand(TForm1& Form, TInteraction& Interaction);
