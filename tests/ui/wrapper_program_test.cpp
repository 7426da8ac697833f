// Wrapper mode in the program itself, started as Lutris starts its command
// prefix: "veltrane -- mangohud WINE ...\DeusEx.exe -skipintro" with Lutris's
// variables (lutris/lutris lutris/runner_interpreter.py: the prefix command
// goes before mangohud and the runner's command; lutris/runners/wine.py and
// lutris/game.py: WINEPREFIX, WINE, GAME_NAME, LUTRIS_GAME_UUID, ...). The
// window opens on an X display of the test's own; a real click on "Run!"
// closes it, the stand-in Wine gets winrun.exe and the game's command line
// in the game's place, and the program ends with the stand-in's exit code
// once it ends.

#include "support/storefixture.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs a program to its end and gives its standard output ("" on failure).
QString Output(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// An X server of the test's own, on the first free display.
class OwnDisplay {
public:
    OwnDisplay() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // Xvfb writes the display's number once it takes connections.
        for (int i = 0; i < 300 && m_number.isEmpty(); ++i) {
            m_server.waitForReadyRead(100);
            m_number = QString::fromLatin1(m_server.readAllStandardOutput()).trimmed();
        }
    }
    ~OwnDisplay() {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    QString name() const { return m_number.isEmpty() ? QString() : QLatin1Char(':') + m_number; }

private:
    QProcess m_server;
    QString m_number;
};

bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST(WrapperProgram, RunClosesTheWindowAndEndsWithTheCommandsExitCode) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/deps.sh installs them)";
    testenv::TempDir home;
    const std::string prefix = home.path() + "/Games/deus-ex";
    storefixture::MakeFakePrefix(prefix, "me");
    const std::string game = home.path() + "/GOG Games/Deus Ex";
    storefixture::MakeGameFolder(game);
    const std::string record = home.path() + "/record.txt";
    // mangohud runs its command; Lutris's Wine notes what it got, waits to
    // be let go, and ends with 9.
    const std::string mangohud = home.path() + "/bin/mangohud";
    const std::string wine = home.path() + "/.local/share/lutris/runners/wine/lutris-GE/bin/wine";
    testenv::WriteHostFile(mangohud, "#!/bin/sh\nexec \"$@\"\n");
    testenv::WriteHostFile(
        wine, "#!/bin/sh\n"
              "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
              "  printf '\\n%s|%s|%s\\n' \"$WINEPREFIX\" \"$GAME_NAME\" \"$LUTRIS_GAME_UUID\"; "
              "} >\"$WRAP_RECORD.part\"\n"
              "mv \"$WRAP_RECORD.part\" \"$WRAP_RECORD\"\n"
              "i=0; while [ ! -e \"$WRAP_RECORD.go\" ] && [ $i -lt 600 ]; do sleep 0.1; "
              "i=$((i+1)); done\n"
              "exit 9\n");
    fs::permissions(mangohud, fs::perms::owner_all);
    fs::permissions(wine, fs::perms::owner_all);

    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* name, const std::string& value) {
        env.insert(QString::fromLatin1(name), QString::fromStdString(value));
    };
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home.path() + "/.config");
    set("XDG_RUNTIME_DIR", home.path() + "/run");
    testenv::MakeHostDirs(home.path() + "/run");
    fs::permissions(home.path() + "/run", fs::perms::owner_all);
    set("DISPLAY", display.name().toStdString());
    set("QT_QPA_PLATFORM", "xcb");
    set("WRAP_RECORD", record);
    set("WINEDEBUG", "-all");
    set("WINEARCH", "win64");
    set("WINE", wine);
    set("WINEPREFIX", prefix);
    set("MANGOHUD", "1");
    set("GAME_NAME", "Deus Ex: Game of the Year Edition");
    set("LUTRIS_GAME_UUID", "0b3c5f7e-26b1-4a6e-9a9d-5f0e3c2d1a44");
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELTRANE_TEST_PROGRAM),
                  {QStringLiteral("--"), QString::fromStdString(mangohud),
                   QString::fromStdString(wine),
                   QString::fromStdString(game + "/System/DeusEx.exe"),
                   QStringLiteral("-skipintro")});
    ASSERT_TRUE(program.waitForStarted());
    const QString pid = QString::number(program.processId());
    const auto window = [&] {
        return Output(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), pid, QStringLiteral("--name"),
                       QStringLiteral("^Veltrane")},
                      env)
            .section(QLatin1Char('\n'), 0, 0);
    };
    QString id;
    ASSERT_TRUE(WaitFor([&] { return !(id = window()).isEmpty(); })) << "no window";

    // A click of the mouse on "Run!" (4, 287, 377 x 25 on the Main page,
    // below the page tabs), repeated until the stand-in Wine runs, in case
    // the first came before the window took input.
    ASSERT_TRUE(WaitFor([&] {
        if (testenv::HostExists(record))
            return true;
        Output(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("196"),
                QStringLiteral("326"), QStringLiteral("click"), QStringLiteral("1")},
               env);
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        return testenv::HostExists(record);
    })) << "Run! started nothing";

    // The store's command runs: the window is gone, the program waits for it.
    EXPECT_TRUE(WaitFor([&] { return window().isEmpty(); }, 30));
    EXPECT_EQ(program.state(), QProcess::Running);
    const std::string text = testenv::ReadHostFile(record);
    const std::string commandLine = "\"" + testenv::ZPath(game) + "\\System\\DeusEx.exe\" ";
    const std::string expectedStart = "wine|" + fs::path(VELTRANE_TEST_PROGRAM)
                                                    .parent_path()
                                                    .append("winrun.exe")
                                                    .string() +
                                      "|--wait|" + commandLine;
    EXPECT_TRUE(text.starts_with(expectedStart)) << text;
    EXPECT_NE(text.find("\n" + prefix + "|Deus Ex: Game of the Year Edition|"
                                        "0b3c5f7e-26b1-4a6e-9a9d-5f0e3c2d1a44\n"),
              std::string::npos)
        << text;

    testenv::WriteHostFile(record + ".go", "");
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 9);
}

} // namespace
