/*
 * Checks the refresh rate arithmetic and the listing of display modes, the latter with no display,
 * with an installed source and against real Xvfb servers. EnumDisplayModes takes no argument, so
 * the tests steer it through state of the whole process: the DISPLAY variable and the source set
 * by SetDisplayModeSource. A scoped object puts DISPLAY back, while the source is put back by an
 * explicit call. In the server tests the process must first report its display number, then
 * DISPLAY is pointed at it, and only then are modes listed.
 */
#include "system/display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Sets or clears DISPLAY for the life of the object.
class DisplayVar {
public:
    // No value removes the variable, whereas an empty string leaves it set but empty; the tests
    // use both. The old value is copied before the change, because setenv may invalidate the
    // pointer getenv returned.
    explicit DisplayVar(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("DISPLAY"))
            m_old = old;
        if (value)
            ::setenv("DISPLAY", value->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    // A variable that was unset before is unset again rather than left empty. Nested objects
    // restore correctly because they end in reverse order.
    ~DisplayVar() {
        if (m_old)
            ::setenv("DISPLAY", m_old->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    DisplayVar(const DisplayVar&) = delete;
    DisplayVar& operator=(const DisplayVar&) = delete;

private:
    std::optional<std::string> m_old;
};

// Looks in three fixed folders, not along PATH; a server installed elsewhere counts as absent and
// its tests are skipped.
bool XvfbInstalled() {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (::access((std::string(dir) + "Xvfb").c_str(), X_OK) == 0)
            return true;
    return false;
}

// A private X server. Xvfb picks a free display number itself and writes it
// to a pipe once it accepts connections (-displayfd), so there is no race
// with other servers and no fixed sleep.
class Xvfb {
public:
    explicit Xvfb(std::vector<std::string> extraArgs) {
        // The write end goes to the server; the read end stays here.
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The write end has no close-on-exec flag, so the child inherits it under the same number
        // that is passed here as text.
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-nolisten", "tcp",        "-noreset"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must stay unchanged until the
        // spawn; the list ends with a null pointer.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Without /dev/null the server still starts, only with its output visible. The duplicates
        // made here stay open in the child although devnull itself is close-on-exec.
        if (devnull >= 0) {
            posix_spawn_file_actions_adddup2(&actions, devnull, 1);
            posix_spawn_file_actions_adddup2(&actions, devnull, 2);
        }
        int rc = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (devnull >= 0)
            ::close(devnull);
        ::close(fds[1]);
        // posix_spawnp returns an error number instead of setting errno. Resetting the id keeps
        // the destructor from signalling a process that does not exist.
        if (rc != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }

        // Bounded wait: a server that has not answered in 20 s counts as failed.
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            // Waking every 200 ms lets the loop test its deadline; a timeout and an interrupted
            // poll both just try again.
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char c;
            ssize_t n = ::read(fds[0], &c, 1);
            // End of file can be seen only because this process closed its own copy of the write
            // end after the spawn.
            if (n <= 0)
                break; // the server exited
            // Only the newline completes the number: "99\n" gives ":99", while digits cut off by
            // an exit or the deadline leave m_display empty.
            if (c == '\n') {
                m_display = ":" + number;
                break;
            }
            number += c;
        }
        ::close(fds[0]);
    }

    // Also reaps a server that started but never reported a number. It gets about 5 s (50 waits of
    // 100 ms) to end after SIGTERM, then is killed, and the last waitpid blocks so that no zombie
    // remains.
    ~Xvfb() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N" once the server runs, empty when it could not be started.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

std::string Describe(const std::vector<TDisplayMode>& modes) {
    std::string out;
    for (const auto& m : modes)
        out += std::to_string(m.PelsWidth) + "x" + std::to_string(m.PelsHeight) + "x" +
               std::to_string(m.BitsPerPel) + "@" + std::to_string(m.DisplayFrequency) + " ";
    return out;
}

struct RefreshCase {
    const char* name;
    std::uint64_t dotClock;
    std::uint32_t hTotal, vTotal;
    bool doubleScan, interlace;
    std::uint32_t hertz;
};

// The rate is the clock divided by the pixels of a frame: 148351648 / (2200 * 1125) = 59.94, so
// 60. Interlace doubles it (30 to 60) and double scan halves it (120.13 to 60.07). A zero in any
// of the three timings expects 60 instead of a division by zero.
TEST(ModeRefreshRate, RoundsTimingsToWholeHertz) {
    const RefreshCase cases[] = {
        {"1080p 60", 148500000, 2200, 1125, false, false, 60},
        {"1080p 59.94 rounds up", 148351648, 2200, 1125, false, false, 60},
        {"1280x1024 75", 135000000, 1688, 1066, false, false, 75},
        {"1024x768 70.07 rounds down", 75000000, 1328, 806, false, false, 70},
        {"1080i counts fields", 74250000, 2200, 1125, false, true, 60},
        {"double scan halves the rate", 12590000, 400, 262, true, false, 60},
        {"no clock", 0, 2200, 1125, false, false, 60},
        {"no line length", 148500000, 0, 1125, false, false, 60},
        {"no frame length", 148500000, 2200, 0, false, false, 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeRefreshRate(c.dotClock, c.hTotal, c.vTotal, c.doubleScan, c.interlace),
                  c.hertz)
            << c.name;
}

TEST(EnumDisplayModes, NoDisplayGivesNoModes) {
    {
        DisplayVar unset(std::nullopt);
        EXPECT_TRUE(EnumDisplayModes().empty());
    }
    {
        DisplayVar empty{std::string()};
        EXPECT_TRUE(EnumDisplayModes().empty());
    }
    {
        // A display number no server listens on.
        DisplayVar missing(std::string(":65000"));
        EXPECT_TRUE(EnumDisplayModes().empty());
    }
}

TEST(EnumDisplayModes, InstalledSourceReplacesTheSystem) {
    const std::vector<TDisplayMode> fixed = {{32, 800, 600, 60, 0, 0}, {16, 640, 480, 75, 1, 0}};
    // The lambda refers to fixed, so the earlier source has to be back before this test returns.
    TDisplayModeSource before = SetDisplayModeSource([&] { return fixed; });
    DisplayVar unset(std::nullopt);
    EXPECT_EQ(EnumDisplayModes(), fixed);
    SetDisplayModeSource(before);
    // With the earlier source back and DISPLAY still unset, an empty list shows that the fixed
    // modes are gone.
    EXPECT_TRUE(EnumDisplayModes().empty());
}

TEST(EnumDisplayModes, XvfbScreenThroughRandR) {
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed; the X server path is not tested";
    Xvfb server({"-screen", "0", "1920x1080x24"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // Declared after the server, so DISPLAY is restored before the server is stopped.
    DisplayVar display(server.display());

    std::vector<TDisplayMode> modes = EnumDisplayModes();
    ASSERT_FALSE(modes.empty());
    const TDisplayMode wanted{32, 1920, 1080, 60, 0, 0};
    EXPECT_NE(std::find(modes.begin(), modes.end(), wanted), modes.end()) << Describe(modes);
    for (const auto& m : modes) {
        // The screen was started with depth 24, yet its modes are expected to report 32 bits per
        // pixel.
        EXPECT_EQ(m.BitsPerPel, 32u) << Describe(modes);
        EXPECT_EQ(m.DisplayOrientation, 0u);
        EXPECT_EQ(m.DisplayFixedOutput, 0u);
    }
}

TEST(EnumDisplayModes, WithoutRandRTheCurrentSizeAt60Hertz) {
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed; the X server path is not tested";
    Xvfb server({"-extension", "RANDR", "-screen", "0", "1024x768x16"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    DisplayVar display(server.display());

    std::vector<TDisplayMode> modes = EnumDisplayModes();
    // Exactly one mode is expected, with the screen's own depth of 16 and a rate of 60.
    const std::vector<TDisplayMode> wanted = {{16, 1024, 768, 60, 0, 0}};
    EXPECT_EQ(modes, wanted) << Describe(modes);
}

} // namespace
