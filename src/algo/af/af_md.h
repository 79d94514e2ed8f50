// Byte offsets of what the AF adapter reads and writes in the algorithm
// metadata block: the AE and laser words it takes, and its own section.
#pragma once
#include <cstdint>

#include "algo/layout/algo_md.h"

// Read: the AE module's words.
constexpr uint32_t AF_MD_AE_STABLE = 99680;        // + 4 i, camera i
constexpr uint32_t AF_MD_AE_EXPO_TIME = 99728;     // + 4 i
constexpr uint32_t AF_MD_AE_GAIN = 99736;
constexpr uint32_t AF_MD_AE_ISO = 99744;
constexpr uint32_t AF_MD_AE_EXPO_VALUE = 99752;
constexpr uint32_t AF_MD_AE_FPS = 99760;
constexpr uint32_t AF_MD_AE_CUR_LUM = 99776;
constexpr uint32_t AF_MD_AE_LUM = 99784;
constexpr uint32_t AF_MD_AE_SMART = 99816;
constexpr uint32_t AF_MD_AE_TARGET_LUM = 99840;

// Written: the AF section.
constexpr uint32_t AF_MD_RESULT_VALID = 99880;     // 8-bit
constexpr uint32_t AF_MD_STATE = 99881;            // 8-bit
constexpr uint32_t AF_MD_MODE = 99882;             // 8-bit
constexpr uint32_t AF_MD_TRIGGER_ID = 99884;
constexpr uint32_t AF_MD_REGIONS = 99888;          // 5 words
constexpr uint32_t AF_MD_7CM_VALID = 99908;
constexpr uint32_t AF_MD_7CM_RESULT = 99912;       // 6 words
constexpr uint32_t AF_MD_PDAF_VALID = 99936;
constexpr uint32_t AF_MD_PDAF_RESULT = 99940;
constexpr uint32_t AF_MD_DC_VALID = 99944;
constexpr uint32_t AF_MD_DC_RESULT = 99948;
constexpr uint32_t AF_MD_DC_VALUE = 99952;
constexpr uint32_t AF_MD_MSG_VALID = 99956;
constexpr uint32_t AF_MD_MSG_ID = 99960;
constexpr uint32_t AF_MD_MSG_CMD = 99964;
constexpr uint32_t AF_MD_MSG_ACK = 99968;
constexpr uint32_t AF_MD_MSG_LENGTH = 99972;
constexpr uint32_t AF_MD_MSG_PAYLOAD = 99976;      // 256 bytes
constexpr uint32_t AF_MD_LENS_CODE = 100232;       // + 4 i
constexpr uint32_t AF_MD_LENS_POS = 100240;        // + 4 i, 0..1023 within the manual range
constexpr uint32_t AF_MD_VCM_STABLE = 100264;      // + 4 i
constexpr uint32_t AF_MD_STABLE_RESULT = 100272;   // two words
constexpr uint32_t AF_MD_DETAILED = 100288;        // 32 bytes
constexpr uint32_t AF_MD_DEBUG = 100352;           // + 1016 flow
constexpr uint32_t AF_MD_DISPLAY = 102384;         // 19 words
constexpr uint32_t AF_MD_DISPLAY_WORDS = 19;
constexpr uint32_t AF_MD_STAT_HEAD = 102512;       // + 8 buffer
constexpr uint32_t AF_MD_CURVE_FLAG = 102528;      // + 4 flow
constexpr uint32_t AF_MD_MMI_VALID = 102536;
constexpr uint32_t AF_MD_MMI_RESULT = 102540;      // 4 words
constexpr uint32_t AF_MD_EXIF = 148828;            // 1,000 bytes

// Read: the laser module's result.
constexpr uint32_t AF_MD_LASER_DISTANCE = 142456;  // 16-bit, mm
constexpr uint32_t AF_MD_LASER_WORD = 142468;
constexpr uint32_t AF_MD_LASER_COUNT = 142476;     // 16-bit
constexpr uint32_t AF_MD_LASER_STATUS = 142478;    // 8-bit

static_assert(AF_MD_AE_STABLE == ALGO_MD_AE && AF_MD_AE_EXPO_TIME == ALGO_MD_AE_EXPO &&
                  AF_MD_AE_GAIN == ALGO_MD_AE_GAIN,
              "AE words");
static_assert(AF_MD_RESULT_VALID >= ALGO_MD_AF && AF_MD_MMI_RESULT + 16 <= ALGO_MD_AF + ALGO_MD_AF_BYTES &&
                  AF_MD_LENS_CODE == ALGO_MD_AF_LENS_POS && AF_MD_VCM_STABLE == ALGO_MD_AF_VCM_STATE,
              "AF section inside the block's AF span");
static_assert(AF_MD_MSG_PAYLOAD + 256 == AF_MD_LENS_CODE && AF_MD_DEBUG + 2 * 1016 == AF_MD_DISPLAY &&
                  AF_MD_DISPLAY + 4 * AF_MD_DISPLAY_WORDS <= AF_MD_STAT_HEAD,
              "AF section layout");
static_assert(AF_MD_LASER_DISTANCE == ALGO_MD_LASER && AF_MD_LASER_STATUS < ALGO_MD_LASER + ALGO_MD_LASER_BYTES,
              "laser words");
static_assert(AF_MD_EXIF == ALGO_MD_AF_RECORD && ALGO_MD_AF_RECORD_BYTES == 1000, "AF EXIF record");
