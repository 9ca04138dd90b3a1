#pragma once
// The window's language: Japanese, in which its texts are written, or
// English from the translation built into the program. Qt's own dialogs
// follow with Qt's translations.

#include <QString>
#include <QStringList>

class QCoreApplication;

// The environment variable that overrides the choice: "ja" for Japanese,
// anything else that is not empty for English.
inline constexpr char LanguageVariable[] = "UPDATE_MINIPIC_LANGUAGE";

// "ja" when Override starts with "ja", "en" for any other Override that is
// not empty; else "ja" when Japanese comes first among UiLanguages (the
// system's user interface languages, most wanted first), "en" otherwise.
QString ChooseLanguage(const QStringList& UiLanguages, const QString& Override);

// The language for this run: from QLocale::system().uiLanguages() and the
// environment variable.
QString StartLanguage();

// Installs the translators of Language ("ja" or "en") into the application,
// taking out those that an earlier call installed. Windows built afterwards
// get its texts. False when one of them could not be loaded (the texts stay
// in their source language: Japanese for the window, English for Qt's).
bool InstallTranslations(const QString& Language);
