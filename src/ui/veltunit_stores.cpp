// "Set up in my store" on the Paths page: the stores that keep settings of
// the game start it through this program (wrapper mode), or no longer do.

#include "ui/veltunit.h"

#include "stores/storesetup.h"
#include "system/process.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

void TForm1::btnStoreSetupClick() {
    std::vector<TStoreRow> rows;
    for (const stores::TStore store : stores::kStores) {
        const std::string name = stores::StoreName(store);
        const stores::TStoreSetupState state = stores::StoreSetupState(store);
        TStoreRow row;
        row.Label = name + ": ";
        if (!state.Found)
            row.Label += "no settings of Deus Ex found" +
                         (state.Problem.empty() ? std::string() : " (" + state.Problem + ")");
        else
            row.Label += state.SetUp ? "set up, it starts Deus Ex through Veltrane" : "not set up";
        row.CanSetUp = state.Found && !state.SetUp;
        row.CanRemove = state.Found && state.SetUp;
        rows.push_back(std::move(row));
    }
    const std::optional<TStoreAction> action = m_dialogs.ChooseStoreSetup(rows);
    if (!action || action->Row < 0 ||
        static_cast<std::size_t>(action->Row) >= std::size(stores::kStores))
        return;
    const stores::TStore store = stores::kStores[action->Row];
    const std::string name = stores::StoreName(store);
    // The program running now is the one the store starts: the portable
    // folder's, the package's or the build's.
    const stores::TStoreSetupResult result =
        action->Remove
            ? stores::RemoveStoreSetup(store)
            : stores::SetUpStore(store, StoreProgram.empty() ? ThisProgramPath() : StoreProgram);
    if (!result.Ok)
        throw std::runtime_error(result.Error);
    m_dialogs.MessageBox("Information",
                         action->Remove
                             ? name + " starts Deus Ex without Veltrane again."
                             : name + " now starts Deus Ex through Veltrane: start the game from " +
                                   name + " as always, and this window comes first.",
                         TMsgKind::Information);
}
