// Stream router register layer. Units are handed out in a fixed order of
// preference and never given back before sr_deinit: the pipeline control
// starts every use case with a reset and a deinit and then adds its streams
// one by one.
#include "hal/sr_hal.h"

#include "hal/hal_memmap.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "rtos/arch/hw_io.h"

#define SR_TAG "PELVAR_SR"
// A line of one of sr_init's steps, under the name `func` of the entry point.
#define SR_LOGE_AT(func, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", SR_TAG, func, __LINE__, fmt, ##__VA_ARGS__)

// One word per input, holding an 8-bit match field for each of its four channels.
#define SR_FILTER(i) (0x000u + 4u * (i))
#define SR_GO 0x00Cu
#define SR_PRESSURE_LEVEL 0x010u
#define SR_PRESSURE_THRESHOLD 0x014u
#define SR_IDR_LOW 0x018u    // IDR outputs 0-3
#define SR_IDR_HIGH 0x01Cu   // IDR outputs 4-7
#define SR_RF_WORD0(n) (0x020u + 8u * (n))
#define SR_RF_WORD1(n) (0x024u + 8u * (n))
#define SR_RF_EXTRA 0x060u
#define SR_SIDE 0x064u
#define SR_SPLIT_ZERO_0 0x068u
#define SR_SPLIT_ZERO_1 0x06Cu
#define SR_SPLIT 0x070u
#define SR_POST 0x074u
#define SR_DPCM 0x078u
// Four crossbar destinations share a word, 8 bits each.
#define SR_OUT_SEL(r) (0x07Cu + 4u * (r))
#define SR_PIXFRAG 0x08Cu
#define SR_PEAK_CTRL 0x090u
#define SR_PEAK_LEVEL 0x094u
#define SR_CSI_XBAR 0x098u
#define SR_INPUT_CFG 0x09Cu
#define SR_CONTROL 0x100u

#define SS_CLK_EN 0x010u
#define SS_RESET 0x060u
#define SS_PATH_SEL 0x090u
#define SS_SR_BIT 0x40u

// Two bits per input, each naming a receiver: 0x24 is 2, 1, 0 from the top, so input i takes
// receiver i.
#define SR_CSI_XBAR_IDENTITY 0x24u
#define SR_CONTROL_DEINIT 0xFF80003Fu
#define SR_CONTROL_INPUT0_SHIFT 12u
#define SR_CONTROL_INPUT0_MASK (0x7FFu << SR_CONTROL_INPUT0_SHIFT)
#define SR_CONTROL_INPUT0_VALUE 150u
#define SR_PRESSURE_ENABLE 0x80000000u
#define SR_INPUT_LEVEL 4u
#define SR_INPUT_THRESHOLD 2u

// Crossbar sources.
#define SR_SRC_IDR_4 4u
#define SR_SRC_SPLIT_LEFT 6u
#define SR_SRC_SPLIT_RIGHT 7u
#define SR_SRC_SIDE 8u
#define SR_SRC_POST_A 9u
#define SR_SRC_POST_B 10u
#define SR_SRC_ILV_A 11u
#define SR_SRC_ILV_B 12u
#define SR_SRC_DPCM_A 13u
#define SR_SRC_DPCM_B 14u
// Stands for no source; sr_set_path uses it to mark a stream that has no right half.
#define SR_SRC_NONE 15u

// Crossbar destinations that are processing-unit inputs.
#define SR_DST_SPLIT 5u
#define SR_DST_SIDE 6u
#define SR_DST_DPCM_A 7u
#define SR_DST_ILV_A 8u
#define SR_DST_ILV_B 10u
#define SR_DST_POST_A 12u
#define SR_DST_POST_B 13u
#define SR_DST_DPCM_B 14u

#define SR_PATH_OUT_STAGES 6u
// Sizes are stored minus one, and 8191 is the largest number that fits their 13-bit fields.
#define SR_RF_MAX_SIZE 8192u

static uint8_t s_idr_used[SR_IDR_OUT_NUM];
// Covers final outputs and processing-unit inputs alike, since both are crossbar destinations. A
// set flag on a unit's input therefore means that the unit is taken.
static uint8_t s_out_used[SR_OUT_NUM];

static uint32_t sr_read(uint32_t off)
{
    return hw_reg_read32(ISP_SR_BASE + off);
}

