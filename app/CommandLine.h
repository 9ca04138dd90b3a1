#pragma once
// The window's command line: a file manager or a shell starts the program as
// "update-minipic photo.jpg", and the file is processed as if it were dropped.

#include <QString>
#include <QStringList>

class TForm1;

struct TStartArguments {
    bool Version = false;
    bool Help = false;
    QStringList Files; // absolute paths, in the order given
    QString Error;     // a usage error, already worded for standard error
};

// Reads the arguments after the program's name. Options are "--version" and
// "--help" ("-h"); "--" ends them; everything else names a file.
TStartArguments ParseStartArguments(const QStringList& Arguments);

// "update-minipic 1.2.3": the version line, and the usage text.
QString VersionText();
QString UsageText();

// Hands Files to Form once the event loop runs, the way a drop does: one file
// is processed, several get the one-file-only message.
void OpenStartFiles(TForm1& Form, const QStringList& Files);
