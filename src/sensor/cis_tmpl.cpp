// The sensor driver template: the shared operations, logged under the
// driver's tag with the driver's failure texts.
#include "sensor/cis_tmpl.h"

#include <cstring>

#include "drivers/csi2if.h"
#include "drivers/i2c.h"
#include "platform/isp_log.h"

// Serves the lines logged when open or release is given no sensor object or no template, since the
// driver's own tag is reached through the template.
#define CIS_IF_TAG "CIS_IF"

// One table serves every sensor. It is null until an OIS layer registers, so the code here tests
// both the table and the wanted slot before it calls one.
static const cis_ois_ops_t *s_ois_ops = nullptr;

// Keeps the pointer and copies nothing, so the table must stay valid for as long as it is
// registered. A later call replaces it. With null registered, open finds no controller and the OIS
// operations return CIS_EINVAL.
void cis_ois_ops_register(const cis_ois_ops_t *ops)
{
    s_ois_ops = ops;
}

const cis_ois_ops_t *cis_ois_ops(void)
{
    return s_ois_ops;
}

// ---- module init and exit ------------------------------------------------------------------------

int cis_tmpl_register_fn(cis_fn_t fn, const char *tag, const cis_tmpl_obj_t *objs, uint32_t n)
{
    // Stops at the first object that fails and leaves the earlier ones registered: a failure at
    // index 1 returns with objs[0] still on its list. Undoing that is up to the caller.
    for (uint32_t i = 0; i < n; i++) {
        int ret = _cis_dev_register(objs[i].cis, objs[i].i2c_idx);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(tag, fn, objs[i].text);
            return ret;
        }
    }
    return 0;
}

// Can be given the whole array after a partial registration, because _cis_dev_unregister skips an
// object that is on no list.
void cis_tmpl_unregister(const cis_tmpl_obj_t *objs, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        _cis_dev_unregister(objs[i].cis);
    }
}

// ---- open and release ------------------------------------------------------------------------------

static uint32_t tmpl_position(const cis_dev_t *cis)
{
    // Zero-based position of the sensor: an id of SENSOR_A + 1 gives 1. cis_dev_get derives its
    // default I2C adapter index in the same way.
    return cis->i2c_c.dev.id - SENSOR_A;
}

// Gives back what tmpl_bind_lens took. Each pointer is cleared even when the lens or OIS layer
// offers no put, so that the object does not go on naming a device it has let go. With `keep_ois`
// both the controller's pointer and its hold stay.
static void tmpl_put_lens(cis_dev_t *cis, bool keep_ois)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis->vcm != nullptr) {
        if (lens != nullptr && lens->vcm_put != nullptr) {
            (void)lens->vcm_put(cis->vcm);
        }
        cis->vcm = nullptr;
    }
    if (cis->ois != nullptr && !keep_ois) {
        if (s_ois_ops != nullptr && s_ois_ops->ois_put != nullptr) {
            s_ois_ops->ois_put(cis->ois);
        }
        cis->ois = nullptr;
    }
}

// Tries the OIS name `n`; 1 when nothing answers to it, else ois_get's result.
static int tmpl_try_ois(cis_dev_t *cis, const cis_tmpl_t *t, uint32_t n, uint32_t list, cis_fn_t fn)
{
    const cis_ois_ops_t *ops = s_ois_ops;
    // An empty name would match every controller by prefix.
    if (ops == nullptr || ops->ois_query == nullptr || cis->ois_name[n][0] == '\0') {
        return 1;
    }
    ois_dev_t *ois = ops->ois_query(cis->ois_name[n], list);
    if (ois == nullptr) {
        return 1;
    }
    // The sensor's name is handed over before ois_get, so the controller already has it when it is
    // taken.
    if (ops->ois_set_sensor_name != nullptr) {
        ops->ois_set_sensor_name(ois, cis->name);
    }
    // A layer without ois_get counts as a failed get. CIS_TMPL_LENS_GET_ANY ignores that result as
    // well as a real error, binds the controller and reports 0.
    int ret = ops->ois_get != nullptr ? ops->ois_get(ois) : CIS_ENODEV;
    if (ret != 0 && (t->tflags & CIS_TMPL_LENS_GET_ANY) == 0) {
        CIS_LOG_FAILED_FN(t->drv.tag, fn, "ois_get(cis->ois)");
        return ret;
    }
    cis->ois = ois;
    return 0;
}

