#include "Interaction.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "Placement.h"

namespace {

// Our message texts join their lines with CR LF; a Qt label wants LF alone.
QString DisplayText(QString Text)
{
    return Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Qt's own file dialog gives the columns of its list fixed widths, made
// for short English texts ("128.88 GB", "10/29/81 02:02PM"): sizes, types
// and dates in other words and formats were cut ("9....iB", "JPE...age",
// "2026/1… 21:31"). Once a folder is listed, each column but the name gets
// the width of its contents and heading, and the name the rest of the list;
// where that leaves the names less than they need, up to the width their
// column had, the dialog grows as far as the screen has room. The name
// follows when the dialog is resized.
class TFileListColumns final : public QObject {
public:
    TFileListColumns(QFileDialog& Dialog, QTreeView& List, QFileSystemModel& Model)
        : QObject(&Dialog), Dialog_(Dialog), List_(List), Viewport_(List.viewport()),
          NameWidth_(List.header()->sectionSize(0))
    {
        connect(&Model, &QFileSystemModel::directoryLoaded, this, [this] { Fit(); });
        List.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Compared, not asked: the list may be going away with the dialog.
        if (Watched == Viewport_ && Event->type() == QEvent::Resize)
            GiveNameTheRest();
        return false;
    }

private:
    int OthersWidth() const
    {
        const QHeaderView* Header = List_.header();
        int Width = 0;
        for (int Column = 1; Column < Header->count(); ++Column)
            Width += Header->isSectionHidden(Column) ? 0 : Header->sectionSize(Column);
        return Width;
    }

    void GiveNameTheRest()
    {
        QHeaderView* Header = List_.header();
        Header->resizeSection(0, qMax(Header->sectionSizeHint(0), List_.viewport()->width() - OthersWidth()));
    }

    void Fit()
    {
        QHeaderView* Header = List_.header();
        for (int Column = 1; Column < Header->count(); ++Column) {
            if (!Header->isSectionHidden(Column))
                List_.resizeColumnToContents(Column);
        }
        const QAbstractItemView& View = List_; // its size hints are public there
        // Long names alone do not make the dialog wider than it was.
        const int NameNeeds = qMax(qMin(View.sizeHintForColumn(0), NameWidth_), Header->sectionSizeHint(0));
        const int Short = OthersWidth() + NameNeeds - List_.viewport()->width();
        if (Short > 0 && Dialog_.isVisible() && Dialog_.screen() != nullptr) {
            const QRect Area = Dialog_.screen()->availableGeometry();
            const QMargins Frame = FrameMargins(&Dialog_);
            QRect Outer = Dialog_.frameGeometry();
            Outer.setWidth(qMin(Outer.width() + Short, Area.width()));
            Outer.moveRight(qMin(Outer.right(), Area.right()));
            if (Outer.width() > Dialog_.frameGeometry().width())
                Dialog_.setGeometry(Outer.marginsRemoved(Frame));
        }
        GiveNameTheRest();
    }

    QFileDialog& Dialog_;
    QTreeView& List_;
    const QObject* const Viewport_;
    const int NameWidth_; // what Qt gave the names' column
};

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text, QWidget* Parent)
{
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, QApplication::applicationName(), DisplayText(Text),
                                         QMessageBox::Ok, Parent);
}

void TQtInteraction::ShowMessage(QWidget* Parent, const QString& Text)
{
    MakeMessageBox(Text, Parent)->exec();
}

void PlaceDialogBeside(QWidget& Dialog, const QWidget* Window, const QRect& Keep)
{
    const QScreen* Screen = Window->screen();
    if (Screen == nullptr)
        return;
    if (!Dialog.testAttribute(Qt::WA_Resized))
        Dialog.adjustSize(); // what showing it would do
    // Not framed yet: it will get the frame its parent has.
    QMargins Frame = FrameMargins(Window);
    if (Frame.isNull())
        Frame = LastKnownFrameMargins();
    // Always at its usual size, as far as the screen allows: beside the
    // window, clear of Keep, where there is room for that, else over the
    // window. Squeezed into the room beside it, a file dialog cuts its paths
    // and columns short.
    const QRect Area = Screen->availableGeometry();
    const QSize Least = Dialog.minimumSizeHint().expandedTo(Dialog.minimumSize());
    const QSize Usual = Dialog.size().expandedTo(Least).boundedTo(Area.size().shrunkBy(Frame));
    const QRect Beside = Window->frameGeometry();
    // Nothing to keep in sight (the open dialog): over the window, as dialogs go.
    const std::optional<QPoint> Clear =
        Keep.isEmpty() ? std::nullopt : PlaceBeside(Beside, Keep, Usual.grownBy(Frame), Area);
    Dialog.resize(Usual);
    // Before it is shown, a move places its frame.
    Dialog.move(Clear ? *Clear : PlaceOver(Beside, Usual.grownBy(Frame), Area));
}

