// The AF commands: a few take effect at once on the manager's thread, the
// others wait in a queue that the AF thread runs at the start of each frame.
#include <cstring>

#include "algo/af/af_adapter.h"
#include "algo/af/af_log.h"
#include "algo/af/af_msg.h"
#include "algo/af/af_region.h"
#include "algo/af/af_zelaf.h"
#include "platform/mem_manager.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"

namespace {

constexpr uint32_t kParamBytes = 400;

enum : uint32_t {
    AF_CMD_MODE = 16,
    AF_CMD_REGION = 17,
    AF_CMD_TRIGGER = 18,
    AF_CMD_CROP_REGION = 23,
    AF_CMD_MESSAGE = 102,
};

enum : uint8_t { AF_TRIGGER_START = 1, AF_TRIGGER_CANCEL = 2, AF_TRIGGER_LOCK = 3 };

struct af_cmd_node_t {
    uint32_t extend_cmd;
    uint8_t params[kParamBytes];
    af_cmd_node_t *next;
};

const uint32_t kBaseCmds[] = {23, 28, 29, 61, 63, 66, 69, 94};

af_cmd_node_t *&head_of(af_adapter_context_t *ctx)
{
    return reinterpret_cast<af_cmd_node_t *&>(ctx->cmd_list);
}

int32_t get_i32(const uint8_t *p, uint32_t off)
{
    int32_t v = 0;
    memcpy(&v, p + off, sizeof(v));
    return v;
}

// ---- handlers ---------------------------------------------------------------------------------------

int zel_af_on_af_mode_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const int32_t mode = params[0];
    // A mode the state machine does not know is refused; the current one stays.
    if (!zel_isValidMode(mode)) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, line %d: invalid focus_mode = %d\n", __func__, __LINE__, (int)mode);
        return -1;
    }
    if (mode != ctx->af_mode) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change focus_mode  = %d\n", __func__, __LINE__, (int)mode);
        zel_changeFocusMode(ctx->zelaf, mode);
        ctx->af_mode = mode;
    }
    return 0;
}

int zel_af_on_af_region_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    af_focus_area_t area;
    memcpy(&area, params, sizeof(area));
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: process AF_REGIONS cmd = [%d, %d, %d, %d, %d], yuvSize=[%dx%d]\n", __func__,
            __LINE__, (int)area.xmin, (int)area.ymin, (int)area.xmax, (int)area.ymax, (int)area.weight,
            (int)ctx->preview_width, (int)ctx->preview_height);
    af_area_rect_t rect = {0, 0, 0, 0, area.weight};
    if (area.xmin != 0 || area.ymin != 0 || area.xmax != 0 || area.ymax != 0) {
        // An empty or inverted area, or one outside the crop region, is refused
        // and the current focus rectangle stays.
        if (area.xmax <= area.xmin || area.ymax <= area.ymin) {
            AF_LOGE(AF_ADAPTER_TAG, "%s, line %d: invalid af region\n", __func__, __LINE__);
            return -1;
        }
        if (af_adapter_convert_focus_area_maxraw_to_raw(ctx, &area, &rect) != 0 || rect.width <= 0 ||
            rect.height <= 0 || af_adapter_convert_rect_raw_to_crop_region(ctx, &rect) != 0)
            return -1;
        (void)af_adapter_convert_rect_crop_region_to_yuv(ctx, &rect);
    }
    memcpy(ctx->af_regions, &area, sizeof(ctx->af_regions));
    const int32_t r[4] = {rect.x, rect.y, rect.width, rect.height};
    if (memcmp(r, ctx->af_rect, sizeof(r)) != 0) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change focus_rect = [%d, %d, %d, %d]\n", __func__, __LINE__, (int)r[0],
                (int)r[1], (int)r[2], (int)r[3]);
        const af_rect_t fr = {r[0], r[1], r[2], r[3]};
        zel_changeFocusArea(ctx->zelaf, &fr);
        memcpy(ctx->af_rect, r, sizeof(r));
    }
    return 0;
}

int zel_af_on_af_trigger_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    const uint8_t trigger = params[0];
    const int32_t id = get_i32(params, 4);
    AF_LOGD(AF_ADAPTER_TAG, "%s, line %d: process AF_TRIGGER cmd = %d, TRIGGER_ID = %d\n", __func__, __LINE__,
            (int)trigger, (int)id);
    if (id != ctx->trigger_id) {
        AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change af_trigger_id = %d\n", __func__, __LINE__, (int)id);
        ctx->trigger_id = id;
    }
    if (trigger == 0)
        return 0;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change af_trigger = %d\n", __func__, __LINE__, (int)trigger);
    if (trigger == AF_TRIGGER_START)
        zel_autoFocus(ctx->zelaf, ctx->trigger_id);
    else if (trigger == AF_TRIGGER_CANCEL)
        zel_cancelAutoFocus(ctx->zelaf, ctx->trigger_id);
    else if (trigger == AF_TRIGGER_LOCK)
        zel_setAFLock(ctx->zelaf);
    return 0;
}

int zel_af_on_crop_region_cmd(af_adapter_context_t *ctx, const uint8_t *params)
{
    int32_t region[5];
    memcpy(region, params, sizeof(region));
    if (memcmp(region, ctx->crop_region, sizeof(region)) == 0)
        return 0;
    memcpy(ctx->crop_region, region, sizeof(region));
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change env_data crop_region = [%d, %d, %d, %d]\n", __func__, __LINE__,
            (int)region[0], (int)region[1], (int)region[2], (int)region[3]);
    const int32_t top = region[1], height = region[3];
    if (height <= 0) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, line %d: crop_region->height = %d\n", __func__, __LINE__, (int)height);
        return 0;
    }
    const float ratio = static_cast<float>(height + 2 * top) / static_cast<float>(height);
    int32_t zoom = static_cast<int32_t>(static_cast<double>(ratio * 100.0f) + 0.5);
    zoom = zoom < 100 ? 100 : (zoom > 400 ? 400 : zoom);
    ctx->zoom_ratio = zoom;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d: change env_data zoom = %d\n", __func__, __LINE__, (int)zoom);
    return 0;
}

