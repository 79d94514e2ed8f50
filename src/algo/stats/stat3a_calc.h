// The statistics module's computations, apart from the module itself: block
// areas, parsing one pipe's buffer, merging the two halves of a two-stripe
// frame, the AWB block grid and the default statistics configuration.
#pragma once
#include <cstdint>

#include "algo/layout/stat3a_record.h"
#include "dataflow/algo_mgr_if.h"
#include "drivers/stat3a.h"
#include "hal/cfg_tab.h"

// The engine's buffer: 1,024 block records when one pipe covers the frame,
// 512 per pipe (16 columns) when the frame is split. The sections follow each
// other without gaps in both forms.
constexpr uint32_t STAT3A_REC_WORDS = 6;
constexpr uint32_t STAT3A_REC_BYTES = 4 * STAT3A_REC_WORDS;
constexpr uint32_t STAT3A_COLS_ONE = 32;
constexpr uint32_t STAT3A_COLS_TWO = 16;
constexpr uint32_t STAT3A_AF_WIN_WORDS = 3;  // focus value low, high, window value

struct stat3a_hw_layout_t {
    uint32_t cols;
    uint32_t green;     // green-zone sums, then the three 64-bin histograms
    uint32_t ae_hist;
    uint32_t ae_block;
    uint32_t ae_block_words;
    uint32_t ae_ext;
    uint32_t af;        // nine windows, then area A, then area B
};
extern const stat3a_hw_layout_t STAT3A_HW_ONE;
extern const stat3a_hw_layout_t STAT3A_HW_TWO;
constexpr uint32_t STAT3A_HW_AF_AREA_A = 9 * 12;
constexpr uint32_t STAT3A_HW_AF_AREA_B = STAT3A_HW_AF_AREA_A + 128;
constexpr uint32_t STAT3A_HW_AF_BYTES = STAT3A_HW_AF_AREA_B + 128;

// Plane-5 divisors ((width x height) / 4) of the four kinds of block. Zero
// where a block has no area: such a block's mean reads 0.
struct stat3a_div_t {
    uint32_t interior;
    uint32_t last_col;
    uint32_t last_row;
    uint32_t corner;
};

// One pipe covering the frame, from its stat3a entry (crop rows, AE column
// window, AE block size) for a grid of `cols` columns and 32 rows.
void stat3a_block_divisors(const stat3a_cfg_t *e, uint32_t cols, stat3a_div_t *d);
// The two pipes of a split frame: interior blocks and the last row of both
// take pipe 1's block size and rows; each pipe's last column its own width.
void stat3a_split_divisors(const stat3a_cfg_t *e1, const stat3a_cfg_t *e2, stat3a_div_t d[2]);
uint32_t stat3a_block_divisor(const stat3a_div_t *d, uint32_t row, uint32_t col, uint32_t cols);

// One pipe's buffer (STAT3A_BUFFER_SIZE bytes) into a parsed record.
void stat3a_parse_buffer(const uint8_t *buf, const stat3a_div_t *d, stat3a_parsed_t *out);
// The two halves of a split frame into one record. The AWB block sums of both
// buffers are divided in place. scratch: two records for the AF parts; without
// them -1 and `out` is not touched.
int stat3a_merge_buffers(uint8_t *buf1, uint8_t *buf2, const stat3a_div_t d[2], stat3a_parsed_t *scratch,
                         stat3a_parsed_t *out);

// AWB block grid in pixels, read by the AWB module to weight the blocks.
struct stat3a_grid_t {
    uint32_t col_width[STAT3A_GRID];
    uint32_t row_height[STAT3A_GRID];
};
// false (grid unchanged) for a stripe count other than 1 or 2.
bool stat3a_grid_compute(const algo_stripe_t *s, stat3a_grid_t *grid);

// The AE setters of the statistics engine's parameter API; a record so the
// computation can be exercised on a table alone.
struct stat3a_ae_setters_t {
    int (*set_block)(const stat3a_env_t *env, cfg_tab_t *cfg_tbl);
    int (*set_stat_window)(const stat3a_env_t *env, cfg_tab_t *cfg_tbl, const statistics_rect *rect);
    int (*set_roi)(const stat3a_env_t *env, cfg_tab_t *cfg_tbl);
};

// The engine's view of the front-end environment.
void stat3a_engine_env(uint32_t pipe_selection, const algo_stripe_t *s, stat3a_env_t *out);

// The default statistics configuration into the front-end entries of a
// table. Failures of the AE setters are logged and the default goes on;
// always 0.
int stat3a_cfg_default_fill(uint32_t pipe_selection, const algo_stripe_t *s, cfg_tab_t *cfg_tbl,
                            const stat3a_ae_setters_t *ae);
