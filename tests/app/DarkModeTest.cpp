// The windows on Windows follow the system's dark or light setting for apps
// (AppsUseLightTheme): run with the Windows platform under Wine, once with
// each setting ("dark" or "light" as the argument).

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QtTest>

#include <windows.h>

#include "AboutFormUnit.h"
#include "Interaction.h"
#include "MinipicApplication.h"
#include "Unit1.h"

namespace {

bool Dark = true;

// The mean lightness (0-255) of what a window shows.
int MeanLightness(QWidget& Window)
{
    const QImage Picture = Window.grab().toImage();
    qint64 Sum = 0;
    for (int Y = 0; Y < Picture.height(); ++Y)
        for (int X = 0; X < Picture.width(); ++X)
            Sum += QColor(Picture.pixel(X, Y)).lightness();
    return int(Sum / qMax<qint64>(1, qint64(Picture.width()) * Picture.height()));
}

} // namespace

class TDarkModeTest : public QObject {
    Q_OBJECT
private slots:
    void WindowsFollowTheSystemSetting()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
        TQtInteraction Interaction;
        TForm1 Form1(Interaction);
        TAboutForm AboutForm(Interaction);
        // Drawn without being shown: Wine without a display makes no windows.
        for (QWidget* Window : {static_cast<QWidget*>(&Form1), static_cast<QWidget*>(&AboutForm)}) {
            const int Background = Window->palette().color(QPalette::Window).lightness();
            const int Text = Window->palette().color(QPalette::WindowText).lightness();
            const int Shown = MeanLightness(*Window);
            if (Dark) {
                QVERIFY2(Background < 100 && Text > 155, qPrintable(QStringLiteral("palette %1 on %2").arg(Text).arg(Background)));
                QVERIFY2(Shown < 100, qPrintable(QStringLiteral("shown lightness %1").arg(Shown)));
                QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
                // An unticked box or button looks unticked: dark inside.
                for (QAbstractButton* Box : Window->findChildren<QAbstractButton*>()) {
                    if (qobject_cast<QCheckBox*>(Box) || qobject_cast<QRadioButton*>(Box)) {
                        QVERIFY2(Box->palette().color(QPalette::Base).lightness() < 100,
                            qPrintable(Box->objectName() + QStringLiteral(": ") + Box->palette().color(QPalette::Base).name()));
                    }
                }
                // The About window's blue links stay readable there.
                const auto Links = Window->findChildren<QLabel*>(
                    QRegularExpression(QStringLiteral("^Label_(photohito|flickr|MadeInHomeport)$")));
                QCOMPARE(Links.size(), Window == &AboutForm ? 3 : 0);
                for (QLabel* Link : Links) {
                    const QColor Colour = Link->palette().color(QPalette::WindowText);
                    QVERIFY2(Colour.lightness() > 155 && Colour.blue() > Colour.red() + 80,
                        qPrintable(Link->objectName() + QStringLiteral(": ") + Colour.name()));
                }
            } else {
                QVERIFY2(Background > 155 && Text < 100, qPrintable(QStringLiteral("palette %1 on %2").arg(Text).arg(Background)));
                QVERIFY2(Shown > 155, qPrintable(QStringLiteral("shown lightness %1").arg(Shown)));
                QVERIFY(QApplication::style()->name() != QStringLiteral("fusion"));
            }
        }
    }
};

int main(int Argc, char** Argv)
{
    // The setting as the user's Settings app writes it, before the program starts.
    Dark = Argc > 1 && QByteArray(Argv[1]) == "dark";
    const DWORD Light = Dark ? 0 : 1;
    if (RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", REG_DWORD, &Light, sizeof Light) != ERROR_SUCCESS)
        return 3;
    int QtArgc = 1;
    TMinipicApplication Application(QtArgc, Argv);
    TDarkModeTest Test;
    return QTest::qExec(&Test, QtArgc, Argv);
}

#include "DarkModeTest.moc"
