#include "ui/win8theme.h"

#include <QApplication>
#include <QWidget>

void ApplyFormsFont(QApplication& /*application*/, const QString& fontName, int pointSize) {
    for (QWidget* form : QApplication::topLevelWidgets()) {
        if (!form->isWindow() || form->inherits("QMenu"))
            continue;
        QFont font = form->font();
        font.setFamily(fontName);
        font.setPointSize(pointSize);
        form->setFont(font);
    }
}
