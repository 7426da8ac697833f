// "Set up in my store" on the Paths page: the list of stores with their
// state, the action chosen there carried out, and the list itself driven by
// keys.

#include "uitest.h"

#include "support/testenv.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using uitest::WindowTest;

// Steam's per-account settings with the game's section, as Steam keeps them
// (KeyValues text, developer.valvesoftware.com/wiki/KeyValues).
constexpr const char* kLocalConfig = "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n"
                                     "\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
                                     "\t\t\t\t\"apps\"\n\t\t\t\t{\n\t\t\t\t\t\"6910\"\n"
                                     "\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-nosound\"\n"
                                     "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";

class StoreSetupPageTest : public WindowTest {};

TEST_F(StoreSetupPageTest, TheListShowsEachStoreAndCarriesOutTheActionChosen) {
    TForm1& form = Open();
    form.StoreProgram = VELTRANE_TEST_PROGRAM; // what the stores would start
    // No store keeps settings of the game: nothing to set up.
    QTest::mouseClick(form.btnStoreSetup, Qt::LeftButton);
    ASSERT_EQ(m_dialogs.storeOffers.size(), 1u);
    ASSERT_EQ(m_dialogs.storeOffers[0].size(), 3u);
    int row = 0;
    for (const char* store : {"Steam", "Heroic", "Lutris"}) {
        const TStoreRow& offered = m_dialogs.storeOffers[0][row++];
        EXPECT_EQ(offered.Label.rfind(std::string(store) + ": no settings of Deus Ex found", 0), 0u)
            << offered.Label;
        EXPECT_FALSE(offered.CanSetUp);
        EXPECT_FALSE(offered.CanRemove);
    }

    const std::string config = m_home + "/.local/share/Steam/userdata/22202/config/localconfig.vdf";
    fs::create_directories(m_home + "/.local/share/Steam/steamapps");
    testenv::WriteHostFile(config, kLocalConfig);
    m_dialogs.storeAnswers.push_back({0, false});
    QTest::mouseClick(form.btnStoreSetup, Qt::LeftButton);
    EXPECT_EQ(m_dialogs.storeOffers[1][0].Label, "Steam: not set up");
    EXPECT_TRUE(m_dialogs.storeOffers[1][0].CanSetUp);
    // The program running now goes into the launch options, the player's
    // own kept.
    const std::string options = testenv::ReadHostFile(config);
    EXPECT_NE(options.find("-- %command% -nosound"), std::string::npos) << options;
    EXPECT_NE(options.find(VELTRANE_TEST_PROGRAM), std::string::npos) << options;
    ASSERT_FALSE(m_dialogs.boxes.empty());
    EXPECT_NE(m_dialogs.boxes.back().text.find("Steam now starts Deus Ex through Veltrane"),
              std::string::npos);

    m_dialogs.storeAnswers.push_back({0, true});
    QTest::mouseClick(form.btnStoreSetup, Qt::LeftButton);
    EXPECT_EQ(m_dialogs.storeOffers[2][0].Label,
              "Steam: set up, it starts Deus Ex through Veltrane");
    EXPECT_TRUE(m_dialogs.storeOffers[2][0].CanRemove);
    EXPECT_EQ(testenv::ReadHostFile(config), kLocalConfig);
}

TEST(StoreSetupList, KeysChooseTheActionsEachRowAllows) {
    const std::vector<TStoreRow> rows = {{"Steam: not set up", true, false},
                                         {"Heroic: set up", false, true},
                                         {"Lutris: no settings of Deus Ex found", false, false}};
    const auto whenOpen = uitest::WhenModalOpen;
    TQtFormDialogs dialogs;
    const auto buttons = [](QDialog& dialog) {
        return std::pair{dialog.findChild<QPushButton*>(QStringLiteral("btnStoreSetUp")),
                         dialog.findChild<QPushButton*>(QStringLiteral("btnStoreRemove"))};
    };

    // Return on the first row sets it up.
    whenOpen([&](QDialog& dialog) {
        auto [setUp, remove] = buttons(dialog);
        ASSERT_TRUE(setUp && remove);
        EXPECT_TRUE(setUp->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    });
    std::optional<TStoreAction> chosen = dialogs.ChooseStoreSetup(rows);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Row, 0);
    EXPECT_FALSE(chosen->Remove);

    // Down to a row set up: Return removes.
    whenOpen([&](QDialog& dialog) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Down);
        auto [setUp, remove] = buttons(dialog);
        EXPECT_FALSE(setUp->isEnabled());
        EXPECT_TRUE(remove->isEnabled());
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    });
    chosen = dialogs.ChooseStoreSetup(rows);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->Row, 1);
    EXPECT_TRUE(chosen->Remove);

    // A store without the game offers nothing; Escape closes the list.
    whenOpen([&](QDialog& dialog) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Down);
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Down);
        auto [setUp, remove] = buttons(dialog);
        EXPECT_FALSE(setUp->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dialogs.ChooseStoreSetup(rows).has_value());
}

} // namespace
