// Map of the algorithm metadata block (byte offsets): 38,150 little-endian
// 32-bit values stored under ALGO_MD_TAG in each request's output metadata
// and read back from a raw re-processing request's input settings. Each
// module writes its own section; the fields inside a section belong to the
// module that writes it.
#pragma once
#include <cstdint>

#include "algo/layout/layout_span.h"
#include "algo/layout/stat3a_record.h"
#include "dataflow/algo_mgr_if.h"

constexpr uint32_t ALGO_MD_BYTES = 152600;
static_assert(ALGO_MD_BYTES == ALGO_MD_COUNT * 4, "metadata block size");

// Parsed statistics record of instance i at ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES * i.
constexpr uint32_t ALGO_MD_STAT3A = 112;
constexpr uint32_t ALGO_MD_STAT3A_BYTES = STAT3A_PARSED_BYTES;
// The AWB module (which runs after stat3a) rewrites the first 25,356 bytes of
// instance 0's record with its own block records.
constexpr uint32_t ALGO_MD_AWB_STAT = ALGO_MD_STAT3A;
constexpr uint32_t ALGO_MD_AWB_STAT_BYTES = 25356;
// Lens-shading record of instance i at ALGO_MD_LSC + ALGO_MD_LSC_BYTES * i.
constexpr uint32_t ALGO_MD_LSC = 69552;
constexpr uint32_t ALGO_MD_LSC_BYTES = 15032;
// Raw-noise manual-latched flag of instance i in the first word at ALGO_MD_RAWNF_FLAG + 16 * i.
constexpr uint32_t ALGO_MD_RAWNF_FLAG = 99648;
constexpr uint32_t ALGO_MD_RAWNF_FLAG_STRIDE = 16;
// AE section: the AE record's words 0 to 48.
constexpr uint32_t ALGO_MD_AE = 99680;
constexpr uint32_t ALGO_MD_AE_BYTES = 196;
constexpr uint32_t ALGO_MD_AE_EXPO = ALGO_MD_AE + 4 * 12;  // + 4 i
constexpr uint32_t ALGO_MD_AE_GAIN = ALGO_MD_AE + 4 * 14;  // + 4 i
// AF section, from the end of the AE section up to the white-balance gains.
constexpr uint32_t ALGO_MD_AF = ALGO_MD_AE + ALGO_MD_AE_BYTES;
constexpr uint32_t ALGO_MD_AF_LENS_POS = 100232;   // + 4 i, camera i
constexpr uint32_t ALGO_MD_AF_VCM_STATE = 100264;  // + 4 i, one byte
// White-balance gains in effect: R, Gr, B, Gb (16-bit).
constexpr uint32_t ALGO_MD_WB_GAIN = 104408;
constexpr uint32_t ALGO_MD_WB_GAIN_BYTES = 8;
constexpr uint32_t ALGO_MD_AF_BYTES = ALGO_MD_WB_GAIN - ALGO_MD_AF;
constexpr uint32_t ALGO_MD_AWB = 104416;
constexpr uint32_t ALGO_MD_AWB_BYTES = 68;
constexpr uint32_t ALGO_MD_WP_FOR_LSC = 104420;
constexpr uint32_t ALGO_MD_WP_FOR_CC = 104424;
constexpr uint32_t ALGO_MD_FLASH = 106536;
constexpr uint32_t ALGO_MD_FLASH_BYTES = 21;
constexpr uint32_t ALGO_MD_FLASH_DROP = ALGO_MD_FLASH + 18;  // frame-drop byte
constexpr uint32_t ALGO_MD_CC = 107936;
constexpr uint32_t ALGO_MD_CC_BYTES = 1168;
constexpr uint32_t ALGO_MD_DRC = 110272;
constexpr uint32_t ALGO_MD_DRC_BYTES = 4284;
// Two gamma output records of 1,172 bytes; the second, which nothing fills,
// reaches 1,024 bytes into the tone map. The gamma module writes its records
// before the tone map, so the tone map is what the block carries there.
constexpr uint32_t ALGO_MD_GAMMA = 118840;
constexpr uint32_t ALGO_MD_GAMMA_REC_BYTES = 1172;
constexpr uint32_t ALGO_MD_GAMMA_BYTES = 2 * ALGO_MD_GAMMA_REC_BYTES;
constexpr uint32_t ALGO_MD_TONEMAP = 120160;
constexpr uint32_t ALGO_MD_TONEMAP_BYTES = 6172;
constexpr uint32_t ALGO_MD_CE = 136928;
constexpr uint32_t ALGO_MD_CE_BYTES = 3160;
constexpr uint32_t ALGO_MD_OIS = 142296;
constexpr uint32_t ALGO_MD_OIS_BYTES = 160;
constexpr uint32_t ALGO_MD_LASER = 142456;
constexpr uint32_t ALGO_MD_LASER_BYTES = 52;
// Monitor record of instance i at ALGO_MD_MONITOR + 32 i.
constexpr uint32_t ALGO_MD_MONITOR = 142508;
constexpr uint32_t ALGO_MD_MONITOR_BYTES = 32;
constexpr uint32_t ALGO_MD_AE_EXIF = 146668;
constexpr uint32_t ALGO_MD_AE_EXIF_BYTES = 800;
constexpr uint32_t ALGO_MD_FLASH_INFO = 147468;
constexpr uint32_t ALGO_MD_FLASH_INFO_BYTES = 64;
constexpr uint32_t ALGO_MD_RAWNF_OUT = 147532;
constexpr uint32_t ALGO_MD_RAWNF_OUT_BYTES = 32;
constexpr uint32_t ALGO_MD_YUVNF_EXT = 147564;
constexpr uint32_t ALGO_MD_YUVNF_EXT_BYTES = 32;
constexpr uint32_t ALGO_MD_SHARPEN_EXT = 147596;
constexpr uint32_t ALGO_MD_SHARPEN_EXT_BYTES = 32;
constexpr uint32_t ALGO_MD_CC_EXT = 147628;
constexpr uint32_t ALGO_MD_CC_EXT_BYTES = 44;
constexpr uint32_t ALGO_MD_CE_EXT = 147680;
constexpr uint32_t ALGO_MD_CE_EXT_BYTES = 40;
constexpr uint32_t ALGO_MD_GAMMA_EXT = 147732;
constexpr uint32_t ALGO_MD_GAMMA_EXT_BYTES = 144;
constexpr uint32_t ALGO_MD_DRC_EXT = 147880;
constexpr uint32_t ALGO_MD_DRC_EXT_BYTES = 146;
constexpr uint32_t ALGO_MD_AWB_DEBUG = 148028;
constexpr uint32_t ALGO_MD_AWB_DEBUG_BYTES = 800;
constexpr uint32_t ALGO_MD_AF_RECORD = 148828;
constexpr uint32_t ALGO_MD_AF_RECORD_BYTES = 1000;
// Written only in tuning-update mode.
constexpr uint32_t ALGO_MD_AWB_TUNING = 152432;
constexpr uint32_t ALGO_MD_AWB_TUNING_BYTES = 84;
constexpr uint32_t ALGO_MD_COMMON_INFO = 152516;
constexpr uint32_t ALGO_MD_COMMON_INFO_BYTES = 68;
// Dataflow metadata record of algorithm message type 17.
constexpr uint32_t ALGO_MD_MSG17 = 152584;
constexpr uint32_t ALGO_MD_MSG17_BYTES = 16;

