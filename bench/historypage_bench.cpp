// How long the History page takes to fill with 60 snapshots of 3 slots, each
// slot with a SaveInfo.dxs picture, in a temporary Wine prefix (printed, not
// checked):
//   build/tests/ui/historypage_bench [rounds]
// "cold" is the first fill after the window is built; "warm" the median of
// the fills after it.

#include "saveinfofixture.h"
#include "uitest.h"

#include <QApplication>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

constexpr int kSnapshots = 60, kSlots = 3;

// The window tests' prefix and game, outside a test run.
class THistoryPageBench : public uitest::WindowTest {
public:
    int Run(int rounds);

private:
    void TestBody() override {}
};

double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int THistoryPageBench::Run(int rounds) {
    SetUp();
    const char* places[] = {"Liberty Island", "Hell's Kitchen", "Battery Park", "Vandenberg"};
    for (int i = 0; i < kSnapshots; ++i) {
        const THistoryTime when{2026, 11, 1 + i / 12, 8 + i % 12, 0, 0};
        for (int slot = 1; slot <= kSlots; ++slot) {
            uitest::TSaveInfoFixture save;
            save.Description = "Save " + std::to_string(i * kSlots + slot);
            save.MissionLocation = places[(i + slot) % 4];
            save.Day = when.Day;
            save.Hour = when.Hour;
            save.Shade = i + slot;
            // As the game does: a new file, never the snapshot's written over.
            const std::string folder = Game("Save/Save000" + std::to_string(slot));
            std::filesystem::remove_all(folder);
            testenv::WriteHostFile(folder + "/SaveInfo.dxs", uitest::SaveInfoFile(save));
        }
        const TSnapshotResult made = TakeSnapshot("C:\\DeusEx\\Save\\", "Deus Ex", when);
        if (made.Outcome != TSnapshotResult::TOutcome::Made) {
            std::fprintf(stderr, "snapshot %d not made: %s\n", i, made.Error.c_str());
            TearDown();
            return 1;
        }
    }

    TForm1& form = Open();
    form.PageControl1->setCurrentWidget(form.HistorySheet);
    const double cold = Milliseconds([&] { form.FillHistoryPage(); });
    std::vector<double> warm;
    for (int i = 0; i < rounds; ++i)
        warm.push_back(Milliseconds([&] { form.FillHistoryPage(); }));
    std::sort(warm.begin(), warm.end());
    // Every snapshot opened: each fill reads every slot's save info again.
    form.lvSnapshots->expandAll();
    std::vector<double> open;
    for (int i = 0; i < rounds; ++i)
        open.push_back(Milliseconds([&] { form.FillHistoryPage(); }));
    std::sort(open.begin(), open.end());
    // The part of it that is the core's listing and measuring.
    std::vector<double> listing;
    for (int i = 0; i < rounds; ++i)
        listing.push_back(Milliseconds([] { ListSnapshots("C:\\DeusEx\\Save\\", true); }));
    std::sort(listing.begin(), listing.end());
    const int rows = form.lvSnapshots->topLevelItemCount();
    std::printf("FillHistoryPage, %d snapshots of %d slots (%d rows listed)\n", kSnapshots, kSlots,
                rows);
    std::printf("  cold: %.1f ms\n", cold);
    std::printf("  warm: median %.1f ms, min %.1f ms, max %.1f ms (%d rounds)\n",
                warm[warm.size() / 2], warm.front(), warm.back(), rounds);
    std::printf("  warm, every snapshot open: median %.1f ms\n", open[open.size() / 2]);
    std::printf("  of which ListSnapshots (measured): median %.1f ms\n",
                listing[listing.size() / 2]);
    TearDown();
    return rows == kSnapshots ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrane"));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    return THistoryPageBench().Run(rounds);
}
