// ISP block devices: the three shapes every block driver uses, the seven
// entry points they share (query, get, put, register, unregister, module
// init and exit), pipe-index lookup and the register dump.
//
// The entry points are the same code for every driver and differ only in
// their log tag and the texts they log; one helper below serves them all and
// each driver keeps its own names and texts in one const record.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"

// Front-end block shape: the register base lives in the object.
struct isp_block_drv {
    hw_dev dev;
    uint32_t reg_base;
    const void *ops;
};

// Back-end block shape: the base comes from the driver's table by pipe index.
struct isp_block_dev {
    hw_dev dev;
    const void *ops;
};

// Aggregate shape: the front ends and the back ends.
struct isp_aggregate_dev {
    hw_dev dev;
    const void *ops;
    uint32_t reserved;
    void *priv;
};
static_assert(sizeof(isp_block_drv) == 36 && sizeof(isp_block_dev) == 32 && sizeof(isp_aggregate_dev) == 40,
              "device shapes");

// The operation table a back-end block's do_config calls its operations
// through: the device's. A missing device has no table to read (its head
// would be read at address 0); the table of the driver's own devices
// (`any`, one of them) serves, whose operations then fail at the lock as any
// operation given no device does.
template <typename Ops>
const Ops *isp_block_ops_of(const isp_block_dev *dev, const isp_block_dev &any)
{
    return static_cast<const Ops *>((dev != nullptr ? dev : &any)->ops);
}

// What differs between the drivers' entry points: the tag and the texts.
struct isp_block_texts {
    const char *tag;
    const char *get_text;        // "hw_get(&blc->dev)"; the exit failure names "hw_dev_exit(&blc->dev)" from it
    const char *dup_text;        // "NULL != hw_query_by_id(blc->dev.id)"
    const char *register_text[2];     // "blc_dev_register(&blc_devs[0])", ...[1]
    const char *unregister_text[2];   // "blc_dev_unregister(&blc_devs[0])", ...[1]
};

hw_dev *isp_block_query(uint32_t id);
// `func`: the name of the driver's operation each of these serves; their
// lines carry it.
int isp_block_get(const isp_block_texts *t, const char *func, hw_dev *dev);
int isp_block_put(hw_dev *dev);
// 1 when the id is already registered; else the device core's result.
int isp_block_register(const isp_block_texts *t, const char *func, hw_dev *dev);
// -1 (and "device <%s> has been unregistered") when the id is not registered.
int isp_block_unregister(const isp_block_texts *t, const char *func, hw_dev *dev);
// Registers devs[0] then devs[1] (n = 1: one device) with reg(); stops at the
// first failure without undoing the first.
int isp_block_module_init(const isp_block_texts *t, const char *func, int (*reg)(void *dev), void *const *devs,
                          int n);
void isp_block_module_exit(const isp_block_texts *t, const char *func, int (*unreg)(void *dev), void *const *devs,
                           int n);

// 0 when the device's id is pipe_1_id, 1 for any other id; 255 with
// "[%s] NULL parameters!" under the tag for a missing device.
uint8_t isp_block_pipe_idx(const char *tag, const char *func, const hw_dev *dev, uint32_t pipe_1_id);

// Register dump: three header lines, one row per register of [first, last]
// and the terminator row, at the given level bit (LOG_LEVEL_D or _I), under
// the name of the dump operation `func`.
void isp_block_dump_regs(const char *tag, const char *func, uint32_t level_bit, uint32_t base, uint32_t first,
                         uint32_t last);

// The same dump for pipe `idx` of a two-pipe block with bases `base[2]`; a
// missing device's idx (255) has no base in the table and prints nothing.
void isp_block_dump_pipe_regs(const char *tag, const char *func, uint32_t level_bit, const uint32_t *base, uint8_t idx,
                              uint32_t first, uint32_t last);

// Log lines with a tag chosen at run time, attributed to the caller.
void isp_block_log(const char *tag, uint32_t level_bit, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
#define ISP_BLOCK_LOGE(tag, fmt, ...) isp_block_log(tag, LOG_LEVEL_E, __func__, __LINE__, fmt, ##__VA_ARGS__)
#define ISP_BLOCK_LOGD(tag, fmt, ...) isp_block_log(tag, LOG_LEVEL_D, __func__, __LINE__, fmt, ##__VA_ARGS__)

// The two slots every front-end block's operation table begins with: an
// operation that does nothing, then do_config with the block's entry.
typedef int (*isp_fe_nop_fn)(isp_block_drv *dev);
typedef int (*isp_fe_do_config_fn)(isp_block_drv *dev, void *entry);
struct isp_fe_block_ops_head {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;
};
int isp_fe_block_nop(isp_block_drv *dev);
int isp_block_open_nop(hw_dev *dev);
int isp_block_release_nop(hw_dev *dev);
void isp_block_dump_nop(hw_dev *dev);

// The seven entry points of a driver over its static devices (the list of
// their addresses follows `texts`).
#define ISP_BLOCK_ENTRY_POINTS_OF(prefix, type, texts, ...)                                            \
    type *prefix##_dev_query(uint32_t id) { return (type *)isp_block_query(id); }                     \
    int prefix##_dev_get(type *dev) { return isp_block_get(&texts, __func__, &dev->dev); }                      \
    int prefix##_dev_put(type *dev) { return isp_block_put(&dev->dev); }                              \
    int prefix##_dev_register(type *dev) { return isp_block_register(&texts, __func__, &dev->dev); }            \
    int prefix##_dev_unregister(type *dev) { return isp_block_unregister(&texts, __func__, &dev->dev); }        \
    static int prefix##_reg_thunk(void *d) { return prefix##_dev_register((type *)d); }               \
    static int prefix##_unreg_thunk(void *d) { return prefix##_dev_unregister((type *)d); }           \
    static void *const prefix##_dev_list[] = {__VA_ARGS__};                                           \
    static const int prefix##_dev_count = (int)(sizeof(prefix##_dev_list) / sizeof(prefix##_dev_list[0])); \
    int prefix##_dev_module_init(void)                                                                 \
    {                                                                                                  \
        return isp_block_module_init(&texts, __func__, prefix##_reg_thunk, prefix##_dev_list, prefix##_dev_count); \
    }                                                                                                  \
    void prefix##_dev_module_exit(void)                                                                \
    {                                                                                                  \
        isp_block_module_exit(&texts, __func__, prefix##_unreg_thunk, prefix##_dev_list, prefix##_dev_count);    \
    }

// A driver over the two devices of its pipes.
#define ISP_BLOCK_ENTRY_POINTS(prefix, type, devs, texts) ISP_BLOCK_ENTRY_POINTS_OF(prefix, type, texts, &devs[0], &devs[1])
// A single-instance block (`obj` its object).
#define ISP_BLOCK_ENTRY_POINTS_ONE(prefix, type, obj, texts) ISP_BLOCK_ENTRY_POINTS_OF(prefix, type, texts, &obj)

#define ISP_BLOCK_ENTRY_DECLS(prefix, type)   \
    type *prefix##_dev_query(uint32_t id);    \
    int prefix##_dev_get(type *dev);          \
    int prefix##_dev_put(type *dev);          \
    int prefix##_dev_register(type *dev);     \
    int prefix##_dev_unregister(type *dev);   \
    int prefix##_dev_module_init(void);       \
    void prefix##_dev_module_exit(void);
