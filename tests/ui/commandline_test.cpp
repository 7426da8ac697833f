// The program's command line, run as a player runs it.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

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
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELTRANE_TEST_PROGRAM), arguments);
    Outcome run;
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
    for (const char* argument : {"--bogus", "C:\\DeusEx", "-platform"}) {
        const Outcome run = RunProgram({QString::fromLatin1(argument)});
        EXPECT_EQ(run.exitCode, 2) << argument;
        EXPECT_TRUE(run.err.contains(QStringLiteral("unknown argument '") +
                                     QString::fromLatin1(argument) + QLatin1Char('\'')))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << argument;
    }
}

} // namespace
