// The shared parameter table `pt_all`: one algo_pt_t per instance (0 the main
// camera, 1 the second camera of a dual stream), owned by the manager block.
// The modules pass their per-frame results to each other through it; it has
// no lock (the worker hand-shake orders writers and readers).
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/core/cc_core.h"
#include "algo/core/drc_core.h"
#include "algo/core/lsc_tables.h"
#include "algo/layout/stat3a_record.h"
#include "devices/laser_dev.h"

constexpr uint32_t ALGO_PT_INSTANCES = 2;

// AE gamma information handed to the gamma core.
struct algo_ae_gamma_info_t {
    uint32_t valid;
    uint32_t roi_luma;
    float roi_weight;
    uint32_t bg_luma;
};

// tbl_ae: 53 words laid out as the AE section of the metadata block (words 0
// to 48 go there); pairs are main camera, second camera.
constexpr uint32_t ALGO_PT_AE_WORDS = 53;
constexpr uint32_t ALGO_PT_AE_MD_WORDS = 49;
constexpr uint32_t ALGO_PT_AE_STABLE = 0;
constexpr uint32_t ALGO_PT_AE_EXPO_US = 12;
constexpr uint32_t ALGO_PT_AE_GAIN = 14;  // 256 = 1.0
constexpr uint32_t ALGO_PT_AE_ISO = 16;
constexpr uint32_t ALGO_PT_AE_NORM_EXPO = 18;
constexpr uint32_t ALGO_PT_AE_FPS = 20;
constexpr uint32_t ALGO_PT_AE_FRAME_US = 22;
constexpr uint32_t ALGO_PT_AE_AVG_LUMA = 26;
constexpr uint32_t ALGO_PT_AE_MAX_EXPO = 36;
constexpr uint32_t ALGO_PT_AE_MIN_EXPO = 37;
constexpr uint32_t ALGO_PT_AE_MAX_GAIN = 38;
constexpr uint32_t ALGO_PT_AE_MIN_GAIN = 39;
constexpr uint32_t ALGO_PT_AE_TARGET = 40;
constexpr uint32_t ALGO_PT_AE_FE_SOF_TIME = 49;  // table 0
constexpr uint32_t ALGO_PT_AE_STAT_TIME = 50;    // table 0, instance 0 flow 0
constexpr uint32_t ALGO_PT_AE_FLASH_MODE = 52;   // first byte: 1 AUTO, 2 ON, 3 OFF, 4 TORCH
// Before the first AE result readers of table 0 see these.
constexpr uint32_t ALGO_PT_AE_START_EXPO_US = 20000;
constexpr uint32_t ALGO_PT_AE_START_GAIN = 256;

constexpr uint32_t ALGO_PT_HIST_BYTES = 256;
struct algo_pt_cc_t {
    cc_fw_out_t cc_fw_out;
    uint8_t be_hist[2][ALGO_PT_HIST_BYTES];  // back-end colour histograms of pipe 0, pipe 1
};

constexpr uint32_t CE_FW_OUT_BYTES = 888;
struct algo_pt_ce_t {
    uint8_t ce_fw_out[CE_FW_OUT_BYTES];  // the colour-enhancement core's record, opaque here
};

struct algo_pt_drc_t {
    struct drc_fw_out_stat drc_fw_out_stat;  // `struct`: the member bears the record's name
};

struct algo_pt_lsc_t {
    struct lsc_fw_out lsc_fw_out;
};

// White points are (rg, bg) with 1024 = 1.0.
struct awb_pt_wp_t {
    uint16_t rg;
    uint16_t bg;
};

struct awb_pt_gain_t {
    uint16_t R_gain;
    uint16_t Gr_gain;
    uint16_t B_gain;
    uint16_t Gb_gain;
};

struct awb_pt_otp_t {
    uint16_t rg_val;
    uint16_t bg_val;
};

constexpr uint32_t AWB_PT_PUBLISHED = 6;
struct awb_pt_t {
    uint8_t wp_valid;
    uint8_t pad0;
    awb_pt_wp_t final_wp;
    awb_pt_wp_t restricted_wp;
    awb_pt_wp_t wp_for_LSC;
    awb_pt_wp_t wp_for_cc;
    uint16_t CCT;  // kelvin
    awb_pt_gain_t wb_gain_param;
    uint16_t blk_col_centre[STAT3A_GRID];  // pixels
    uint16_t blk_row_centre[STAT3A_GRID];
    uint16_t published[AWB_PT_PUBLISHED];
    awb_pt_otp_t awb_otp_gain;
    float flash_rg;  // OTP-corrected rg, bg of the image centre
    float flash_bg;
};
static_assert(offsetof(awb_pt_t, final_wp) == 2 && offsetof(awb_pt_t, wp_for_LSC) == 10 &&
                  offsetof(awb_pt_t, wp_for_cc) == 14 && offsetof(awb_pt_t, CCT) == 18 &&
                  offsetof(awb_pt_t, wb_gain_param) == 20 && offsetof(awb_pt_t, blk_col_centre) == 28 &&
                  offsetof(awb_pt_t, blk_row_centre) == 92 && offsetof(awb_pt_t, published) == 156 &&
                  offsetof(awb_pt_t, awb_otp_gain) == 168 && offsetof(awb_pt_t, flash_rg) == 172 &&
                  sizeof(awb_pt_t) == 180,
              "AWB record layout");

