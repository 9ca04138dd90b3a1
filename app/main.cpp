// Update Minipic: gives a JPEG photograph a new Exif thumbnail, or strips its
// Exif block.

#include "AboutFormUnit.h"
#include "Interaction.h"
#include "MinipicApplication.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    // Sets the title, starts the toolkit and loads the icon "MAINICON".
    TMinipicApplication Application(argc, argv);
    TQtInteraction Interaction;
    Application.SetInteraction(&Interaction);

    // The first window is the main one: closing it ends the program.
    TForm1 Form1(Interaction);
    TAboutForm AboutForm(Interaction); // hidden until the About command
    Form1.SetAboutForm(&AboutForm);

    Form1.show();
    return Application.exec();
}
