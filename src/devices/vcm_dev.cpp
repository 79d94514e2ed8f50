// Lens actuator layer.
#include "devices/vcm_dev.h"

#include <cstddef>
#include <cstring>

#include "devices/dev_registry.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Keeps the registered lens actuators in per-bus lists and routes calls to each driver's table
// while tracking the open state and the last code set. An actuator is found with vcm_query, opened
// with vcm_get, driven through the wrappers and closed with vcm_put; suspend and resume act only
// in the matching state. The register functions do the I2C transfers for the drivers and report
// failures through the driver's monitor slot. vcm_get_otp goes the other way, asking the sensor
// layer through registered hooks for the focus codes stored with the module.
#define VCM_TAG "VCM"

static os_mutex_t g_vcm_mutex = nullptr;
static list_node s_vcm_lists[DEV_I2C_BUSES];
// Null until the binding module registers its table and again after it leaves; vcm_get_otp has to
// cope with both.
static const vcm_cis_hooks_t *s_cis_hooks = nullptr;

// Holds the address of the mutex handle, since module_init_vcm fills the handle in later. The
// offsets follow the fields if vcm_dev_t is rearranged.
static const dev_registry_t s_vcm_registry = {
    .tag = VCM_TAG,
    .lock_text = "os_mutex_lock(g_vcm_mutex)",
    .unlock_text = "os_mutex_unlock(g_vcm_mutex)",
    .mutex = &g_vcm_mutex,
    .heads = s_vcm_lists,
    .node_offset = offsetof(vcm_dev_t, list),
    .name_offset = offsetof(vcm_dev_t, name),
};

// No before_get step here: unlike the OIS layer, this one keeps no pointer to a current device.
static const dev_acquire_texts_t s_vcm_acquire = {
    .tag = VCM_TAG,
    .unregister_text = "i2c_client_unregister(&vcm->i2c_c)",
    .before_get = nullptr,
};

// Valid only for the head of an actuator object, and only while that head lies at the very start
// of vcm_dev_t.
vcm_dev_t *to_vcm_dev(hw_dev *d)
{
    return reinterpret_cast<vcm_dev_t *>(d);
}

// Counts up from the first actuator id: VCM_A gives 'A' and VCM_A + 2 gives 'C'. The object must
// not be null and its id must not lie below VCM_A.
char vcm_bus_letter(const vcm_dev_t *vcm)
{
    return (char)('A' + (vcm->i2c_c.dev.id - VCM_A));
}

// Finds an object without taking a reference here; vcm_get must follow before the lens is driven.
vcm_dev_t *vcm_query(const char *name, uint32_t i2c_idx)
{
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(VCM_TAG, "invalid i2c_idx\n");
        return nullptr;
    }
    // The prefix comparison reads the name: a null one would be dereferenced.
    if (name == nullptr) {
        ISP_LOGE(VCM_TAG, "invalid arguments\n");
        return nullptr;
    }
    vcm_dev_t *vcm = static_cast<vcm_dev_t *>(dev_registry_find(&s_vcm_registry, name, i2c_idx, i2c_idx, __func__));
    if (vcm != nullptr) {
        ISP_LOGI(VCM_TAG, "vcm_query succeed.\n");
    }
    return vcm;
}

int vcm_get(vcm_dev_t *vcm)
{
    if (vcm == nullptr) {
        ISP_LOGE(VCM_TAG, "vcm_get failed\n");
        return -22;
    }
    // The bus index comes from the id, so VCM_A maps to 0 and VCM_A + 1 to 1. On failure the
    // function leaves before state and curr_code are touched.
    int ret = dev_client_acquire(&s_vcm_acquire, &vcm->i2c_c, vcm->i2c_c.dev.id - VCM_A, __func__);
    if (ret != 0) {
        return ret;
    }
    vcm->state = VCM_STATE_OPEN;
    // The tracked code restarts from the driver's initial code, because a value left from an
    // earlier session says nothing about the lens after a new open.
    vcm->curr_code = vcm->init_code;
    return 0;
}

void vcm_put(vcm_dev_t *vcm)
{
    // A null object has no client to put: the steps would dereference it.
    if (vcm == nullptr) {
        ISP_LOGE(VCM_TAG, "invalid parameter\n");
        return;
    }
    dev_client_release(&s_vcm_acquire, &vcm->i2c_c, __func__);
    // From now on vcm_suspend and vcm_resume find neither of their starting states and return 0
    // without calling the driver.
    vcm->state = VCM_STATE_CLOSED;
}

