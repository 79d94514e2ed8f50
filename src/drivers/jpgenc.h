// JPEG baseline encoder (ISP_JPGENC): a job queue served by "jpgenc_thread",
// which programs the encoder and its DMA ports, waits for the completion
// interrupt, writes the 623-byte JPEG header in front of the bitstream and
// calls the job's callback.
//
// Output buffer: a 640-byte head area, then the encoder's entropy-coded data.
// The JPEG file starts at byte 17 (the first word holds 17) and its length is
// the encoded size + 623.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/cvdr.h"
#include "platform/hw_dev.h"
#include "platform/os.h"

#define JPGENC_HEAD_SIZE 640u
#define JPGENC_HEADER_OFFSET 17u
#define JPGENC_HEADER_LEN 623u

// Format: bits 7:4 = 1 for 4:2:0 semi-planar, 0 for 4:2:2 packed; bits 3:0 =
// chroma order (0 Cb first, 1 Cr first).
#define JPGENC_FMT_422 0x00u
#define JPGENC_FMT_420 0x10u
#define JPGENC_FMT_420_CR_FIRST 0x11u

// Callback status: 0 encoded; otherwise the job produced no image.
#define JPGENC_STATUS_OK 0u
#define JPGENC_STATUS_DMA_FAILED 1u    // the write port could not be armed for the job
#define JPGENC_STATUS_WAIT_FAILED 2u   // the kernel refused the wait for the encoder's completion
#define JPGENC_STATUS_OVERFLOW 3u      // the bitstream ran past the write port's room (lent memory)

typedef void (*jpgenc_callback_t)(uint32_t length, uint32_t status, uint32_t arg);

struct jpgenc_config_t {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t buffer_y;
    uint32_t buffer_uv;
    uint32_t output_buffer;
    uint32_t quality;   // 0 built-in tables; 1-100 scaled; above 100 taken as 100
    uint32_t cb_arg;
    jpgenc_callback_t callback;
};
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(jpgenc_config_t) == 40, "encode configuration: 40 bytes");
#endif

#define JPGENC_JOB_ENCODE 0u
#define JPGENC_JOB_TERMINATE 1u

struct jpgenc_job_t {
    jpgenc_job_t *next;
    uint32_t kind;
    jpgenc_config_t config;
};

struct jpgenc_module_t {
    uint32_t reg_base;
    uint32_t terminated;
    uint32_t cur_quality;
    os_thread_t *thread;
    os_sem_t frame_finish;
    os_mutex_t mutex;
    jpgenc_job_t *head;
    jpgenc_job_t *tail;
    os_sem_t list_sem;
    cvdr_dev_t *cvdr_dev;
    // Jobs on the list whose list_sem post failed (the semaphore was at its
    // maximum); the thread takes them without a post.
    uint32_t unposted;
};

struct jpg_dev_t;
struct jpg_ops_t {
    int (*init)(jpg_dev_t *dev);
    int (*encode)(jpg_dev_t *dev, const jpgenc_config_t *config);
};

struct jpg_dev_t {
    hw_dev dev;
    const jpg_ops_t *ops;
};

extern jpg_dev_t jpgenc_dev;
// NULL before jpgenc_init and after jpgenc_terminate.
extern jpgenc_module_t *jpgenc_module;

// Bytes of one image line in the input planes: the interleaved 4:2:2 plane
// takes two per pixel, the luma plane of 4:2:0 one.
inline uint64_t jpgenc_line_bytes(uint32_t format, uint32_t width)
{
    return (format >> 4) == 1u ? (uint64_t)width : 2u * (uint64_t)width;
}

// Bytes of a plane the encoder reads: `lines` lines of `line` bytes, one
// every stride bytes; the plane ends with its last line (a line may be
// longer than the stride).
inline uint64_t jpgenc_plane_bytes(uint32_t stride, uint32_t lines, uint64_t line)
{
    return (uint64_t)stride * (lines - 1u) + line;
}

// Lines of the interleaved chroma plane of 4:2:0: one for every two image
// lines, the last one also for an odd height; each as long as a luma line.
inline uint32_t jpgenc_chroma_lines(uint32_t height)
{
    return (height + 1u) / 2u;
}

int jpgenc_init(jpg_dev_t *dev);
int jpgenc_encode(jpg_dev_t *dev, const jpgenc_config_t *config);
int jpgenc_terminate(void);

jpg_dev_t *jpgenc_dev_query(uint32_t id);
int jpgenc_dev_get(jpg_dev_t *dev);
void jpgenc_dev_put(jpg_dev_t *dev);
int jpgenc_register(jpg_dev_t *dev);
int jpgenc_unregister(jpg_dev_t *dev);
int jpgenc_dev_module_init(void);
void jpgenc_dev_module_exit(void);

// The 623 header bytes for a job (what goes to bytes 17-639 of the buffer).
void jpgenc_build_header(uint8_t *out, const jpgenc_config_t *config);
