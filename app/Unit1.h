#pragma once
// The main window: the thumbnail settings, the preview of the last result,
// and the processing of one dropped or opened JPEG file from end to end.

#include <functional>
#include <string>
#include <vector>

#include <QLocale>
#include <QMainWindow>

#include "Interaction.h"
#include "ui_Unit1.h"

class QGroupBox;
class QImage;
class TIFDList;
class TAboutForm;
class TMemoryStream;

// The messages of the main window, word for word in Japanese: the source
// texts of their translations. Show them through Translated().
namespace Unit1Messages {
inline const QString NotJpeg = QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "ERROR: JPEGファイルではありません"));
inline const QString ReadFailed =
    QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "ERROR: JPEGファイルの読込みに失敗しました"));
inline const QString UpdateFailed =
    QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "ERROR: サムネイルの更新に失敗しました"));
inline const QString DeleteFailed =
    QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "ERROR: Exif 情報の削除に失敗しました"));
inline const QString SaveFailed =
    QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "ERROR: ファイルの保存に失敗しました"));
// Two lines, so that no word is broken where a box would wrap the line.
inline const QString NoRoomForThumbnail = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "Unit1Messages", "ERROR: 写真の Exif 情報が大きすぎて、\r\n"
                     "サムネイルを入れる余地がありません"));
// %1 and %2 the long side in pixels and the JPEG quality the user chose, %3
// and %4 those of the thumbnail made. Both pairs are named: "smaller" alone
// reads as fewer pixels where only the quality went down. Each line short
// enough that a box does not wrap it.
inline const QString ThumbnailLowered = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "Unit1Messages", "この写真は Exif 情報が大きいため、\r\n"
                     "選んだサムネイル（%1 ピクセル、画質 %2）が入りません。\r\n"
                     "%3 ピクセル、画質 %4 で作成しました。"));
// A damaged photo's thumbnail may be its only whole view: the first line
// says what is wrong, DamagedQuestion asks (No is the default).
inline const QString DataEndEarly =
    QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "この写真の画像データは途中で終わっています。"));
inline const QString DataCorrupt =
    QString::fromUtf8(QT_TRANSLATE_NOOP("Unit1Messages", "この写真の画像データは壊れています。"));
inline const QString DamagedQuestion = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "Unit1Messages", "今のサムネイルは、この写真の欠けていない唯一の姿かもしれません。\r\n"
                     "作り直すと、新しいサムネイルには壊れた部分が写ります。\r\n"
                     "それでもサムネイルを作り直しますか？"));
inline const QString OneFileOnly = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "Unit1Messages", "複数ファイルの一括処理には対応していないので、\r\n"
                     "ファイルを１つずつドロップして下さい"));

// Message in the window's language.
QString Translated(const QString& Message);
} // namespace Unit1Messages

class TForm1 : public QMainWindow, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(TInteraction& Interaction, QWidget* Parent = nullptr);

    // The window that the About command shows; not owned.
    void SetAboutForm(TAboutForm* AboutForm) { AboutForm_ = AboutForm; }

    // One whole run on the file named FileName (UTF-8, full path). Reports
    // through message boxes and the controls; decoder and stream errors pass
    // to the caller.
    void ProcessFile(const std::string& FileName);

    // The long side and the JPEG quality that the radio groups select.
    int GetThumbnailSize() const;
    int GetThumbnailQuality() const;

    // Clears the preview, then shows the thumbnail that the JPEG in Stream
    // holds, turned as its Orientation says, with its size in bytes (" 0 bytes "
    // when there is none). A thumbnail that does not decode throws.
    void ShowThumbnailPreview(TMemoryStream& Stream);

    // The open and save dialogs; each keeps the last name it was given.
    TFileDialogSettings OpenDialog1;
    TFileDialogSettings SaveDialog1;

    // Takes the names given when one of them is a folder (dropped, or named
    // on the command line): the folder window checks them.
    std::function<void(const QStringList& Names)> OnFolderGiven;

    // Event handlers.
    void FormDropFiles(const std::vector<std::string>& FileNames);
    void MenuItem_OpenClick();
    void MenuItem_ExitClick();
    void MenuItem_AboutClick();
    void CheckBox_DeleteExifChange();

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void FormCreate();
    void SetDataSizeCaption(const QString& Caption);
    // An empty preview and " 0 bytes ".
    void ClearPreview();
    // Message: one of Unit1Messages, shown in the window's language.
    void ShowMessage(const QString& Message);

    TInteraction& Interaction_;
    TAboutForm* AboutForm_ = nullptr;
    int DataSizeRight_ = 0; // the size label grows to the left from here
};

// The item index of a radio group: the position of its checked radio button
// among its buttons, or -1 when none is checked.
int RadioGroupItemIndex(const QGroupBox* Group);

// Makes the checked radio button of Group its only stop for Tab (every one
// when none is checked).
void TabToCheckedItem(QGroupBox* Group);

// The first numbered output name beside FileName, "(1).jpg" to "(999).jpg",
// that names no existing file (folders do not count); "(999).jpg" when every
// one is taken. FileName must have an extension.
std::string FindOutputFileName(const std::string& FileName);

// The Orientation (1 to 8) that IFD0 gives the photo; 1 (as stored) when
// the field is missing or out of range.
int ExifOrientation(const TIFDList& IFD0);

// Picture turned and mirrored as viewers show a photo of that Orientation.
QImage OrientedForDisplay(const QImage& Picture, int Orientation);

// " 1,234 bytes ": the size grouped by thousands the way Locale writes it,
// without a decimal part, between blanks.
QString FormatDataSize(int64_t Size, const QLocale& Locale = QLocale());
