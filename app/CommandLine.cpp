#include "CommandLine.h"

#include <string>
#include <vector>

#include <QFileInfo>
#include <QMetaObject>

#include "Translations.h"
#include "Unit1.h"

#ifndef MINIPIC_VERSION
#error "MINIPIC_VERSION must come from the build (the project's version)"
#endif

TStartArguments ParseStartArguments(const QStringList& Arguments)
{
    TStartArguments Result;
    bool OptionsEnded = false;
    for (const QString& Argument : Arguments) {
        if (!OptionsEnded && Argument.startsWith(QLatin1Char('-')) && Argument.size() > 1) {
            if (Argument == QLatin1String("--"))
                OptionsEnded = true;
            else if (Argument == QLatin1String("--version"))
                Result.Version = true;
            else if (Argument == QLatin1String("--help") || Argument == QLatin1String("-h"))
                Result.Help = true;
            else if (Result.Error.isEmpty())
                Result.Error = QStringLiteral("update-minipic: unknown option: %1").arg(Argument);
            continue;
        }
        // The save dialog proposes its name beside the input, so the input
        // needs its folder even when the shell gave a relative name.
        Result.Files << QFileInfo(Argument).absoluteFilePath();
    }
    return Result;
}

QString VersionText()
{
    return QStringLiteral("update-minipic " MINIPIC_VERSION);
}

QString UsageText()
{
    return QStringLiteral("Usage: update-minipic [--version] [--help] [FILE | FOLDER...]\n"
                          "Opens the Update Minipic window; a JPEG FILE given here is processed\n"
                          "at once, as if it had been dropped on the window. A FOLDER (or several\n"
                          "names, one of them a folder) opens the folder window, which checks them.\n"
                          "The window is in Japanese when Japanese comes first among the desktop's\n"
                          "languages, else in English; %1=ja or %1=en chooses instead.")
        .arg(QLatin1String(LanguageVariable));
}

void OpenStartFiles(TForm1& Form, const QStringList& Files)
{
    if (Files.isEmpty())
        return;
    std::vector<std::string> FileNames;
    for (const QString& Name : Files)
        FileNames.push_back(Name.toUtf8().toStdString());
    // Queued like a drop, so that the window is on screen first and an error
    // escaping the run reaches the application's handler.
    QMetaObject::invokeMethod(
        &Form, [&Form, FileNames] { Form.FormDropFiles(FileNames); }, Qt::QueuedConnection);
}
