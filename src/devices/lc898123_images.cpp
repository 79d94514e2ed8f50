// The controller programs compiled into the firmware, one per module maker
// and chip variant, in the layout the flash update reads:
//   0-7 magic code, 8-15 0xFF, 16-31 NVR bytes, 32-16,415 the 4,096 program
//   words, 16,416-16,419 the version word (all little-endian).
// The programs here are synthetic stand-ins built at compile time: program
// words of 24 bits (the flash keeps three byte lanes), word 0 carrying the
// version word's low three bytes, the rest a per-image pseudo-random pattern.
#include "devices/lc898123_fw.h"

// Also what WriteMagicCode writes into the NVR.
constexpr uint8_t lc898123_magic_code[8] = {0x4F, 0x49, 0x53, 0x31, 0x32, 0x33, 0xA5, 0x5A};

namespace {

struct fw_image_t {
    uint8_t b[LC898123_IMAGE_SIZE];
};
static_assert(sizeof(fw_image_t) == 16420, "firmware image size");

constexpr void put_le32(fw_image_t &img, uint32_t at, uint32_t v)
{
    for (uint32_t i = 0; i < 4; i++)
        img.b[at + i] = uint8_t(v >> (8 * i));
}

constexpr fw_image_t make_image(uint32_t version, uint32_t seed)
{
    fw_image_t img{};
    for (uint32_t i = 0; i < 8; i++) {
        img.b[i] = lc898123_magic_code[i];
        img.b[8 + i] = 0xFF;
    }
    uint32_t x = seed;
    for (uint32_t i = 0; i < 16; i++) {
        x = x * 1664525u + 1013904223u;
        img.b[LC898123_IMAGE_NVR_OFFSET + i] = uint8_t(x >> 24);
    }
    put_le32(img, LC898123_IMAGE_MAIN_OFFSET, version & 0x00FFFFFFu);
    for (uint32_t w = 1; w < LC898123_MAIN_WORDS; w++) {
        x = x * 1664525u + 1013904223u;
        put_le32(img, LC898123_IMAGE_MAIN_OFFSET + 4 * w, x >> 8);
    }
    put_le32(img, LC898123_IMAGE_VERSION_OFFSET, version);
    return img;
}

// Version words as stored (bytes 0x12 0x01 0x07 0x09 read little-endian).
constexpr fw_image_t s_lg_axc = make_image(0x09070112u, 1);
constexpr fw_image_t s_liteon_axc = make_image(0x03070112u, 2);
constexpr fw_image_t s_lg_axd = make_image(0x09070192u, 3);
constexpr fw_image_t s_liteon_axd = make_image(0x03070192u, 4);

static_assert(s_lg_axd.b[LC898123_IMAGE_VERSION_OFFSET] == 0x92 &&
                  s_lg_axd.b[LC898123_IMAGE_VERSION_OFFSET + 3] == 0x09,
              "version word bytes");

}   // namespace

const uint8_t *const lc898123_fw_images[LC898123_IMAGES] = {s_lg_axc.b, s_liteon_axc.b, s_lg_axd.b,
                                                            s_liteon_axd.b};

uint32_t lc898123_image_word(const uint8_t *image, uint32_t offset)
{
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}

uint32_t lc898123_image_version(const uint8_t *image)
{
    return lc898123_image_word(image, LC898123_IMAGE_VERSION_OFFSET);
}