static void sr_write(uint32_t off, uint32_t v)
{
    hw_reg_write32(ISP_SR_BASE + off, v);
}

// Bits of v outside the mask are dropped, so an oversized value cannot spill into neighbouring
// fields.
static void sr_update(uint32_t off, uint32_t mask, uint32_t v)
{
    sr_write(off, (sr_read(off) & ~mask) | (v & mask));
}

static void ss_update(uint32_t off, uint32_t mask, uint32_t v)
{
    uint32_t addr = ISP_SS_CTRL_BASE + off;
    // The subsystem control words are shared with other blocks, so bits outside the mask are
    // written back as read.
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | (v & mask));
}

// Output-select crossbar: destination `out` takes `src`.
static void sr_set_vpr_out(uint32_t out, uint32_t src)
{
    uint32_t off = SR_OUT_SEL((out & 0xFu) / 4u);
    uint32_t v = sr_read(off);
    if (out > 15u) {
        ISP_LOGE(SR_TAG, "[%s]: entering defaut case!!\n", __func__);
        sr_write(off, v);
        return;
    }
    uint32_t shift = 8u * (out % 4u);
    // Bit 4 accompanies the source number, so source 0 is stored as 0x10 and differs from a
    // cleared field. Destination 5 with source 9 puts 0x19 in bits 8 to 15 of SR_OUT_SEL(1).
    v = (v & ~(0xFFu << shift)) | (((src & 0xFu) | 0x10u) << shift);
    sr_write(off, v);
}

// Routes and marks in one step, so that flags and crossbar agree. It does not test whether the
// output is free or below SR_OUT_NUM; callers settle that first.
static uint32_t sr_take_output(uint32_t out, uint32_t src)
{
    sr_set_vpr_out(out, src);
    s_out_used[out] = 1;
    return out;
}

// A raw DMA output for the source: image streams take the lowest free one,
// others the highest, so the two kinds meet last.
static uint32_t sr_raw_dma_out(uint32_t src, uint32_t stream_type)
{
    static const uint32_t image_order[3] = {SR_OUT_RAW_DMA_0, SR_OUT_RAW_DMA_1, SR_OUT_RAW_DMA_2};
    static const uint32_t other_order[3] = {SR_OUT_RAW_DMA_2, SR_OUT_RAW_DMA_1, SR_OUT_RAW_DMA_0};
    if (src == SR_SRC_NONE) {
        return SR_OUT_NONE;
    }
    // Every type other than SR_STREAM_IMAGE uses the second order. If all three outputs are taken,
    // the result is SR_OUT_NONE, which sr_set_path turns into a failure.
    const uint32_t *order = stream_type == SR_STREAM_IMAGE ? image_order : other_order;
    for (uint32_t i = 0; i < 3; i++) {
        if (s_out_used[order[i]] == 0) {
            return sr_take_output(order[i], src);
        }
    }
    return SR_OUT_NONE;
}

// Hands out PIPE_1 before PIPE_2. A split stream asks for its left half first, so with both free
// the left goes to PIPE_1 and the right to PIPE_2.
static uint32_t sr_pipe_out(uint32_t src)
{
    if (src == SR_SRC_NONE) {
        return SR_OUT_NONE;
    }
    if (s_out_used[SR_OUT_PIPE_1] == 0) {
        return sr_take_output(SR_OUT_PIPE_1, src);
    }
    if (s_out_used[SR_OUT_PIPE_2] == 0) {
        return sr_take_output(SR_OUT_PIPE_2, src);
    }
    return SR_OUT_NONE;
}

int sr_enable_next_frame(uint32_t go_bit)
{
    if (go_bit >= SR_GO_LIMIT) {
        return -1;
    }
    // go_bit is written as it stands, not used as a shift count.
    sr_write(SR_GO, go_bit);
    return 0;
}

int sr_pressure_enable(uint32_t input, uint32_t level, uint32_t threshold)
{
    if (level >= 128u || threshold > 15u || input > 2u) {
        return -1;
    }
    // Each input has its own byte in both registers. Input 1 with level 4 and threshold 2 writes
    // 0x400 and 0x200 into its fields. The shared enable in bit 31 is set last, when both values
    // are in place.
    sr_update(SR_PRESSURE_LEVEL, 0x7Fu << (8u * input), level << (8u * input));
    sr_update(SR_PRESSURE_THRESHOLD, 0xFu << (8u * input), threshold << (8u * input));
    sr_update(SR_PRESSURE_LEVEL, SR_PRESSURE_ENABLE, SR_PRESSURE_ENABLE);
    return 0;
}