// One face-position record: {x, y, width, height} per face.
constexpr uint32_t ALGO_FD_MAX_FACES = 5;
constexpr uint32_t FD_POS_WORDS = 70;
struct fd_pos_t {
    uint8_t count;
    uint32_t posArray[FD_POS_WORDS];
};
static_assert(offsetof(fd_pos_t, posArray) == 4 && sizeof(fd_pos_t) == 284, "face-position record layout");

// Records 0 and 1 are never written.
struct algo_pt_fd_t {
    fd_pos_t unused[2];
    fd_pos_t facePosCrop;
    fd_pos_t facePosFE;
    fd_pos_t facePosFull;
};
static_assert(sizeof(algo_pt_fd_t) == 5 * sizeof(fd_pos_t), "face windows");

constexpr uint32_t ALGO_PT_PDAF_BYTES = 1544;
constexpr uint32_t ALGO_PT_DEPTH_MAX_W = 640;
constexpr uint32_t ALGO_PT_DEPTH_MAX_H = 360;
struct algo_pt_depth_t {
    uint8_t map[ALGO_PT_DEPTH_MAX_W * ALGO_PT_DEPTH_MAX_H];
    uint32_t width;
    uint32_t height;
};

struct algo_pt_t {
    stat3a_parsed_t stat3a;
    algo_ae_gamma_info_t ae_gamma;
    uint32_t tbl_ae[ALGO_PT_AE_WORDS];
    algo_pt_cc_t tbl_cc;
    algo_pt_ce_t tbl_ce;
    algo_pt_drc_t tbl_drc;
    algo_pt_lsc_t tbl_lsc;
    awb_pt_t tbl_awb;  // table 0 only
    algo_pt_fd_t tbl_fd;  // table 0 only
    uint8_t pdaf[ALGO_PT_PDAF_BYTES];
    algo_pt_depth_t depth;
    laser_data_t laser;  // table 0 only
};

static_assert(sizeof(algo_ae_gamma_info_t) == 16 && sizeof(algo_pt_cc_t) == CC_FW_OUT_BYTES + 512 &&
                  sizeof(algo_pt_drc_t) == 200 && sizeof(algo_pt_depth_t) == 640 * 360 + 8,
              "shared table members");
// Members follow each other without padding, so every offset is the sum of
// the sizes before it on every core.
static_assert(offsetof(algo_pt_t, ae_gamma) == STAT3A_PARSED_BYTES &&
                  offsetof(algo_pt_t, tbl_ae) == offsetof(algo_pt_t, ae_gamma) + sizeof(algo_ae_gamma_info_t) &&
                  offsetof(algo_pt_t, tbl_cc) == offsetof(algo_pt_t, tbl_ae) + 4 * ALGO_PT_AE_WORDS &&
                  offsetof(algo_pt_t, tbl_ce) == offsetof(algo_pt_t, tbl_cc) + sizeof(algo_pt_cc_t) &&
                  offsetof(algo_pt_t, tbl_drc) == offsetof(algo_pt_t, tbl_ce) + CE_FW_OUT_BYTES &&
                  offsetof(algo_pt_t, tbl_lsc) == offsetof(algo_pt_t, tbl_drc) + sizeof(algo_pt_drc_t) &&
                  offsetof(algo_pt_t, tbl_awb) == offsetof(algo_pt_t, tbl_lsc) + sizeof(algo_pt_lsc_t) &&
                  offsetof(algo_pt_t, tbl_fd) == offsetof(algo_pt_t, tbl_awb) + sizeof(awb_pt_t) &&
                  offsetof(algo_pt_t, pdaf) == offsetof(algo_pt_t, tbl_fd) + sizeof(algo_pt_fd_t) &&
                  offsetof(algo_pt_t, depth) == offsetof(algo_pt_t, pdaf) + ALGO_PT_PDAF_BYTES &&
                  offsetof(algo_pt_t, laser) == offsetof(algo_pt_t, depth) + sizeof(algo_pt_depth_t) &&
                  sizeof(algo_pt_t) == offsetof(algo_pt_t, laser) + sizeof(laser_data_t),
              "shared parameter table layout");