// Every section in offset order; the AWB rewrite of instance 0's statistics
// lies inside that record and is checked on its own below.
constexpr layout_span_t ALGO_MD_SPANS[] = {
    {ALGO_MD_STAT3A, ALGO_MD_STAT3A_BYTES, 0},
    {ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES, ALGO_MD_STAT3A_BYTES, 0},
    {ALGO_MD_LSC, 2 * ALGO_MD_LSC_BYTES, 0},
    {ALGO_MD_RAWNF_FLAG, 2 * ALGO_MD_RAWNF_FLAG_STRIDE, 0},
    {ALGO_MD_AE, ALGO_MD_AE_BYTES, 0},
    {ALGO_MD_AF, ALGO_MD_AF_BYTES, 0},
    {ALGO_MD_WB_GAIN, ALGO_MD_WB_GAIN_BYTES, 0},
    {ALGO_MD_AWB, ALGO_MD_AWB_BYTES, 0},
    {ALGO_MD_FLASH, ALGO_MD_FLASH_BYTES, 0},
    {ALGO_MD_CC, ALGO_MD_CC_BYTES, 0},
    {ALGO_MD_DRC, ALGO_MD_DRC_BYTES, 0},
    {ALGO_MD_GAMMA, ALGO_MD_GAMMA_BYTES, ALGO_MD_GAMMA + ALGO_MD_GAMMA_BYTES - ALGO_MD_TONEMAP},
    {ALGO_MD_TONEMAP, ALGO_MD_TONEMAP_BYTES, 0},
    {ALGO_MD_CE, ALGO_MD_CE_BYTES, 0},
    {ALGO_MD_OIS, ALGO_MD_OIS_BYTES, 0},
    {ALGO_MD_LASER, ALGO_MD_LASER_BYTES, 0},
    {ALGO_MD_MONITOR, 2 * ALGO_MD_MONITOR_BYTES, 0},
    {ALGO_MD_AE_EXIF, ALGO_MD_AE_EXIF_BYTES, 0},
    {ALGO_MD_FLASH_INFO, ALGO_MD_FLASH_INFO_BYTES, 0},
    {ALGO_MD_RAWNF_OUT, ALGO_MD_RAWNF_OUT_BYTES, 0},
    {ALGO_MD_YUVNF_EXT, ALGO_MD_YUVNF_EXT_BYTES, 0},
    {ALGO_MD_SHARPEN_EXT, ALGO_MD_SHARPEN_EXT_BYTES, 0},
    {ALGO_MD_CC_EXT, ALGO_MD_CC_EXT_BYTES, 0},
    {ALGO_MD_CE_EXT, ALGO_MD_CE_EXT_BYTES, 0},
    {ALGO_MD_GAMMA_EXT, ALGO_MD_GAMMA_EXT_BYTES, 0},
    {ALGO_MD_DRC_EXT, ALGO_MD_DRC_EXT_BYTES, 0},
    {ALGO_MD_AWB_DEBUG, ALGO_MD_AWB_DEBUG_BYTES, 0},
    {ALGO_MD_AF_RECORD, ALGO_MD_AF_RECORD_BYTES, 0},
    {ALGO_MD_AWB_TUNING, ALGO_MD_AWB_TUNING_BYTES, 0},
    {ALGO_MD_COMMON_INFO, ALGO_MD_COMMON_INFO_BYTES, 0},
    {ALGO_MD_MSG17, ALGO_MD_MSG17_BYTES, 0},
};
static_assert(layout_spans_ok(ALGO_MD_SPANS, sizeof(ALGO_MD_SPANS) / sizeof(ALGO_MD_SPANS[0]), ALGO_MD_BYTES),
              "metadata map: sections overlap or leave the block");
static_assert(ALGO_MD_GAMMA + ALGO_MD_GAMMA_BYTES - ALGO_MD_TONEMAP == 1024, "gamma records over the tone map");
static_assert(ALGO_MD_AWB_STAT_BYTES == STAT3A_AWB_PART_BYTES &&
                  ALGO_MD_AWB_STAT + ALGO_MD_AWB_STAT_BYTES <= ALGO_MD_STAT3A + ALGO_MD_STAT3A_BYTES,
              "AWB rewrite stays inside instance 0's statistics record");
static_assert(ALGO_MD_AE_EXPO == 99728 && ALGO_MD_AE_GAIN == 99736 && ALGO_MD_FLASH_DROP == 106554 &&
                  ALGO_MD_AF_LENS_POS >= ALGO_MD_AF && ALGO_MD_AF_VCM_STATE + 8 <= ALGO_MD_WB_GAIN &&
                  ALGO_MD_WP_FOR_LSC == ALGO_MD_AWB + 4 && ALGO_MD_WP_FOR_CC == ALGO_MD_AWB + 8 &&
                  ALGO_MD_MSG17 + ALGO_MD_MSG17_BYTES == ALGO_MD_BYTES,
              "metadata fields");
