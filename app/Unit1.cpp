#include "Unit1.h"

#include <limits>

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLayout>
#include <QMimeData>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QTransform>
#include <QUrl>

#include "AboutFormUnit.h"
#include "MinipicApplication.h"
#include "Placement.h"
#include "SaveFailureReason.h"
#include "jpeg/ExifUtils.h"
#include "jpeg/OutputName.h"
#include "jpeg/ThumbnailChoices.h"
#include "platform/JpegImage.h"

namespace {

QString FromUtf8(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string ToUtf8(const QString& Text)
{
    return Text.toUtf8().toStdString();
}

} // namespace

QString Unit1Messages::Translated(const QString& Message)
{
    return QCoreApplication::translate("Unit1Messages", Message.toUtf8().constData());
}

TForm1::TForm1(TInteraction& Interaction, QWidget* Parent)
    : QMainWindow(Parent), Interaction_(Interaction)
{
    setupUi(this);
    FormCreate();
}

void TForm1::FormCreate()
{
    setWindowTitle(ApplicationTitle);
    UseLayoutFont(this);

    // The client area has a fixed size; the window is that plus the menu bar.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);
    new TFrameCentring(this, TFrameCentring::TWhen::FirstShowing);
    MenuItem3->setSeparator(true); // a line between Open and Exit

    OpenDialog1.Kind = TFileDialogSettings::TKind::Open;
    // One entry whose name shows "*.jpg" while it lists both patterns.
    OpenDialog1.Filter = tr("JPEG Files (*.jpg) (*.jpg *.jpeg)");
    OpenDialog1.HideFilterPatterns = true;
    OpenDialog1.DefaultSuffix = QStringLiteral("jpg");
    OpenDialog1.MustExist = true;

    SaveDialog1.Kind = TFileDialogSettings::TKind::Save;
    SaveDialog1.Filter = tr("JPEG Files (*.jpg *.jpeg)");
    SaveDialog1.HideFilterPatterns = true;
    SaveDialog1.DefaultSuffix = QStringLiteral("jpg");
    SaveDialog1.ConfirmOverwrite = true;

    // Menu commands run after the menu has closed, so that an error escaping
    // them reaches the application's handler without unwinding through the
    // menu's own code.
    connect(MenuItem_Open, &QAction::triggered, this, &TForm1::MenuItem_OpenClick, Qt::QueuedConnection);
    connect(MenuItem_Exit, &QAction::triggered, this, &TForm1::MenuItem_ExitClick, Qt::QueuedConnection);
    connect(MenuItem_About, &QAction::triggered, this, &TForm1::MenuItem_AboutClick, Qt::QueuedConnection);
    connect(CheckBox_DeleteExif, &QCheckBox::toggled, this, &TForm1::CheckBox_DeleteExifChange);

    // The sizes' captions come from the table of choices, so the numbers
    // shown are the numbers used.
    const QList<QRadioButton*> SizeItems = RadioGroup_MinipicSize->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (qsizetype I = 0; I < SizeItems.size() && I < static_cast<qsizetype>(ThumbnailSizeChoices.size()); ++I)
        SizeItems[I]->setText(tr("%1 ピクセル").arg(ThumbnailSizeChoices[static_cast<size_t>(I)]));

    // Fonts differ between systems; the controls' sizes do not. The radio
    // items get their widths from the groups' layouts. The six items share
    // one size, so that no item looks squeezed beside another.
    RadioGroup_MinipicSize->layout()->activate();
    RadioGroup_MinipicQuality->layout()->activate();
    QList<QWidget*> Items;
    for (const QGroupBox* Group : {RadioGroup_MinipicSize, RadioGroup_MinipicQuality}) {
        for (QRadioButton* Item : Group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            Items << Item;
    }
    FitTextsToWidth(Items);
    FitTextsToWidth({CheckBox_DeleteExif});

    // Tab enters a group on its checked item, as radio groups do, so that
    // Space there changes nothing; the arrow keys move within the group. Qt
    // does so only once an item of the group has had the focus.
    for (QGroupBox* Group : {RadioGroup_MinipicSize, RadioGroup_MinipicQuality}) {
        for (QRadioButton* Item : Group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            connect(Item, &QAbstractButton::toggled, this, [Group] { TabToCheckedItem(Group); });
        TabToCheckedItem(Group);
    }
    // No setting holds the focus at start: Qt would give it to the first
    // one without showing it until a key is pressed, so the first Tab went
    // on to the quality group. The focus waits on the client area instead,
    // where Space changes nothing, and the first Tab reaches the size group.
    centralWidget()->setFocus();

    DataSizeRight_ = Label_DataSize->x() + Label_DataSize->width();
    SetDataSizeCaption(Label_DataSize->text());
}

int RadioGroupItemIndex(const QGroupBox* Group)
{
    const QList<QRadioButton*> Items = Group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (qsizetype I = 0; I < Items.size(); ++I) {
        if (Items[I]->isChecked())
            return static_cast<int>(I);
    }
    return -1;
}

void TabToCheckedItem(QGroupBox* Group)
{
    const QList<QRadioButton*> Items = Group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    const bool NoneChecked = RadioGroupItemIndex(Group) < 0;
    for (QRadioButton* Item : Items) {
        const bool Stop = NoneChecked || Item->isChecked(); // a group without a choice stays reachable
        Item->setFocusPolicy(Stop ? Qt::FocusPolicy(Item->focusPolicy() | Qt::TabFocus)
                                  : Qt::FocusPolicy(Item->focusPolicy() & ~Qt::TabFocus));
    }
}

int TForm1::GetThumbnailSize() const
{
    return ThumbnailChoiceAt(ThumbnailSizeChoices, RadioGroupItemIndex(RadioGroup_MinipicSize));
}

int TForm1::GetThumbnailQuality() const
{
    return ThumbnailChoiceAt(ThumbnailQualityChoices, RadioGroupItemIndex(RadioGroup_MinipicQuality));
}

void TForm1::CheckBox_DeleteExifChange()
{
    const bool ThumbnailMode = !CheckBox_DeleteExif->isChecked();
    RadioGroup_MinipicSize->setEnabled(ThumbnailMode);
    RadioGroup_MinipicQuality->setEnabled(ThumbnailMode);
}

void TForm1::ShowMessage(const QString& Message)
{
    Interaction_.ShowMessage(this, Unit1Messages::Translated(Message));
}

std::string FindOutputFileName(const std::string& FileName)
{
    // When all are taken the last one is proposed; the save dialog asks
    // before it is overwritten.
    const std::string Free = FirstFreeOutputName(FileName, [](const std::string& Candidate) {
        return FileExistsUtf8(Candidate) ? TNameProbe::Taken : TNameProbe::Free;
    });
    return Free.empty() ? NumberedOutputName(FileName, MaxOutputNumber) : Free;
}

QString FormatDataSize(int64_t Size, const QLocale& Locale)
{
    // Always grouped: even the C locale, which leaves grouping out unless
    // asked, writes its separator here.
    QLocale Grouping = Locale;
    Grouping.setNumberOptions(Locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QCoreApplication::translate("TForm1", " %1 bytes ").arg(Grouping.toString(static_cast<double>(Size), 'f', 0));
}

void TForm1::SetDataSizeCaption(const QString& Caption)
{
    // Sized to its text and anchored at the right: the text grows leftwards.
    Label_DataSize->setText(Caption);
    const int Width = Label_DataSize->sizeHint().width();
    Label_DataSize->setGeometry(DataSizeRight_ - Width, Label_DataSize->y(), Width, Label_DataSize->height());
}

void TForm1::ClearPreview()
{
    Image1->clear();
    SetDataSizeCaption(FormatDataSize(0));
}

void TForm1::ShowThumbnailPreview(TMemoryStream& Stream)
{
    // Without a thumbnail in the result (the removal mode) the size of the
    // previous one under an empty preview would describe nothing here.
    ClearPreview();
    TExifData ExifData;
    Stream.SetPosition(0);
    ExifData.LoadFromStream(Stream);
    const int64_t Size = ExifData.Thumbnail.Size();
    if (Size <= 0)
        return;
    ExifData.Thumbnail.SetPosition(0);
    QImage Picture;
    if (Size > std::numeric_limits<int>::max()
        || !Picture.loadFromData(ExifData.Thumbnail.Memory(), static_cast<int>(Size), "JPG"))
        throw EJpegError("The thumbnail in the Exif block is not a JPEG picture that can be decoded");
    // The stored thumbnail keeps the camera's pixel order, as the Exif
    // convention wants; only the preview is turned the way viewers show it.
    Image1->setPixmap(QPixmap::fromImage(OrientedForDisplay(Picture, ExifOrientation(ExifData.IFD0))));
    SetDataSizeCaption(FormatDataSize(Size));
}

int ExifOrientation(const TIFDList& IFD0)
{
    constexpr uint16_t OrientationTag = 0x0112;
    for (int I = 0; I < IFD0.Count(); ++I) {
        const TCustomIFDField* Field = IFD0.GetField(I);
        if (Field->Tag != OrientationTag)
            continue;
        // Written as SHORT; some writers use LONG.
        int Value = 0;
        if (const auto* Short = dynamic_cast<const TIFDField_SHORT*>(Field); Short && !Short->Values.empty())
            Value = Short->Values.front();
        else if (const auto* Long = dynamic_cast<const TIFDField_LONG*>(Field); Long && !Long->Values.empty())
            Value = Long->Values.front() <= 8 ? static_cast<int>(Long->Values.front()) : 0;
        return Value >= 1 && Value <= 8 ? Value : 1;
    }
    return 1;
}

QImage OrientedForDisplay(const QImage& Picture, int Orientation)
{
    // Qt turns clockwise for a positive angle, as y grows downwards.
    const QTransform Clockwise90 = QTransform().rotate(90);
    const QTransform Clockwise270 = QTransform().rotate(270);
    switch (Orientation) {
    case 2: // mirrored left to right
        return Picture.mirrored(true, false);
    case 3: // upside down
        return Picture.mirrored(true, true);
    case 4: // mirrored top to bottom
        return Picture.mirrored(false, true);
    case 5: // mirrored, then turned a quarter anticlockwise: the transpose
        return Picture.mirrored(true, false).transformed(Clockwise270);
    case 6: // turned a quarter clockwise
        return Picture.transformed(Clockwise90);
    case 7: // mirrored, then turned a quarter clockwise
        return Picture.mirrored(true, false).transformed(Clockwise90);
    case 8: // turned a quarter anticlockwise
        return Picture.transformed(Clockwise270);
    default:
        return Picture;
    }
}

void TForm1::ProcessFile(const std::string& FileName)
{
    using namespace Unit1Messages;
    // The preview and the size describe the last file; a file that fails
    // from here on, by a message or an error, must not seem to have given
    // them.
    ClearPreview();
    if (!HasJpegExtension(FileName)) {
        ShowMessage(NotJpeg);
        return;
    }

    TMemoryStream Stream;
    LoadFileToStream(Stream, FileName);
    if (!IsDecodableJpeg(Stream)) {
        ShowMessage(ReadFailed);
        return;
    }

    // A failed edit leaves the original bytes in the stream: offering those
    // for saving would pass them off as the processed file (and, after a
    // failed removal, keep the Exif block the user asked to remove).
    TThumbnailUsed Used;
    const int AskedSize = GetThumbnailSize();
    const int AskedQuality = GetThumbnailQuality();
    if (CheckBox_DeleteExif->isChecked()) {
        // What decides how the picture is shown stays (Orientation, Adobe RGB).
        if (!RemoveMetadata(Stream, TRemoval::Exif)) {
            ShowMessage(DeleteFailed);
            return;
        }
    } else {
        TJpegImage Picture;
        DecodePictureForThumbnail(Stream, AskedSize, Picture);
        // The user chose this one file: asked first, it may be made anyway.
        if (Picture.Damage() != TJpegDamage::None) {
            const QString& Damage = Picture.Damage() == TJpegDamage::EndsEarly ? DataEndEarly : DataCorrupt;
            if (!Interaction_.Confirm(this, Translated(Damage) + QStringLiteral("\r\n") + Translated(DamagedQuestion)))
                return;
        }
        if (!UpdateThumbnail(Stream, Picture, AskedSize, AskedQuality, &Used)) {
            ShowMessage(Used.NoRoom ? NoRoomForThumbnail : UpdateFailed);
            return;
        }
    }

    ShowThumbnailPreview(Stream);
    Stream.SetPosition(0);
    // Smaller or lower than the radio groups say: the label and a line say so.
    if (Used.Lowered) {
        SetDataSizeCaption(Label_DataSize->text() + tr("(%1 px, Q%2) ").arg(Used.Size).arg(Used.Quality));
        Interaction_.ShowMessage(
            this, Translated(ThumbnailLowered).arg(AskedSize).arg(AskedQuality).arg(Used.Size).arg(Used.Quality));
    }

    SaveDialog1.FileName = FromUtf8(FindOutputFileName(FileName));
    // The new thumbnail and its size stay in sight while the user names the file.
    SaveDialog1.KeepVisible = QRect(Bevel2->mapToGlobal(QPoint()), Bevel2->size())
                                  .united(QRect(Label_DataSize->mapToGlobal(QPoint()), Label_DataSize->size()));
    const std::optional<QString> Chosen = Interaction_.ExecuteFileDialog(this, SaveDialog1);
    if (!Chosen)
        return;
    SaveDialog1.FileName = *Chosen;
    TFileError Error;
    if (!SaveStreamToFile(Stream, ToUtf8(*Chosen), Error)) {
        const QString Reason = SaveFailureReason(Error);
        Interaction_.ShowMessage(this, Reason.isEmpty() ? Translated(SaveFailed)
                                                        : Translated(SaveFailed) + QStringLiteral("\r\n") + Reason);
    }
}

void TForm1::FormDropFiles(const std::vector<std::string>& FileNames)
{
    if (OnFolderGiven) {
        QStringList Names;
        bool Folder = false;
        for (const std::string& Name : FileNames) {
            Names << FromUtf8(Name);
            Folder = Folder || QFileInfo(Names.back()).isDir();
        }
        if (Folder) {
            OnFolderGiven(Names);
            return;
        }
    }
    if (FileNames.size() == 1)
        ProcessFile(FileNames.front());
    else
        ShowMessage(Unit1Messages::OneFileOnly);
}

void TForm1::MenuItem_OpenClick()
{
    const std::optional<QString> Chosen = Interaction_.ExecuteFileDialog(this, OpenDialog1);
    if (!Chosen)
        return;
    OpenDialog1.FileName = *Chosen;
    ProcessFile(ToUtf8(*Chosen));
}

void TForm1::MenuItem_ExitClick()
{
    // No question and no close request: the event loop simply ends.
    QCoreApplication::exit(0);
}

void TForm1::MenuItem_AboutClick()
{
    if (AboutForm_ != nullptr)
        AboutForm_->exec();
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    const QMimeData* Data = Event->mimeData();
    if (Data == nullptr || !Data->hasUrls())
        return;
    for (const QUrl& Url : Data->urls()) {
        if (Url.isLocalFile()) {
            Event->acceptProposedAction();
            return;
        }
    }
}

void TForm1::dropEvent(QDropEvent* Event)
{
    const QMimeData* Data = Event->mimeData();
    if (Data == nullptr)
        return;
    std::vector<std::string> FileNames;
    for (const QUrl& Url : Data->urls()) {
        if (Url.isLocalFile())
            FileNames.push_back(ToUtf8(Url.toLocalFile()));
    }
    if (FileNames.empty())
        return;
    Event->acceptProposedAction();
    // The shell gets its drop back at once; the file is processed after, and
    // an error escaping it reaches the application's handler directly.
    QMetaObject::invokeMethod(this, [this, FileNames] { FormDropFiles(FileNames); }, Qt::QueuedConnection);
}
