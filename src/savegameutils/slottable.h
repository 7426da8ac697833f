#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A set of 32-bit values whose keys are kept elsewhere: open addressing in one
// block of slots, at most half of them used. Each slot holds its value and
// the low half of its key's hash, so that the key is looked at only when the
// hashes agree, and growing or removing never needs it.
class SlotTable {
public:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF; // no value may be this

    struct Slot {
        std::uint32_t value = kEmpty;
        std::uint32_t hash = 0;
    };

    // The slot of hash whose value matches (matches(value) is true), or nullptr.
    template <typename Matches> Slot* Find(std::uint32_t hash, Matches matches) {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.value == kEmpty)
                return nullptr;
            if (slot.hash == hash && matches(slot.value))
                return &slot;
        }
    }

    // Adds value with hash unless a value of hash that matches is there.
    template <typename Matches> void Insert(std::uint32_t value, std::uint32_t hash, Matches matches) {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        for (; m_slots[i].value != kEmpty; i = (i + 1) & mask)
            if (m_slots[i].hash == hash && matches(m_slots[i].value))
                return;
        m_slots[i] = {value, hash};
        ++m_count;
    }

    // Removes the value of a slot Find gave.
    void Erase(Slot* slot) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t hole = static_cast<std::size_t>(slot - m_slots.data());
        // Later slots of the same run move up into the hole when their home
        // position does not lie between the hole and them.
        for (std::size_t i = (hole + 1) & mask; m_slots[i].value != kEmpty; i = (i + 1) & mask) {
            const std::size_t home = m_slots[i].hash & mask;
            const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (stays)
                continue;
            m_slots[hole] = m_slots[i];
            hole = i;
        }
        m_slots[hole] = {};
        --m_count;
    }

    std::size_t size() const { return m_count; }

    // Makes room for count values in all, so that adding up to that many
    // never grows the table.
    void Reserve(std::size_t count) {
        std::size_t slots = 64;
        while (slots < count * 2)
            slots *= 2;
        if (slots > m_slots.size())
            Rehash(slots);
    }

private:
    void Grow() { Rehash(std::max<std::size_t>(64, m_slots.size() * 2)); }

    void Rehash(std::size_t slots) {
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.value == kEmpty)
                continue;
            std::size_t i = slot.hash & mask;
            while (m_slots[i].value != kEmpty)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two of them
    std::size_t m_count = 0;
};
