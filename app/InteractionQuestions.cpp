// The folder dialog and the yes-or-no question of the Qt interaction.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "Interaction.h"

std::optional<QString> TQtInteraction::ExecuteFolderDialog(QWidget* Parent, const QString& Start)
{
    // Windows gets its own folder dialog: Qt uses it unless told not to.
    const QString Chosen = QFileDialog::getExistingDirectory(
        Parent, QCoreApplication::translate("Interaction", "フォルダの選択"), Start, QFileDialog::ShowDirsOnly);
    if (Chosen.isEmpty())
        return std::nullopt;
    return Chosen;
}

bool TQtInteraction::Confirm(QWidget* Parent, const QString& Text)
{
    QMessageBox Box(QMessageBox::NoIcon, QApplication::applicationName(), Text, QMessageBox::Yes | QMessageBox::No,
                    Parent);
    // Saying No, or just pressing Enter, changes nothing.
    Box.setDefaultButton(QMessageBox::No);
    return Box.exec() == QMessageBox::Yes;
}
