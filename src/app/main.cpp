// Start-up of the launcher: restores the launcher files, loads the path
// settings and reports the verdict. The main window takes over from here once
// it exists.

#include "config/dialogs.h"
#include "config/helpers.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace {

class QtDialogs : public IDialogs {
public:
    TMsgAnswer MessageBox(const std::string& caption, const std::string& text,
                          TMsgKind kind) override {
        const QString c = QString::fromStdString(caption), t = QString::fromStdString(text);
        switch (kind) {
        case TMsgKind::Warning:
            QMessageBox::warning(nullptr, c, t);
            return TMsgAnswer::Ok;
        case TMsgKind::Error:
            QMessageBox::critical(nullptr, c, t);
            return TMsgAnswer::Ok;
        case TMsgKind::Information:
            QMessageBox::information(nullptr, c, t);
            return TMsgAnswer::Ok;
        case TMsgKind::Confirmation:
            return QMessageBox::question(nullptr, c, t) == QMessageBox::Yes ? TMsgAnswer::Yes
                                                                            : TMsgAnswer::No;
        }
        return TMsgAnswer::Ok;
    }
};

const char* VerdictText(int verdict) {
    switch (verdict) {
    case kVerdictReady:
        return "The game folder is ready.";
    case kVerdictRestored:
        return "Missing launcher files were restored from their defaults.";
    case kVerdictPathNotSet:
        return "The game folder is not set.";
    default:
        return "The game folder does not exist.";
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltrane");
    QApplication::setApplicationVersion(VELTRANE_VERSION);
    QtDialogs dialogs;
    SetDialogs(&dialogs);

    try {
        const int verdict = LoadLauncherConfig();
        std::printf("Start-up verdict %d: %s\nGame folder: %s\nSettings folder: %s\n", verdict,
                    VerdictText(verdict), Config.DeusExPath.c_str(), GetSettingsFolder().c_str());
        std::fflush(stdout);
        if (verdict != kVerdictReady)
            dialogs.MessageBox("Warning", "Please check your path settings.", TMsgKind::Warning);
        else
            dialogs.MessageBox("Veltrane", VerdictText(verdict), TMsgKind::Information);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        dialogs.MessageBox("Veltrane", e.what(), TMsgKind::Error);
    }
    return 0;
}
