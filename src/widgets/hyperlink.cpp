/*
 * Gives the label its link behaviour: entering saves the current font and shows the other one,
 * leaving puts the saved font back, and a left press followed by a release inside emits clicked().
 * That signal opens nothing by itself; a listener has to call OpenLink, which prefers an installed
 * opener to the desktop's handler.
 */
#include "widgets/hyperlink.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>

#include <utility>

namespace {

// Built on first use, so an opener can be installed even while other static objects are still
// being constructed.
THyperlink::TLinkOpener& LinkOpener() {
    static THyperlink::TLinkOpener opener;
    return opener;
}

} // namespace

THyperlink::THyperlink(QWidget* owner) : QLabel(owner) {
    setCursor(Qt::PointingHandCursor);
}

THyperlink::~THyperlink() = default;

void THyperlink::SetEnterFont(const QFont& font) {
    m_enterFont = font;
}

void THyperlink::OpenLink(const QString& address) {
    // fromUserInput also takes "www.example.org" and local paths, as the
    // shell's open verb does.
    QUrl url = QUrl::fromUserInput(address);
    if (const TLinkOpener& opener = LinkOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

THyperlink::TLinkOpener THyperlink::SetLinkOpener(TLinkOpener opener) {
    return std::exchange(LinkOpener(), std::move(opener));
}

void THyperlink::enterEvent(QEnterEvent* event) {
    m_savedFont = font();
    setFont(m_enterFont);
    QLabel::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void THyperlink::leaveEvent(QEvent* event) {
    setFont(m_savedFont);
    QLabel::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void THyperlink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void THyperlink::mouseReleaseEvent(QMouseEvent* event) {
    // Decided before m_pressed is cleared below. A press on the label that is dragged away and
    // released outside it gives no click.
    bool click = m_pressed && event->button() == Qt::LeftButton &&
                 rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}
