#pragma once

// A text label that behaves like a web link: a pointing hand over it, another
// font while the pointer is over it, and a way to open an address in the
// user's browser.

#include <QFont>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

class QEnterEvent;
class QEvent;
class QMouseEvent;

class THyperlink : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QFont EnterFont READ EnterFont WRITE SetEnterFont)

public:
    using TNotifyEvent = std::function<void(THyperlink* Sender)>;

    explicit THyperlink(QWidget* owner = nullptr);
    ~THyperlink() override;

    // The font shown while the pointer is over the label. Setting it copies
    // the given font; the label never follows later changes to the caller's
    // object.
    const QFont& EnterFont() const { return m_enterFont; }
    void SetEnterFont(const QFont& font);

    // The label's normal font as it was when the pointer last entered.
    const QFont& SavedFont() const { return m_savedFont; }

    // Raised after the fonts have been swapped; either may stay empty.
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // Opens the address with the desktop's default handler (a web address in
    // the browser). Whether that worked is not reported.
    static void OpenLink(const QString& address);

    // What OpenLink does with the address; tests install a recorder so that
    // no browser starts. An empty function restores the desktop's handler.
    // Returns the opener installed before.
    using TLinkOpener = std::function<void(const QUrl&)>;
    static TLinkOpener SetLinkOpener(TLinkOpener opener);

signals:
    // A left click on the label: pressed and released over it.
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont m_enterFont;
    QFont m_savedFont;
    bool m_pressed = false;
};
