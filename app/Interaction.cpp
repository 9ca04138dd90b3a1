#include "Interaction.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Our message texts join their lines with CR LF; a Qt label wants LF alone.
QString DisplayText(QString Text)
{
    return Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

void TQtInteraction::ShowMessage(QWidget* Parent, const QString& Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QApplication::applicationName(), DisplayText(Text),
                    QMessageBox::Ok, Parent);
    Box.exec();
}

std::optional<QString> TQtInteraction::ExecuteFileDialog(QWidget* Parent, const TFileDialogSettings& Settings)
{
    QFileDialog Dialog(Parent);
    const bool Save = Settings.Kind == TFileDialogSettings::TKind::Save;
    Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(Settings.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    Dialog.setNameFilter(Settings.Filter);
    Dialog.setOption(QFileDialog::HideNameFilterDetails, Settings.HideFilterPatterns);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite, !Settings.ConfirmOverwrite);
    Dialog.setDefaultSuffix(Settings.DefaultSuffix);
    Dialog.setViewMode(QFileDialog::Detail);
    if (!Settings.FileName.isEmpty())
        Dialog.selectFile(Settings.FileName); // a full path also opens its folder
    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList Chosen = Dialog.selectedFiles();
    if (Chosen.isEmpty())
        return std::nullopt;
    return Chosen.first();
}

void TQtInteraction::OpenUrl(const QUrl& Address)
{
    QDesktopServices::openUrl(Address);
}

bool TQtInteraction::ReportError(const QString& Message)
{
    QMessageBox Box(QMessageBox::Critical, QApplication::applicationName(), DisplayText(Message),
                    QMessageBox::NoButton, QApplication::activeWindow());
    Box.setInformativeText(QStringLiteral("続行すると処理を中断して操作を続けます。"
                                          "終了するとプログラムを終わります。\n"
                                          "(Continue abandons this file; Quit ends the program.)"));
    QPushButton* GoOn = Box.addButton(QStringLiteral("続行 (&Continue)"), QMessageBox::AcceptRole);
    Box.addButton(QStringLiteral("終了 (&Quit)"), QMessageBox::DestructiveRole);
    Box.setDefaultButton(GoOn);
    Box.setEscapeButton(GoOn);
    Box.exec();
    return Box.clickedButton() == GoOn;
}
