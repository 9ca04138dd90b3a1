// The folder dialog and the yes-or-no question of the Qt interaction.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "Interaction.h"
#include "Placement.h"

std::optional<QString> TQtInteraction::ExecuteFolderDialog(QWidget* Parent, const QString& Start)
{
    // Windows gets its own folder dialog: Qt uses it unless told not to.
    // Qt's own one (Linux) is placed as the file dialogs are, wholly on the
    // screen also where its usual size is more than the screen has.
    const std::unique_ptr<QFileDialog> Dialog = MakeFolderDialog(Start, Parent);
    if (Parent != nullptr)
        PlaceDialogBeside(*Dialog, Parent->window(), QRect());
    new TKeepFrameOnScreen(Dialog.get());
    if (Dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList Chosen = Dialog->selectedFiles();
    if (Chosen.isEmpty() || Chosen.first().isEmpty())
        return std::nullopt;
    return Chosen.first();
}

bool TQtInteraction::Confirm(QWidget* Parent, const QString& Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QApplication::applicationName(), Text, QMessageBox::Yes | QMessageBox::No,
                    Parent);
    // Saying No, or just pressing Enter, changes nothing.
    Box.setDefaultButton(QMessageBox::No);
    return Box.exec() == QMessageBox::Yes;
}
