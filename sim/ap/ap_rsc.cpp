// The loader's reader of the firmware's resource table (remote-processor
// table format, version 1), and of sections of the running program's image.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "ap_model.h"

namespace ap {

namespace {

// Goes through memcpy because p may sit at any byte address. The word comes out in the host's byte
// order, and the caller must already know that four bytes are there.
uint32_t rd32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Stops at the first zero byte or after max bytes, so a name field filled to its last byte, with
// no terminator, still reads correctly.
std::string text(const uint8_t *p, size_t max)
{
    size_t n = 0;
    while (n < max && p[n])
        n++;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Formats take at most three unsigned values; the ones a format doesn't use are ignored. Text
// beyond 199 characters is cut off.
std::string fmt(const char *f, unsigned a = 0, unsigned b = 0, unsigned c = 0)
{
    char buf[200];
    snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// Record size of a kind (the virtio device's depends on its ring count).
uint32_t record_size(uint32_t kind, const uint8_t *rec, size_t room)
{
    switch (kind) {
    case RSC_VERSION: return 60;
    // Byte 25 holds the ring count, so it is read only when the room reaches that far. With less
    // room the result is 28, which the caller's bounds check then refuses. Two rings give 28 + 2 *
    // 20 = 68 bytes.
    case RSC_VDEV: return room >= 26 ? 28 + 20u * rec[25] : 28;
    case RSC_TRACE: return 48;
    case RSC_DEVMEM:
    case RSC_RDR:
    case RSC_CARVEOUT:
    case RSC_FIXED:
    case RSC_SHARED: return 56;
    }
    // Zero marks an unknown kind; parse_resource_table() turns it into an error.
    return 0;
}

}  // namespace

// With duplicate names the first in table order wins. The pointer leads into entries, so it lasts
// only as long as that vector is left alone.
const RscEntry *RscTable::find(const std::string &name) const
{
    for (const RscEntry &e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

const RscEntry *RscTable::first_of(uint32_t kind) const
{
    for (const RscEntry &e : entries)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

// On an error *out keeps whatever was parsed up to that point, so the returned string has to be
// checked before the table is used.
std::string parse_resource_table(const uint8_t *data, size_t size, RscTable *out)
{
    *out = RscTable{};
    out->section.assign(data, data + size);
    if (size < 16)
        return "section too small for the table header";
    out->version = rd32(data);
    out->num = rd32(data + 4);
    out->reserved[0] = rd32(data + 8);
    out->reserved[1] = rd32(data + 12);
    if (out->version != 1)
        return fmt("table version %u, expected 1", out->version);
    // The sum is done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass. Once this holds, header_end and the offset reads below stay inside the section.
    if (out->num == 0 || 16 + 4ull * out->num > size)
        return fmt("%u entries do not fit the section", out->num);
    uint32_t header_end = 16 + 4 * out->num;
    // Ordered by offset, so that overlaps show up between neighbours even when the table lists its
    // entries in another order.
    std::map<uint32_t, uint32_t> spans;   // offset -> end
    for (uint32_t i = 0; i < out->num; i++) {
        uint32_t off = rd32(data + 16 + 4 * i);
        out->offsets.push_back(off);
        // The kind word must be readable before record_size() can look at it, hence the four bytes
        // past the offset.
        if (off < header_end || off % 4 != 0 || off + 4ull > size)
            return fmt("entry %u offset 0x%x outside the table or misaligned", i, off);
        RscEntry e;
        e.offset = off;
        const uint8_t *r = data + off;
        e.kind = rd32(r);
        e.size = record_size(e.kind, r, size - off);
        if (e.size == 0)
            return fmt("entry %u at 0x%x has unknown kind %u", i, off, e.kind);
        if (off + uint64_t(e.size) > size)
            return fmt("entry %u at 0x%x: record of %u bytes runs past the section", i, off, e.size);
        switch (e.kind) {
        case RSC_VERSION:
            e.magic = rd32(r + 4);
            e.name = text(r + 8, 8);
            e.version = text(r + 16, 8);
            e.build_time = text(r + 24, 36);
            break;
        case RSC_VDEV:
            e.virtio_id = rd32(r + 4);
            e.notifyid = rd32(r + 8);
            e.dfeatures = rd32(r + 12);
            e.gfeatures = rd32(r + 16);
            e.config_len = rd32(r + 20);
            e.status = r[24];
            e.num_vrings = r[25];
            // Has to come before the loop, since vring holds only two elements.
            if (e.num_vrings > 2)
                return fmt("entry %u: %u rings, at most 2 expected", i, e.num_vrings);
            for (uint32_t v = 0; v < e.num_vrings; v++) {
                const uint8_t *q = r + 28 + 20 * v;
                e.vring[v] = RscVring{rd32(q), rd32(q + 4), rd32(q + 8), rd32(q + 12), rd32(q + 16)};
            }
            // record_size() counts no configuration bytes, so a device that has some would be
            // measured too short for the overlap check.
            if (e.config_len != 0)
                return fmt("entry %u: virtio configuration space of %u bytes not expected", i, e.config_len);
            break;
        case RSC_TRACE:
            e.da = rd32(r + 4);
            e.len = rd32(r + 8);
            e.reserved = rd32(r + 12);
            e.name = text(r + 16, 32);
            break;
        default:
            e.da = rd32(r + 4);
            e.pa = rd32(r + 8);
            e.len = rd32(r + 12);
            e.flags = rd32(r + 16);
            e.reserved = rd32(r + 20);
            e.name = text(r + 24, 32);
            break;
        }
        // emplace() keeps the older span when the offset is taken. Without this test the second
        // record would drop out of the overlap check unnoticed.
        auto [it, fresh] = spans.emplace(off, off + e.size);
        if (!fresh)
            return fmt("entries share offset 0x%x", off);
        out->entries.push_back(e);
    }
    uint32_t prev_end = header_end;
    for (auto [off, end] : spans) {
        // Gaps are allowed, overlaps are not. With two entries the header ends at 24; a trace
        // record there ends at 72, so a second record at 68 is refused.
        if (off < prev_end)
            return fmt("entry at 0x%x overlaps the one before it (which ends at 0x%x)", off, prev_end);
        prev_end = end;
    }
    out->table_bytes = prev_end;
    return "";
}

bool read_image_section(const char *name, std::vector<uint8_t> *bytes, std::string *err)
{
    // Only the header, the section table, the names and the one section are
    // read: the image is megabytes, the section a kilobyte.
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = "cannot open the program image";
        return false;
    }
    // Closes the descriptor on every return path below.
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } closing{fd};
    struct stat sb;
    if (fstat(fd, &sb) != 0) {
        *err = "cannot open the program image";
        return false;
    }
    uint64_t img_size = uint64_t(sb.st_size);
    // pread() may deliver less than asked, so it is repeated until n bytes are in; an error or an
    // early end of file counts as failure.
    auto read_at = [&](uint64_t off, size_t n, void *to) {
        if (off + n > img_size)
            return false;
        uint8_t *p = static_cast<uint8_t *>(to);
        while (n > 0) {
            ssize_t got = pread(fd, p, n, off_t(off));
            if (got <= 0)
                return false;
            p += got;
            off += uint64_t(got);
            n -= size_t(got);
        }
        return true;
    };
    Elf32_Ehdr eh;
    if (!read_at(0, sizeof eh, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS32) {
        *err = "the program image is not a 32-bit ELF file";
        return false;
    }
    std::vector<Elf32_Shdr> sh(eh.e_shnum);
    // A section count of 0 fails here too, as no e_shstrndx is below it, so the index into sh that
    // follows is in range.
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf32_Shdr) || eh.e_shstrndx >= eh.e_shnum ||
        !read_at(eh.e_shoff, sh.size() * sizeof(Elf32_Shdr), sh.data())) {
        *err = "the program image has no usable section table";
        return false;
    }
    const Elf32_Shdr &strtab = sh[eh.e_shstrndx];
    // The extra zero byte ends the last name even if the table in the image lacks its terminator,
    // so strcmp() below stops inside the buffer.
    std::vector<char> names(strtab.sh_size + 1, '\0');
    if (!read_at(strtab.sh_offset, strtab.sh_size, names.data())) {
        *err = "the program image has no usable section table";
        return false;
    }
    for (const Elf32_Shdr &s : sh) {
        if (s.sh_name >= strtab.sh_size || strcmp(names.data() + s.sh_name, name) != 0)
            continue;
        // A SHT_NOBITS section has a size in memory but no bytes in the file, so it is reported as
        // an error rather than read from whatever lies at its offset.
        bytes->resize(s.sh_type == SHT_NOBITS ? 0 : s.sh_size);
        if (s.sh_type == SHT_NOBITS || !read_at(s.sh_offset, s.sh_size, bytes->data())) {
            bytes->clear();
            *err = std::string("section ") + name + " has no contents in the image";
            return false;
        }
        return true;
    }
    *err = std::string("the image has no section ") + name;
    return false;
}

}  // namespace ap
