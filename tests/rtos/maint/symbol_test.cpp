// The symbol table on a booted firmware: hashing, lookups by name and
// address, group visibility, symbols added and removed at run time.
#include <cstring>

#include "rtos/maint/krx_symbol.h"
#include "support/firmware.h"

namespace {

// AddressSanitizer lays a redzone after each global inside the global's own
// symbol: a 4-byte variable's symbol is 32 bytes long in that image.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYMBOL_TEST_GLOBAL_REDZONES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SYMBOL_TEST_GLOBAL_REDZONES)
// GCC announces the sanitizer with this macro instead of __has_feature. The second condition keeps
// a compiler that offers both from defining the marker twice.
#define SYMBOL_TEST_GLOBAL_REDZONES 1
#endif
#ifdef SYMBOL_TEST_GLOBAL_REDZONES
// The 4-byte variable plus 28 bytes of redzone that the linker counts into the same symbol.
const uint32_t kWordVariableSymbolSize = 32u;
#else
const uint32_t kWordVariableSymbolSize = 4u;
#endif

using Symbols = BootedFirmware;

// Checks the bucket index with a table of 256 entries. The bytes of "abc" add up to 97 + 98 + 99 =
// 294, and 294 times 0x51ae1b95, kept to 32 bits, has 205 as its top byte.
TEST_F(Symbols, NamesHashByTheirByteSum)
{
    EXPECT_EQ(205u, osHashTblIdxGet(256, "abc", 0x51ae1b95u));
    // Addition ignores order, so an anagram lands in the same bucket, and the index alone cannot
    // tell two names apart.
    EXPECT_EQ(osHashTblIdxGet(256, "abc", 0x51ae1b95u), osHashTblIdxGet(256, "cba", 0x51ae1b95u));
    // A table size of 0 has no valid bucket; the answer is 0.
    EXPECT_EQ(0u, osHashTblIdxGet(0, "abc", 0x51ae1b95u));
}

TEST_F(Symbols, FunctionsAreFoundByNameAndByAnyAddressInTheirBody)
{
    uint32_t addr = 0;
    ASSERT_EQ(0u, KRX_SymFindAddrByName("osSymNum", &addr));
    EXPECT_EQ((uint32_t)(uintptr_t)&osSymNum, addr);
    SymbolRecord *rec = nullptr;
    // One byte past the entry point still has to resolve to the function, so the lookup works on
    // the range the symbol covers and not on an exact start address.
    ASSERT_EQ(0u, osSymFindByAddr(g_uwImageId, addr + 1, &rec));
    EXPECT_STREQ("osSymNum", (const char *)(uintptr_t)osSymGetName(rec));
    EXPECT_EQ(1u, osSymCheckFunc(rec));
    EXPECT_EQ(0u, osSymCheckVar(rec));
    ASSERT_EQ(0u, osSymFindByName(g_uwImageId, "g_uwImageId", &rec));
    EXPECT_EQ(1u, osSymCheckVar(rec));
    // The size comes from the image's symbol data, which is why the expected value depends on the
    // sanitizer.
    EXPECT_EQ(kWordVariableSymbolSize, osSymGetSize(rec));
}

TEST_F(Symbols, RefusedCallsAndTheirCodes)
{
    uint32_t addr = 0;
    const char *name = nullptr;
    struct Case {
        const char *what;
        uint32_t got;
        uint32_t want;
    };
    // The calls run while this array is initialised, in the order listed, and the loop below just
    // compares the stored codes. A series with no symbols is the one case that succeeds, since
    // removing nothing is no error.
    const Case cases[] = {
        {"find address of NULL", KRX_SymFindAddrByName(nullptr, &addr), OS_ERRNO_SYMBOL_FIND_PARA_NULL},
        {"find name at 0", KRX_SymFindNameByAddr(0, &name), OS_ERRNO_SYMBOL_PARA_NULL},
        {"unknown name", KRX_SymFindAddrByName("no_such_symbol_here", &addr), OS_ERRNO_SYMBOL_NAME_NOT_FOUND},
        {"add an image name", osSymDynAdd(0, 0, 7, "osSymNum", 0x1000, 3, 4), OS_ERRNO_SYMBOL_NAME_EXIST},
        {"add with series 0", osSymDynAdd(0, 0, 0, "fresh_one", 0x1000, 3, 4), OS_ERRNO_SYMBOL_SERIES_ZERO},
        {"add at address 0", osSymDynAdd(0, 0, 7, "fresh_one", 0, 3, 4), OS_ERRNO_SYMBOL_PARA_NULL},
        {"remove an image symbol", osSymRemoveByName(0, "osSymNum"), OS_ERRNO_SYMBOL_REMOVE_REFUSED},
        {"remove by series 0", osSymRemoveByModID(0, 0, 0), OS_ERRNO_SYMBOL_REMOVE_REFUSED},
        {"remove an unused series", osSymRemoveByModID(0, 0, 0x1234), 0u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, c.got) << c.what;
    }
    // Both refused removals ran before this lookup, so it shows that they left the image symbol in
    // the table.
    EXPECT_EQ(0u, KRX_SymFindAddrByName("osSymNum", &addr)) << "still there";
}

TEST_F(Symbols, GroupsHideRunTimeSymbolsFromDefaultLookups)
{
    uint32_t before = osSymNum();
    // Group 5, series 9. The lookup by name alone does not search this group and therefore misses
    // the symbol.
    ASSERT_EQ(0u, osSymDynAdd(0, 5, 9, "patched_thing", 0x2000, 5, 4));
    uint32_t addr = 0;
    EXPECT_EQ(OS_ERRNO_SYMBOL_NAME_NOT_FOUND, KRX_SymFindAddrByName("patched_thing", &addr));
    const uint8_t g5[1] = {5};
    SymbolRecord *rec = nullptr;
    ASSERT_EQ(0u, osSymFindByNameWithGroupID(0, g5, 1, "patched_thing", &rec));
    EXPECT_EQ(9u, osSymGetSeries(rec));
    EXPECT_EQ(0u, osSymDynAdd(0, 6, 9, "patched_thing", 0x3000, 5, 4)) << "same name, another group";
    EXPECT_EQ(before + 2, osSymNum());
    // Removal matches group and series together: the symbol in group 6 has series 9 too, yet it
    // stays, so the count ends one above the start.
    EXPECT_EQ(0u, osSymRemoveByModID(0, 5, 9));
    EXPECT_EQ(OS_ERRNO_SYMBOL_NAME_NOT_FOUND, osSymFindByNameWithGroupID(0, g5, 1, "patched_thing", &rec));
    EXPECT_EQ(before + 1, osSymNum());
}

// Counts the records a table walk visits. Set it to 0 before a walk, because count_one just adds
// to it.
uint32_t s_walked;
uint32_t count_one(SymbolRecord *, uint32_t)
{
    s_walked++;
    return 0;
}

// A caller-owned record (linked by osSymAdd without a copy) has no heap block
// to free: its removal unlinks it and the free fails. The count still follows
// the table, the failure is returned, and the symbol is gone.
TEST_F(Symbols, FailedFreeOfARemovedSymbolStillLowersTheCount)
{
    struct Case {
        const char *name;
        uint32_t addr;
        uint32_t (*remove)(const char *name, uint32_t addr);
    };
    // Lambdas without captures convert to plain function pointers, so the two removal calls fit
    // one signature and each ignores the argument it does not need.
    const Case cases[] = {
        {"caller_owned_by_name", 0x1234u, [](const char *n, uint32_t) { return osSymRemoveByName(g_uwImageId, n); }},
        {"caller_owned_by_addr", 0x1240u, [](const char *, uint32_t a) { return osSymRemoveByAddr(g_uwImageId, a); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table links this memory itself, so it has to stay valid while the symbol is in it.
        // The cases can share the area because each one unlinks its record before the next clears
        // it.
        alignas(16) static uint8_t area[96];
        memset(area, 0, sizeof(area));
        // The 48 zeroed bytes in front of the record give the failing free zeros to read there
        // instead of a stray block header.
        SymbolRecord *rec = (SymbolRecord *)(area + 48);
        rec->uwName = (uint32_t)(uintptr_t)c.name;
        rec->uwAddr = c.addr;
        rec->ucType = 5;
        rec->usSeries = 3;
        rec->uwSize = 4;
        const uint32_t before = osSymNum();
        ASSERT_EQ(0u, osSymAdd(g_uwImageId, rec));
        ASSERT_EQ(before + 1, osSymNum());
        EXPECT_NE(0u, c.remove(c.name, c.addr));
        SymbolRecord *found = nullptr;
        EXPECT_EQ(OS_ERRNO_SYMBOL_NAME_NOT_FOUND, osSymFindByName(g_uwImageId, c.name, &found));
        EXPECT_EQ(before, osSymNum());
        // The walk counts the linked records independently of the stored counter, so a counter
        // that drifted from the table would show here.
        s_walked = 0;
        (void)osSymFindFrameLkaddr(count_one, 0);
        EXPECT_EQ(s_walked, osSymNum());
    }
}

// The image's table as the build stores it: the record count, then the
// records themselves, which start-up threads into the hash table in place.
TEST_F(Symbols, ImageTableIsTheCountThenTheRecords)
{
    const uint32_t *table = (const uint32_t *)&g_stSymbolImage;
    const uint32_t count = table[0];
    ASSERT_LT(1000u, count);
    EXPECT_EQ(count, osSymNum());
    // The records start 4 bytes into the table, directly after the count word.
    const SymbolRecord *records = (const SymbolRecord *)(table + 1);
    // First, middle and last record: a wrong record size or count would misplace at least the
    // later two.
    for (uint32_t i : {0u, count / 2u, count - 1u}) {
        const SymbolRecord &r = records[i];
        SymbolRecord *found = nullptr;
        ASSERT_EQ(0u, osSymFindByAddr(g_uwImageId, r.uwAddr, &found)) << "record " << i << " has no symbol's address";
        // Several symbols may share an address, so the address lookup is compared by address,
        // while the name lookup below must return this very record.
        ASSERT_EQ(r.uwAddr, osSymGetAddr(found)) << i;
        ASSERT_EQ(0u, osSymFindByName(g_uwImageId, (const char *)(uintptr_t)r.uwName, &found)) << i;
        EXPECT_EQ(&r, found) << (const char *)(uintptr_t)r.uwName;
    }
}

TEST_F(Symbols, IdentifierCheck)
{
    for (const char *ok : {"_x1", "a", "Abc_9"}) {
        EXPECT_EQ(0u, osSymCheckVarName(ok)) << ok;
    }
    // The empty string is refused as well, since an identifier needs a first character.
    for (const char *bad : {"1x", "a-b", "", "x y"}) {
        EXPECT_EQ(1u, osSymCheckVarName(bad)) << bad;
    }
    EXPECT_EQ(1u, osSymCheckVarName(nullptr));
}

}  // namespace