// Looks up the actuator first and the OIS controller second, because a paired driver picks its OIS
// name by the index of the actuator name that answered. A lens that nobody answers for is only
// logged and open still succeeds; a failed get is what can turn into an error.
static int tmpl_bind_lens(cis_dev_t *cis, const cis_tmpl_t *t, cis_fn_t fn)
{
    uint32_t list = tmpl_position(cis);
    // The lens is searched on the sensor's own bus position unless the driver asks for the
    // override to apply. Here -1 means no override, as it does in cis_dev_get.
    if ((t->tflags & CIS_TMPL_LENS_I2C_OVR) != 0 && cis->i2c_override != -1) {
        list = (uint32_t)cis->i2c_override;
    }
    // Valid name indexes are 0 to 2, so 3 stands for "no actuator bound" and makes the paired OIS
    // lookup below skip its try.
    uint32_t bound = 3;
    if ((t->tflags & CIS_TMPL_VCM) != 0) {
        const cis_lens_ops_t *lens = cis_lens_ops();
        // A driver with CIS_TMPL_LENS_KEEP still has the pointer of the previous open here.
        // Without the reset, a lookup that finds nothing would pass for a bound actuator.
        cis->vcm = nullptr;
        for (uint32_t n = 0; n < 3 && lens != nullptr && lens->vcm_query != nullptr; n++) {
            // An empty name is an unused slot; the search goes on with the next one.
            if (cis->vcm_name[n][0] == '\0') {
                continue;
            }
            vcm_dev_t *vcm = lens->vcm_query(cis->vcm_name[n], list);
            if (vcm == nullptr) {
                continue;
            }
            if ((t->tflags & CIS_TMPL_VCM_SERVE) != 0 && lens->vcm_set_sensor_name != nullptr) {
                lens->vcm_set_sensor_name(vcm, cis->name);
            }
            // As with the OIS controller, a missing vcm_get slot counts as CIS_ENODEV unless
            // CIS_TMPL_LENS_GET_ANY is set.
            int ret = lens->vcm_get != nullptr ? lens->vcm_get(vcm) : CIS_ENODEV;
            if (ret == 0 || (t->tflags & CIS_TMPL_LENS_GET_ANY) != 0) {
                cis->vcm = vcm;
                bound = n;
                break;
            }
            CIS_LOG_FAILED_FN(t->drv.tag, fn, "vcm_get(cis->vcm)");
            // With CIS_TMPL_VCM_NEXT a failed get moves on to the next name. Without it open fails
            // here, and the actuator stays in cis->vcm, where release will find it and put it.
            if ((t->tflags & CIS_TMPL_VCM_NEXT) == 0) {
                cis->vcm = vcm;
                return ret;
            }
        }
        if (cis->vcm == nullptr) {
            CIS_LOG_FAILED_FN(t->drv.tag, fn, "NULL == cis->vcm");
        }
    }
    if ((t->tflags & CIS_TMPL_OIS) != 0) {
        cis->ois = nullptr;
        // 1 is the "nobody answered" result of tmpl_try_ois. It is also what remains when a paired
        // driver has no actuator, so that case ends in the log line below and not in an error.
        int ret = 1;
        if ((t->tflags & CIS_TMPL_OIS_PAIRED) != 0) {
            if (bound < 3) {
                ret = tmpl_try_ois(cis, t, bound, list, fn);
            }
        } else {
            // Goes on only while names stay unanswered. If name 0 is empty and name 1 binds, the
            // results are 1 and then 0, and name 2 is not tried.
            for (uint32_t n = 0; n < 3 && ret == 1; n++) {
                ret = tmpl_try_ois(cis, t, n, list, fn);
            }
        }
        if (ret != 0 && ret != 1) {
            return ret;
        }
        if (cis->ois == nullptr) {
            CIS_LOG_FAILED_FN(t->drv.tag, fn, "NULL == cis->ois");
        }
    }
    return 0;
}

