// Wrapper mode in the program itself, started as the stores start it:
//   Lutris's command prefix: "veltrane -- mangohud WINE .../DeusEx.exe -skipintro"
//     with Lutris's variables (lutris/lutris lutris/runner_interpreter.py: the
//     prefix command goes before mangohud and the runner's command;
//     lutris/runners/wine.py and lutris/game.py: WINEPREFIX, WINE, GAME_NAME,
//     LUTRIS_GAME_UUID, ...);
//   Steam's launch options "veltrane -- %command%": steam-launch-wrapper --
//     reaper SteamLaunch AppId=6910 -- proton waitforexitandrun EXE, with
//     Steam's overlay preloaded and its runtime's library path
//     (ValveSoftware/steam-runtime docs of the launch chain,
//     ValveSoftware/Proton "proton"), which the program leaves out of its
//     window by starting itself once more.
// The window opens on an X display of the test's own; a real click on "Run!"
// closes it, the last program of the chain gets winrun.exe and the game's
// command line in the game's place and the store's environment exactly, and
// the program ends with that program's exit code once it ends.

#include "support/storefixture.h"
#include "support/testenv.h"
#include "uitest.h"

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

// An X server of the test's own, on the first free display. It must not
// reset when its last client leaves: the next program, started as the one
// before ends, would find no display while it does.
class OwnDisplay {
public:
    OwnDisplay() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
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

// The variables the last program of a chain notes, in this order.
const char* const kNoted[] = {"WINEPREFIX",      "STEAM_COMPAT_DATA_PATH", "SteamGameId",
                              "LD_PRELOAD",      "LD_LIBRARY_PATH",        "GAME_NAME",
                              "LUTRIS_GAME_UUID"};

// A program of the chain that runs what follows its first "--".
void WritePassOn(const std::string& path) {
    testenv::WriteHostFile(
        path, "#!/bin/sh\nwhile [ \"$1\" != -- ]; do shift; done; shift\nexec \"$@\"\n");
    fs::permissions(path, fs::perms::owner_all);
}

// The last program of a chain: notes its name, arguments and variables in
// $WRAP_RECORD, waits for $WRAP_RECORD.go and ends with 9.
void WriteLastProgram(const std::string& path) {
    std::string names;
    for (const char* name : kNoted)
        names += std::string(" ") + name;
    testenv::WriteHostFile(
        path,
        "#!/bin/sh\n"
        "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
        "  printf '\\nenv'; for v in" +
            names +
            "; do eval \"printf '|%s=%s' $v \\\"\\${$v-(unset)}\\\"\"; done; echo; "
            "} >\"$WRAP_RECORD.part\"\n"
            "mv \"$WRAP_RECORD.part\" \"$WRAP_RECORD\"\n"
            "unset LD_PRELOAD\n" // the overlay stands in by name only
            "i=0; while [ ! -e \"$WRAP_RECORD.go\" ] && [ $i -lt 600 ]; do sleep 0.1; "
            "i=$((i+1)); done\n"
            "exit 9\n");
    fs::permissions(path, fs::perms::owner_all);
}

TEST(WrapperProgram, RunClosesTheWindowAndEndsWithTheCommandsExitCode) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/deps.sh installs them)";
    testenv::TempDir home;
    const std::string game = home.path() + "/Games/Deus Ex";
    storefixture::MakeGameFolder(game);
    const std::string exe = game + "/System/DeusEx.exe";
    const std::string lutrisPrefix = home.path() + "/Games/deus-ex";
    storefixture::MakeFakePrefix(lutrisPrefix, "me");
    const std::string compat = home.path() + "/Steam/steamapps/compatdata/6910";
    storefixture::MakeFakePrefix(compat + "/pfx", "steamuser");
    const std::string mangohud = home.path() + "/bin/mangohud";
    testenv::WriteHostFile(mangohud, "#!/bin/sh\nexec \"$@\"\n");
    fs::permissions(mangohud, fs::perms::owner_all);
    const std::string wine = home.path() + "/.local/share/lutris/runners/wine/lutris-GE/bin/wine";
    WriteLastProgram(wine);
    const std::string ubuntu = home.path() + "/Steam/ubuntu12_32/";
    WritePassOn(ubuntu + "steam-launch-wrapper");
    WritePassOn(ubuntu + "reaper");
    const std::string proton = home.path() + "/Steam/steamapps/common/Proton 9.0/proton";
    WriteLastProgram(proton);

    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    const auto set = [](QProcessEnvironment& env, const std::string& name,
                        const std::string& value) {
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    };
    set(base, "HOME", home.path());
    set(base, "XDG_CONFIG_HOME", home.path() + "/.config");
    set(base, "XDG_RUNTIME_DIR", home.path() + "/run");
    testenv::MakeHostDirs(home.path() + "/run");
    fs::permissions(home.path() + "/run", fs::perms::owner_all);
    set(base, "DISPLAY", display.name().toStdString());
    set(base, "QT_QPA_PLATFORM", "xcb");
    set(base, "WRAP_RECORD", home.path() + "/record.txt");
    for (const char* name : kNoted)
        base.remove(QString::fromLatin1(name));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));

    const struct {
        const char* store;
        std::vector<std::string> before; // the chain up to the game
        std::size_t last;                // its last program, which notes what it got
        std::vector<std::pair<std::string, std::string>> env;
        std::string gameFolder; // as the game sees it
    } cases[] = {
        {"Lutris",
         {mangohud, wine},
         1,
         {{"WINEDEBUG", "-all"},
          {"WINEARCH", "win64"},
          {"WINE", wine},
          {"WINEPREFIX", lutrisPrefix},
          {"MANGOHUD", "1"},
          {"GAME_NAME", "Deus Ex: Game of the Year Edition"},
          {"LUTRIS_GAME_UUID", "0b3c5f7e-26b1-4a6e-9a9d-5f0e3c2d1a44"}},
         testenv::ZPath(game) + "\\"},
        {"Steam",
         {ubuntu + "steam-launch-wrapper", "--", ubuntu + "reaper", "SteamLaunch", "AppId=6910",
          "--", proton, "waitforexitandrun"},
         6,
         {{"SteamAppId", "6910"},
          {"SteamGameId", "6910"},
          {"STEAM_COMPAT_DATA_PATH", compat},
          {"STEAM_COMPAT_CLIENT_INSTALL_PATH", home.path() + "/Steam"},
          {"LD_PRELOAD", ubuntu + "gameoverlayrenderer.so:" + home.path() +
                             "/Steam/ubuntu12_64/gameoverlayrenderer.so"},
          {"LD_LIBRARY_PATH", ubuntu + "steam-runtime/usr/lib/x86_64-linux-gnu"}},
         testenv::ZPath(game) + "\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const std::string record = home.path() + "/record.txt";
        fs::remove(record);
        fs::remove(record + ".go");
        QProcessEnvironment env = base;
        for (const auto& [name, value] : c.env)
            set(env, name, value);
        QStringList arguments{QStringLiteral("--")};
        for (const std::string& arg : c.before)
            arguments << QString::fromStdString(arg);
        arguments << QString::fromStdString(exe) << QStringLiteral("-skipintro");

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELTRANE_TEST_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted());
        const QString pid = QString::number(program.processId());
        const auto window = [&] {
            return Output(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), pid, QStringLiteral("--name"),
                           QStringLiteral("^Veltrane")},
                          base)
                .section(QLatin1Char('\n'), 0, 0);
        };
        QString id;
        ASSERT_TRUE(WaitFor([&] { return !(id = window()).isEmpty(); })) << "no window";

        // A click of the mouse on "Run!" (4, 287, 377 x 25 on the Main page,
        // below the page tabs), repeated until the chain runs, in case the
        // first came before the window took input.
        ASSERT_TRUE(WaitFor([&] {
            if (testenv::HostExists(record))
                return true;
            Output(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                    QStringLiteral("196"), QStringLiteral("326"), QStringLiteral("click"),
                    QStringLiteral("1")},
                   base);
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            return testenv::HostExists(record);
        })) << "Run! started nothing";

        // The store's command runs: the window is gone, the program waits for it.
        EXPECT_TRUE(WaitFor([&] { return window().isEmpty(); }, 30));
        EXPECT_EQ(program.state(), QProcess::Running);
        const std::vector<std::string> lines = uitest::ReadLinesWhenThere(record);
        ASSERT_EQ(lines.size(), 2u);
        // The last program got its own arguments, then winrun.exe and the
        // game's command line in the game's place.
        std::string start = fs::path(c.before[c.last]).filename().string();
        for (std::size_t i = c.last + 1; i < c.before.size(); ++i)
            start += "|" + c.before[i];
        start += "|" + fs::path(VELTRANE_TEST_PROGRAM).parent_path().append("winrun.exe").string();
        start += "|--wait|\"" + c.gameFolder + "System\\DeusEx.exe\" ";
        EXPECT_TRUE(lines[0].starts_with(start)) << lines[0];
        // Its variables are the ones the store gave, the overlay included.
        std::string noted = "env";
        for (const char* name : kNoted)
            noted += "|" + std::string(name) + "=" +
                     env.value(QString::fromLatin1(name), QStringLiteral("(unset)")).toStdString();
        EXPECT_EQ(lines[1], noted);

        testenv::WriteHostFile(record + ".go", "");
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 9);
    }
}

} // namespace
