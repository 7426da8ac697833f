/*
 * These tests drive the THyperlink label with synthetic enter and leave events, simulated mouse
 * clicks and direct calls to its static OpenLink. The helpers build those events and two fonts
 * that differ only in the underline, so a font swap shows up as a plain comparison. Each test
 * makes its own label, so no widget state passes between tests. The link opener belongs to the
 * class instead, and the test that replaces it has to put the old one back.
 */
#include "widgets/hyperlink.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace {

void Enter(QWidget* widget) {
    QPointF inside(2, 2);
    // The event can live on the stack because sendEvent runs the handlers before it returns and
    // takes no ownership. The real mouse pointer plays no part.
    QEnterEvent event(inside, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

QFont LinkFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

QFont Underlined(QFont font) {
    font.setUnderline(true);
    return font;
}

} // namespace

class HyperlinkTest : public QObject {
    Q_OBJECT

private slots:
    void newLabelHasHandCursor() {
        THyperlink link;
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    }

    // Entering shows EnterFont and keeps the normal font in SavedFont;
    // leaving brings back exactly the font from before.
    void enterAndLeaveSwapFonts() {
        THyperlink link;
        link.setFont(LinkFont());
        link.SetEnterFont(Underlined(LinkFont()));
        // Read back from the label, not from LinkFont(), since leaving must restore what the label
        // itself reported.
        const QFont before = link.font();

        Enter(&link);
        QCOMPARE(link.font(), Underlined(LinkFont()));
        QVERIFY(link.font().underline());
        QCOMPARE(link.SavedFont(), before);

        Leave(&link);
        QCOMPARE(link.font(), before);
        QVERIFY(!link.font().underline());

        // A second round behaves the same.
        Enter(&link);
        Leave(&link);
        QCOMPARE(link.font(), before);
    }

    void fontChangedWhileHoveredIsUndoneByLeaving() {
        THyperlink link;
        link.setFont(LinkFont());
        link.SetEnterFont(Underlined(LinkFont()));
        const QFont before = link.font();

        Enter(&link);
        QFont bold = LinkFont();
        bold.setBold(true);
        // Set while the underlined font shows. Leaving restores the font saved on entering, so the
        // bold one is lost.
        link.setFont(bold);
        Leave(&link);
        QCOMPARE(link.font(), before);
    }

    void enterFontIsACopyOfTheGivenFont() {
        THyperlink link;
        QFont given = Underlined(LinkFont());
        link.SetEnterFont(given);
        given.setBold(true);
        given.setPixelSize(30);

        QVERIFY(!link.EnterFont().bold());
        QCOMPARE(link.EnterFont().pixelSize(), 12);
        QVERIFY(&link.EnterFont() != &given);
        Enter(&link);
        QVERIFY(!link.font().bold());
    }

    // The events come after the swap; without them the swap alone happens.
    void mouseEventsAreOptionalAndSeeTheSwappedFont() {
        THyperlink link;
        link.setFont(LinkFont());
        link.SetEnterFont(Underlined(LinkFont()));

        // Neither handler is set in this round, so entering and leaving must work without them.
        Enter(&link);
        Leave(&link);
        QVERIFY(!link.font().underline());

        std::vector<QString> calls;
        link.OnMouseEnter = [&](THyperlink* sender) {
            QCOMPARE(sender, &link);
            calls.push_back(sender->font().underline() ? "enter:underlined" : "enter:plain");
        };
        link.OnMouseLeave = [&](THyperlink* sender) {
            calls.push_back(sender->font().underline() ? "leave:underlined" : "leave:plain");
        };
        Enter(&link);
        Leave(&link);
        QCOMPARE(calls, (std::vector<QString>{"enter:underlined", "leave:plain"}));
    }

    void clickNeedsPressAndReleaseOverTheLabel() {
        THyperlink link;
        link.resize(80, 15);
        QSignalSpy clicked(&link, &THyperlink::clicked);

        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);

        QTest::mouseClick(&link, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);

        // Pressed over the label, released after moving off it.
        QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(5, 5));
        // The label is 80 pixels wide, so x = 200 lies outside it and the count stays at 1.
        QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(200, 5));
        QCOMPARE(clicked.count(), 1);
    }

    void openLinkGoesThroughTheOpener() {
        std::vector<QUrl> opened;
        // The former opener is put back before the checks, because a failing QCOMPARE returns at
        // once and would leave an installed opener that refers to the dead local vector.
        THyperlink::TLinkOpener before =
            THyperlink::SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });

        THyperlink::OpenLink("https://forums.example.org/deus-ex?page=2");
        THyperlink::OpenLink("www.example.org");
        THyperlink::SetLinkOpener(before);

        QCOMPARE(opened.size(), std::size_t(2));
        QCOMPARE(opened[0], QUrl("https://forums.example.org/deus-ex?page=2"));
        QCOMPARE(opened[1].host(), QStringLiteral("www.example.org"));
        // An address given without a scheme gets one; http and https both pass.
        QVERIFY(opened[1].scheme().startsWith("http"));
    }
};

QTEST_MAIN(HyperlinkTest)
#include "hyperlink_test.moc"