namespace {

// The file list's columns as wide as their contents. Only Qt's own dialog
// has the list; the system's sizes its columns itself.
void FitFileListColumns(QFileDialog& Dialog)
{
    auto* List = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* Model = Dialog.findChild<QFileSystemModel*>();
    if (List != nullptr && Model != nullptr)
        new TFileListColumns(Dialog, *List, *Model);
}

} // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(const TFileDialogSettings& Settings, QWidget* Parent)
{
    auto Dialog = std::make_unique<QFileDialog>(Parent);
    const bool Save = Settings.Kind == TFileDialogSettings::TKind::Save;
    Dialog->setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog->setFileMode(Settings.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    Dialog->setNameFilter(Settings.Filter);
    Dialog->setOption(QFileDialog::HideNameFilterDetails, Settings.HideFilterPatterns);
    Dialog->setOption(QFileDialog::DontConfirmOverwrite, !Settings.ConfirmOverwrite);
    Dialog->setDefaultSuffix(Settings.DefaultSuffix);
    Dialog->setViewMode(QFileDialog::Detail);
    if (!Settings.FileName.isEmpty()) {
        // Folder and name apart: Windows' own dialog opens the folder only
        // from setDirectory, and reads a name only with Qt's separators (a
        // photo given there on the command line has backslashes).
        const QFileInfo Proposed(QDir::fromNativeSeparators(Settings.FileName));
        if (Proposed.isAbsolute())
            Dialog->setDirectory(Proposed.absolutePath());
        Dialog->selectFile(Proposed.isAbsolute() ? Proposed.fileName() : Settings.FileName);
    }
    FitFileListColumns(*Dialog);
    return Dialog;
}

std::unique_ptr<QFileDialog> MakeFolderDialog(const QString& Start, QWidget* Parent)
{
    // What QFileDialog::getExistingDirectory sets up, Windows' own dialog
    // included, but as an object of ours, so that it can be placed.
    auto Dialog = std::make_unique<QFileDialog>(Parent, QCoreApplication::translate("Interaction", "フォルダの選択"),
                                                Start);
    Dialog->setFileMode(QFileDialog::Directory);
    Dialog->setOption(QFileDialog::ShowDirsOnly);
    Dialog->setViewMode(QFileDialog::Detail);
    FitFileListColumns(*Dialog);
    return Dialog;
}

std::optional<QString> TQtInteraction::ExecuteFileDialog(QWidget* Parent, const TFileDialogSettings& Settings)
{
    return RunFileDialog(*MakeFileDialog(Settings, Parent), Parent, Settings.KeepVisible);
}

std::optional<QString> RunFileDialog(QFileDialog& Dialog, QWidget* Parent, const QRect& Keep)
{
    if (Parent != nullptr)
        PlaceDialogBeside(Dialog, Parent->window(), Keep);
    // Placed with a guess of its frame; the real one may be wider.
    new TKeepFrameOnScreen(&Dialog);
    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList Chosen = Dialog.selectedFiles();
    if (Chosen.isEmpty() || Chosen.first().isEmpty())
        return std::nullopt;
    return Chosen.first();
}

void TQtInteraction::OpenUrl(const QUrl& Address)
{
    QDesktopServices::openUrl(Address);
}

std::unique_ptr<QMessageBox> MakeErrorBox(const TErrorReport& Report, QWidget* Parent)
{
    auto Box = std::make_unique<QMessageBox>(QMessageBox::Critical, QApplication::applicationName(),
                                             DisplayText(Report.Text), QMessageBox::NoButton, Parent);
    // One sentence a line: left to itself the box wraps Japanese at its width
    // limit, wherever that falls, even before a lone "す。". The window works
    // on one photo at a time: going on means back to the window, not on to
    // another file.
    Box->setInformativeText(QCoreApplication::translate("Interaction",
                                                        "このファイルの処理は中止しました。\n"
                                                        "「続行」ではウィンドウが開いたままになり、別の写真を処理できます。\n"
                                                        "「終了」ではプログラムを終わります。"));
    for (QLabel* Label : Box->findChildren<QLabel*>()) {
        if (Label->text() == Box->informativeText())
            Label->setWordWrap(false); // so the box grows to its longest line
    }
    if (!Report.Details.isEmpty())
        Box->setDetailedText(DisplayText(Report.Details));
    QPushButton* GoOn = Box->addButton(QCoreApplication::translate("Interaction", "続行 (&Continue)"),
                                       QMessageBox::AcceptRole);
    Box->addButton(QCoreApplication::translate("Interaction", "終了 (&Quit)"), QMessageBox::DestructiveRole);
    Box->setDefaultButton(GoOn);
    Box->setEscapeButton(GoOn);
    return Box;
}

bool TQtInteraction::ReportError(const TErrorReport& Report)
{
    const std::unique_ptr<QMessageBox> Box = MakeErrorBox(Report, QApplication::activeWindow());
    Box->exec();
    return Box->clickedButton() == Box->defaultButton();
}
