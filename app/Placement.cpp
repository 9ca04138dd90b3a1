/*
 * Works out window positions by the outer frame, while Qt's setGeometry takes the client area, so
 * margins are added before a calculation and taken off after it. Two event filters apply this to
 * live windows: one centres, the other pulls a frame back onto the screen. Both treat all-zero
 * margins as a window not framed yet and look again at later events. The centring filter shares
 * the last real frame seen among all windows as its first guess. The remaining functions are plain
 * rectangle arithmetic on their arguments.
 */
#include "Placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

QMargins& Remembered()
{
    static QMargins Frame;
    return Frame;
}

} // namespace

QMargins FrameMargins(const QWidget* Window)
{
    const QRect Inner = Window->geometry();
    const QRect Outer = Window->frameGeometry();
    return {Inner.left() - Outer.left(), Inner.top() - Outer.top(), Outer.right() - Inner.right(),
            Outer.bottom() - Inner.bottom()};
}

QMargins LastKnownFrameMargins()
{
    return Remembered();
}

// Window is also the QObject parent, so the filter is deleted with it and the caller need not keep
// the pointer.
TFrameCentring::TFrameCentring(QWidget* Window, TWhen When) : QObject(Window), Window_(Window), When_(When)
{
    Window->installEventFilter(this);
}

void TFrameCentring::Centre(const QMargins& Frame)
{
    const QScreen* Screen = Window_->screen();
    if (Screen == nullptr)
        return;
    // With a client of 400x300 and margins 8, 31, 8, 8 the frame is 416x339, and the client starts
    // 8 right of and 31 below its corner.
    QRect Outer(QPoint(), Window_->size().grownBy(Frame));
    Outer.moveCenter(Screen->availableGeometry().center());
    // The client area's place: the frame's corner plus the frame's edge.
    Window_->setGeometry(QRect(Outer.topLeft() + QPoint(Frame.left(), Frame.top()), Window_->size()));
}

bool TFrameCentring::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != Window_)
        return false;
    if (Event->type() == QEvent::Show && (When_ == TWhen::EveryShowing || !Shown_)) {
        Shown_ = true;
        const QMargins Own = FrameMargins(Window_);
        AwaitingFrame_ = Own.isNull();
        Centre(AwaitingFrame_ ? LastKnownFrameMargins() : Own);
    } else if (Event->type() == QEvent::Hide) {
        AwaitingFrame_ = false;
    } else if (AwaitingFrame_ && Window_->isVisible()) {
        // The first event after the window manager framed the window.
        const QMargins Own = FrameMargins(Window_);
        if (!Own.isNull()) {
            AwaitingFrame_ = false;
            // Compared before Remembered() is overwritten; afterwards the two would always be
            // equal and the second centring would never happen.
            const bool Guessed = Own == LastKnownFrameMargins();
            Remembered() = Own;
            if (!Guessed)
                Centre(Own);
        }
    }
    if (Event->type() == QEvent::Show || Event->type() == QEvent::Move) {
        const QMargins Own = FrameMargins(Window_);
        if (!Own.isNull())
            Remembered() = Own;
    }
    return false;
}

std::optional<QPoint> PlaceBeside(const QRect& Beside, const QRect& Keep, const QSize& DialogFrame,
                                  const QRect& Area)
{
    constexpr int Gap = DialogGap;
    // QRect::bottom() is top + height - 1, hence the + 1: in an area of rows 0 to 1039 a dialog
    // 300 high may start at 740 at the latest.
    const auto ClampedY = [&](int Y) { return qBound(Area.top(), Y, Area.bottom() + 1 - DialogFrame.height()); };
    const auto ClampedX = [&](int X) { return qBound(Area.left(), X, Area.right() + 1 - DialogFrame.width()); };
    // In order of preference. For Beside at x 100, 400 wide, the first x is 499 + 1 + 8 = 508.
    const QPoint Candidates[] = {
        {Beside.right() + 1 + Gap, ClampedY(Beside.top())},
        {Beside.left() - Gap - DialogFrame.width(), ClampedY(Beside.top())},
        {Keep.left() - Gap - DialogFrame.width(), ClampedY(Beside.top())},
        {ClampedX(Beside.left()), Beside.bottom() + 1 + Gap},
        {ClampedX(Beside.left()), Beside.top() - Gap - DialogFrame.height()},
    };
    for (const QPoint& Corner : Candidates) {
        const QRect Dialog(Corner, DialogFrame);
        // Each candidate is clamped along one axis at most, so the other can still leave Area.
        if (Area.contains(Dialog) && !Dialog.intersects(Keep))
            return Corner;
    }
    return std::nullopt;
}

QPoint PlaceOver(const QRect& Over, const QSize& DialogFrame, const QRect& Area)
{
    QRect Dialog(QPoint(), DialogFrame);
    Dialog.moveCenter(Over.center());
    // The far edges first, so that a dialog larger than Area keeps its
    // title bar and its left edge on the screen.
    Dialog.moveRight(qMin(Dialog.right(), Area.right()));
    Dialog.moveBottom(qMin(Dialog.bottom(), Area.bottom()));
    Dialog.moveLeft(qMax(Dialog.left(), Area.left()));
    Dialog.moveTop(qMax(Dialog.top(), Area.top()));
    return Dialog.topLeft();
}

QRect FittedClientRect(const QRect& Outer, const QMargins& Frame, const QSize& Least, const QRect& Area)
{
    // The minimum is applied last and so wins over Area. Least is a client size, so the frame is
    // added before comparing.
    QRect Fitted(Outer.topLeft(), Outer.size().boundedTo(Area.size()).expandedTo(Least.grownBy(Frame)));
    // The far edges first, so that a frame larger than Area keeps its title
    // bar and its left edge on the screen.
    Fitted.moveRight(qMin(Fitted.right(), Area.right()));
    Fitted.moveBottom(qMin(Fitted.bottom(), Area.bottom()));
    Fitted.moveLeft(qMax(Fitted.left(), Area.left()));
    Fitted.moveTop(qMax(Fitted.top(), Area.top()));
    return Fitted.marginsRemoved(Frame);
}

TKeepFrameOnScreen::TKeepFrameOnScreen(QWidget* Window) : QObject(Window), Window_(Window)
{
    Window->installEventFilter(this);
}

bool TKeepFrameOnScreen::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != Window_)
        return false;
    if (Event->type() == QEvent::Show)
        Armed_ = true;
    if (!Armed_ || !Window_->isVisible())
        return false;
    const QMargins Frame = FrameMargins(Window_);
    const QScreen* Screen = Window_->screen();
    if (Frame.isNull() || Screen == nullptr)
        return false; // not framed yet
    const QRect Area = Screen->availableGeometry();
    const QRect Outer = Window_->frameGeometry();
    if (Area.contains(Outer)) {
        Armed_ = false;
        return false;
    }
    const QRect Client = FittedClientRect(Outer, Frame, Window_->minimumSizeHint().expandedTo(Window_->minimumSize()), Area);
    // A window whose minimum exceeds Area stays armed; this test keeps it from being given the
    // same geometry at every event.
    if (Client != Window_->geometry())
        Window_->setGeometry(Client);
    return false;
}
