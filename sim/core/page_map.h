// A lookup table from 4 KiB pages of the 32-bit address space to the one
// object (bus window, memory region) that owns the whole page, for the bus's
// and the memory map's hot paths. Two levels: a MiB that one object owns
// whole takes one entry; a MiB with several owners or boundaries inside gets
// a table of its 256 pages. A page with more than one owner, or only partly
// owned, is `mixed()`: the caller then decides by the full search.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

template <typename T>
class sim_page_map {
public:
    static constexpr uint32_t PAGE_SHIFT = 12;
    static constexpr uint32_t MIB_SHIFT = 20;

    static T *mixed() { return reinterpret_cast<T *>(uintptr_t(1)); }

    void clear()
    {
        for (mib &m : top_) {
            m.whole = nullptr;
            m.pages.reset();
        }
    }

    // The owner of the 4 KiB page of `addr` (nullptr: nothing there; mixed()).
    T *page(uint32_t addr) const
    {
        const mib &m = top_[addr >> MIB_SHIFT];
        if (m.pages)
            return m.pages[(addr >> PAGE_SHIFT) & 0xFF];
        return m.whole;
    }

    // The owner for [addr, addr + len) when one object owns the whole range's
    // page (or MiB); mixed() when the range crosses into another entry.
    T *range(uint32_t addr, uint32_t len) const
    {
        const mib &m = top_[addr >> MIB_SHIFT];
        if (m.pages) {
            if ((addr & 0xFFFu) + uint64_t(len) > 0x1000u)
                return mixed();
            return m.pages[(addr >> PAGE_SHIFT) & 0xFF];
        }
        if ((addr & 0xFFFFFu) + uint64_t(len) > 0x100000u)
            return mixed();
        return m.whole;
    }

    // Recomputes the entries of every MiB that [base, base + size) touches;
    // owner(a, n) answers for a range: its single owner, nullptr or mixed().
    template <typename Owner>
    void refresh(uint32_t base, uint64_t size, Owner owner)
    {
        if (size == 0)
            return;
        uint32_t first = base >> MIB_SHIFT;
        uint32_t last = uint32_t((uint64_t(base) + size - 1) >> MIB_SHIFT);
        for (uint32_t i = first; i <= last; i++) {
            mib &m = top_[i];
            uint32_t a = i << MIB_SHIFT;
            T *whole = owner(a, 1u << MIB_SHIFT);
            if (whole != mixed()) {
                m.whole = whole;
                m.pages.reset();
                continue;
            }
            m.whole = mixed();
            if (!m.pages)
                m.pages.reset(new T *[256]);
            for (uint32_t p = 0; p < 256; p++)
                m.pages[p] = owner(a + (p << PAGE_SHIFT), 1u << PAGE_SHIFT);
        }
    }

private:
    struct mib {
        T *whole = nullptr;
        std::unique_ptr<T *[]> pages;
    };
    mib top_[4096];
};
