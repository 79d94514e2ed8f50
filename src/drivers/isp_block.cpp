// The entry points every ISP block driver shares, and the register dump.
#include "drivers/isp_block.h"

#include <cstdarg>

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Longest message after the line prefix; the print engine cuts lines at 320.
#define ISP_BLOCK_LOG_MSG_MAX 256
#define DUMP_END_OFFSET 0xFFFFFEu
// An error line of an entry point, under the name of the driver's operation.
#define BLOCK_LOGE_AT(tag, func, fmt, ...) isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, fmt, ##__VA_ARGS__)

// `level_bit` must be a single level, since the letter is chosen by equality and any value not
// listed prints as T. The message is formatted first, on its own, so that the prefix can be put
// before it; text beyond 255 characters is cut, including a trailing newline.
void isp_block_log(const char *tag, uint32_t level_bit, const char *func, int line, const char *fmt, ...)
{
    // Leaving early spares the formatting and the timestamp when the level is off.
    if (!isp_log_on(level_bit))
        return;
    char msg[ISP_BLOCK_LOG_MSG_MAX];
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    const char *letter = level_bit == LOG_LEVEL_E ? "E"
                         : level_bit == LOG_LEVEL_W ? "W"
                         : level_bit == LOG_LEVEL_I ? "I"
                         : level_bit == LOG_LEVEL_D ? "D"
                                                    : "T";
    uint32_t sec = 0, usec = 0;
    os_get_timestamp(&sec, &usec);
    (void)ISP_LOG_PRINTF("[%5d.%06d][%s/%s] <%s,%d> %s", (int)sec, (int)usec, letter, tag, func, line, msg);
}

hw_dev *isp_block_query(uint32_t id)
{
    return hw_query_by_id(id);
}

// `func` is the driver's entry point, but the line number in the log belongs to this file.
int isp_block_get(const isp_block_texts *t, const char *func, hw_dev *dev)
{
    int ret = hw_get(dev);
    if (ret != 0)
        BLOCK_LOGE_AT(t->tag, func, "'%s' failed\n", t->get_text);
    return ret;
}

// hw_put's outcome is not reported: the result is 0 in every case.
int isp_block_put(hw_dev *dev)
{
    hw_put(dev);
    return 0;
}

// The object must already carry its id and ops, because both are read from it and handed back to
// hw_dev_init; only the name is looked up from the id.
int isp_block_register(const isp_block_texts *t, const char *func, hw_dev *dev)
{
    // Checked before hw_dev_init so that an id already in use is refused with 1 and the object is
    // not initialised again.
    if (hw_query_by_id(dev->id) != nullptr) {
        BLOCK_LOGE_AT(t->tag, func, "'%s' failed\n", t->dup_text);
        return 1;
    }
    int ret = hw_dev_init(dev, dev->id, dev_get_name(dev->id), dev->ops);
    if (ret != 0) {
        BLOCK_LOGE_AT(t->tag, func, "'%s' failed\n", "hw_dev_init(&dev->dev, id, dev_get_name(id), dev->dev.ops)");
        return ret;
    }
    return hw_register(dev);
}

// Undoes isp_block_register in reverse: hw_dev_exit first, then hw_unregister. An id that is not
// registered gives -1.
int isp_block_unregister(const isp_block_texts *t, const char *func, hw_dev *dev)
{
    if (hw_query_by_id(dev->id) == nullptr) {
        BLOCK_LOGE_AT(t->tag, func, "device <%s> has been unregistered\n",
                      dev->name ? dev->name : dev_get_name(dev->id));
        return -1;
    }
    int ret = hw_dev_exit(dev);
    if (ret != 0) {
        // The device stays registered with its mutex, as it was. The text
        // names the driver's own object as its get text does.
        BLOCK_LOGE_AT(t->tag, func, "'hw_dev_exit(%s' failed\n", t->get_text + sizeof("hw_get(") - 1u);
        return ret;
    }
    return hw_unregister(dev);
}

// Stops at the first failure and returns its code; devices registered before it stay registered.
// `register_text` needs an entry for each of the `n` devices.
int isp_block_module_init(const isp_block_texts *t, const char *func, int (*reg)(void *dev), void *const *devs,
                          int n)
{
    for (int i = 0; i < n; i++) {
        int ret = reg(devs[i]);
        if (ret != 0) {
            BLOCK_LOGE_AT(t->tag, func, "'%s' failed\n", t->register_text[i]);
            return ret;
        }
    }
    return 0;
}

// Unlike the init loop, this one goes on after a failure, so one device that cannot be
// unregistered does not keep the others from being tried.
void isp_block_module_exit(const isp_block_texts *t, const char *func, int (*unreg)(void *dev), void *const *devs,
                           int n)
{
    for (int i = 0; i < n; i++) {
        if (unreg(devs[i]) != 0)
            BLOCK_LOGE_AT(t->tag, func, "'%s' failed\n", t->unregister_text[i]);
    }
}

// Only `pipe_1_id` is compared, so every other id counts as the second pipe. The 255 for null lies
// outside the two pipes, and isp_block_dump_pipe_regs relies on that to skip the dump.
uint8_t isp_block_pipe_idx(const char *tag, const char *func, const hw_dev *dev, uint32_t pipe_1_id)
{
    if (dev == nullptr) {
        isp_block_log(tag, LOG_LEVEL_E, func, __LINE__, "[%s] NULL parameters!\n", func);
        return 255;
    }
    return dev->id == pipe_1_id ? 0 : 1;
}

void isp_block_dump_regs(const char *tag, const char *func, uint32_t level_bit, uint32_t base, uint32_t first,
                         uint32_t last)
{
    // isp_block_log tests the level as well, but without this test the registers would still be
    // read for lines that are never printed.
    if (!isp_log_on(level_bit))
        return;
    isp_block_log(tag, level_bit, func, __LINE__, "START_NUM                          0\n");
    isp_block_log(tag, level_bit, func, __LINE__, "END_NUM                            2\n");
    isp_block_log(tag, level_bit, func, __LINE__, "SUB_FRAME_INDEX                    0\n");
    // `last` is included: a range of 0x00 to 0x24 prints ten registers.
    for (uint32_t off = first; off <= last; off += 4)
        isp_block_log(tag, level_bit, func, __LINE__, "1    %06X    %08X\n", (unsigned)off,
                      (unsigned)hw_reg_read32(base + off));
    // The closing row is a fixed marker with value 0; no register is read for it.
    isp_block_log(tag, level_bit, func, __LINE__, "1    %06X    %08X\n", (unsigned)DUMP_END_OFFSET, 0u);
}

// `base` needs two entries, one for each pipe.
void isp_block_dump_pipe_regs(const char *tag, const char *func, uint32_t level_bit, const uint32_t *base, uint8_t idx,
                              uint32_t first, uint32_t last)
{
    if (idx > 1)
        return;
    isp_block_dump_regs(tag, func, level_bit, base[idx], first, last);
}

int isp_fe_block_nop(isp_block_drv *dev)
{
    (void)dev;
    return 0;
}

// Returning 0 reports success, so a device with nothing to do on opening can put this in its
// hw_dev_ops, as the image-effect devices do.
int isp_block_open_nop(hw_dev *dev)
{
    (void)dev;
    return 0;
}

int isp_block_release_nop(hw_dev *dev)
{
    (void)dev;
    return 0;
}

void isp_block_dump_nop(hw_dev *dev)
{
    (void)dev;
}
