// Update Minipic: gives a JPEG photograph a new Exif thumbnail, or strips its
// Exif block.

#include <cstdio>

#include "AboutFormUnit.h"
#include "CommandLine.h"
#include "FolderForm.h"
#include "Interaction.h"
#include "MinipicApplication.h"
#include "Unit1.h"

static QStringList ArgumentsAfterName(int Argc, char* Argv[])
{
    QStringList Arguments;
    for (int I = 1; I < Argc; ++I)
        Arguments << QString::fromLocal8Bit(Argv[I]);
    return Arguments;
}

int main(int argc, char* argv[])
{
    // --version and --help answer before the toolkit starts, so they work
    // without a display.
    const TStartArguments Early = ParseStartArguments(ArgumentsAfterName(argc, argv));
    if (Early.Version || Early.Help) {
        std::fputs(qPrintable((Early.Version ? VersionText() : UsageText()) + QLatin1Char('\n')), stdout);
        return 0;
    }

    // Sets the title, starts the toolkit, loads the icon "MAINICON" and the
    // translations of the language the system asks for.
    TMinipicApplication Application(argc, argv);
    TQtInteraction Interaction;
    Application.SetInteraction(&Interaction);

    // The first window is the main one: closing it ends the program.
    TForm1 Form1(Interaction);
    TAboutForm AboutForm(Interaction); // hidden until the About command
    Form1.SetAboutForm(&AboutForm);
    InstallFolderCommand(Form1, Interaction);

    // The toolkit has taken its own options (-platform, ...) out of the list.
    const TStartArguments Start = ParseStartArguments(Application.arguments().mid(1));
    if (!Start.Error.isEmpty()) {
        std::fputs(qPrintable(Start.Error + QLatin1Char('\n') + UsageText() + QLatin1Char('\n')), stderr);
        return 2;
    }

    Form1.show();
    OpenStartFiles(Form1, Start.Files);
    return Application.exec();
}