// Takes things in a fixed order: the CSI-2 interface, then the sensor's power, then the lens
// parts. A failure returns at once without undoing the earlier steps, apart from dropping an
// interface pointer whose get failed.
int cis_tmpl_open(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    const cis_tmpl_t *t = cis == nullptr ? nullptr : cis_tmpl(cis);
    if (t == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const char *tag = t->drv.tag;
    const cis_fn_t fn = CIS_OP(cis, "open");
    // By default the CSI-2 interface follows the sensor's position: the sensor at SENSOR_A + 1
    // gets ISP_CSI2IF_A + 1.
    uint32_t id = ISP_CSI2IF_A + tmpl_position(cis);
    // Unlike i2c_override, which is a plain index, csi2if_override is a full interface id that
    // already includes ISP_CSI2IF_A. That is why the log line subtracts the base and the id is
    // used unchanged.
    if ((t->tflags & CIS_TMPL_CSI_OVERRIDE) != 0 && cis->csi2if_override != -1) {
        CIS_LOGI_FN(tag, fn, "dev:%s override csi2 inferface:CSI2-%c\n", cis->name,
                    'A' + (int)cis->csi2if_override - ISP_CSI2IF_A);
        id = (uint32_t)cis->csi2if_override;
    }
    cis->csi2if = csi2if_query(id);
    if (cis->csi2if == nullptr) {
        CIS_LOG_FAILED_FN(tag, fn, "NULL == cis->csi2if");
        return 1;
    }
    int ret = csi2if_get(cis->csi2if);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag, fn, "csi2if_get(cis->csi2if)");
        // A non-null csi2if therefore means the interface was really taken. Leaving the pointer
        // set would make a later release treat it as held.
        cis->csi2if = nullptr;
        return ret;
    }
    ret = cis_drv_power_on_off(cis, 1);
    if (ret != 0) {
        // What open took stays taken.
        CIS_LOG_FAILED_FN(tag, fn, t->power_on_text);
        return ret;
    }
    // A driver that keeps its lens bound across release looks it up and
    // takes it again all the same.
    if ((t->tflags & (CIS_TMPL_VCM | CIS_TMPL_OIS)) != 0) {
        ret = tmpl_bind_lens(cis, t, fn);
        if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

// Runs open backwards: the lens parts are put while the sensor is still powered, then the
// hardware, and power goes last. Only the power-off result reaches the caller.
int cis_tmpl_release(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    const cis_tmpl_t *t = cis == nullptr ? nullptr : cis_tmpl(cis);
    if (t == nullptr) {
        ISP_LOGE(CIS_IF_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    // CIS_TMPL_LENS_KEEP leaves both actuator and controller bound, while CIS_TMPL_OIS_KEEP leaves
    // just the controller and still puts the actuator.
    if ((t->tflags & CIS_TMPL_LENS_KEEP) == 0) {
        tmpl_put_lens(cis, (t->tflags & CIS_TMPL_OIS_KEEP) != 0);
    }
    cis_drv_put_hw(cis);
    int ret = cis_drv_power_on_off(cis, 0);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(t->drv.tag, CIS_OP(cis, "release"), t->power_off_text);
    }
    return ret;
}

// ---- register writes -------------------------------------------------------------------------------

int cis_tmpl_write_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text)
{
    // `fn` and `text` affect only the log line: they name the operation and the call that failed
    // as the driver words it. The bus result is returned unchanged.
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

// Writes the low `nbytes` bytes of `value` in one block starting at `reg`, most significant byte
// first.
int cis_tmpl_write_be_fn(cis_fn_t fn, cis_dev_t *cis, uint16_t reg, uint32_t value, uint32_t nbytes,
                         const char *text)
{
    uint8_t buf[4];
    // Checked before the loop, since more than four bytes would run past `buf` and zero would send
    // an empty block.
    if (nbytes == 0 || nbytes > sizeof(buf)) {
        CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    for (uint32_t i = 0; i < nbytes; i++) {
        // With value 0x1234 and nbytes 2, i = 0 shifts by 8 and stores 0x12, then i = 1 shifts by
        // 0 and stores 0x34.
        buf[i] = (uint8_t)(value >> (8u * (nbytes - 1u - i)));
    }
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, buf, nbytes);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

// Writes the entries one by one and stops at the first bus error, leaving the earlier ones in the
// sensor. Along the way it keeps priv->vts and the exposure and gain cache in step with what the
// list programs. An `fl_reg` of 0 turns the frame length tracking off.
static int tmpl_write_entries(cis_fn_t fn, cis_dev_t *cis, const cis_reg_cfg_t *list, uint32_t count,
                              const char *text, uint16_t fl_reg)
{
    cis_priv_t *priv = cis_priv(cis);
    // Without a driver the digital gain length is taken as 0.
    uint32_t dgain_len = priv->drv != nullptr ? priv->drv->cache_dgain_len : 0u;
    for (uint32_t i = 0; i < count; i++) {
        // The frame length's low byte is the entry after its high byte; a
        // list that ends on the high byte has none.
        if (fl_reg != 0 && list[i].addr == fl_reg && i + 1 < count) {
            // High byte 0x0C followed by low byte 0x1E gives 0x0C1E, a frame of 3102 lines. The
            // low byte is taken from the next entry by position and its address is not compared,
            // so a list must keep the two together.
            priv->vts = (uint32_t)(list[i].val & 0xFFu) << 8 | (list[i + 1].val & 0xFFu);
        }
        // A list may program exposure and gain itself: a cache entry left
        // standing for another value would let the next update skip a write
        // the sensor needs and still report success.
        cis_drv_cache_list_entry(priv, list[i].addr, (uint8_t)list[i].val, dgain_len);
        int ret = i2c_write_reg(&cis->i2c_c, list[i].addr, (uint8_t)list[i].val);
        if (ret != 0) {
            CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
            return ret;
        }
    }
    return 0;
}

int cis_tmpl_write_list_fn(cis_fn_t fn, cis_dev_t *cis, const cis_reg_cfg_t *list, uint32_t count, const char *text)
{
    const cis_tmpl_t *t = cis_tmpl(cis);
    // Without a template there is no known frame length register, so the list is written with
    // tracking off.
    return tmpl_write_entries(fn, cis, list, count, text, t == nullptr ? 0 : t->fl_reg);
}

// ---- operations ----------------------------------------------------------------------------------

// Argument check of an operation whose line name `fn` is in scope.
#define TMPL_CHECK(cond)                                            \
    do {                                                            \
        if (!(cond)) {                                              \
            CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n");   \
            return CIS_EINVAL;                                      \
        }                                                           \
    } while (0)

// The register list of the selected row and its entries (as cis_drv_cfgs).
static const cis_reg_cfg_t *tmpl_mode_list(const cis_tmpl_t *t, const cis_info_t *mode, uint32_t *count)
{
    // `lists` runs parallel to the driver's mode table, so `mode` must point into that table: its
    // third row gives lists[2]. Reordering one table means reordering the other.
    if (t->lists != nullptr && t->drv.modes != nullptr) {
        *count = mode->count;
        return t->lists[mode - t->drv.modes];
    }
    return cis_drv_cfgs(mode, count);
}

// Programs the row that set_fmt or select_fmt left in priv->idx. The order is the CSI-2 receiver,
// the common init list, the one-time hook, the mode's own list and last the driver's after_list
// hook, so a mode can override what the init list set.
int cis_tmpl_init_i2c_regs(cis_dev_t *cis)
{
    const cis_fn_t fn = CIS_OP(cis, "init_i2c_regs");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr);
    const cis_tmpl_t *t = cis_tmpl(cis);
    cis_priv_t *priv = cis_priv(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    // A receiver that fails to start is only logged; the sensor is programmed all the same.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->nr_lane, 1) != 0) {
        CIS_LOG_FAILED_FN(t->drv.tag, fn, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    // A driver without a pending flag has no one-time part, so its init list is written only if
    // CIS_TMPL_INIT_EVERY is set.
    bool first = t->init_pending != nullptr && *t->init_pending != 0;
    if (t->init != nullptr && (first || (t->tflags & CIS_TMPL_INIT_EVERY) != 0)) {
        // Frame length 0 is passed as the register here, so the init list leaves priv->vts alone;
        // the mode list further down sets it.
        int ret = tmpl_write_entries(fn, cis, t->init, t->init_cnt, t->init_fail_text, 0);
        // Returning before the flag is cleared keeps the init pending, so the next call writes the
        // list again from its start.
        if (ret != 0) {
            return ret;
        }
    }
    if (first) {
        *t->init_pending = 0;
        if (t->first_init != nullptr) {
            int ret = t->first_init(cis, fn);
            if (ret != 0) {
                return ret;
            }
        }
    }
    uint32_t count = 0;
    const cis_reg_cfg_t *list = tmpl_mode_list(t, mode, &count);
    // A list not wholly in the application processor's memory would be read
    // outside it.
    if (list == nullptr && count != 0) {
        CIS_LOGE_FN(t->drv.tag, fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    int ret = tmpl_write_entries(fn, cis, list, count, t->list_fail_text, t->fl_reg);
    if (ret != 0) {
        return ret;
    }
    return t->after_list != nullptr ? t->after_list(cis, fn) : 0;
}

// Any `on_off` value goes to the stream register as its low byte; 0 is the stop.
int cis_tmpl_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    const cis_fn_t fn = CIS_OP(cis, "stream_on_off");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr);
    const cis_tmpl_t *t = cis_tmpl(cis);
    if (on_off == 0) {
        // Done before the stop is written, and so even if that write fails. With the caches
        // emptied, a later exposure or gain update is not skipped as already set.
        cis_drv_clear_caches(cis_priv(cis));
    }
    return cis_tmpl_write_fn(fn, cis, t->stream_reg, (uint8_t)on_off, t->stream_fail_text);
}

// Returns the index of the first row that passes every test, or `count` when none does, so callers
// test the result with `i < cnt`. The first fit wins and not the closest one, which makes the
// order of the mode table part of the selection.
uint32_t cis_tmpl_fmt_scan(const cis_info_t *modes, uint32_t count, uint32_t bits, uint32_t max_w, uint32_t max_h,
                           uint32_t min_w, uint32_t min_h, uint32_t mode, uint32_t flags)
{
    if (modes == nullptr) {
        return count;
    }
    bool range = (flags & CIS_FMT_RANGE) != 0;
    // A range request is judged by the aspect of its minimum size, an exact request by the aspect
    // of the size asked for.
    uint32_t ratio = range ? cis_get_resolution_ratio(min_w, min_h) : cis_get_resolution_ratio(max_w, max_h);
    for (uint32_t i = 0; i < count; i++) {
        const cis_info_t &e = modes[i];
        // In this form only reserved rows are considered and the `mode` argument plays no part.
        if ((flags & CIS_FMT_RESERVED) != 0) {
            if (e.mode != CIS_MODE_RESERVED) {
                continue;
            }
        } else {
            bool mode_ok = (flags & CIS_FMT_ANY_MODE) != 0 || e.mode == mode;
            if (!mode_ok || (e.mode == CIS_MODE_RESERVED && (flags & CIS_FMT_NO_RESERVED) != 0)) {
                continue;
            }
            // The mirror request takes its row whatever the size.
            if ((flags & CIS_FMT_MODE4) != 0 && mode == 4) {
                return i;
            }
        }
        // In a range of 1280x720 to 4000x3000, a 1920x1080 row fits. Without a range the row must
        // be at least as large as the request: for 1920x1080 a 4000x3000 row passes and a 1280x720
        // row does not.
        bool size_ok = range ? (min_w <= e.width && e.width <= max_w && min_h <= e.height && e.height <= max_h)
                             : (max_w <= e.width && max_h <= e.height);
        if (!size_ok || ((flags & CIS_FMT_BITS) != 0 && e.bits != bits)) {
            continue;
        }
        // A row is passed over when its stored aspect is below the requested ratio; an equal or
        // larger one is accepted.
        if ((flags & CIS_FMT_NO_ASPECT) == 0 && ratio > e.aspect) {
            continue;
        }
        return i;
    }
    return count;
}

// The lines of a hit, as the driver gives them for this selection.
static void tmpl_log_hit(cis_fn_t fn, const char *tag, uint8_t hit_log, uint32_t i, const cis_info_t &e)
{
    // The bits are tested separately, so one hit can print several lines or none.
    if ((hit_log & CIS_HIT_SIZE) != 0) {
        CIS_LOGI_FN(tag, fn, "fmt idx = %d, sw=%d, sh=%d\n", (int)i, (int)e.width, (int)e.height);
    }
    if ((hit_log & CIS_HIT_DEBUG) != 0) {
        CIS_LOGD_FN(tag, fn, "fmt idx = %d\n", (int)i);
    }
    if ((hit_log & CIS_HIT_INFO) != 0) {
        CIS_LOGI_FN(tag, fn, "fmt idx = %d\n", (int)i);
    }
}

// Common body of set_fmt and select_fmt, told apart by `range`. It tries the normal rows, then for
// a range request the reserved rows, then row 0, the last two only if the template allows them. It
// only records the choice in priv->idx; cis_tmpl_init_i2c_regs sends the registers.
static int tmpl_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h,
                    uint32_t mode, bool range, cis_fn_t fn)
{
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr);
    const cis_tmpl_t *t = cis_tmpl(cis);
    const char *tag = t->drv.tag;
    // The limit of 32 is tested first, so that CIS_BITS is not asked for a bit outside the mask.
    if (bits >= 32 || (t->drv.bits_mask & CIS_BITS(bits)) == 0) {
        CIS_LOGE_FN(tag, fn, "invalid arguments\n");
        return CIS_EINVAL;
    }
    if ((t->tflags & (range ? CIS_TMPL_LOG_SEL_REQ : CIS_TMPL_LOG_SET_REQ)) != 0) {
        cis_drv_log_fmt_request_fn(fn, tag, max_w, max_h, min_w, min_h, mode, range);
    }
    cis_priv_t *priv = cis_priv(cis);
    uint32_t cnt = 0;
    cis_info_t *modes = cis_drv_modes(cis, &cnt);
    if (modes == nullptr) {
        // A missing table is handled as an empty one: neither the hit branches nor the row 0
        // fallback can then index it.
        cnt = 0;
    }
    // Storing the depth changes the mode table itself, so it outlasts this call. A driver with
    // CIS_TMPL_SEL_KEEPS_BITS does it for set_fmt but not for select_fmt.
    bool store_bits = (t->drv.flags & CIS_DRV_WRITE_BITS) != 0 && !(range && (t->tflags & CIS_TMPL_SEL_KEEPS_BITS) != 0);
    // Reserved rows are kept out of this first pass unless the driver sets
    // CIS_TMPL_RESERVED_MATCH.
    uint32_t flags = (range ? CIS_FMT_RANGE : 0u) | ((t->drv.flags & CIS_DRV_MODE4) != 0 ? CIS_FMT_MODE4 : 0u) |
                     ((t->tflags & CIS_TMPL_RESERVED_MATCH) != 0 ? 0u : CIS_FMT_NO_RESERVED) |
                     ((t->drv.flags & CIS_DRV_COMPARE_BITS) != 0 ? CIS_FMT_BITS : 0u);
    uint32_t i = cis_tmpl_fmt_scan(modes, cnt, bits, max_w, max_h, min_w, min_h, mode, flags);
    if (i < cnt) {
        cis_info_t &e = modes[i];
        priv->idx = i;
        if (store_bits) {
            e.bits = bits;
        }
        tmpl_log_hit(fn, tag, t->hit_log[range ? 1 : 0], i, e);
        return 0;
    }
    // The second pass looks at size only, plus aspect where the driver asks for it. Bit depth is
    // neither compared nor stored for a reserved row.
    if (range && (t->tflags & CIS_TMPL_RESERVED_PASS) != 0) {
        i = cis_tmpl_fmt_scan(modes, cnt, bits, max_w, max_h, min_w, min_h, mode,
                              CIS_FMT_RANGE | CIS_FMT_RESERVED |
                                  ((t->tflags & CIS_TMPL_RESERVED_ASPECT) != 0 ? 0u : CIS_FMT_NO_ASPECT));
        if (i < cnt) {
            priv->idx = i;
            CIS_LOGI_FN(tag, fn, "using reserved setting: idx=%d, sw=%d, sh=%d\n", (int)i, (int)modes[i].width,
                        (int)modes[i].height);
            return 0;
        }
    }
    // The fallback counts as success, so the caller may end up with a size it did not ask for.
    // Only the log line tells this apart from a real hit.
    if ((t->tflags & CIS_TMPL_ROW0_FALLBACK) != 0 && cnt > 0) {
        priv->idx = 0;
        if (store_bits) {
            modes[0].bits = bits;
        }
        if (range) {
            CIS_LOGI_FN(tag, fn, "can't find appropriate fmt, select default fmt idx = %d\n", 0);
        } else {
            CIS_LOGI_FN(tag, fn, "can't find appropriate fmt, set default fmt idx = %d\n", 0);
        }
        return 0;
    }
    // priv->idx is untouched on this path, so the previous selection stays in force.
    CIS_LOG_FAILED_FN(tag, fn, t->drv.walk_fail_text);
    return 1;
}

int cis_tmpl_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode)
{
    // The size goes in as the maximum. The zero minimum takes no part in the match, because
    // `range` is false.
    return tmpl_fmt(cis, bits, width, height, 0, 0, mode, false, CIS_OP(cis, "set_fmt"));
}

int cis_tmpl_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w, uint32_t min_h,
                        uint32_t mode)
{
    return tmpl_fmt(cis, bits, max_w, max_h, min_w, min_h, mode, true, CIS_OP(cis, "select_fmt"));
}

uint64_t cis_tmpl_expo_lines(cis_dev_t *cis, const cis_info_t *mode, uint32_t usecs)
{
    uint64_t lines = cis_drv_interval_lines(mode, usecs);
    // The object keeps the low 32 bits while the caller gets the full 64-bit count and can still
    // see a value too large for the field.
    cis_priv(cis)->expo_lines = (uint32_t)lines;
    return lines;
}

// Turns the interval into a frame length for the selected mode, limits it and writes it to the
// sensor. Where the driver has a hold register, the write is bracketed by setting it to 1 and back
// to 0.
int cis_tmpl_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    const cis_fn_t fn = CIS_OP(cis, "set_frame_interval");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr);
    const cis_tmpl_t *t = cis_tmpl(cis);
    cis_info_t *mode = cis_drv_cur_mode_fn(fn, cis);
    if (mode == nullptr) {
        return 1;
    }
    uint32_t vts = cis_drv_interval_vts(mode, usecs, t->fl_adjust);
    // A limit of 0 means the driver has none. With a limit of 32767, a computed 40000 becomes
    // 32767 in both the register and priv->vts.
    if (t->fl_max != 0 && vts > t->fl_max) {
        vts = t->fl_max;
    }
    int ret;
    if (t->hold_reg != 0) {
        ret = cis_tmpl_write_fn(fn, cis, t->hold_reg, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)");
        if (ret != 0) {
            return ret;
        }
    }
    // Two bytes of a longer frame would be its low bits, a frame of a few
    // lines: the register takes its top instead, `vts` the frame asked for.
    ret = cis_tmpl_write_be_fn(fn, cis, t->fl_reg, cis_drv_field16(vts), 2, t->fl_fail_text);
    if (ret != 0) {
        // Left set, the hold would keep every later update from taking effect.
        return t->hold_reg != 0 ? cis_drv_hold_abandon(cis, t->hold_reg, ret) : ret;
    }
    if (t->hold_reg != 0) {
        ret = cis_tmpl_write_fn(fn, cis, t->hold_reg, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)");
        if (ret != 0) {
            return ret;
        }
    }
    // Reached only after every write has succeeded, so a failed update leaves the old frame length
    // on record.
    cis_priv(cis)->vts = vts;
    return 0;
}