// Returns -1 for a bad bus index but -22 for a null object. The object's own node is linked, so it
// must stay alive until vcm_dev_unregister.
int vcm_dev_register(vcm_dev_t *vcm, uint32_t i2c_idx)
{
    if (i2c_idx >= DEV_I2C_BUSES) {
        ISP_LOGE(VCM_TAG, "invalid i2c_idx\n");
        return -1;
    }
    // A null object has no list node to link.
    if (vcm == nullptr) {
        ISP_LOGE(VCM_TAG, "invalid arguments\n");
        return -22;
    }
    dev_registry_add(&s_vcm_registry, &vcm->list, i2c_idx, __func__);
    return 0;
}

void vcm_dev_unregister(vcm_dev_t *vcm)
{
    // A null object has no list node to unlink.
    if (vcm == nullptr) {
        return;
    }
    dev_registry_del(&s_vcm_registry, &vcm->list, __func__);
}

// Registers all objects or none. objs and buses are read in step, so both need at least n entries.
int vcm_register_all(vcm_dev_t *const *objs, const uint32_t *buses, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        int ret = vcm_dev_register(objs[i], buses[i]);
        if (ret != 0) {
            // Here i is the number of objects already registered: if the third one fails, i is 2
            // and the first two are removed, while the failed one is left alone.
            vcm_unregister_all(objs, i);
            return ret;
        }
    }
    return 0;
}

void vcm_unregister_all(vcm_dev_t *const *objs, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        vcm_dev_unregister(objs[i]);
    }
}

// ---- wrappers over the table ------------------------------------------------------------------

