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
