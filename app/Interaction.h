#pragma once
// Everything the windows ask of the user, or hand to the desktop, in one
// place: message boxes, the two file dialogs, opening a web address, and the
// report of an error that no handler caught. The windows hold a reference to
// this interface; the program gives them the Qt implementation below, and the
// tests give them one that answers from a script.

#include <memory>
#include <optional>

#include <QRect>
#include <QString>
#include <QUrl>

class QFileDialog;
class QMessageBox;
class QWidget;

// What a file dialog is set up with; the windows keep one of these per dialog
// so that the dialog starts where the user left it last time.
struct TFileDialogSettings {
    enum class TKind { Open, Save };
    TKind Kind = TKind::Open;
    QString Filter;               // Qt's form: "Description (*.a *.b)"
    bool HideFilterPatterns = false;
    QString DefaultSuffix;        // without the dot; added to a bare name
    bool MustExist = false;       // the chosen file must exist
    bool ConfirmOverwrite = false;
    QString FileName;             // full path: the proposal, then the last choice
    QRect KeepVisible;            // screen area of the parent the dialog should not cover
};

// What the user is told when an error escaped an event handler: a
// headline that says what failed, and the technical text of the error
// itself, which the box keeps in its details.
struct TErrorReport {
    QString Text;
    QString Details;
};

class TInteraction {
public:
    virtual ~TInteraction() = default;

    // A modal box captioned with the application title, no icon, one OK button.
    virtual void ShowMessage(QWidget* Parent, const QString& Text) = 0;

    // Shows the dialog modally; the chosen full name, or nothing on cancel.
    virtual std::optional<QString> ExecuteFileDialog(QWidget* Parent, const TFileDialogSettings& Dialog) = 0;

    // Hands the address to the desktop; whether anything opened is not asked.
    virtual void OpenUrl(const QUrl& Address) = 0;

    // The folder dialog (the system's own where it has one), starting at
    // Start; the chosen folder, or nothing on cancel.
    virtual std::optional<QString> ExecuteFolderDialog(QWidget* Parent, const QString& Start) = 0;

    // A modal question captioned with the application title, with the
    // buttons Yes and No (the default); true for Yes.
    virtual bool Confirm(QWidget* Parent, const QString& Text) = 0;

    // An error escaped an event handler: show the report and let the user
    // choose. True to go on, false to end the program.
    virtual bool ReportError(const TErrorReport& Report) = 0;
};

class TQtInteraction final : public TInteraction {
public:
    void ShowMessage(QWidget* Parent, const QString& Text) override;
    std::optional<QString> ExecuteFileDialog(QWidget* Parent, const TFileDialogSettings& Dialog) override;
    void OpenUrl(const QUrl& Address) override;
    std::optional<QString> ExecuteFolderDialog(QWidget* Parent, const QString& Start) override;
    bool Confirm(QWidget* Parent, const QString& Text) override;
    bool ReportError(const TErrorReport& Report) override;
};

// Places Dialog, not yet shown, at its usual size (no larger than the
// screen): beside Window so that it leaves Keep (screen coordinates)
// uncovered when the screen has room for that, else over Window; always
// within the screen.
void PlaceDialogBeside(QWidget& Dialog, const QWidget* Window, const QRect& Keep);

// The dialog of ExecuteFileDialog, set up and not yet placed or shown.
std::unique_ptr<QFileDialog> MakeFileDialog(const TFileDialogSettings& Settings, QWidget* Parent);

// The dialog of ExecuteFolderDialog, folders only, starting at Start; set up
// and not yet placed or shown.
std::unique_ptr<QFileDialog> MakeFolderDialog(const QString& Start, QWidget* Parent);

// Places a file or folder dialog beside Parent's window, clear of Keep (as
// PlaceDialogBeside), runs it and gives the first name chosen; none when it
// was cancelled.
std::optional<QString> RunFileDialog(QFileDialog& Dialog, QWidget* Parent, const QRect& Keep);

// The box of ShowMessage: the text with its lines as given, the title, OK.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& Text, QWidget* Parent);

// The box of ReportError: the headline first, what going on and quitting
// mean below it with a line for each sentence, the error's own text in the
// details, and the buttons "続行 (&Continue)" (the default) and "終了 (&Quit)".
std::unique_ptr<QMessageBox> MakeErrorBox(const TErrorReport& Report, QWidget* Parent);
