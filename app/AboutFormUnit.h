#pragma once
// The About window: title, icon, version, the makers' notice and four links.

#include <QDialog>
#include <QUrl>

#include "Interaction.h"
#include "ui_AboutFormUnit.h"

class TAboutForm : public QDialog, public Ui::TAboutForm {
    Q_OBJECT
public:
    explicit TAboutForm(TInteraction& Interaction, QWidget* Parent = nullptr);

    // Map address A (the Homeport label) and B (the island button).
    static const QUrl MapAddressA;
    static const QUrl MapAddressB;

    // Event handlers; Sender is the control that the event came from.
    void Label_MadeInHomeportClick();
    void Label_MadeInHomeportMouseEnter();
    void Label_MadeInHomeportMouseLeave();
    void Label_photohitoClick(QObject* Sender);
    void Label_photohitoMouseEnter(QObject* Sender);
    void Label_photohitoMouseLeave(QObject* Sender);
    void SpeedButton1Click();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FormCreate();
    void FormShow();
    // Every link label in its style without the pointer on it.
    void ResetLinkStyles();
    // Routes enter, leave and click of a link label to its handlers.
    bool DispatchLinkEvent(QObject* Label, QEvent* Event);

    TInteraction& Interaction_;
    QObject* Pressed_ = nullptr; // the link label a left button went down on
};