// Like every timing query, the constants answer only while the selected
// mode is one of the table's.
int cis_tmpl_get_active_pixel_size(cis_dev_t *cis, uint32_t *width, uint32_t *height)
{
    const cis_fn_t fn = CIS_OP(cis, "get_active_pixel_size");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr && width != nullptr && height != nullptr);
    if (cis_drv_cur_mode_fn(fn, cis) == nullptr) {
        return 1;
    }
    *width = cis_tmpl(cis)->active_w;
    *height = cis_tmpl(cis)->active_h;
    return 0;
}

int cis_tmpl_get_alpha(cis_dev_t *cis, uint32_t *lines)
{
    const cis_fn_t fn = CIS_OP(cis, "get_alpha");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr && lines != nullptr);
    if (cis_drv_cur_mode_fn(fn, cis) == nullptr) {
        return 1;
    }
    *lines = cis_tmpl(cis)->alpha;
    return 0;
}

int cis_tmpl_get_monitor_result(cis_dev_t *cis, uint32_t *bits)
{
    // Reading takes the bits: they are added to what the caller's word already holds and then
    // cleared here, so each is reported once. The caller must set its word beforehand.
    const cis_fn_t fn = CIS_OP(cis, "get_monitor_result");
    TMPL_CHECK(cis != nullptr && bits != nullptr);
    *bits |= cis->error_bits;
    cis->error_bits = 0;
    return 0;
}

