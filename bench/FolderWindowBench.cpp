// Drives the folder window on the offscreen platform for scripts/bench.sh:
// checks a folder as the window does and prints how long the check took, the
// longest pause of the window's event loop meanwhile, and the peak memory
// once every row has been shown (scrolled through, pictures made).
//
//   folder-window-bench FOLDER
//
// Prints one line: "scan_s S max_gap_ms G rows R peak_rss_mb M".

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include "FolderForm.h"
#include "Interaction.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: folder-window-bench FOLDER\n");
        return 2;
    }
    TQtInteraction Interaction;
    TFolderForm Window(Interaction, nullptr);
    Window.CheckBox_ShowAll->setChecked(true);
    Window.show();
    QApplication::processEvents();

    // The gap between two ticks of a timer that wants to run every 10 ms is
    // how long the event loop could not answer the user.
    QElapsedTimer SinceTick;
    qint64 LongestGap = 0;
    QTimer Tick;
    Tick.setInterval(10);
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        LongestGap = std::max(LongestGap, SinceTick.restart());
    });

    QElapsedTimer Scan;
    Scan.start();
    SinceTick.start();
    Tick.start();
    Window.CheckFolder(QString::fromLocal8Bit(argv[1]));
    while (Window.Busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double Seconds = Scan.nsecsElapsed() / 1e9;
    Tick.stop();

    // Every row on the screen once, as a user scrolling to the end sees them.
    QScrollBar* Bar = Window.Table->verticalScrollBar();
    for (int At = 0; At <= Bar->maximum(); At += std::max(Bar->pageStep(), 1)) {
        Bar->setValue(At);
        Window.Table->viewport()->repaint();
    }
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("scan_s %.3f max_gap_ms %lld rows %d peak_rss_mb %.1f\n", Seconds, static_cast<long long>(LongestGap),
                Window.Model().rowCount(), Usage.ru_maxrss / 1024.0);
    return 0;
}