void sr_pressure_disable(void)
{
    // Clears the fields of all inputs together with the enable bit.
    sr_write(SR_PRESSURE_LEVEL, 0);
    sr_write(SR_PRESSURE_THRESHOLD, 0);
}

int sr_peak_enable(uint32_t sensor)
{
    if (sensor > 2u) {
        ISP_LOGE(SR_TAG, "[%s]:sensor index = %d out of range!\n", __func__, (int)sensor);
        return -1;
    }
    sr_write(SR_PEAK_CTRL, sensor | 0x100u);
    return 0;
}

int sr_peak_disable(void)
{
    sr_write(SR_PEAK_CTRL, 0);
    return 0;
}

int sr_get_peak_status(uint16_t *peak_level)
{
    if (peak_level == nullptr) {
        ISP_LOGE(SR_TAG, "[%s]:peak_level = NULL!!!\n", __func__);
        return -1;
    }
    *peak_level = (uint16_t)(sr_read(SR_PEAK_LEVEL) & 0x1FFu);
    return 0;
}

void sr_enable_clk(void)
{
    ss_update(SS_CLK_EN, SS_SR_BIT, SS_SR_BIT);
}

void sr_disable_clk(void)
{
    ss_update(SS_CLK_EN, SS_SR_BIT, 0);
}

int sr_reset(void)
{
    // Reset is held for 1 ms, and another 1 ms passes after release before the caller goes on. The
    // result is that of the second wait.
    hw_reg_write32(ISP_SS_CTRL_BASE + SS_RESET, SS_SR_BIT);
    (void)os_mdelay(1);
    hw_reg_write32(ISP_SS_CTRL_BASE + SS_RESET, 0);
    return (int)os_mdelay(1);
}

// Usage flags and crossbar registers are cleared together. Clearing just one side would leave
// units marked as taken with no route, or routed while they count as free.
void sr_deinit(void)
{
    for (uint8_t &u : s_idr_used) {
        u = 0;
    }
    for (uint8_t &u : s_out_used) {
        u = 0;
    }
    static const uint32_t cleared[] = {SR_PRESSURE_LEVEL, SR_PRESSURE_THRESHOLD, SR_IDR_LOW, SR_IDR_HIGH,
                                       SR_OUT_SEL(0), SR_OUT_SEL(1), SR_OUT_SEL(2), SR_OUT_SEL(3)};
    for (uint32_t off : cleared) {
        sr_write(off, 0);
    }
    // sr_select_receiver needs a full permutation to start from, so this is the identity and not
    // 0.
    sr_write(SR_CSI_XBAR, SR_CSI_XBAR_IDENTITY);
    sr_write(SR_INPUT_CFG, 0);
    sr_write(SR_CONTROL, SR_CONTROL_DEINIT);
    sr_write(SR_PIXFRAG, 0);
}

// The receiver crossbar stays a permutation: the receiver wanted on the
// input swaps places with whatever fed it.
static int sr_select_receiver(uint32_t csi_idx, uint32_t fifo_index)
{
    if (fifo_index > 2u) {
        return -1;
    }
    uint32_t xbar = sr_read(SR_CSI_XBAR);
    uint32_t field[3];
    uint32_t at = 3;
    for (uint32_t i = 0; i < 3; i++) {
        field[i] = (xbar >> (2u * i)) & 3u;
        // A receiver number that is in none of the three fields, such as 3, leaves at at 3 and is
        // refused below.
        if (at == 3 && field[i] == csi_idx) {
            at = i;
        }
    }
    if (at == 3) {
        return -1;
    }
    // From 0x24, asking for receiver 2 on input 0 moves receiver 0 to input 2 and gives 0x06. If
    // the receiver is already on the input, the swap changes nothing, so several streams can share
    // an input.
    field[at] = field[fifo_index];
    field[fifo_index] = csi_idx;
    xbar = (xbar & ~0x3Fu) | field[0] | field[1] << 2 | field[2] << 4;
    sr_write(SR_CSI_XBAR, xbar);
    // Input 1 has the low half of this register and input 2 the high half; input 0 has no field in
    // it.
    if (fifo_index == 1u) {
        sr_update(SR_INPUT_CFG, 0x8FFFu, 0x8008u);
    } else if (fifo_index == 2u) {
        sr_update(SR_INPUT_CFG, 0x8FFF0000u, 0x80080000u);
    }
    if (fifo_index != 0u) {
        ss_update(SS_PATH_SEL, 0x7u << 6, 3u << 6);
    }
    return 0;
}

