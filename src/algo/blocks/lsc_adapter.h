// Lens-shading module (row lsc): the sensor module's shading OTP decoded into
// the lens-shading core's input, the core run per frame, the front-end
// lens-shading block programmed, and the shading gains published for the
// green-channel, YUV noise and AWB modules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/algo_types.h"
#include "algo/core/lsc_core.h"

// The module's metadata record (also the instance's section of the
// algorithm metadata block).
struct lsc_md_t {
    uint16_t lsc_gain_256_for_dem[LSC_DEM_LEN];
    uint16_t lsc_gain_53_radius[LSC_RADIUS_LEN];
    uint16_t pad;
    lsc_hw_reg_t reg_hw[PIPE_NUM];  // each begins with the pipe's gain sample table
    uint8_t reserved[1292];
};
static_assert(offsetof(lsc_md_t, lsc_gain_53_radius) == 512 && offsetof(lsc_md_t, reg_hw) == 620 &&
                  sizeof(lsc_hw_reg_t) == 6560 && sizeof(lsc_md_t) == 15032,
              "lens-shading metadata record layout");

// The sensor driver's shading OTP tables.
constexpr uint32_t LSC_OTP_COLOUR_BYTES = 2737;  // 391 groups of 7 bytes
constexpr uint32_t LSC_OTP_MONO_BYTES = 685;
struct lsc_otp_t {
    uint8_t table1[2737];
    uint8_t table2[2739];
    uint32_t len1;
    uint32_t len2;
};
static_assert(offsetof(lsc_otp_t, len1) == 5476 && sizeof(lsc_otp_t) == 5484, "shading OTP record layout");
// The lens-shading table inside the driver's whole OTP record.
constexpr uint32_t LSC_G_OTP_TABLE = 13;

// Bayer codes of get_bayer_pattern.
enum lsc_bayer_e : uint32_t { LSC_BAYER_RGGB = 0, LSC_BAYER_GRBG = 1, LSC_BAYER_GBRG = 2, LSC_BAYER_BGGR = 3 };
constexpr uint8_t LSC_OTP_NONE = 255;

// Fills ref_in's OTP planes (and its OTP state) from a table whose first two
// bytes are always readable (the sensor's record): FF FF takes the tuning
// block's default table, 00 00 means the module has none, anything else is
// unpacked (14-bit values, seven bytes per four) when its length is that of a
// colour or a mono table and the Bayer code is known; any other table leaves
// the planes zero and counts as none too. Returns the OTP state.
uint32_t lsc_decode_otp(lsc_ref_in_t *ref_in, const uint8_t *chromatix, const uint8_t *table, uint32_t length,
                        uint32_t bayer);

// The flash module's pre-flash announcement: the next schedule keeps the
// current white point as the pre-flash one. 0, or -1 without a module.
int set_lsc_preflash_state(algo_handle_t *handle);
