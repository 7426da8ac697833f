#include "savegameutils/slottable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Values stand for themselves as keys; hashOf chooses the hash each one gets.
struct Model {
    SlotTable table;
    std::set<std::uint32_t> held;
    std::function<std::uint32_t(std::uint32_t)> hashOf;

    SlotTable::Slot* Find(std::uint32_t value) {
        return table.Find(hashOf(value), [&](std::uint32_t v) { return v == value; });
    }
    void Insert(std::uint32_t value) {
        table.Insert(value, hashOf(value), [&](std::uint32_t v) { return v == value; });
        held.insert(value);
    }
    // Every value held is found where its hash leads, and no other.
    void Check(const std::string& where) {
        ASSERT_EQ(table.size(), held.size()) << where;
        for (std::uint32_t value = 0; value < 400; ++value) {
            SlotTable::Slot* slot = Find(value);
            ASSERT_EQ(slot != nullptr, held.count(value) == 1) << where << ": value " << value;
            if (slot) {
                ASSERT_EQ(slot->value, value) << where;
            }
        }
    }
};

// Removing from the middle of a run of slots, also of one that wraps around
// the end of the table, leaves every other value reachable; adding a value
// that is there changes nothing; the table grows past its first 64 slots,
// and making room ahead moves every value held to a larger table.
TEST(SlotTableTest, FindsEveryValueLeftAfterAddingAndRemoving) {
    const std::vector<std::pair<std::string, std::function<std::uint32_t(std::uint32_t)>>> hashes = {
        // All at one home: one long run.
        {"one home", [](std::uint32_t) { return 5u; }},
        // Homes in the last slots of 64 (and of 128, 256, 512): runs wrap around.
        {"homes at the end", [](std::uint32_t v) { return 0xFFFFFFC0u | (60 + v % 4); }},
        // Hashes that agree in their low bits but not above: told apart by the key.
        {"same low bits", [](std::uint32_t v) { return (v << 16) | 7u; }},
        {"spread", [](std::uint32_t v) { return v * 2654435761u; }},
    };
    for (const auto& [name, hash] : hashes) {
        Model model;
        model.hashOf = hash;
        std::mt19937 random(7);
        for (int step = 0; step < 3000; ++step) {
            const std::uint32_t value = random() % 400;
            if (step == 1500)
                model.table.Reserve(1000);
            if (random() % 3 != 0) {
                model.Insert(value); // twice at times: kept once
            } else if (SlotTable::Slot* slot = model.Find(value)) {
                model.table.Erase(slot);
                model.held.erase(value);
            }
            if (step % 50 == 0 || step == 1500)
                model.Check(name + ", step " + std::to_string(step));
        }
        model.Check(name + ", at the end");
        // Emptied one value at a time, each removal from a table still whole.
        while (!model.held.empty()) {
            const std::uint32_t value = *model.held.begin();
            model.table.Erase(model.Find(value));
            model.held.erase(value);
            model.Check(name + ", emptying");
        }
    }
}

} // namespace
