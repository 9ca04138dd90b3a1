#pragma once
// Where the windows stand on the screen: centred by their frame, title bar
// included, and the save dialog beside the main window rather than over its
// preview where the screen has room for that.

#include <optional>

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The frame that the window manager put around Window; none before it did.
QMargins FrameMargins(const QWidget* Window);

// The frame of the window framed most recently: the best guess for a window
// that has none yet (dialogs get the same decoration as the main window).
QMargins LastKnownFrameMargins();

// Keeps Window's frame in the middle of the available area of its screen
// when it is shown: at the first showing only, or at every one. The window
// manager adds the frame only after a window is shown, so the frame of the
// last framed window stands in for it until then; once the real frame is
// known, the window is centred once more if that differs.
class TFrameCentring : public QObject {
public:
    enum class TWhen { FirstShowing, EveryShowing };
    TFrameCentring(QWidget* Window, TWhen When);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Centre(const QMargins& Frame);

    QWidget* Window_;
    TWhen When_;
    bool Shown_ = false;
    bool AwaitingFrame_ = false;
};

// Keeps Window's frame within the available area of its screen once the
// window manager has framed it. A window is placed with a guess of its
// frame (its parent's, or none before any window was framed), and a
// dialog's frame can be wider than its parent's: whatever the frame turns
// out to be, the window is shrunk to the room there is, no smaller than its
// minimum, and moved inside. After its frame has been seen within the area
// once, the user may move it anywhere.
class TKeepFrameOnScreen : public QObject {
public:
    explicit TKeepFrameOnScreen(QWidget* Window);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* Window_;
    bool Armed_ = false;
};

// The client rectangle of a window whose frame, Frame wide on each side,
// covers Outer, moved and shrunk as little as it takes for the frame to lie
// within Area, the client no smaller than Least. Where even that is larger
// than Area, the frame's top-left corner goes to Area's, so that the title
// bar stays in reach.
QRect FittedClientRect(const QRect& Outer, const QMargins& Frame, const QSize& Least, const QRect& Area);

// The space between a dialog placed beside a window and that window.
inline constexpr int DialogGap = 8;

// The top-left corner for a dialog frame of DialogFrame pixels next to the
// window frame Beside, so that the dialog covers nothing of Keep (a part of
// that window, in the same screen coordinates) and stays inside Area: on the
// right of the window, else on its left, else on the left of Keep (over the
// rest of the window), else below or above the window. Nothing when the
// area has no such room.
std::optional<QPoint> PlaceBeside(const QRect& Beside, const QRect& Keep, const QSize& DialogFrame,
                                  const QRect& Area);

// The top-left corner for a dialog frame of DialogFrame pixels centred over
// the window frame Over, moved as little as it takes to stay inside Area
// (its top-left corner where it is larger than Area).
QPoint PlaceOver(const QRect& Over, const QSize& DialogFrame, const QRect& Area);