int cis_tmpl_set_monitor_result(cis_dev_t *cis, uint32_t bits)
{
    const cis_fn_t fn = CIS_OP(cis, "set_monitor_result");
    TMPL_CHECK(cis != nullptr);
    // Bits pile up until cis_tmpl_get_monitor_result collects them; setting 0x1 and then 0x4
    // leaves 0x5.
    cis->error_bits |= bits;
    return 0;
}

// ---- OTP cache ---------------------------------------------------------------------------------------

static int tmpl_otp_fill(cis_dev_t *cis, const cis_tmpl_t *t, cis_fn_t fn)
{
    // A driver without an image buffer, a valid flag or a reader has no cached OTP at all.
    if (t->otp == nullptr || t->otp_valid == nullptr || t->read_otp == nullptr) {
        return CIS_ENOSYS;
    }
    // The lock spans both the test of the flag and the read, so two callers cannot both find the
    // image missing and fill the same buffer at once.
    cis_otp_lock(t->drv.tag, fn);
    int ret = 0;
    if (*t->otp_valid == 0) {
        // The flag is set only after a good read. A failed one leaves it at 0, and the next caller
        // tries the sensor again.
        ret = t->read_otp(cis, t->otp, fn);
        if (ret != 0) {
            if (t->read_otp_fail_text != nullptr) {
                CIS_LOG_FAILED_FN(t->drv.tag, fn, t->read_otp_fail_text);
            }
        } else {
            *t->otp_valid = 1;
        }
    }
    cis_otp_unlock(t->drv.tag, fn);
    return ret;
}

