// The application processor's reader of the algorithm metadata block that
// the firmware stores in each request's output metadata: 38,150 little-endian
// 32-bit values under vendor tag 0x8002019c, a map of per-module sections.
//
// Written from the block's map alone (no firmware header), so that a round
// trip catches a layout mistake on either side.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ap_algo_md {

constexpr uint32_t kTag = 0x8002019c;
constexpr uint32_t kCount = 38150;
constexpr uint32_t kBytes = 4 * kCount;

struct Section {
    std::string name;
    uint32_t offset;
    uint32_t bytes;
};
// Every section of the map in offset order.
const std::vector<Section> &sections();
const Section *find_section(const std::string &name);

// The parsed statistics record of one instance.
struct StatRecord {
    static constexpr uint32_t kBlocks = 1024;
    std::array<std::vector<uint32_t>, 6> plane;  // 32 x 32 blocks, index 32 row + column; plane 5 the block means
    std::array<uint32_t, 3> green_sum{};
    std::array<std::array<uint32_t, 64>, 3> rgb_hist{};
    std::array<uint32_t, 256> ae_hist{};
    std::array<uint32_t, 512> ae_block{};
    std::array<uint32_t, 288> ae_ext{};
    std::array<uint64_t, 9> af_focus{};
    std::array<uint32_t, 9> af_window{};
    std::array<uint32_t, 32> af_area_a{};
    std::array<uint32_t, 32> af_area_b{};
    // Mean of a plane over all blocks.
    double plane_mean(int p) const;
};

// One camera instance's device error report: sensor, lens actuator and OIS
// error bits, the camera id (3: no active camera) and the mark word 127.
struct MonitorResult {
    uint32_t sensor_bits;
    uint32_t vcm_bits;
    uint32_t ois_bits;
    uint32_t cam_id;
    uint32_t mark;
};

class Block {
public:
    // A block from a tag's raw values; nothing unless it is exactly 38,150 words.
    static std::optional<Block> from_bytes(const std::vector<uint8_t> &bytes);

    uint32_t u32(uint32_t offset) const;
    uint16_t u16(uint32_t offset) const;
    std::vector<uint8_t> bytes(uint32_t offset, uint32_t n) const;
    std::vector<uint8_t> section(const std::string &name) const;

    // Statistics record of instance 0 or 1 (instance 0's AWB part is the AWB
    // module's once it has run).
    StatRecord stat(int instance) const;
    // AE record word i (0 to 48).
    uint32_t ae_word(int i) const { return u32(find_section("ae")->offset + 4 * i); }
    // White-balance gains in effect: R, Gr, B, Gb.
    std::array<uint16_t, 4> wb_gains() const;
    // The monitor record of instance 0 or 1.
    MonitorResult monitor(int instance) const;
    std::vector<uint8_t> common_info() const { return section("common_info"); }
    std::vector<uint8_t> msg17_record() const { return section("msg17"); }

private:
    std::vector<uint8_t> raw_;
};

}  // namespace ap_algo_md
