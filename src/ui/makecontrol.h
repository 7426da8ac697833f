#pragma once

// Controls placed where the layout was drawn, by their established names.

#include <QCheckBox>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <type_traits>

template <class W> W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    W* control = new W(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, w, h);
    return control;
}

// Labels and check boxes remember their drawn width: they grow with their
// text from there (TForm1::AutoSizeLabels).
template <class W>
W* MakeText(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    W* control = Make<W>(parent, name, x, y, w, h);
    control->setText(QString::fromUtf8(text));
    if constexpr (std::is_same_v<W, QLabel> || std::is_same_v<W, QCheckBox>)
        control->setProperty("designWidth", w);
    return control;
}
