// The shared library exports exactly the library's public functions: read
// the dynamic symbol table of the built libc_boundsafe.so.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Loads an ELF image into memory, walks its dynamic symbol sections and collects the names of the
// global and weak symbols it defines. The test compares that set with a fixed list, so a helper
// that leaks out of the library fails it just as a missing function does. A file that cannot be
// opened gives an empty image, which is reported as a failure and yields an empty set.
std::set<std::string> defined_dynamic_symbols(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr) || memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    Elf64_Ehdr eh;
    memcpy(&eh, image.data(), sizeof eh);
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        memcpy(&sections[i], image.data() + eh.e_shoff + i * eh.e_shentsize, sizeof(Elf64_Shdr));
    }
    for (const Elf64_Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM) {
            continue;
        }
        // For a symbol table, sh_link is the index of the string section that holds its names.
        const Elf64_Shdr &strtab = sections.at(sh.sh_link);
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            memcpy(&sym, image.data() + sh.sh_offset + off, sizeof sym);
            int bind = ELF64_ST_BIND(sym.st_info);
            // An undefined section index marks a symbol the library imports, and a local symbol
            // cannot be linked against from outside, so neither counts as an export.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) {
                continue;
            }
            names.insert(image.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

TEST(BoundedExports, SharedLibraryExportsExactlyThePublicFunctions)
{
    const std::set<std::string> expected = {
        "memcpy_s", "memmove_s", "memset_s", "wmemcpy_s", "wmemmove_s",
        "strcpy_s", "strncpy_s", "strcat_s", "strncat_s", "strtok_s", "gets_s",
        "wcscpy_s", "wcsncpy_s", "wcscat_s", "wcsncat_s", "wcstok_s",
        "getVxBndChkVersion",
        "vsnprintf_s", "snprintf_s", "vsprintf_s", "sprintf_s", "vswprintf_s", "swprintf_s",
        "vsscanf_s", "sscanf_s", "vscanf_s", "scanf_s", "vfscanf_s", "fscanf_s",
        "vswscanf_s", "swscanf_s", "vwscanf_s", "wscanf_s", "vfwscanf_s", "fwscanf_s",
    };
    EXPECT_EQ(expected, defined_dynamic_symbols(BND_LIB_PATH));
}

} // namespace
