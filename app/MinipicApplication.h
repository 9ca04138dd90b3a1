#pragma once
// The application object: its title, its icon, and the top-level error handler
// for whatever an event handler lets escape (a decoder error, a stream error).

#include <exception>

#include <QApplication>
#include <QList>
#include <QString>

class QWidget;
class TInteraction;
struct TErrorReport;

// The windows place their controls at fixed pixel positions, laid out for a
// font of 11 pixels; this gives Window and its children that size.
inline constexpr int LayoutFontPixels = 11;
void UseLayoutFont(QWidget* Window);

// The smallest font that a text is set in to make it fit, still readable for
// Japanese.
inline constexpr int SmallestFontPixels = 9;

// Gives Controls one font size, the largest from LayoutFontPixels down to
// SmallestFontPixels at which every text fits the fixed width its control
// has, so that the texts of one group look alike. Returns that size.
int FitTextsToWidth(const QList<QWidget*>& Controls);

// The name of the program everywhere: task bar, window caption, About title,
// and the caption of every message box.
inline const QString ApplicationTitle = QStringLiteral("Update Minipic");

// What the user is told of an error that escaped a handler: a decoder
// error is a JPEG file that could not be read; anything else stopped the
// processing of the file.
TErrorReport ErrorReportFor(const std::exception& Error);

class TMinipicApplication : public QApplication {
    Q_OBJECT
public:
    // Sets the title before the toolkit starts, then loads the icon "MAINICON"
    // and the translations of the language that the user's system asks for.
    // On Windows the windows follow the system's dark or light setting.
    TMinipicApplication(int& Argc, char** Argv);

    // Who reports uncaught errors to the user; not owned. Without one, errors
    // are written to stderr and the program goes on.
    void SetInteraction(TInteraction* Interaction) { Interaction_ = Interaction; }

    bool notify(QObject* Receiver, QEvent* Event) override;

    // Reports the error that escaped a handler and, when the user chooses to
    // end, stops the event loop.
    void HandleException(const std::exception& Error);

    // True once the user chose to end the program after an error.
    bool Terminated() const { return Terminated_; }

private:
    static int& PrepareToolkit(int& Argc);

    TInteraction* Interaction_ = nullptr;
    bool Terminated_ = false;
};