static int sr_set_filter(const sr_stream_desc_t *s)
{
    if (s->fifo_index > 2u || s->channel > 3u) {
        return -1;
    }
    uint32_t shift = 8u * s->channel;
    // The data type fills the low six bits of the channel's byte and the virtual channel the top
    // two: type 0x2B on virtual channel 1 is stored as 0x6B.
    sr_update(SR_FILTER(s->fifo_index), 0xFFu << shift, ((s->data_type & 0x3Fu) | (s->vc & 3u) << 6) << shift);
    return 0;
}

static int sr_set_reformater(uint32_t idr_out, const sr_stream_desc_t *s)
{
    if (idr_out >= SR_IDR_OUT_NUM || s->rf_extra > 0x1FFFu || s->rf_ctrl > 0x3Fu) {
        ISP_LOGE(SR_TAG, "[%s]:invalid params!!\n", __func__);
        return -1;
    }
    // Zero is refused because the register takes the size minus one, and odd widths are refused as
    // well.
    if (s->width == 0u || s->width > SR_RF_MAX_SIZE || (s->width & 1u) != 0u) {
        ISP_LOGE(SR_TAG, "[%s]: width %d out of range\n", __func__, (int)s->width);
        return -1;
    }
    if (s->height == 0u || s->height > SR_RF_MAX_SIZE) {
        ISP_LOGE(SR_TAG, "[%s]: height %d out of range\n", __func__, (int)s->height);
        return -1;
    }
    // Width goes to bits 16 to 28, scheme to 13 to 15 and height to 0 to 12. 1920 by 1080 with
    // scheme 0 gives 0x877F0437.
    sr_write(SR_RF_WORD0(idr_out), 0x80000000u | (uint32_t)(s->width - 1u) << 16 | (s->scheme & 7u) << 13 |
                                       (uint32_t)(s->height - 1u));
    sr_write(SR_RF_WORD1(idr_out), s->rf_ctrl);
    // Just outputs 0 and 1 have an extra field; for the others rf_extra is range-checked and then
    // ignored.
    if (idr_out == 0u) {
        sr_update(SR_RF_EXTRA, 0x1FFFu, s->rf_extra);
    } else if (idr_out == 1u) {
        sr_update(SR_RF_EXTRA, 0x1FFF0000u, (uint32_t)s->rf_extra << 16);
    }
    return 0;
}

// Non-image streams take the highest free IDR output (6 and 7 are the
// non-image DMA channels). An image stream leaving at stage 0 takes the lowest
// free of all eight; one leaving later takes 0..3, the outputs the units
// behind the IDR router can take.
static int sr_find_idr_out(const sr_stream_desc_t *s)
{
    if (s->stream_type == SR_STREAM_NON_IMAGE || s->stream_type == SR_STREAM_NON_IMAGE_ALT) {
        for (int n = (int)SR_IDR_OUT_NUM - 1; n >= 0; n--) {
            if (s_idr_used[n] == 0) {
                return n;
            }
        }
        return -1;
    }
    uint32_t last = s->out_stage == 0u ? SR_IDR_OUT_NUM - 1u : 3u;
    for (uint32_t n = 0; n <= last; n++) {
        if (s_idr_used[n] == 0) {
            return (int)n;
        }
    }
    return -1;
}

// Picks an IDR output, marks it and connects it to the stream's input and channel. func is the
// name of the entry point, used in the log line.
static int sr_set_idr(const char *func, sr_stream_desc_t *s)
{
    int n = sr_find_idr_out(s);
    if (n < 0) {
        SR_LOGE_AT(func, "[%s]: find idr out fail!!\n", func);
        return -1;
    }
    s_idr_used[n] = 1;
    uint32_t off = (uint32_t)n < 4u ? SR_IDR_LOW : SR_IDR_HIGH;
    uint32_t shift = 8u * ((uint32_t)n % 4u);
    // The source number is input times 4 plus channel, with bit 4 set as well: input 1, channel 2
    // is stored as 0x16. sr_set_filter has by then limited both parts, so the number is at most
    // 11.
    sr_update(off, 0xFFu << shift, ((s->fifo_index * 4u + s->channel) | 0x10u) << shift);
    return n;
}

