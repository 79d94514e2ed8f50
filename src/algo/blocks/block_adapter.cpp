/*
 * Holds the plumbing the block adapters share: the life of a handle with its private state,
 * bounds-checked lookups, pipe masks, tuning copies and command-word reads. An adapter acquires
 * its handle at init, then resolves an environment and turns it into a pipe mask before writing
 * tables. Metadata moves in two steps, latched from the working record and later put into the
 * request's block. The switch-point hook is the one piece of state kept here; the rest belongs to
 * the caller.
 */
#include "algo/blocks/block_adapter.h"

#include <cstring>

#include "algo/layout/algo_pt.h"
#include "platform/mem_manager.h"
#include "platform/os.h"

int block_handle_acquire(algo_handle_t **handle, size_t priv_bytes)
{
    if (handle == nullptr) {
        return BLOCK_HANDLE_BAD_ARG;
    }
    // A handle without private state is not reused: it falls through, keeps its other fields and
    // gets a new private block.
    if (*handle != nullptr && (*handle)->private_data != nullptr) {
        return BLOCK_HANDLE_REUSED;
    }
    algo_handle_t *h = *handle;
    if (h == nullptr) {
        h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
        if (h == nullptr) {
            *handle = nullptr;
            return BLOCK_HANDLE_FAIL;
        }
        memset(h, 0, sizeof(*h));
    }
    void *p = memory_alloc(static_cast<uint32_t>(priv_bytes));
    if (p == nullptr) {
        // This also frees a handle the caller passed in, so its old pointer is dead after this
        // failure.
        memory_free(h);
        *handle = nullptr;
        return BLOCK_PRIV_FAIL;
    }
    memset(p, 0, priv_bytes);
    h->private_data = p;
    *handle = h;
    return BLOCK_HANDLE_CREATED;
}

int block_handle_release(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    if ((*handle)->private_data != nullptr) {
        memory_free((*handle)->private_data);
    }
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

int block_core_deinit_all(algo_handle_t *handle, block_core_deinit_fn fn, int stop_on_fail)
{
    if (handle == nullptr || fn == nullptr) {
        return -1;
    }
    int first = 0;
    for (uint32_t i = 0; i < ALGO_INST_NUM; i++) {
        for (uint32_t s = 0; s < ALGO_STATE_NUM; s++) {
            if (handle->algo_context[i][s] == nullptr) {
                continue;
            }
            // The slot's address is passed so that a released context can be nulled; a deinit
            // repeated after an early stop then skips it.
            int ret = fn(&handle->algo_context[i][s]);
            if (ret != 0) {
                if (stop_on_fail) {
                    return ret;
                }
                if (first == 0) {
                    first = ret;
                }
            }
        }
    }
    return first;
}

algo_env_t *block_env(const algo_handle_t *handle, uint32_t instance, uint32_t state)
{
    // The range checks must precede the inst_map read, which they guard.
    if (handle == nullptr || instance >= ALGO_INST_NUM || state >= ALGO_STATE_NUM ||
        handle->inst_map[instance] == nullptr) {
        return nullptr;
    }
    return &handle->inst_map[instance]->env[state];
}

cfg_tab_t *block_table(cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance, uint32_t state)
{
    // Indexing a null array could give a non-null address for a nonzero index, which a later null
    // check would miss.
    return cfg_tab != nullptr ? &cfg_tab[instance][state] : nullptr;
}

algo_pt_t *block_pt(algo_pt_t *pt_all, uint32_t instance)
{
    return pt_all != nullptr ? &pt_all[instance] : nullptr;
}

uint32_t block_be_pipes(const algo_env_t *env)
{
    if (env == nullptr) {
        return 0;
    }
    // Two stripes override the selection bits. With one stripe, a selection of 0x8 gives mask 0x2,
    // and 0xC gives 0x3.
    if (env->be_stripe.stripe_num > 1) {
        return 0x3u;
    }
    uint32_t pipes = 0;
    if (env->pipe_selection & BLOCK_BE_PIPE0_BIT) {
        pipes |= 0x1u;
    }
    if (env->pipe_selection & BLOCK_BE_PIPE1_BIT) {
        pipes |= 0x2u;
    }
    return pipes;
}

uint32_t block_fe_pipes(const algo_env_t *env)
{
    return env != nullptr ? env->pipe_selection & 0x3u : 0u;
}

int block_copy_tuning(void *dst, const void *tuning, uint32_t offset, uint32_t bytes)
{
    if (dst == nullptr || tuning == nullptr) {
        return -1;
    }
    // No length is known here, so offset plus bytes must lie inside the caller's block.
    memcpy(dst, static_cast<const uint8_t *>(tuning) + offset, bytes);
    return 0;
}

namespace {
block_switch_point_t s_switch_point;
}  // namespace

void block_set_switch_point(block_switch_point_t fn)
{
    s_switch_point = fn;
}

void block_copy_shared(void *dst, const void *src, size_t bytes)
{
    // An odd size leaves the extra byte to the second half: 5 bytes copy as 2 and 3.
    const size_t half = bytes / 2;
    const uint32_t s = os_irq_lock();
    memcpy(dst, src, half);
    if (s_switch_point != nullptr) {
        s_switch_point();
    }
    memcpy(static_cast<uint8_t *>(dst) + half, static_cast<const uint8_t *>(src) + half, bytes - half);
    os_irq_restore(s);
}

void block_md_latch(void *pair, size_t rec_bytes, uint32_t flag)
{
    if (pair == nullptr || flag == 0) {
        return;
    }
    uint8_t *p = static_cast<uint8_t *>(pair);
    block_copy_shared(p + rec_bytes, p, rec_bytes);
}

uint8_t *block_md_latched(void *pair, size_t rec_bytes)
{
    return pair != nullptr ? static_cast<uint8_t *>(pair) + rec_bytes : nullptr;
}

void block_md_put(uint32_t *md_block, uint32_t offset, const void *rec, uint32_t bytes)
{
    if (md_block == nullptr || rec == nullptr) {
        return;
    }
    // The cast makes the offset count bytes; on the word pointer, 4 would land 16 bytes in.
    memcpy(reinterpret_cast<uint8_t *>(md_block) + offset, rec, bytes);
}

uint32_t block_param_word(const void *params, uint32_t offset)
{
    uint32_t v = 0;
    if (params != nullptr) {
        // memcpy allows an offset that is not word-aligned.
        memcpy(&v, static_cast<const uint8_t *>(params) + offset, sizeof(v));
    }
    return v;
}

uint32_t block_capture_mode(const void *params)
{
    return block_param_word(params, 4);
}

uint32_t block_run_byte(const void *params)
{
    return params != nullptr ? *static_cast<const uint8_t *>(params) : 0u;
}
