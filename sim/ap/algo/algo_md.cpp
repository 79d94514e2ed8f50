/*
 * Decodes a fixed-layout little-endian byte block into sections, statistics, monitor words and
 * gains. A block is accepted by its exact size and copied; the accessors then read that copy
 * without changing it. Named sections are looked up in one shared offset table, while the
 * statistics reader computes its start from the same two constants the table uses. Multi-byte
 * values are put together byte by byte, so the host's byte order does not matter.
 */
#include "algo_md.h"

#include <cstring>
#include <stdexcept>

namespace ap_algo_md {

namespace {
constexpr uint32_t kStatOffset = 112;
// Also the stride between the two records: the second starts at 112 + 29952 = 30064.
constexpr uint32_t kStatBytes = 29952;
}  // namespace

const std::vector<Section> &sections()
{
    // Built once, on the first call. Offsets are spelled out rather than summed because the map
    // has gaps: flash ends at 106557 but cc starts at 107936. The last entry ends at 152600,
    // exactly kBytes.
    static const std::vector<Section> s = {
        {"stat3a_0", kStatOffset, kStatBytes},
        {"stat3a_1", kStatOffset + kStatBytes, kStatBytes},
        {"lsc", 69552, 2 * 15032},
        {"rawnf_flag", 99648, 2 * 16},
        {"ae", 99680, 196},
        {"af", 99876, 104408 - 99876},
        {"wb_gain", 104408, 8},
        {"awb", 104416, 68},
        {"flash", 106536, 21},
        {"cc", 107936, 1168},
        {"drc", 110272, 4284},
        {"gamma", 118840, 2 * 1172},
        {"tonemap", 120160, 6172},
        {"ce", 136928, 3160},
        {"ois", 142296, 160},
        {"laser", 142456, 52},
        {"monitor", 142508, 2 * 32},
        {"ae_exif", 146668, 800},
        {"flash_info", 147468, 64},
        {"rawnf_out", 147532, 32},
        {"yuvnf_ext", 147564, 32},
        {"sharpen_ext", 147596, 32},
        {"cc_ext", 147628, 44},
        {"ce_ext", 147680, 40},
        {"gamma_ext", 147732, 144},
        {"drc_ext", 147880, 146},
        {"awb_debug", 148028, 800},
        {"af_record", 148828, 1000},
        {"awb_tuning", 152432, 84},
        {"common_info", 152516, 68},
        {"msg17", 152584, 16},
    };
    return s;
}

// The match is exact and an unknown name gives null. The pointer refers to the static table, so
// callers do not own it.
const Section *find_section(const std::string &name)
{
    for (const Section &s : sections()) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

double StatRecord::plane_mean(int p) const
{
    double sum = 0;
    for (uint32_t v : plane.at(p)) {
        sum += v;
    }
    // An unfilled record has empty planes; the test avoids 0 / 0.
    return plane.at(p).empty() ? 0.0 : sum / double(plane.at(p).size());
}

std::optional<Block> Block::from_bytes(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() != kBytes) {
        return std::nullopt;
    }
    Block b;
    b.raw_ = bytes;
    return b;
}

uint32_t Block::u32(uint32_t offset) const
{
    uint32_t v = 0;
    // Starts at the highest byte so that the first one ends up lowest: 78 56 34 12 reads as
    // 0x12345678.
    for (int i = 3; i >= 0; i--) {
        v = (v << 8) | raw_.at(offset + i);
    }
    return v;
}

uint16_t Block::u16(uint32_t offset) const
{
    return uint16_t(raw_.at(offset) | (raw_.at(offset + 1) << 8));
}

std::vector<uint8_t> Block::bytes(uint32_t offset, uint32_t n) const
{
    if (offset + n > raw_.size()) {
        throw std::out_of_range("algorithm metadata block");
    }
    return std::vector<uint8_t>(raw_.begin() + offset, raw_.begin() + offset + n);
}

std::vector<uint8_t> Block::section(const std::string &name) const
{
    const Section *s = find_section(name);
    if (s == nullptr) {
        throw std::invalid_argument("no section " + name);
    }
    return bytes(s->offset, s->bytes);
}

MonitorResult Block::monitor(int instance) const
{
    const Section *s = find_section("monitor");
    const uint32_t o = s->offset + 32u * uint32_t(instance);
    return MonitorResult{u32(o), u32(o + 4), u32(o + 8), u32(o + 12), u32(o + 16)};
}

StatRecord Block::stat(int instance) const
{
    // Record layout: six planes of 1,024 words, green sums (3), three 64-bin
    // histograms, AE histogram (256), AE blocks (512), further AE words (288),
    // a gap word, nine 64-bit focus values, nine window values, area B, area A.
    const uint32_t base = kStatOffset + kStatBytes * uint32_t(instance);
    StatRecord r;
    uint32_t o = base;
    auto next = [&]() {
        uint32_t v = u32(o);
        o += 4;
        return v;
    };
    for (auto &pl : r.plane) {
        pl.resize(StatRecord::kBlocks);
        for (uint32_t &v : pl) {
            v = next();
        }
    }
    for (uint32_t &v : r.green_sum) v = next();
    for (auto &h : r.rgb_hist)
        for (uint32_t &v : h) v = next();
    for (uint32_t &v : r.ae_hist) v = next();
    for (uint32_t &v : r.ae_block) v = next();
    for (uint32_t &v : r.ae_ext) v = next();
    // Skips the gap word, which puts the 64-bit focus values on a multiple of 8 (29696 for
    // instance 0).
    o += 4;
    for (uint64_t &v : r.af_focus) {
        // The low word comes first, so it needs its own statement; the high word is widened before
        // the shift to keep its bits.
        uint64_t lo = next();
        v = lo | (uint64_t(next()) << 32);
    }
    for (uint32_t &v : r.af_window) v = next();
    // Area B precedes area A here, the reverse of the struct's declaration order.
    for (uint32_t &v : r.af_area_b) v = next();
    for (uint32_t &v : r.af_area_a) v = next();
    // The reads cover 7487 words, gap included, or 29948 bytes; the last word of the record stays
    // unread. Changing an array size in StatRecord without matching the layout throws here.
    if (o + 4 != base + kStatBytes) {
        throw std::logic_error("statistics record layout");
    }
    return r;
}

std::array<uint16_t, 4> Block::wb_gains() const
{
    const uint32_t o = find_section("wb_gain")->offset;
    return {u16(o), u16(o + 2), u16(o + 4), u16(o + 6)};
}

}  // namespace ap_algo_md