static void sr_set_sensor_raw(uint32_t idr_out, uint32_t out)
{
    // Outputs from 15 on have no usage flag: they count as free and are
    // routed (or refused by the crossbar) without being marked.
    bool flagged = out < SR_OUT_NUM;
    // A taken output costs the stream just its raw copy: the function warns and returns, and the
    // main path is still built.
    if (flagged && s_out_used[out] != 0) {
        ISP_LOGW(SR_TAG, "the vpr output %d is used.\n", (int)out);
        return;
    }
    sr_set_vpr_out(out, idr_out);
    if (flagged) {
        s_out_used[out] = 1;
    }
    if (out == SR_OUT_RAW_DMA_2) {
        sr_update(SR_PIXFRAG, 1u, 1u);
    }
}

// Post unit for one path element; 0 or -1.
static int sr_take_post_unit(uint32_t *element, const sr_stream_desc_t *s)
{
    // On success the element becomes the unit's output, so the caller continues the path from
    // there. The parameters belong to the unit and not to the stream half: whatever lands in unit
    // A gets post_param0, and unit B gets post_param1.
    if (s_out_used[SR_DST_POST_A] == 0) {
        (void)sr_take_output(SR_DST_POST_A, *element);
        sr_update(SR_POST, 0x1FFu, s->post_param0);
        *element = SR_SRC_POST_A;
        return 0;
    }
    if (s_out_used[SR_DST_POST_B] == 0) {
        (void)sr_take_output(SR_DST_POST_B, *element);
        sr_update(SR_POST, 0x1FF0000u, (uint32_t)s->post_param1 << 16);
        *element = SR_SRC_POST_B;
        return 0;
    }
    return -1;
}

// The right half counts just when the stream was split; otherwise a missing rightout is no error.
static int sr_check_outputs(const sr_stream_desc_t *s, uint32_t second)
{
    return s->mainout == SR_OUT_NONE || (second != SR_SRC_NONE && s->rightout == SR_OUT_NONE) ? -1 : 0;
}

