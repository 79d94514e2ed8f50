/*
 * Supplies the face-detection engine with its settings and filters the faces it reports. One
 * context carries the mode from fd_core_exec to fd_core_selface, so the settings call comes first;
 * otherwise the filter judges by an earlier mode. The caller holds the context from init until
 * deinit, which also clears the caller's pointer.
 */
#include "algo/core/fd_core.h"

#include <cstring>

#include "platform/isp_log.h"
#include "platform/mem_manager.h"

namespace {

// The engine works on a 640 x 480 copy of the preview.
constexpr int32_t kFrameW = 640;
constexpr int32_t kFrameH = 480;
constexpr int32_t kMinConfidence = 6;
constexpr int32_t kDirFixed = 8;

constexpr fd_settings_t kSettings = {{10, 42, 52, 26, kDirFixed, 3, 0, 0, kFrameW, kFrameH, 6}};

bool fd_face_kept(const fd_core_ctx_t *ctx, const fd_face_t &f)
{
    if (f.confidence <= kMinConfidence)
        return false;
    // The half size rounds down, and a box that just touches the border still counts as inside:
    // size 100 keeps center_x from 50 to 590.
    const int32_t half = f.size / 2;
    if (f.center_x < half || f.center_x > kFrameW - half || f.center_y < half || f.center_y > kFrameH - half)
        return false;
    if (ctx->mode == 0 && (f.pose == 3 || f.pose == 5))
        return false;
    return true;
}

}  // namespace

int fd_core_init(fd_core_ctx_t **ctx)
{
    if (ctx == nullptr)
        return -1;
    auto *c = static_cast<fd_core_ctx_t *>(memory_alloc(sizeof(fd_core_ctx_t)));
    if (c == nullptr) {
        ISP_LOGE("fw", "context is NULL\n\n");
        return -1;
    }
    memset(c, 0, sizeof(*c));
    *ctx = c;
    return 0;
}

int dynamic_set_dir(fd_core_ctx_t *ctx, int32_t *code)
{
    if (ctx == nullptr || code == nullptr) {
        ISP_LOGE("fw", "context is NULL\n\n");
        return -1;
    }
    switch (ctx->orientation) {
    case 1: *code = 2; break;
    case 2: *code = 0; break;
    case 3: *code = 1; break;
    case 4: *code = 3; break;
    default: *code = kDirFixed; break;
    }
    return 0;
}

int fd_core_exec(fd_core_ctx_t *ctx, int32_t mode, int32_t orientation, fd_settings_t *settings)
{
    if (ctx == nullptr || settings == nullptr) {
        ISP_LOGE("fw", "context is NULL\n\n");
        return -1;
    }
    ctx->mode = mode;
    ctx->orientation = orientation;
    *settings = kSettings;
    // Only mode 0 follows the orientation; other modes keep the fixed 8 from kSettings.
    if (mode == 0)
        (void)dynamic_set_dir(ctx, &settings->word[FD_SETTINGS_DIR]);
    return 0;
}

int fd_core_selface(fd_core_ctx_t *ctx, uint32_t *count, fd_face_t *faces)
{
    if (ctx == nullptr || count == nullptr || (faces == nullptr && *count != 0)) {
        ISP_LOGE("fw", "context is NULL\n\n");
        return -1;
    }
    const uint32_t n = *count > FD_MAX_FACES ? FD_MAX_FACES : *count;
    uint32_t kept = 0;
    // Compacts in place: kept never passes i, so no unread face is overwritten and the order
    // stays.
    for (uint32_t i = 0; i < n; i++) {
        if (fd_face_kept(ctx, faces[i]))
            faces[kept++] = faces[i];
    }
    *count = kept;
    return 0;
}

int fd_core_deinit(fd_core_ctx_t **ctx)
{
    // A null or already released context is accepted, so a second call does nothing.
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