// Hands out the driver's own buffer and not a copy, after filling it on first use. Callers should
// only read it, and a later set_otp changes its contents.
const uint8_t *cis_tmpl_otp_image_fn(cis_fn_t fn, cis_dev_t *cis)
{
    const cis_tmpl_t *t = cis == nullptr ? nullptr : cis_tmpl(cis);
    if (t == nullptr || tmpl_otp_fill(cis, t, fn) != 0) {
        return nullptr;
    }
    return t->otp;
}

int cis_tmpl_get_otp(cis_dev_t *cis, void *otp)
{
    const cis_fn_t fn = CIS_OP(cis, "get_otp");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr && otp != nullptr);
    const cis_tmpl_t *t = cis_tmpl(cis);
    int ret = tmpl_otp_fill(cis, t, fn);
    if (ret != 0) {
        return ret;
    }
    // A driver that keeps the image in the memory's own layout converts it into the record the
    // caller expects. Otherwise the image already is that record, and the caller's buffer must
    // hold CIS_OTP_SIZE bytes.
    if (t->to_record != nullptr) {
        t->to_record(cis, t->otp, static_cast<uint8_t *>(otp), fn);
    } else {
        memcpy(otp, t->otp, CIS_OTP_SIZE);
    }
    // The last hook works on the caller's copy, and its result decides the return value even
    // though the copy has been made.
    return t->otp_copied != nullptr ? t->otp_copied(cis, static_cast<uint8_t *>(otp), fn) : 0;
}

// Replaces the cached image and marks it valid, so later readers get this data and the sensor's
// memory is no longer read for it.
int cis_tmpl_set_otp(cis_dev_t *cis, const void *otp)
{
    const cis_fn_t fn = CIS_OP(cis, "set_otp");
    TMPL_CHECK(cis != nullptr && cis_tmpl(cis) != nullptr && otp != nullptr);
    const cis_tmpl_t *t = cis_tmpl(cis);
    if (t->otp == nullptr || t->otp_valid == nullptr) {
        return CIS_ENOSYS;
    }
    if (t->from_record != nullptr) {
        t->from_record(cis, t->otp, static_cast<const uint8_t *>(otp), fn);
    } else {
        memcpy(t->otp, otp, CIS_OTP_SIZE);
    }
    *t->otp_valid = 1;
    return 0;
}

// ---- lens actuator -------------------------------------------------------------------------------