// The stream at IDR output n (0..4) through the units its descriptor asks for.
static int sr_set_path(const char *func, sr_stream_desc_t *s, uint32_t n)
{
    // first is the crossbar source the stream has reached so far; each unit it passes through
    // replaces it. second stays SR_SRC_NONE unless the split below creates a right half.
    uint32_t first = n;
    uint32_t second = SR_SRC_NONE;
    // Output 4 goes straight to a raw DMA output, and the descriptor's unit settings are not
    // looked at.
    if (n == SR_SRC_IDR_4) {
        s->mainout = sr_raw_dma_out(SR_SRC_IDR_4, s->stream_type);
        return s->mainout == SR_OUT_NONE ? -1 : 0;
    }
    // Done before any unit is taken, so the copy carries the IDR output itself. Its output is also
    // marked before the main path looks for a free one.
    if (s->sensor_raw == 1u) {
        sr_set_sensor_raw(n, s->sensor_raw_out);
    }
    if (s->out_stage == 0u) {
        s->mainout = sr_raw_dma_out(first, s->stream_type);
        return s->mainout == SR_OUT_NONE ? -1 : 0;
    }
    // 2 bypasses the unit; 0 and 1 go into its mode bit, bit 15 for unit A and bit 31 for unit B.
    if (s->dpcm != 2u) {
        if (s_out_used[SR_DST_DPCM_A] == 0) {
            (void)sr_take_output(SR_DST_DPCM_A, first);
            sr_update(SR_DPCM, 1u << 15, (s->dpcm & 1u) << 15);
            first = SR_SRC_DPCM_A;
        } else if (s_out_used[SR_DST_DPCM_B] == 0) {
            (void)sr_take_output(SR_DST_DPCM_B, first);
            sr_update(SR_DPCM, 1u << 31, (s->dpcm & 1u) << 31);
            first = SR_SRC_DPCM_B;
        } else {
            SR_LOGE_AT(func, "[%s]: there is no available DPCM to use!!\n", func);
            return -1;
        }
    }
    if (s->out_stage == 1u) {
        s->mainout = sr_raw_dma_out(first, s->stream_type);
        return s->mainout == SR_OUT_NONE ? -1 : 0;
    }
    // 2 bypasses the unit. With 0 the stream continues from the unit's output; with 1 it just
    // feeds the unit's input and its path ends there, without an output of its own.
    if (s->interleave != 2u) {
        if (s_out_used[SR_DST_ILV_A] == 0) {
            (void)sr_take_output(SR_DST_ILV_A, first);
            if (s->interleave == 0u) {
                first = SR_SRC_ILV_A;
            }
        } else if (s_out_used[SR_DST_ILV_B] == 0) {
            (void)sr_take_output(SR_DST_ILV_B, first);
            if (s->interleave == 0u) {
                first = SR_SRC_ILV_B;
            }
        } else {
            SR_LOGE_AT(func, "[%s]: there is no available interleave to use\n", func);
            return -1;
        }
        if (s->interleave == 1u) {
            return 0;
        }
    }
    if (s->out_stage == 2u) {
        s->mainout = sr_raw_dma_out(first, s->stream_type);
        return s->mainout == SR_OUT_NONE ? -1 : 0;
    }
    if (s->side_mode != 4u) {
        uint32_t h = s->height;
        bool want_odd = s->side_mode <= 1u;
        // Modes 0 and 1 need an odd line number, 2 and 3 an even one, taken as the height or one
        // less. A height of 1080 gives 1079 in mode 0 and 1080 in mode 2.
        uint32_t line = ((h & 1u) != 0u) == want_odd ? h : h - 1u;
        if (s_out_used[SR_DST_SIDE] != 0) {
            return -1;
        }
        // Searched from the top, so that the low raw DMA outputs stay free for image streams.
        static const uint32_t side_order[3] = {SR_OUT_RAW_DMA_2, SR_OUT_RAW_DMA_1, SR_OUT_RAW_DMA_0};
        uint32_t chosen = SR_OUT_NONE;
        for (uint32_t o : side_order) {
            if (s_out_used[o] == 0) {
                chosen = o;
                break;
            }
        }
        if (chosen == SR_OUT_NONE) {
            return -1;
        }
        // Written after both the unit and an output were found free. The side unit is a branch:
        // first is not changed, and the main path continues from the same source.
        sr_write(SR_SIDE, (line & 0x7FFu) | (s->side_mode & 3u) << 16);
        (void)sr_take_output(SR_DST_SIDE, first);
        (void)sr_take_output(chosen, SR_SRC_SIDE);
        s->side_out = chosen;
    }
    if (s->left_right != 0u) {
        if (s_out_used[SR_DST_SPLIT] != 0) {
            SR_LOGE_AT(func, "[%s]: the left right block is not available!!\n", func);
            return -1;
        }
        // Both sizes are stored halved: a left size of 1920 and an overlap of 64 become 960 and
        // 32.
        sr_write(SR_SPLIT, ((uint32_t)(s->left_size >> 1) & 0xFFFu) | (uint32_t)(s->overlap >> 1) << 16);
        sr_write(SR_SPLIT_ZERO_1, 0);
        sr_write(SR_SPLIT_ZERO_0, 0);
        (void)sr_take_output(SR_DST_SPLIT, first);
        first = SR_SRC_SPLIT_LEFT;
        second = SR_SRC_SPLIT_RIGHT;
    }
    if (s->out_stage == 3u) {
        s->mainout = sr_raw_dma_out(first, s->stream_type);
        if (second != SR_SRC_NONE) {
            s->rightout = sr_raw_dma_out(second, s->stream_type);
        }
        return sr_check_outputs(s, second);
    }
    if (s->post_en != 0u) {
        // The left half asks first and gets unit A if that is free. A split stream needs both
        // units, so it fails here when another stream holds one.
        if (sr_take_post_unit(&first, s) != 0) {
            return -1;
        }
        if (second != SR_SRC_NONE && sr_take_post_unit(&second, s) != 0) {
            return -1;
        }
    }
    if (s->out_stage == 4u) {
        s->mainout = sr_raw_dma_out(first, s->stream_type);
        if (second != SR_SRC_NONE) {
            s->rightout = sr_raw_dma_out(second, s->stream_type);
        }
        return sr_check_outputs(s, second);
    }
    // Stages 0 to 4 have returned by now; what remains leaves through the pipe outputs instead of
    // raw DMA.
    s->mainout = sr_pipe_out(first);
    if (second != SR_SRC_NONE) {
        s->rightout = sr_pipe_out(second);
    }
    return sr_check_outputs(s, second);
}

