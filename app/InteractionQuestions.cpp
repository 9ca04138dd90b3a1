// The folder dialog and the yes-or-no question of the Qt interaction.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "Interaction.h"

std::optional<QString> TQtInteraction::ExecuteFolderDialog(QWidget* Parent, const QString& Start)
{
    // Windows gets its own folder dialog: Qt uses it unless told not to.
    // Qt's own one (Linux) is placed as the file dialogs are, wholly on the
    // screen also where its usual size is more than the screen has.
    return RunFileDialog(*MakeFolderDialog(Start, Parent), Parent, QRect());
}

bool TQtInteraction::Confirm(QWidget* Parent, const QString& Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QApplication::applicationName(), Text, QMessageBox::Yes | QMessageBox::No,
                    Parent);
    // Saying No, or just pressing Enter, changes nothing.
    Box.setDefaultButton(QMessageBox::No);
    return Box.exec() == QMessageBox::Yes;
}