// The codes from the image, for the operation `fn`.
static int tmpl_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac, cis_fn_t fn)
{
    TMPL_CHECK(cis != nullptr && inf != nullptr && mac != nullptr && cis_tmpl(cis) != nullptr);
    // An image in the memory's own layout has its codes elsewhere: such a
    // driver reads them itself.
    if (cis_tmpl(cis)->to_record != nullptr) {
        return CIS_ENOSYS;
    }
    // Each code is two bytes, high byte first: 0x01 and 0x2C give 300. The image comes from the
    // cache, so only the first use costs a sensor read.
    const uint8_t *img = cis_tmpl_otp_image_fn(fn, cis);
    // Whatever made the image unavailable, the caller sees CIS_EINVAL; a failed read's own code is
    // not passed on.
    if (img == nullptr) {
        CIS_LOGE_FN(cis_tag(cis), fn, "read otp failed\n");
        return CIS_EINVAL;
    }
    *inf = (uint32_t)img[CIS_OTP_AF_INF_OFFSET] << 8 | img[CIS_OTP_AF_INF_OFFSET + 1];
    *mac = (uint32_t)img[CIS_OTP_AF_MAC_OFFSET] << 8 | img[CIS_OTP_AF_MAC_OFFSET + 1];
    return 0;
}

int cis_tmpl_get_vcm_code(cis_dev_t *cis, uint32_t *inf, uint32_t *mac)
{
    return tmpl_vcm_code(cis, inf, mac, CIS_OP(cis, "get_vcm_code"));
}

int cis_tmpl_vcm_aging_enable(cis_dev_t *cis, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    const cis_fn_t fn = CIS_OP(cis, "vcm_aging_enable");
    const cis_lens_ops_t *lens = cis_lens_ops();
    TMPL_CHECK(cis != nullptr && cis->vcm != nullptr && inf != nullptr && mac != nullptr && lens != nullptr &&
               lens->aging_vcm_enable != nullptr);
    // The two codes from the OTP image are loaded first, because the actuator call below receives
    // them through the same pointers.
    int ret = tmpl_vcm_code(cis, inf, mac, fn);
    if (ret != 0) {
        return ret;
    }
    ret = lens->aging_vcm_enable(cis->vcm, flag, inf, mac);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, "aging_vcm_enable(cis->vcm, flag, inf, mac)");
    }
    return ret;
}

// ---- OIS pass-throughs ---------------------------------------------------------------------------------

// The bound controller when the OIS layer offers `slot`; NULL after logging.
#define TMPL_OIS(cis, slot)                                                                                     \
    ((cis) != nullptr && (cis)->ois != nullptr && s_ois_ops != nullptr && s_ois_ops->slot != nullptr ? (cis)->ois \
                                                                                                     : nullptr)

// Logs a failed call and hands its result back, so that each operation below can end in a single
// return.
static int tmpl_ois_result(cis_dev_t *cis, int ret, const char *text, cis_fn_t fn)
{
    if (ret != 0) {
        CIS_LOG_FAILED_FN(cis_tag(cis), fn, text);
    }
    return ret;
}

// Not wrapped in a block, because it declares the `ois` that the rest of the function uses. It
// therefore fits once per function and needs `fn` in scope before it. No sensor, no bound
// controller and no such slot all end in CIS_EINVAL.
#define TMPL_OIS_CHECK(cis, slot)                           \
    ois_dev_t *ois = TMPL_OIS(cis, slot);                   \
    if (ois == nullptr) {                                   \
        CIS_LOGE_FN(cis_tag(cis), fn, "invalid arguments\n"); \
        return CIS_EINVAL;                                  \
    }

int cis_tmpl_set_ois_mode(cis_dev_t *cis, uint32_t mode)
{
    const cis_fn_t fn = CIS_OP(cis, "set_ois_mode");
    TMPL_OIS_CHECK(cis, ois_set_mode);
    return tmpl_ois_result(cis, s_ois_ops->ois_set_mode(ois, (int)mode), "ois_set_mode(cis->ois, mode)", fn);
}

int cis_tmpl_get_ois_check_result(cis_dev_t *cis, uint32_t *ack)
{
    const cis_fn_t fn = CIS_OP(cis, "get_ois_check_result");
    TMPL_OIS_CHECK(cis, ois_get_check_result);
    TMPL_CHECK(ack != nullptr);
    // The controller reports one byte while the caller's word is 32 bits wide, so the result
    // passes through `v`. The word is written even when the call fails, and holds 0 if the
    // controller stored nothing.
    uint8_t v = 0;
    int ret = s_ois_ops->ois_get_check_result(ois, &v);
    *ack = v;
    return tmpl_ois_result(cis, ret, "ois_get_check_result(cis->ois, ack)", fn);
}

int cis_tmpl_get_ois_aging_result(cis_dev_t *cis, uint32_t *ack)
{
    const cis_fn_t fn = CIS_OP(cis, "get_ois_aging_result");
    TMPL_OIS_CHECK(cis, ois_get_aging_result);
    TMPL_CHECK(ack != nullptr);
    // Same one-byte hand-over as in cis_tmpl_get_ois_check_result, including the write to the
    // caller's word after a failure.
    uint8_t v = 0;
    int ret = s_ois_ops->ois_get_aging_result(ois, &v);
    *ack = v;
    return tmpl_ois_result(cis, ret, "ois_get_aging_result(cis->ois, ack)", fn);
}

int cis_tmpl_set_ois_mmi_enable(cis_dev_t *cis)
{
    const cis_fn_t fn = CIS_OP(cis, "set_ois_mmi_enable");
    TMPL_OIS_CHECK(cis, ois_set_mmi_enable);
    return tmpl_ois_result(cis, s_ois_ops->ois_set_mmi_enable(ois), "ois_set_mmi_enable(cis->ois)", fn);
}

