#pragma once

#include <QString>

class QApplication;

// Sets the font name and size of every form of the application. Controls
// that follow their form's font take it; controls with a font of their own
// keep theirs.
void ApplyFormsFont(QApplication& application, const QString& fontName, int pointSize);
