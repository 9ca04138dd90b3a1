#pragma once
// The folder window: checks every photo of a folder for a thumbnail that no
// longer shows it, lists those that need attention with the picture and the
// thumbnail side by side, and updates them (or removes their Exif data) with
// the batch engine that minipic runs, in the background.

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "FolderModel.h"
#include "Interaction.h"
#include "ui_FolderForm.h"

class TBackgroundBatch;
class TForm1;

// The choices of the removal command, in the order of ComboBox_Removal.
enum class TRemovalChoice { None = -1, Exif, All, Location };

class TFolderForm : public QWidget, public Ui::TFolderForm {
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
    void Button_ChooseOutDirClick();

    bool Busy() const;
    TFolderModel& Model() { return *Model_; }
    QString StatusText() const;
    QString SummaryText() const;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildControls();
    void FitRows();
    void ShowTicked(size_t Ticked);
    void StartCheck();
    // The update (false), or the removal of what ComboBox_Removal chooses.
    void Run(bool Removal);
    void SetBusy(bool Busy);
    void ShowProgress(size_t Done, size_t Total);
    QString RelativeFolder(const std::string& FileName) const;

    TInteraction& Interaction_;
    const TForm1* Main_;
    std::unique_ptr<TBackgroundBatch> Batch_;
    TFolderModel* Model_ = nullptr;

    QString OutDir_;               // where results go "into another folder"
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
