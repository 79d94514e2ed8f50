// Placeholder of the shared parameter table until its layout header lands:
// only the members the manager itself writes.
#pragma once
#include <cstdint>

constexpr uint32_t ALGO_PT_AE_WORDS = 53;
constexpr uint32_t ALGO_PT_AE_EXPO_US = 12;
constexpr uint32_t ALGO_PT_AE_GAIN = 14;
constexpr uint32_t ALGO_PT_AE_FE_SOF_TIME = 49;
constexpr uint32_t ALGO_PT_AE_STAT_TIME = 50;
constexpr uint32_t ALGO_PT_PDAF_BYTES = 1544;
constexpr uint32_t ALGO_PT_DEPTH_MAX_W = 640;
constexpr uint32_t ALGO_PT_DEPTH_MAX_H = 360;

struct algo_pt_depth_t {
    uint8_t map[ALGO_PT_DEPTH_MAX_W * ALGO_PT_DEPTH_MAX_H];
    uint32_t width;
    uint32_t height;
};

struct algo_pt_t {
    uint32_t tbl_ae[ALGO_PT_AE_WORDS];
    uint8_t pdaf[ALGO_PT_PDAF_BYTES];
    algo_pt_depth_t depth;
};

// Offsets in the algorithm metadata block the manager reads or writes.
constexpr uint32_t ALGO_MD_AE = 99680;
constexpr uint32_t ALGO_MD_AF_LENS_POS = 100232;   // + 4 i, camera i
constexpr uint32_t ALGO_MD_AF_VCM_STATE = 100264;  // + 4 i, one byte
constexpr uint32_t ALGO_MD_WB_GAIN = 104408;
constexpr uint32_t ALGO_MD_FLASH_DROP = 106554;
constexpr uint32_t ALGO_MD_COMMON_INFO = 152516;
constexpr uint32_t ALGO_MD_COMMON_INFO_BYTES = 68;
constexpr uint32_t ALGO_MD_MSG17 = 152584;
constexpr uint32_t ALGO_MD_MSG17_BYTES = 16;