int zel_af_on_process_message(af_adapter_context_t *ctx, const uint8_t *params)
{
    (void)ctx;
    af_msg_in_t in;
    memcpy(&in, params, sizeof(in));
    return af_receive_msg(&in);
}

// Queued nodes are linked and unlinked with interrupts masked: the manager's
// thread inserts while the AF thread runs the queue.
uint32_t list_lock(void)
{
    return os_irq_lock();
}

void list_unlock(uint32_t saved)
{
    os_irq_restore(saved);
}

af_cmd_node_t *take_first(af_adapter_context_t *ctx)
{
    const uint32_t s = list_lock();
    af_cmd_node_t *n = head_of(ctx);
    if (n != nullptr)
        head_of(ctx) = n->next;
    list_unlock(s);
    return n;
}

}  // namespace

int isBaseCmd(uint32_t cmd)
{
    for (uint32_t c : kBaseCmds)
        if (c == cmd)
            return 1;
    return 0;
}

int af_adapter_process_cmd(af_adapter_context_t *context, uint32_t cmd, const void *params)
{
    if (params == nullptr || context == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "invalid parameters ptr =%p @ %s()\n", params, __func__);
        return -1;
    }
    const auto *p = static_cast<const uint8_t *>(params);
    switch (cmd) {
    case AF_CMD_MODE:
        (void)zel_af_on_af_mode_cmd(context, p);
        break;
    case AF_CMD_REGION:
        (void)zel_af_on_af_region_cmd(context, p);
        break;
    case AF_CMD_TRIGGER:
        (void)zel_af_on_af_trigger_cmd(context, p);
        break;
    case AF_CMD_CROP_REGION:
        (void)zel_af_on_crop_region_cmd(context, p);
        break;
    case AF_CMD_MESSAGE:
        (void)zel_af_on_process_message(context, p);
        break;
    default:
        break;
    }
    return 0;
}

int af_adapter_insert_cmd(af_adapter_context_t *context, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    if (context == nullptr || params == nullptr)
        return -1;
    cis_dev_t *main = af_adapter_main_sensor(context);
    if (main == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s(%d), Sensor is NULL!\n", __func__, __LINE__);
        return -1;
    }
    if (main->ops == nullptr || main->ops->set_vcm_code == nullptr)
        return 0;
    const auto *p = static_cast<const uint8_t *>(params);
    if (cmd == AF_CMD_TRIGGER) {
        const int32_t id = get_i32(p, 4);
        if (p[0] == AF_TRIGGER_START)
            zel_autoFocus_notify(context->zelaf, id);
        else if (p[0] == AF_TRIGGER_CANCEL)
            zel_cancelautoFocus_notify(context->zelaf, id);
    }
    if (isBaseCmd(cmd)) {
        if (af_adapter_process_cmd(context, cmd, params) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG, "af_adapter_process_cmd(context, extend_cmd, params)");
        return 0;
    }
    auto *node = static_cast<af_cmd_node_t *>(memory_alloc(sizeof(af_cmd_node_t)));
    if (node == nullptr) {
        AF_LOGE(AF_ADAPTER_TAG, "%s, memory alloc error!\n", __func__);
        return -1;
    }
    node->extend_cmd = cmd;
    memcpy(node->params, params, kParamBytes);
    node->next = nullptr;
    const uint32_t s = list_lock();
    af_cmd_node_t **at = &head_of(context);
    if (cmd == AF_CMD_MODE) {
        // AF-mode changes overtake every other waiting command, in their own order.
        while (*at != nullptr && (*at)->extend_cmd == AF_CMD_MODE)
            at = &(*at)->next;
    } else {
        while (*at != nullptr)
            at = &(*at)->next;
    }
    node->next = *at;
    *at = node;
    list_unlock(s);
    return 0;
}

void af_adapter_exec_cmd(af_adapter_context_t *context)
{
    if (context == nullptr)
        return;
    for (af_cmd_node_t *n = take_first(context); n != nullptr; n = take_first(context)) {
        if (af_adapter_process_cmd(context, n->extend_cmd, n->params) != 0)
            AF_LOG_FAILED(AF_ADAPTER_TAG,
                          "af_adapter_process_cmd(context, context->cmd_list->extend_cmd, context->cmd_list->params)");
        memory_free(n);
    }
}

void af_adapter_clear_cmd_list(af_adapter_context_t *context)
{
    if (context == nullptr)
        return;
    for (af_cmd_node_t *n = take_first(context); n != nullptr; n = take_first(context))
        memory_free(n);
}

int af_adapter_on_stop(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d will stopstream\n", __func__, __LINE__);
    context->stream_on = 0;
    zel_prepare4Stop(context->zelaf);
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d will stopstream out\n", __func__, __LINE__);
    return 0;
}

int af_adapter_switch_uc(af_adapter_context_t *context)
{
    if (context == nullptr)
        return -1;
    AF_LOGI(AF_ADAPTER_TAG, "%s, line %d will switch usecase config.\n", __func__, __LINE__);
    zel_handle_switch_uc(context->zelaf);
    return 0;
}
