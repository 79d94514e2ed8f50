// What every block adapter (blc, cc, ce, dgamma, dis, dpcc, drc, gamma, gcd,
// lsc, rawnf, sharpen, tnr, yuvnf, ...) does the same way:
//  - one handle for both instances, allocated at the first init with the
//    adapter's private state (both zeroed), freed at deinit;
//  - the block's tuning copied per instance and core flow from the tuning
//    block (init) or the tuning-update block (update_calibration);
//  - core contexts per (instance, camera state) in handle->algo_context;
//  - the pipe rule: which front-end or back-end pipes a setter goes to;
//  - a working metadata record written by the schedule and a latched one
//    copied into the request's metadata block by update_md;
//  - the process-wide tuning-update (LPD) word, and the capture and run
//    switches of extended commands 24, 25 and 121.
// Each adapter keeps its own texts and tag; the helpers below take them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/algo_types.h"
#include "algo/algo_log_at.h"
#include "platform/isp_log.h"

// Extended commands every block adapter sees.
#define BLOCK_CMD_CAPTURE_START 24u   // 32-bit at 0 unused, 32-bit capture mode at 4
#define BLOCK_CMD_CAPTURE_STOP 25u
#define SUBCMD_LPD_ENABLE 72u         // 32-bit at 0: tuning-update mode on (1) or off
#define BLOCK_CMD_RUN 121u            // byte at 0: run (nonzero) or stop the per-frame schedule
#define SUBCMD_SET_FLASH_MODE 128u    // flash_mode, flash_cc_weight, flash_cold_weight

// Capture modes of command 24 the adapters react to.
#define BLOCK_CAPTURE_PANORAMA 2u
#define BLOCK_CAPTURE_MFNR 4u

// Back-end pipes in pipe_selection.
#define BLOCK_BE_PIPE0_BIT 0x4u
#define BLOCK_BE_PIPE1_BIT 0x8u
#define BLOCK_PIPES 2u

#define BLOCK_BAD_PTR(tag, p) ISP_LOGE(tag, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

// Outcome of block_handle_acquire; the adapter logs its own texts for each.
enum block_acquire_e : int {
    BLOCK_HANDLE_REUSED = 0,      // a later init: handle and private state kept
    BLOCK_HANDLE_CREATED = 1,     // the first init: both allocated and zeroed
    BLOCK_HANDLE_FAIL = -1,       // the handle's allocation failed
    BLOCK_PRIV_FAIL = -2,         // the private state's allocation failed (handle freed)
    BLOCK_HANDLE_BAD_ARG = -3,    // no handle pointer
};
// First call: allocates the handle and `priv_bytes` of private state, both
// zeroed. On a failed allocation everything taken is freed and *handle cleared.
int block_handle_acquire(algo_handle_t **handle, size_t priv_bytes);
// Frees the private state and the handle and clears *handle (core contexts
// are the adapter's to release first). -1 for a missing handle.
int block_handle_release(algo_handle_t **handle);

// The core-context walk of deinit: calls `fn` on each context that exists,
// instance 0 state 0, instance 0 state 1, instance 1 state 0, instance 1
// state 1; `fn` gets the slot and clears it when it releases the context.
// With `stop_on_fail` the first failing code is returned at once; otherwise
// the walk goes on and the first failing code is returned at the end.
typedef int (*block_core_deinit_fn)(void **slot);
int block_core_deinit_all(algo_handle_t *handle, block_core_deinit_fn fn, int stop_on_fail);

// The environment of (instance, state), or null when the instance has no record.
algo_env_t *block_env(const algo_handle_t *handle, uint32_t instance, uint32_t state);

// The configuration table of (instance, state) in the manager's array, or
// null without an array: the setters refuse a missing table themselves.
cfg_tab_t *block_table(cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance, uint32_t state);
// The instance's parameter table, or null without the array.
algo_pt_t *block_pt(algo_pt_t *pt_all, uint32_t instance);

// The pipe rule. Back end: both pipes when the frame is split over two
// stripes, otherwise pipe 0 for bit 2 and pipe 1 for bit 3. Front end:
// pipe 0 for bit 0, pipe 1 for bit 1. Bit p of the result: write pipe p.
uint32_t block_be_pipes(const algo_env_t *env);
uint32_t block_fe_pipes(const algo_env_t *env);

// Copies `bytes` at `offset` of a tuning (or tuning-update) block into dst;
// -1 (nothing copied) for a missing block or destination.
int block_copy_tuning(void *dst, const void *tuning, uint32_t offset, uint32_t bytes);

// Working and latched metadata: `pair` holds two records of `rec_bytes`,
// element 0 written by the schedule, element 1 latched from it by
// update_status (flag nonzero) and published by update_md.
void block_md_latch(void *pair, size_t rec_bytes, uint32_t flag);
uint8_t *block_md_latched(void *pair, size_t rec_bytes);
// Copies a record that the manager's threads use at once (the main looper,
// the algorithm looper and the worker: a latched metadata record, the
// histograms a schedule reads, the curves re-applied to every table) with
// interrupts masked, so that the copying thread is not switched out half-way
// and no thread sees part of the record from one frame and the rest from
// another.
void block_copy_shared(void *dst, const void *src, size_t bytes);
// Test hook: a switch point half-way through block_copy_shared, where a task
// switch would let another thread rewrite the record under the copy. Off
// (NULL) by default.
typedef void (*block_switch_point_t)(void);
void block_set_switch_point(block_switch_point_t fn);
// Copies a record into the metadata block at a byte offset.
void block_md_put(uint32_t *md_block, uint32_t offset, const void *rec, uint32_t bytes);

// A 32-bit switch word from the command's parameter record, logged with the
// first text when nonzero and the second when zero (info); the texts are
// literals. Used for command 72 and the modules' own enable commands.
#define BLOCK_SET_SWITCH_TEXTS(tag, on_text, off_text, word, params)                        \
    do {                                                                                   \
        (word) = block_param_word((params), 0);                                            \
        if ((word) != 0) {                                                                 \
            ISP_LOGI(tag, on_text "\n");                                                  \
        } else {                                                                           \
            ISP_LOGI(tag, off_text "\n");                                                 \
        }                                                                                  \
    } while (0)
// The same with the texts "<name> enable" and "<name> disable".
#define BLOCK_SET_SWITCH(tag, name, word, params) \
    BLOCK_SET_SWITCH_TEXTS(tag, name " enable", name " disable", word, params)
// Command 24's capture mode (32-bit at byte 4); command 121's run byte.
uint32_t block_capture_mode(const void *params);
uint32_t block_run_byte(const void *params);

// 32-bit little-endian word of a parameter record at a byte offset.
uint32_t block_param_word(const void *params, uint32_t offset);