#define VCM_CALL_OR_EINVAL(vcm, slot, text, ...)                                          \
    do {                                                                                  \
        if ((vcm) == nullptr || (vcm)->vcm_ops == nullptr || (vcm)->vcm_ops->slot == nullptr) { \
            return -22;                                                                   \
        }                                                                                 \
        int ret_ = (vcm)->vcm_ops->slot((vcm), ##__VA_ARGS__);                            \
        if (ret_ != 0) {                                                                  \
            ISP_LOG_FAILED(VCM_TAG, text);                                                \
        }                                                                                 \
        return ret_;                                                                      \
    } while (0)

// Written out instead of using VCM_CALL_OR_EINVAL, because the macro returns at once and would
// leave no place to store the code.
int vcm_set_code(vcm_dev_t *vcm, uint32_t dest_code)
{
    if (vcm == nullptr || vcm->vcm_ops == nullptr || vcm->vcm_ops->vcm_set_code == nullptr) {
        return -22;
    }
    int ret = vcm->vcm_ops->vcm_set_code(vcm, dest_code);
    if (ret != 0) {
        ISP_LOG_FAILED(VCM_TAG, "vcm->vcm_ops->vcm_set_code(vcm, dest_code)");
        return ret;
    }
    // Stored only after the driver accepted the code, so a failed move leaves curr_code at the
    // last code that was set.
    vcm->curr_code = dest_code;
    return 0;
}

// A missing object, table or slot gives -22 without a log line; only a slot that ran and failed is
// logged. The two code pointers reach the driver unchecked.
int aging_vcm_enable(vcm_dev_t *vcm, int flag, int *vcm_code_inf, int *vcm_code_mac)
{
    VCM_CALL_OR_EINVAL(vcm, vcm_aging_enable, "vcm->vcm_ops->vcm_aging_enable(vcm, flag,vcm_code_inf,vcm_code_mac)",
                       flag, vcm_code_inf, vcm_code_mac);
}

int vcm_get_real_code(vcm_dev_t *vcm, uint16_t *code)
{
    VCM_CALL_OR_EINVAL(vcm, get_real_code, "vcm->vcm_ops->get_real_code(vcm, code)", code);
}

int vcm_get_temperature(vcm_dev_t *vcm, int *temperature)
{
    VCM_CALL_OR_EINVAL(vcm, get_temperature, "vcm->vcm_ops->get_temperature(vcm, temperature)", temperature);
}

// Reaches the driver in any state, as the macro tests only the pointers and not whether the
// actuator is open.
int vcm_set_eprom(vcm_dev_t *vcm)
{
    VCM_CALL_OR_EINVAL(vcm, set_eprom, "vcm->vcm_ops->set_eprom(vcm)");
}

// Moves between open and suspended through `slot`; any other state is left
// alone and reported as success. A failure is logged under `func`, the
// suspend or the resume.
static int vcm_change_state(vcm_dev_t *vcm, uint32_t from, uint32_t to, int (*slot)(vcm_dev_t *), const char *text,
                            const char *func)
{
    // A null object has no state to read.
    if (vcm == nullptr) {
        return -22;
    }
    // The state is tested before the slot, so a driver without suspend support gets 0 while closed
    // and -22 only when an open actuator should really be suspended.
    if (vcm->state != from) {
        return 0;
    }
    if (slot == nullptr) {
        return -22;
    }
    int ret = slot(vcm);
    if (ret != 0) {
        DEV_LOG_FAILED_AT(VCM_TAG, func, text);
        return ret;
    }
    // Changed only after the slot succeeded; after a failed suspend the actuator still counts as
    // open and the suspend can be tried again.
    vcm->state = to;
    return 0;
}

int vcm_suspend(vcm_dev_t *vcm)
{
    // The null test is needed here as well, since this argument is evaluated before
    // vcm_change_state can check the object.
    return vcm_change_state(vcm, VCM_STATE_OPEN, VCM_STATE_SUSPENDED,
                            (vcm != nullptr && vcm->vcm_ops != nullptr) ? vcm->vcm_ops->suspend : nullptr,
                            "vcm->vcm_ops->suspend(vcm)", __func__);
}

int vcm_resume(vcm_dev_t *vcm)
{
    return vcm_change_state(vcm, VCM_STATE_SUSPENDED, VCM_STATE_OPEN,
                            (vcm != nullptr && vcm->vcm_ops != nullptr) ? vcm->vcm_ops->resume : nullptr,
                            "vcm->vcm_ops->resume(vcm)", __func__);
}

uint32_t vcm_get_curr_code(vcm_dev_t *vcm)
{
    // A null object has no code to read.
    return vcm != nullptr ? vcm->curr_code : 0u;
}

// ---- served sensor's AF codes -----------------------------------------------------------------

void vcm_set_cis_hooks(const vcm_cis_hooks_t *hooks)
{
    // Keeps the pointer and does not copy the table, so the table must outlive its registration.
    // Null takes the hooks out, after which vcm_get_otp returns 1 for any actuator.
    s_cis_hooks = hooks;
}

int vcm_get_otp(vcm_dev_t *vcm, uint16_t *inf, uint16_t *mac)
{
    // The sensor is looked up through the object's fields: a null object
    // would be dereferenced.
    if (vcm == nullptr) {
        ISP_LOGE(VCM_TAG, "invalid arguments\n");
        return -22;
    }
    // The pointer is read once, so the get and the matching put use the same table even if the
    // hooks are replaced meanwhile.
    const vcm_cis_hooks_t *h = s_cis_hooks;
    void *cis = nullptr;
    if (h != nullptr && vcm->cis_name != nullptr) {
        cis = h->query(vcm->cis_name, vcm->i2c_c.dev.id - VCM_A);
    }
    // When no hooks are set, cis is still null and the short circuit keeps h from being
    // dereferenced. A failed get took no sensor, so this path returns without a put.
    if (cis == nullptr || h->get(cis) != 0) {
        ISP_LOG_FAILED(VCM_TAG, "(NULL == cis) || cis_dev_get(cis)");
        return 1;
    }
    // The record is far too large for a task stack; a block the heap could
    // not give would be written through null.
    uint8_t *otp = static_cast<uint8_t *>(os_malloc(VCM_OTP_RECORD_SIZE));
    if (otp == nullptr) {
        ISP_LOG_FAILED(VCM_TAG, "os_malloc(sizeof(otp_info))");
        // The sensor is already held at this point, so leaving without this put would keep it
        // acquired.
        h->put(cis);
        return -12;
    }
    // Zeroed first, so a driver that fills only part of the record yields codes of 0 and not old
    // heap contents. get_otp receives no length, so the block must cover everything a driver
    // writes.
    memset(otp, 0, VCM_OTP_RECORD_SIZE);
    int ret = h->get_otp != nullptr ? h->get_otp(cis, otp) : -38;
    if (ret != 0) {
        ISP_LOG_FAILED(VCM_TAG, "cis_dev_call(cis, get_otp, &otp_info)");
    }
    // The sensor is needed only for filling the record, so it is given back before the codes are
    // taken out, on success and failure alike.
    h->put(cis);
    // A null code pointer would be written through: only that store is left out.
    if (ret == 0 && inf != nullptr) {
        *inf = (uint16_t)(otp[VCM_OTP_AF_INF_OFFSET] << 8 | otp[VCM_OTP_AF_INF_OFFSET + 1]);
    }
    // Both codes are stored high byte first: bytes 0x01 and 0x2C give 0x012C = 300. After a failed
    // read neither output is written.
    if (ret == 0 && mac != nullptr) {
        *mac = (uint16_t)(otp[VCM_OTP_AF_MAC_OFFSET] << 8 | otp[VCM_OTP_AF_MAC_OFFSET + 1]);
    }
    (void)os_free(otp);
    return ret;
}

// ---- register access -------------------------------------------------------------------------

static void vcm_note_error(vcm_dev_t *vcm, uint32_t bit)
{
    // A null object has no error word.
    if (vcm != nullptr && vcm->vcm_ops != nullptr && vcm->vcm_ops->set_monitor_result != nullptr) {
        (void)vcm->vcm_ops->set_monitor_result(vcm, bit);
    }
}

static bool vcm_has_adapter(const vcm_dev_t *vcm)
{
    return vcm != nullptr && vcm->i2c_c.adapter != nullptr;
}

// The bus refuses a missing client or adapter itself; a null object is a
// null client (its member's address would not be).
static i2c_client_t *vcm_client(vcm_dev_t *vcm)
{
    return vcm != nullptr ? &vcm->i2c_c : nullptr;
}

// A failure is also recorded as VCM_ERR_READ through the driver's slot. That includes a client the
// bus refused, because vcm_note_error accepts a null object.
int vcm_i2c_read_reg(vcm_dev_t *vcm, uint8_t reg, uint8_t *val)
{
    int ret = i2c_read_8bit_reg(vcm_client(vcm), reg, val);
    if (ret != 0) {
        ISP_LOGE(VCM_TAG, "ret(%d) fail\n", ret);
        vcm_note_error(vcm, VCM_ERR_READ);
    }
    return ret;
}

int vcm_i2c_write_reg(vcm_dev_t *vcm, uint8_t reg, uint8_t val)
{
    int ret = i2c_write_8bit_reg(vcm_client(vcm), reg, val);
    if (ret != 0) {
        ISP_LOGE(VCM_TAG, "ret(%d) failed\n", ret);
        vcm_note_error(vcm, VCM_ERR_WRITE);
    }
    return ret;
}

// Only the ten-bit address flag is carried over from the client into a message. Reads the object
// directly, so callers check it first.
static uint16_t vcm_msg_flags(const vcm_dev_t *vcm)
{
    return (uint16_t)(vcm->i2c_c.flags & I2C_CLIENT_TEN);
}

// Writes the register address and reads two bytes in one transfer, high byte first. A missing
// adapter returns -1 without recording an error bit; only a failed transfer is recorded.
int vcm_i2c_read_reg_16bit_data(vcm_dev_t *vcm, uint8_t reg, uint16_t *val)
{
    if (!vcm_has_adapter(vcm)) {
        ISP_LOGE(VCM_TAG, "client adapter doesn't exist\n");
        return -1;
    }
    uint8_t addr = reg;
    uint8_t data[2] = {0, 0};
    i2c_msg_t msgs[2] = {
        {.addr = vcm->i2c_c.addr, .flags = vcm_msg_flags(vcm), .len = 1, .reserved = 0, .buf = &addr},
        {.addr = vcm->i2c_c.addr, .flags = (uint16_t)(vcm_msg_flags(vcm) | I2C_M_RD), .len = 2, .reserved = 0,
         .buf = data},
    };
    int ret = i2c_xfer(vcm->i2c_c.adapter, msgs, 2, 0, vcm->i2c_c.speed_cfg);
    if (ret != 0) {
        ISP_LOGE(VCM_TAG, "read reg fail\n");
        vcm_note_error(vcm, VCM_ERR_READ);
        return ret;
    }
    // A null value pointer would be written through.
    if (val != nullptr) {
        *val = (uint16_t)(data[0] << 8 | data[1]);
    }
    return 0;
}

int vcm_i2c_write_reg_16bit_data(vcm_dev_t *vcm, uint8_t reg, uint16_t val)
{
    if (!vcm_has_adapter(vcm)) {
        ISP_LOGE(VCM_TAG, "adapter error\n");
        return -1;
    }
    // Sent as a single message: reg 0x03 with value 0x0123 becomes 03 01 23.
    uint8_t buf[3] = {reg, (uint8_t)(val >> 8), (uint8_t)val};
    i2c_msg_t msg = {.addr = vcm->i2c_c.addr, .flags = vcm_msg_flags(vcm), .len = 3, .reserved = 0, .buf = buf};
    int ret = i2c_xfer(vcm->i2c_c.adapter, &msg, 1, 0, vcm->i2c_c.speed_cfg);
    if (ret != 0) {
        ISP_LOGE(VCM_TAG, "write reg fail\n");
        vcm_note_error(vcm, VCM_ERR_WRITE);
    }
    return ret;
}

// ---- what the drivers share -------------------------------------------------------------------

int vcm_get_monitor_result(vcm_dev_t *vcm, uint32_t *bits)
{
    // Both are dereferenced.
    if (vcm == nullptr || bits == nullptr) {
        return -22;
    }
    *bits |= vcm->err_code;
    // Reading takes the errors away, so each is reported once; the caller's word keeps the bits it
    // already had.
    vcm->err_code = 0;
    return 0;
}

int vcm_set_monitor_result(vcm_dev_t *vcm, uint32_t bits)
{
    // The object is dereferenced.
    if (vcm == nullptr) {
        return -22;
    }
    // Adds to the pending bits, so an earlier error survives until vcm_get_monitor_result collects
    // it.
    vcm->err_code |= bits;
    return 0;
}

// Saves the two limits that vcm_end_stop_verdict later compares against, along with the flag in
// the driver's own word. aging_tag must not be null.
void vcm_store_aging(vcm_dev_t *vcm, int flag, const int *inf, const int *mac, uint32_t *aging_tag)
{
    // A null code pointer would be read through: that code is left as it was.
    if (inf != nullptr) {
        vcm->inf_code = *inf;
    }
    if (mac != nullptr) {
        vcm->mac_code = *mac;
    }
    *aging_tag = (uint32_t)flag;
}

// Names the same two codes for which vcm_end_stop_verdict makes a judgement; with other codes that
// function does nothing.
bool vcm_is_end_code(uint32_t code)
{
    return code == 0u || code == VCM_CODE_MAX;
}

// Checks that the lens got far enough when sent to an end. With inf_code 100 and mac_code 900,
// code 0 with position 150 is an error since 150 > 100, and VCM_CODE_MAX with position 850 is one
// since 850 < 900. A position equal to the limit passes.
void vcm_end_stop_verdict(vcm_dev_t *vcm, const char *tag, const char *func, uint32_t code, uint32_t position)
{
    if (code == 0u && (int32_t)position > vcm->inf_code) {
        DEV_LOGE_AT(tag, func, "near to 0 dest_location = %d,%d\n", (int)position, (int)vcm->inf_code);
        // Set directly in the object and not through the driver's slot, so the error is kept even
        // when the driver has no set_monitor_result.
        vcm->err_code |= VCM_ERR_CODE;
    } else if (code == VCM_CODE_MAX && (int32_t)position < vcm->mac_code) {
        DEV_LOGE_AT(tag, func, "near to 1023 dest_location = %d,%d\n", (int)position, (int)vcm->mac_code);
        vcm->err_code |= VCM_ERR_CODE;
    }
}

// ---- module ---------------------------------------------------------------------------------

int module_init_vcm(void)
{
    // Repeated calls succeed and keep the first mutex, so the lists stay guarded by one lock.
    if (g_vcm_mutex != nullptr) {
        return 0;
    }
    return (int)os_mutex_init(&g_vcm_mutex);
}

void module_exit_vcm(void)
{
    if (os_mutex_destroy(g_vcm_mutex) != 0) {
        ISP_LOG_FAILED(VCM_TAG, "os_mutex_destroy(g_vcm_mutex)");
    }
    // module_init_vcm creates a mutex only when this handle is null, so it must be reset for the
    // layer to start again.
    g_vcm_mutex = nullptr;
}

postcore_initcall_order(POSTCORE_ORDER_VCM, module_init_vcm, module_exit_vcm);
