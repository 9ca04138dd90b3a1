#include "Translations.h"

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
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

// Windows draws what its UI font lacks (Japanese, in Segoe UI) in the first
// fallback font that has it, which on a system not set to Japanese can be a
// Chinese one: other forms of kanji, and 、 and 。 in the middle of the line.
// The Japanese window asks for the Japanese UI fonts that Windows ships.
void UseFontFor(const QString& Language)
{
#ifdef Q_OS_WIN
    static const QFont Default = QGuiApplication::font();
    QFont Font = Default;
    if (Language == QLatin1String("ja"))
        Font.setFamilies({QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("MS UI Gothic")});
    QGuiApplication::setFont(Font);
#else
    (void)Language; // the desktop's font configuration knows the language
#endif
}

} // namespace

bool InstallTranslations(const QString& Language)
{
    UseFontFor(Language);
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
