// Start-up of the window: the launcher configuration, the start-up verdict and
// the load of the Main page.

#include "ui/veltunit.h"

#include "config/helpers.h"
#include "config/inifile.h"
#include "gameconfig/editors.h"
#include "config/installchoice.h"
#include "gameconfig/gameconfig.h"
#include "stores/installations.h"
#include "ui/qtdispatcher.h"
#include "widgets/dirbrowsedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

TForm1::TForm1(TFormDialogs& dialogs, QWidget* parent) : QWidget(parent), m_dialogs(dialogs) {
    CreateControls();
    BindEvents();
    RunHandler([this] { FormCreate(); });
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::FormCreate() {
    GameList.clear();
    m_dispatcher = std::make_unique<TQtDispatcher>();
    SaveGameOptimizer = std::make_unique<TDXSaveGameOpt>(*m_dispatcher);
    SaveGameOptimizer->OnProgress = [this](TDXSaveGameOpt& sender, std::int32_t done,
                                           std::int32_t total) {
        RunHandler([&] { soptProgress(sender, done, total); });
    };
    SaveGameOptimizer->OnCompleted = [this](TDXSaveGameOpt& sender) {
        RunHandler([&] { soptCompleted(sender); });
    };
    if (const std::optional<TInstallation> chosen = ApplyInstallationChoice()) {
        // The store changed under the choice (a Proton removed): the store's
        // present setting for the same prefix and game takes its place.
        if (std::optional<TInstallation> fresh = ReplacementFor(*chosen)) {
            try {
                SaveInstallationChoice(*fresh);
            } catch (const EIniFileException&) {
                SetActiveInstallation(std::move(fresh)); // kept for this start only
            }
        }
    }
    int verdict = LoadLauncherConfig();
    if ((verdict == kVerdictPathNotSet || verdict == kVerdictPathMissing) &&
        ChooseInstallationAtStart())
        verdict = LoadLauncherConfig();
    if (verdict == kVerdictReady) {
        SetActivePage(MainSheet);
        InitialLoad();
        return;
    }
    SetActivePage(PathsSheet);
    PageControl1Change();
    m_dialogs.MessageBox("Warning", "Please check your path settings.", TMsgKind::Warning);
    if (verdict == kVerdictRestored)
        InitialLoad();
}

void TForm1::FormDestroy() {
    GameList.clear();
    // A run still going stops between two files; the optimizer waits for it.
    SaveGameOptimizer.reset();
    m_dispatcher.reset();
}

void TForm1::InitialLoad() {
    FillRendererList(cboRenderer);
    if (cboRenderer->count() == 0)
        FatalError("At least one renderer must be defined in veltrane.ini");
    FillResolutionList(cboResolution);

    cboGame->clear();
    FindEXEFiles(cboGame, Config.DeusExPath + "System\\");
    if (GameList.empty())
        FatalError("No game executables found in DeusExPath.");

    const TIniFile loader(GetSettingsFolder() + kLoaderIni);
    chkCheats->setChecked(loader.ReadFlag("Configs", "Cheats"));
    chkSafeMode->setChecked(loader.ReadFlag("Configs", "SafeMode"));
    Config.UseMyDocuments = loader.ReadFlag("Configs", "UseMyDocuments");
    chkMyDocuments->setChecked(Config.UseMyDocuments);
    Config.UserBasePath = UserBasePathFor(Config.UseMyDocuments, Config.DeusExPath);

    const QString lastRun = QString::fromStdString(loader.ReadValue("Configs", "LastRun", ""));
    int selected = 0;
    for (int i = 0; i < cboGame->count(); ++i) {
        if (cboGame->itemText(i).compare(lastRun, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    }
    if (!ChooseLoadableGame(selected))
        return;
    cboGame->setCurrentIndex(selected);
    cboGameChange();
    cboRendererChange();

    // Installing a filter again leaves one filter in place.
    for (QLineEdit* field : {edtFPSLimit, edtLatency, edtCustomWidth, edtCustomHeight, edtCache})
        field->installEventFilter(this);
}

bool TForm1::ChooseLoadableGame(int& selected) {
    auto missingIni = [this](int i) {
        return MissingGameIni(Config.DeusExPath,
                              LoadModEntry(GameList[static_cast<std::size_t>(i)]).IniFileName);
    };
    const auto missing = missingIni(selected);
    if (!missing)
        return true;
    // Loading a game without its main INI would end the program, at this and
    // every later start: choose a game that can be loaded instead.
    const std::string name = cboGame->itemText(selected).toStdString();
    for (int i = 0; i < cboGame->count(); ++i) {
        if (missingIni(i))
            continue;
        m_dialogs.MessageBox("Warning",
                             "The game \"" + name + "\" cannot be loaded: " + *missing +
                                 " not found. \"" + cboGame->itemText(i).toStdString() +
                                 "\" is chosen instead; please correct the game on the Mods page.",
                             TMsgKind::Warning);
        selected = i;
        return true;
    }
    cboGame->clear();
    GameList.clear();
    SetActivePage(PathsSheet);
    PageControl1Change();
    m_dialogs.MessageBox("Warning",
                         "No game can be loaded: " + *missing +
                             " not found. Please check your path settings and the games on the "
                             "Mods page.",
                         TMsgKind::Warning);
    return false;
}

char TForm1::edtNumericLimit(char key) {
    return ((key >= '0' && key <= '9') || key == 8) ? key : 0;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Only a typed printable character goes through the filter. Tab,
        // Backtab, Delete, Backspace and the other navigation and editing keys
        // carry control characters ("\t", "\x7f") or none at all under X11;
        // on Windows the dialog manager takes them before any key filter.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && text[0].isPrint()) {
            const bool ascii = text.size() == 1 && text[0].unicode() < 0x80;
            if (!ascii || edtNumericLimit(static_cast<char>(text[0].unicode())) == 0)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
