#include "Translations.h"

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

static void InitTranslationResources()
{
    // The built .qm files live in this static library's resources.
    Q_INIT_RESOURCE(minipic_translations);
}

QString ChooseLanguage(const QStringList& UiLanguages, const QString& Override)
{
    const auto Japanese = [](const QString& Name) {
        return Name.startsWith(QLatin1String("ja"), Qt::CaseInsensitive)
            && (Name.size() == 2 || Name[2] == QLatin1Char('-') || Name[2] == QLatin1Char('_')
                || Name[2] == QLatin1Char('.'));
    };
    const QString Given = Override.trimmed();
    if (!Given.isEmpty())
        return Japanese(Given) ? QStringLiteral("ja") : QStringLiteral("en");
    return !UiLanguages.isEmpty() && Japanese(UiLanguages.first()) ? QStringLiteral("ja") : QStringLiteral("en");
}

QString StartLanguage()
{
    return ChooseLanguage(QLocale::system().uiLanguages(), qEnvironmentVariable(LanguageVariable));
}

namespace {

std::vector<std::unique_ptr<QTranslator>>& Installed()
{
    static std::vector<std::unique_ptr<QTranslator>> Translators;
    return Translators;
}

bool Install(const QStringList& Candidates)
{
    for (const QString& File : Candidates) {
        if (!QFile::exists(File))
            continue;
        auto Translator = std::make_unique<QTranslator>();
        if (!Translator->load(File))
            continue;
        QCoreApplication::installTranslator(Translator.get());
        Installed().push_back(std::move(Translator));
        return true;
    }
    return false;
}

} // namespace

bool InstallTranslations(const QString& Language)
{
    InitTranslationResources();
    for (const std::unique_ptr<QTranslator>& Translator : Installed())
        QCoreApplication::removeTranslator(Translator.get());
    Installed().clear();

    if (Language == QLatin1String("en")) {
        // The window's texts are written in Japanese; Qt's own are English.
        return Install({QStringLiteral(":/i18n/update-minipic_en.qm")});
    }
    // Qt's translations: built in where the program carries them (Windows),
    // else the system's, which its package brings.
    const QString Qt = QStringLiteral("qtbase_") + Language + QStringLiteral(".qm");
    return Install({QStringLiteral(":/i18n/") + Qt,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') + Qt});
}
