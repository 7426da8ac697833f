// Draws the program's icon (the same picture as src/app/veltrane.svg) as PNG
// files of the usual sizes, so that the window shows it without Qt's SVG
// plugin. Build and run by hand when the picture changes:
//   g++ -std=c++20 -fPIC tools/render-icon.cpp $(pkg-config --cflags --libs Qt6Gui) -o
//   /tmp/render-icon QT_QPA_PLATFORM=offscreen /tmp/render-icon src/app/icons

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-icon FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1b, 0x24, 0x30));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        const QColor gold(0xd4, 0xa0, 0x17);
        QPainterPath v;
        v.moveTo(14, 16);
        v.lineTo(32, 50);
        v.lineTo(50, 16);
        p.setPen(QPen(gold, 7, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(v);
        p.setPen(Qt::NoPen);
        p.setBrush(gold);
        p.drawEllipse(QPointF(32, 22), 4, 4);
        p.end();
        const QString file = QStringLiteral("%1/veltrane-%2.png").arg(folder).arg(size);
        if (!image.save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
