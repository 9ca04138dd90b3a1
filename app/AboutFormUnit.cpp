#include "AboutFormUnit.h"

#include <QApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include "MinipicApplication.h"
#include "Placement.h"

// Two harbour-side places of the makers' home port, on OpenStreetMap.
const QUrl TAboutForm::MapAddressA(
    QStringLiteral("https://www.openstreetmap.org/?mlat=35.45160&mlon=139.64720#map=16/35.45160/139.64720"));
const QUrl TAboutForm::MapAddressB(
    QStringLiteral("https://www.openstreetmap.org/?mlat=35.29920&mlon=139.48060#map=15/35.29920/139.48060"));

namespace {

// Blue, as links are; a lighter blue on a dark window, where pure blue
// can hardly be read.
void SetLinkColour(QLabel* Label)
{
    QPalette Palette = Label->palette();
    const bool Dark = Palette.color(QPalette::Window).lightness() < 128;
    Palette.setColor(QPalette::WindowText, Dark ? QColor(110, 160, 255) : QColor(0, 0, 255));
    Label->setPalette(Palette);
}

// Sets italic and underline, leaving bold and strike-out as they are.
void SetStyle(QLabel* Label, bool Italic, bool Underline)
{
    QFont Font = Label->font();
    Font.setItalic(Italic);
    Font.setUnderline(Underline);
    Label->setFont(Font);
}

// Makes the style exactly the given one: no bold, no strike-out.
void SetExactStyle(QLabel* Label, bool Italic, bool Underline)
{
    QFont Font = Label->font();
    Font.setBold(false);
    Font.setStrikeOut(false);
    Label->setFont(Font);
    SetStyle(Label, Italic, Underline);
}

} // namespace

TAboutForm::TAboutForm(TInteraction& Interaction, QWidget* Parent)
    : QDialog(Parent), Interaction_(Interaction)
{
    setupUi(this);
    FormCreate();
}

void TAboutForm::FormCreate()
{
    // A fixed dialog frame: no resizing, no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(421, 170);
    UseLayoutFont(this);
    new TFrameCentring(this, TFrameCentring::TWhen::EveryShowing);

    Label_Title->setText(ApplicationTitle);
    QFont TitleFont = Label_Title->font();
    TitleFont.setPixelSize(16);
    Label_Title->setFont(TitleFont);

    for (QLabel* Link : {Label_photohito, Label_flickr, Label_MadeInHomeport}) {
        SetLinkColour(Link);
        Link->installEventFilter(this);
    }
    connect(SpeedButton1, &QToolButton::clicked, this, &TAboutForm::SpeedButton1Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::showEvent(QShowEvent* Event)
{
    FormShow();
    QDialog::showEvent(Event);
}

void TAboutForm::FormShow()
{
    ResetLinkStyles();

    // The icon as large as it fits, proportions kept, from the top-left corner.
    const QIcon Icon = QApplication::windowIcon();
    QSize Largest;
    for (const QSize& Size : Icon.availableSizes()) {
        if (Size.width() * Size.height() > Largest.width() * Largest.height())
            Largest = Size;
    }
    if (Largest.isEmpty()) {
        Image1->clear();
        return;
    }
    const QPixmap Picture = Icon.pixmap(Largest);
    Image1->setPixmap(Picture.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TAboutForm::ResetLinkStyles()
{
    // A showing can end with the pointer on a link (Enter pressed there); the
    // hidden label never hears the pointer leave, so each showing starts with
    // every link at rest. Should the pointer be on one, its enter comes next.
    Label_MadeInHomeportMouseLeave();
    Label_photohitoMouseLeave(Label_photohito);
    Label_photohitoMouseLeave(Label_flickr);
}

bool TAboutForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Label_photohito || Watched == Label_flickr || Watched == Label_MadeInHomeport)
        return DispatchLinkEvent(Watched, Event);
    return QDialog::eventFilter(Watched, Event);
}

bool TAboutForm::DispatchLinkEvent(QObject* Label, QEvent* Event)
{
    const bool Homeport = Label == Label_MadeInHomeport;
    switch (Event->type()) {
    case QEvent::Enter:
        Homeport ? Label_MadeInHomeportMouseEnter() : Label_photohitoMouseEnter(Label);
        return false;
    case QEvent::Leave:
        Homeport ? Label_MadeInHomeportMouseLeave() : Label_photohitoMouseLeave(Label);
        return false;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
            Pressed_ = Label;
        return false;
    case QEvent::MouseButtonRelease: {
        // A click: pressed and released on the same label.
        const auto* Mouse = static_cast<QMouseEvent*>(Event);
        const bool Click = Mouse->button() == Qt::LeftButton && Pressed_ == Label
            && static_cast<QWidget*>(Label)->rect().contains(Mouse->position().toPoint());
        Pressed_ = nullptr;
        if (Click)
            Homeport ? Label_MadeInHomeportClick() : Label_photohitoClick(Label);
        return false;
    }
    default:
        return false;
    }
}

void TAboutForm::Label_MadeInHomeportClick()
{
    Interaction_.OpenUrl(MapAddressA);
}

void TAboutForm::Label_MadeInHomeportMouseEnter()
{
    SetExactStyle(Label_MadeInHomeport, true, true);
}

void TAboutForm::Label_MadeInHomeportMouseLeave()
{
    SetExactStyle(Label_MadeInHomeport, true, false);
}

void TAboutForm::Label_photohitoClick(QObject* Sender)
{
    const auto* Label = qobject_cast<QLabel*>(Sender);
    if (Label == nullptr || Label->toolTip().isEmpty())
        return;
    Interaction_.OpenUrl(QUrl(Label->toolTip()));
}

void TAboutForm::Label_photohitoMouseEnter(QObject* Sender)
{
    if (auto* Label = qobject_cast<QLabel*>(Sender))
        SetStyle(Label, true, true);
}

void TAboutForm::Label_photohitoMouseLeave(QObject* Sender)
{
    if (auto* Label = qobject_cast<QLabel*>(Sender))
        SetStyle(Label, false, false);
}

void TAboutForm::SpeedButton1Click()
{
    Interaction_.OpenUrl(MapAddressB);
}
