// Lens-move timing of a single-frame AF step, shared by both AF variants.
#include "algo/af/oru/af_lens_timing.h"

#include "algo/af/oru/oru_log.h"

namespace {

constexpr uint32_t kUsPerSecond = 1000000u;

// The lens moves once the window's last row is exposed; what the move
// overlaps of the next frame's window is split before / during / after it.
void split_after_window(uint32_t frame, uint32_t expo, uint32_t lens, af_lens_timing_t *t)
{
    if (frame > expo) {
        t->before_time = 0;
        if (lens <= frame - expo) {
            t->lens_time = 0;
            t->after_time = expo;
        } else {
            t->lens_time = expo + lens - frame;
            t->after_time = expo - t->lens_time;
        }
    } else {
        t->before_time = expo - frame;
        t->lens_time = lens;
        t->after_time = frame - lens;
    }
}

}  // namespace

void af_lens_timing(uint32_t now, uint32_t sof_time, uint32_t stat3a_time, int fps, uint32_t start_expo,
                    uint32_t end_expo, uint32_t lens_ms, af_lens_timing_t *t, const char *op)
{
    const uint32_t expo = start_expo + end_expo;
    ORU_LOGD_AT(op, "[smartAf]%s: current_time=%u, sof_time=%u, fps=%d, gap_current_to_sof_time=%u\n", op, now,
                sof_time, fps, now - sof_time);
    const uint32_t frame = kUsPerSecond / static_cast<uint32_t>(fps);
    const uint32_t lens = lens_ms * 1000u;

    // The counter wraps every 71 minutes. Each time is placed by its age
    // against now (a time above now was taken before the wrap); where nothing
    // wraps the comparisons are the plain ones of the times themselves.
    const uint32_t sof_age = now - sof_time;
    const uint32_t stat_age = now - stat3a_time;
    if (stat_age <= sof_age) {
        ORU_LOGD_AT(op, "##sof_time < stat3a_time\n");
        t->delay_time = end_expo - now + sof_time + frame;
        split_after_window(frame, expo, lens, t);
    } else {
        ORU_LOGD_AT(op, "##sof_time > stat3a_time\n");
        if (sof_age < end_expo) {  // now before sof_time + end_expo
            t->delay_time = sof_time + end_expo - now;
            split_after_window(frame, expo, lens, t);
        } else {
            t->delay_time = 0;
            const uint32_t s = sof_time + frame - start_expo;
            // s at or before now: its offset from the frame start is within
            // the frame's age. A window that starts after the exposed lines
            // has a negative start in the unsigned word, so s lies past now.
            if (static_cast<int32_t>(frame - start_expo) <= static_cast<int64_t>(sof_age)) {
                t->before_time = now - s;
                t->lens_time = lens;
                t->after_time = expo - t->before_time - lens;
            } else if (s - now < lens) {
                t->before_time = 0;
                t->lens_time = lens - (s - now);
                t->after_time = expo - t->lens_time;
            } else {
                t->before_time = 0;
                t->lens_time = 0;
                t->after_time = expo;
            }
        }
    }
    ORU_LOGD_AT(op, "[smartAf]%s: delay_time:%u, before_time:%u, lens_time:%u, after_time:%u, focus_area_expo_time:%d\n",
                op, t->delay_time, t->before_time, t->lens_time, t->after_time, static_cast<int>(expo));
    if (t->delay_time > frame) {
        ORU_LOGW_AT(op, "System delay is too large, the focus may fail!\n");
        t->delay_time = 0;
    }
}