static int sr_set_pixfrag_convert(sr_stream_desc_t *const *table, uint32_t n)
{
    if (table == nullptr) {
        ISP_LOGE(SR_TAG, "input param is NULL\n");
        return -1;
    }
    for (uint32_t i = 0; i < n; i++) {
        const sr_stream_desc_t *s = table[i];
        if (s == nullptr || s->pixfrag_convert != 1u) {
            continue;
        }
        // The bit number falls as the output number rises: output 1 sets bit 3. The comparison
        // counts on the raw DMA outputs having the lowest numbers.
        if (s->mainout <= SR_OUT_RAW_DMA_2) {
            sr_update(SR_PIXFRAG, 1u << (4u - s->mainout), 1u << (4u - s->mainout));
        }
        // sr_set_path assigns rightout just for split streams; for others, the value the
        // descriptor came in with is tested.
        if (s->rightout <= SR_OUT_RAW_DMA_2) {
            sr_update(SR_PIXFRAG, 1u << (4u - s->rightout), 1u << (4u - s->rightout));
        }
    }
    return 0;
}

// Works in two passes: the first sets up receiver, filter, IDR output and reformatter for each
// stream, and the second routes the streams through the units. An error returns at once and leaves
// earlier registers and usage flags as they are until sr_deinit.
int sr_init(sr_stream_desc_t **streams, uint8_t num)
{
    if (streams == nullptr || num == 0u) {
        ISP_LOGE(SR_TAG, "[%s]: input params invalid num_of_streams = %d!!\n", __func__, (int)num);
        return -1;
    }
    // Indexed by IDR output, so the second pass serves streams in that order and not in the
    // caller's. When units run short, the lower output wins.
    sr_stream_desc_t *by_idr[SR_PATH_OUT_STAGES] = {};
    bool input0_used = false;
    for (uint32_t i = 0; i < num; i++) {
        sr_stream_desc_t *s = streams[i];
        if (s == nullptr) {
            continue;
        }
        if (s->fifo_index == 0u) {
            input0_used = true;
        }
        // Also limits fifo_index to 2, which the pressure call after it relies on, as its result
        // is dropped.
        if (sr_select_receiver(s->csi_idx, s->fifo_index) != 0) {
            return -1;
        }
        (void)sr_pressure_enable(s->fifo_index, SR_INPUT_LEVEL, SR_INPUT_THRESHOLD);
        if (sr_set_filter(s) != 0) {
            return -1;
        }
        int n = sr_set_idr(__func__, s);
        if (n < 0) {
            return -1;
        }
        ISP_LOGD(SR_TAG, "stream_type=%d idrount_out=%d\n", (int)s->stream_type, n);
        // A provisional value, which sr_set_path replaces once it assigns the stream a final
        // output.
        s->mainout = (uint32_t)n;
        if (n < (int)SR_PATH_OUT_STAGES) {
            by_idr[n] = s;
        } else {
            // IDR outputs 6 and 7 lead directly to their DMA channels, so these streams are left
            // out of the second pass.
            s->mainout = n == 6 ? SR_OUT_DMA_CH_0 : SR_OUT_DMA_CH_1;
        }
        if (sr_set_reformater((uint32_t)n, s) != 0) {
            return -1;
        }
    }
    for (uint32_t n = 0; n < SR_PATH_OUT_STAGES - 1u; n++) {
        if (by_idr[n] != nullptr && sr_set_path(__func__, by_idr[n], n) != 0) {
            return -1;
        }
    }
    if (sr_set_pixfrag_convert(by_idr, SR_PATH_OUT_STAGES - 1u) != 0) {
        ISP_LOGE(SR_TAG, "sr_set_pixfrag_convert fail\n");
        return -1;
    }
    // 150 is written as 0x96000 if some stream used input 0; otherwise the field is set to 0.
    sr_update(SR_CONTROL, SR_CONTROL_INPUT0_MASK, (input0_used ? SR_CONTROL_INPUT0_VALUE : 0u)
                                                      << SR_CONTROL_INPUT0_SHIFT);
    return 0;
}