int cis_tmpl_ois_gyro_aging_enable(cis_dev_t *cis, uint32_t flag)
{
    const cis_fn_t fn = CIS_OP(cis, "ois_gyro_aging_enable");
    TMPL_OIS_CHECK(cis, ois_aging_gyro_enable);
    return tmpl_ois_result(cis, s_ois_ops->ois_aging_gyro_enable(ois, (int)flag),
                           "ois_aging_gyro_enable(cis->ois, flag)", fn);
}

int cis_tmpl_get_ois_fw_status(cis_dev_t *cis, uint32_t *status)
{
    const cis_fn_t fn = CIS_OP(cis, "get_ois_fw_status");
    TMPL_OIS_CHECK(cis, ois_get_fw_status);
    TMPL_CHECK(status != nullptr);
    // No local copy is needed here: the slot takes the caller's 32-bit word directly, so what it
    // holds after a failure is up to the OIS layer.
    return tmpl_ois_result(cis, s_ois_ops->ois_get_fw_status(ois, status), "ois_get_fw_status(cis->ois, status)", fn);
}

int cis_tmpl_ois_fw_update(cis_dev_t *cis, uint32_t *status)
{
    const cis_fn_t fn = CIS_OP(cis, "ois_fw_update");
    TMPL_OIS_CHECK(cis, ois_fw_update);
    TMPL_CHECK(status != nullptr);
    return tmpl_ois_result(cis, s_ois_ops->ois_fw_update(ois, status), "ois_fw_update(cis->ois, status)", fn);
}

int cis_tmpl_get_ois_vibrate_status(cis_dev_t *cis, uint32_t *status)
{
    const cis_fn_t fn = CIS_OP(cis, "get_ois_vibrate_status");
    TMPL_OIS_CHECK(cis, ois_get_vibrate_status);
    TMPL_CHECK(status != nullptr);
    return tmpl_ois_result(cis, s_ois_ops->ois_get_vibrate_status(ois, status),
                           "ois_get_vibrate_status(cis->ois, status)", fn);
}

// All four words are inputs as well as outputs, so the caller must set them before the call. They
// are copied back even when the controller reports a failure.
int cis_tmpl_get_mag_check_result(cis_dev_t *cis, int32_t *otp_x, int32_t *otp_y, int32_t *srv_x, int32_t *srv_y)
{
    const cis_fn_t fn = CIS_OP(cis, "get_mag_check_result");
    TMPL_OIS_CHECK(cis, ois_get_mag_result);
    TMPL_CHECK(otp_x != nullptr && otp_y != nullptr && srv_x != nullptr && srv_y != nullptr);
    // The controller gets the caller's words: one it fails to read stays
    // what the caller held, not a 0 of this copy handed back as read.
    uint32_t v[4] = {(uint32_t)*otp_x, (uint32_t)*otp_y, (uint32_t)*srv_x, (uint32_t)*srv_y};
    int ret = s_ois_ops->ois_get_mag_result(ois, &v[0], &v[1], &v[2], &v[3]);
    *otp_x = (int32_t)v[0];
    *otp_y = (int32_t)v[1];
    *srv_x = (int32_t)v[2];
    *srv_y = (int32_t)v[3];
    return tmpl_ois_result(cis, ret, "ois_get_mag_result(cis->ois, otpcenX, otpcenY, srvoffX, srvoffY)", fn);
}

int cis_tmpl_set_ois_compensate_degree(cis_dev_t *cis, uint32_t mode)
{
    const cis_fn_t fn = CIS_OP(cis, "set_ois_compensate_degree");
    TMPL_OIS_CHECK(cis, ois_set_compensate_degree);
    return tmpl_ois_result(cis, s_ois_ops->ois_set_compensate_degree(ois, (int)mode),
                           "ois_set_compensate_degree(cis->ois, mode)", fn);
}

int cis_tmpl_gyro_offset_calib(cis_dev_t *cis, int32_t *x, int32_t *y)
{
    const cis_fn_t fn = CIS_OP(cis, "gyro_offset_calib");
    TMPL_OIS_CHECK(cis, ois_gyro_offset_calib);
    TMPL_CHECK(x != nullptr && y != nullptr);
    return tmpl_ois_result(cis, s_ois_ops->ois_gyro_offset_calib(ois, x, y), "ois_gyro_offset_calib(cis->ois, x, y)",
                           fn);
}

int cis_tmpl_hall_calib(cis_dev_t *cis, void *data)
{
    const cis_fn_t fn = CIS_OP(cis, "hall_calib");
    TMPL_OIS_CHECK(cis, ois_hall_calib);
    TMPL_CHECK(data != nullptr);
    // The data is passed on untyped; its layout is a matter between the caller and the OIS layer.
    return tmpl_ois_result(cis, s_ois_ops->ois_hall_calib(ois, data), "ois_hall_calib(cis->ois, data)", fn);
}

int cis_tmpl_set_gyro_gain(cis_dev_t *cis, float gain_x, float gain_y)
{
    const cis_fn_t fn = CIS_OP(cis, "set_gyro_gain");
    TMPL_OIS_CHECK(cis, ois_set_gyro_gain);
    return tmpl_ois_result(cis, s_ois_ops->ois_set_gyro_gain(ois, gain_x, gain_y),
                           "ois_set_gyro_gain(cis->ois, gain_x, gain_y)", fn);
}

int cis_tmpl_hall_check(cis_dev_t *cis, uint8_t *ack)
{
    const cis_fn_t fn = CIS_OP(cis, "hall_check");
    TMPL_OIS_CHECK(cis, ois_hall_check);
    TMPL_CHECK(ack != nullptr);
    // The caller's `ack` is already a byte here, so it goes straight to the controller without the
    // widening that the other result queries need.
    return tmpl_ois_result(cis, s_ois_ops->ois_hall_check(ois, ack), "ois_hall_check(cis->ois, ack)", fn);
}
