// The program's command line, run as a player runs it.

#include "support/storefixture.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <thread>

namespace {

// Starts the built program as a separate process and checks its output, its exit code and the
// environment it ends up with. RunProgram is for runs that end by themselves: it waits for the end
// and hands back an Outcome. WrapperProgram is for runs that stay open behind a window or box: it
// passes "--" before the arguments, lets a test look at the live process and kills it in its
// destructor. The wrapper tests build their game folders in temporary folders first, since the
// command names files in them.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// Runs the program with no display at all: a window it tried to open would
// make it fail instead of answering.
Outcome RunProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The platform is named outright so that an inherited value such as offscreen cannot let a
    // window open: xcb needs an X display, and the variables that lead to one were just removed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELTRANE_TEST_PROGRAM), arguments);
    Outcome run;
    // A program that cannot start, that runs past 60 seconds or that crashes leaves exitCode at
    // -1. The tests expect 0 or 2, so each of these cases fails their check of the code.
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutAWindow) {
    for (const char* option : {"--version", "-v"}) {
        const Outcome run = RunProgram({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option;
        // The whole output is compared, newline included, so an extra line on standard output
        // fails the test, and a new version number has to be changed here too.
        EXPECT_EQ(run.out, QStringLiteral("Veltrane 2.0.3\n")) << option;
    }
    for (const char* option : {"--help", "-h"}) {
        const Outcome run = RunProgram({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: veltrane [--help | --version]\n")))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("--version"))) << run.out.toStdString();
    }
}

TEST(CommandLine, UnknownArgumentsEndWithCode2) {
    // The three stand for an unknown option, a plain path and an option that QGuiApplication
    // itself understands. The last shows that "-platform" is refused here like the others.
    for (const char* argument : {"--bogus", "C:\\DeusEx", "-platform"}) {
        const Outcome run = RunProgram({QString::fromLatin1(argument)});
        EXPECT_EQ(run.exitCode, 2) << argument;
        EXPECT_TRUE(run.err.contains(QStringLiteral("unknown argument '") +
                                     QString::fromLatin1(argument) + QLatin1Char('\'')))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << argument;
    }
}

// Wrapper mode, started as a store starts it, in a home of its own with an
// offscreen window: the program keeps running while it shows its window or
// its box, so each check ends it.
class WrapperProgram {
public:
    explicit WrapperProgram(const QStringList& arguments,
                            const std::vector<std::pair<QString, QString>>& vars = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(m_home.path()));
        // XDG_CONFIG_HOME takes precedence over the .config folder below HOME, so an inherited
        // value would lead the program to the settings of whoever runs the tests.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QString::fromStdString(m_home.path() + "/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   QString::fromStdString(m_home.path() + "/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The inherited LD_PRELOAD goes before vars is applied, so a test can still pass one of
        // its own; the same order lets vars replace any value set above.
        env.remove(QStringLiteral("LD_PRELOAD"));
        for (const auto& [name, value] : vars)
            env.insert(name, value);
        testenv::MakeHostDirs(m_home.path() + "/run");
        m_program.setProcessEnvironment(env);
        m_program.start(QStringLiteral(VELTRANE_TEST_PROGRAM), QStringList{"--"} + arguments);
        // processId() is valid only once the program has started, and the overlay test builds its
        // /proc path from it.
        m_program.waitForStarted();
    }
    ~WrapperProgram() {
        m_program.kill();
        m_program.waitForFinished();
    }
    const std::string& home() const { return m_home.path(); }
    QProcess& process() { return m_program; }

    // The standard error once it holds text, waiting at most a minute.
    QString ErrorText() {
        // Each read empties the buffer, so the pieces are collected in text until a newline shows
        // that a full line has arrived. Standard error is read after every wait, whatever
        // waitForReadyRead returned, because that call reports on the current read channel, which
        // is standard output by default. If no newline comes, the result is what was read so far,
        // possibly nothing.
        QString text;
        for (int i = 0; i < 600 && !text.contains('\n'); ++i) {
            m_program.waitForReadyRead(100);
            text += QString::fromLocal8Bit(m_program.readAllStandardError());
        }
        return text;
    }

private:
    // Declared before m_program so that it is destroyed after it: the folder outlives the process
    // that uses it.
    testenv::TempDir m_home;
    QProcess m_program;
};

TEST(CommandLine, WrapperModeRefusesABadCommandWithItsReason) {
    testenv::TempDir files;
    const std::string game = files.path() + "/Deus Ex";
    storefixture::MakeGameFolder(game);
    // This file exists and lies in a folder named System, so its refusal can only come from the
    // folder above not being a game folder.
    testenv::WriteHostFile(files.path() + "/Other/System/Other.exe", "MZ");
    const struct {
        QStringList command;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("veltrane: No command follows \"--\".")},
        {{QStringLiteral("wine"), QStringLiteral("--version")},
         QStringLiteral("veltrane: The command names no game executable")},
        {{QStringLiteral("wine"), QString::fromStdString(files.path() + "/Other/System/Other.exe")},
         QString::fromStdString("veltrane: " + files.path() +
                                "/Other/System/Other.exe is not in the System folder of a Deus "
                                "Ex game folder.")},
        {{QStringLiteral("wine"), QString::fromStdString(game + "/System/Gone.exe")},
         QString::fromStdString("veltrane: The game does not exist: " + game +
                                "/System/Gone.exe")},
    };
    for (const auto& c : cases) {
        // Each case gets a new program with a new home, so the check for the settings folder
        // cannot be upset by an earlier case.
        WrapperProgram program(c.command);
        const QString err = program.ErrorText();
        // Only the start is compared, because ErrorText also returns the newline and whatever
        // follows the expected words.
        EXPECT_TRUE(err.startsWith(c.message)) << err.toStdString();
        // Its box is open: nothing was started, and the program did not go on
        // to its window (which would have made the settings folder).
        EXPECT_EQ(program.process().state(), QProcess::Running);
        EXPECT_FALSE(testenv::HostExists(program.home() + "/.config/Veltrane"));
    }
}

TEST(CommandLine, WrapperModeLeavesSteamsOverlayOutOfItsWindow) {
    testenv::TempDir files;
    const std::string game = files.path() + "/Deus Ex";
    storefixture::MakeGameFolder(game);
    storefixture::MakeFakePrefix(files.path() + "/compatdata/pfx", "steamuser");
    const QString overlay =
        QString::fromStdString(files.path() + "/ubuntu12_32/gameoverlayrenderer.so:" +
                               files.path() + "/ubuntu12_64/gameoverlayrenderer.so");
    // One entry lies in steam-runtime and one does not: the first has to go and /opt/keep has to
    // stay. LD_PRELOAD above holds overlay libraries alone, so there the whole variable has to go.
    const QString libraries =
        QString::fromStdString(files.path() + "/ubuntu12_32/steam-runtime/usr/lib:/opt/keep");
    WrapperProgram program({QStringLiteral("/bin/true"), QStringLiteral("waitforexitandrun"),
                            QString::fromStdString(game + "/System/DeusEx.exe")},
                           {{QStringLiteral("LD_PRELOAD"), overlay},
                            {QStringLiteral("LD_LIBRARY_PATH"), libraries},
                            {QStringLiteral("STEAM_COMPAT_DATA_PATH"),
                             QString::fromStdString(files.path() + "/compatdata")}});
    // The process's environment as it started the second time.
    const std::string environ = "/proc/" + std::to_string(program.process().processId()) + "/environ";
    std::vector<std::string> vars;
    // A process keeps its id when it replaces itself by exec, and its environ file then shows the
    // new environment. Until that happens vars holds the first start's values, so the loop looks
    // every 100 ms for a VELTRANE_STORE_ name, 600 times at most.
    for (int i = 0; i < 600; ++i) {
        vars.clear();
        const std::string text = testenv::ReadHostFile(environ);
        // Entries end with a NUL. For "A=1\0B=2\0" the first pass takes 0 to 3 and moves start to
        // 4, the second takes 4 to 7 and moves it to 8, the size, which ends the loop. Without a
        // last NUL, find gives npos and the rest is taken as one entry.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\0', start);
            vars.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        if (std::find_if(vars.begin(), vars.end(), [](const std::string& v) {
                return v.starts_with("VELTRANE_STORE_");
            }) != vars.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The "=" belongs to the comparison, so a longer name with the same beginning does not match.
    // "(unset)" keeps a missing variable apart from an empty one.
    const auto value = [&](const std::string& name) -> std::string {
        for (const std::string& v : vars)
            if (v.starts_with(name + "="))
                return v.substr(name.size() + 1);
        return "(unset)";
    };
    EXPECT_EQ(value("LD_PRELOAD"), "(unset)");
    EXPECT_EQ(value("LD_LIBRARY_PATH"), "/opt/keep");
    // The stored value has a "=" of its own in front, after the one that ends the name, so the raw
    // entry reads NAME==value.
    EXPECT_EQ(value("VELTRANE_STORE_LD_PRELOAD"), "=" + overlay.toStdString());
    EXPECT_EQ(value("VELTRANE_STORE_LD_LIBRARY_PATH"), "=" + libraries.toStdString());
    EXPECT_EQ(program.process().state(), QProcess::Running); // its window is open
}

} // namespace
