#include "MinipicApplication.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include <QIcon>
#include <QWidget>

#include "Interaction.h"
#include "Translations.h"
#include "Unit1.h"
#include "platform/ColorScheme.h"
#include "platform/JpegImage.h"

static void InitMinipicResources()
{
    // The pictures live in this static library; their resource table must be
    // registered by hand.
    Q_INIT_RESOURCE(minipic);
}

[[maybe_unused]] static constexpr char DarkModePlatform[] = "windows:darkmode=2";

int& TMinipicApplication::PrepareToolkit(int& Argc)
{
    // The title must be in place before QApplication sets itself up, as the
    // windows copy it when they are created.
    QCoreApplication::setApplicationName(ApplicationTitle);
#ifdef Q_OS_WIN
    // Qt's Windows platform follows the system's dark setting only when told
    // to: darkmode=2 gives dark title bars and a dark palette. A platform the
    // user names (QT_QPA_PLATFORM, -platform) is theirs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", DarkModePlatform);
#endif
    return Argc;
}

TMinipicApplication::TMinipicApplication(int& Argc, char** Argv)
    : QApplication(PrepareToolkit(Argc), Argv)
{
    // Only this program's toolkit is told; programs it starts choose their own.
    if (qgetenv("QT_QPA_PLATFORM") == DarkModePlatform)
        qunsetenv("QT_QPA_PLATFORM");
    InitMinipicResources();
    // The native Windows style draws its controls light whatever the
    // palette; of Qt's styles only Fusion draws with the dark one.
    if (platformName() == QLatin1String("windows") && SystemAsksForDarkApps()) {
        setStyle(QStringLiteral("Fusion"));
        // Qt 6.4's dark theme gives check boxes and radio buttons the accent
        // colour as their background, so that an unticked one looks ticked:
        // they take the window's palette instead.
        for (const char* Class : {"QCheckBox", "QRadioButton"})
            setPalette(palette(), Class);
    }
    // Before any window is built: the windows take their texts when they are.
    InstallTranslations(StartLanguage());
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

bool TMinipicApplication::notify(QObject* Receiver, QEvent* Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Error) {
        HandleException(Error);
    } catch (...) {
        HandleException(std::runtime_error("Unknown error"));
    }
    return false;
}

TErrorReport ErrorReportFor(const std::exception& Error)
{
    const bool Decoder = dynamic_cast<const EJpegError*>(&Error) != nullptr;
    return {Decoder ? Unit1Messages::Translated(Unit1Messages::ReadFailed)
                    : QCoreApplication::translate("TMinipicApplication", "ERROR: ファイルの処理中にエラーが起きました"),
            QString::fromUtf8(Error.what())};
}

void TMinipicApplication::HandleException(const std::exception& Error)
{
    const TErrorReport Report = ErrorReportFor(Error);
    if (Interaction_ == nullptr) {
        std::fprintf(stderr, "%s\n", Report.Details.toLocal8Bit().constData());
        return;
    }
    if (!Interaction_->ReportError(Report)) {
        Terminated_ = true;
        exit(1);
    }
}

void UseLayoutFont(QWidget* Window)
{
    QFont Font = Window->font();
    Font.setPixelSize(LayoutFontPixels);
    Window->setFont(Font);
}

int FitTextsToWidth(const QList<QWidget*>& Controls)
{
    const auto AllFit = [&] {
        for (const QWidget* Control : Controls) {
            if (Control->sizeHint().width() > Control->width())
                return false;
        }
        return true;
    };
    int Pixels = LayoutFontPixels;
    for (;; --Pixels) {
        for (QWidget* Control : Controls) {
            QFont Font = Control->font();
            Font.setPixelSize(Pixels);
            Control->setFont(Font);
        }
        if (Pixels == SmallestFontPixels || AllFit())
            return Pixels;
    }
}
