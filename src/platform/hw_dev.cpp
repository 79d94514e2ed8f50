// Device core: registry of device objects by id, reference-counted get/put.
#include "platform/hw_dev.h"

#include <cstring>

#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Keeps a run-time list of registered device objects beside a fixed table that translates device
// ids and names. A device is set up by hw_dev_init and added by hw_register, after which the
// queries find it; hw_get and hw_put count its users, opening it for the first and releasing it
// after the last. g_mutex guards the list, while each device's own mutex guards its count and is
// held across open and release. hw_core_init has to run before the list is used, because it
// creates g_mutex. The list links the callers' own objects, so a device must stay in memory while
// it is registered.
#define DEV_TAG "dev-core"

struct dev_id_row {
    uint32_t id;
    const char *name;
};

// HW_DEV_ID_ROWS must equal the number of rows: extra rows do not compile, and missing ones would
// be zero-filled with a NULL name, which dev_get_id would pass to strcmp. The order is free, since
// lookups scan from the start.
static const dev_id_row s_dev_ids[HW_DEV_ID_ROWS] = {
    {ISP_I2C_1, "ISP_I2C_1"},
    {ISP_I2C_2, "ISP_I2C_2"},
    {ISP_CSI2IF_A, "ISP_CSI2IF_A"},
    {ISP_CSI2IF_B, "ISP_CSI2IF_B"},
    {ISP_CSI2IF_C, "ISP_CSI2IF_C"},
    {ISP_JPGENC, "ISP_JPGENC"},
    {ISP_SSMMU, "ISP_SSMMU"},
    {ISP_I2C_3, "ISP_I2C_3"},
    {ISP_LSC_1, "ISP_LSC_1"},
    {ISP_DRC_1, "ISP_DRC_1"},
    {ISP_LSC_2, "ISP_LSC_2"},
    {ISP_DRC_2, "ISP_DRC_2"},
    {ISP_ISPSS_CTRL, "ISP_ISPSS_CTRL"},
    {ISP_STREAM_ROUTER, "ISP_STREAM_ROUTER"},
    {ISP_CVDR_RT, "ISP_CVDR_RT"},
    {ISP_CVDR_SRAM, "ISP_CVDR_SRAM"},
    {ISP_FCM, "ISP_FCM"},
    {ISP_IRQ_MERGER, "ISP_IRQ_MERGER"},
    {ISP_FRAME_MERGER, "ISP_FRAME_MERGER"},
    {ISP_PRESCALER, "ISP_PRESCALER"},
    {ISP_FRAME_MERGER_PRESCALER, "ISP_FRAME_MERGER_PRESCALER"},
    {ISP_SCALER_3, "ISP_SCALER_3"},
    {ISP_FD, "ISP_FD"},
    {ISP_FLASH, "ISP_FLASH"},
    {ISP_BLC_1, "ISP_BLC_1"},
    {ISP_DGAMMA_1, "ISP_DGAMMA_1"},
    {ISP_STATDIS_1, "ISP_STATDIS_1"},
    {ISP_STAT3A_1, "ISP_STAT3A_1"},
    {ISP_BAS_1, "ISP_BAS_1"},
    {ISP_RAWNF_1, "ISP_RAWNF_1"},
    {ISP_DPCC_1, "ISP_DPCC_1"},
    {ISP_ISP_FE_1, "ISP_ISP_FE_1"},
    {ISP_AWBGAIN_1, "ISP_AWBGAIN_1"},
    {ISP_GAMMA_1, "ISP_GAMMA_1"},
    {ISP_GCD_1, "ISP_GCD_1"},
    {ISP_CC_1, "ISP_CC_1"},
    {ISP_CE_1, "ISP_CE_1"},
    {ISP_SHARPEN_1, "ISP_SHARPEN_1"},
    {ISP_TNR_1, "ISP_TNR_1"},
    {ISP_IE_1, "ISP_IE_1"},
    {ISP_YUVNF_1, "ISP_YUVNF_1"},
    {ISP_ISP_BE_1, "ISP_ISP_BE_1"},
    {ISP_FBCYUV_1, "ISP_FBCYUV_1"},
    {ISP_FBDYUV_1, "ISP_FBDYUV_1"},
    {ISP_FBCRAW_1, "ISP_FBCRAW_1"},
    {ISP_FBDRAW_1, "ISP_FBDRAW_1"},
    {ISP_SCALER_1_1, "ISP_SCALER_1_1"},
    {ISP_SCALER_2_1, "ISP_SCALER_2_1"},
    {ISP_BLC_2, "ISP_BLC_2"},
    {ISP_DGAMMA_2, "ISP_DGAMMA_2"},
    {ISP_STATDIS_2, "ISP_STATDIS_2"},
    {ISP_STAT3A_2, "ISP_STAT3A_2"},
    {ISP_BAS_2, "ISP_BAS_2"},
    {ISP_RAWNF_2, "ISP_RAWNF_2"},
    {ISP_DPCC_2, "ISP_DPCC_2"},
    {ISP_ISP_FE_2, "ISP_ISP_FE_2"},
    {ISP_AWBGAIN_2, "ISP_AWBGAIN_2"},
    {ISP_GAMMA_2, "ISP_GAMMA_2"},
    {ISP_GCD_2, "ISP_GCD_2"},
    {ISP_CC_2, "ISP_CC_2"},
    {ISP_CE_2, "ISP_CE_2"},
    {ISP_SHARPEN_2, "ISP_SHARPEN_2"},
    {ISP_IE_2, "ISP_IE_2"},
    {ISP_YUVNF_2, "ISP_YUVNF_2"},
    {ISP_ISP_BE_2, "ISP_ISP_BE_2"},
    {ISP_FBCRAW_2, "ISP_FBCRAW_2"},
    {ISP_FBDRAW_2, "ISP_FBDRAW_2"},
    {ISP_SCALER_1_2, "ISP_SCALER_1_2"},
    {ISP_SCALER_2_2, "ISP_SCALER_2_2"},
    {ISP_DEBUG, "ISP_DEBUG"},
    {SENSOR_A, "SENSOR_A"},
    {SENSOR_B, "SENSOR_B"},
    {SENSOR_C, "SENSOR_C"},
    {VCM_A, "VCM_A"},
    {VCM_B, "VCM_B"},
    {VCM_C, "VCM_C"},
    {FLASH_A, "FLASH_A"},
    {FLASH_B, "FLASH_B"},
    {LASER_A, "LASER_A"},
    {LASER_B, "LASER_B"},
    {LASER_C, "LASER_C"},
    {DEPTHISP_A, "DEPTHISP_A"},
    {DEPTHISP_B, "DEPTHISP_B"},
    {DEPTHISP_C, "DEPTHISP_C"},
    {MAILBOX_0, "MAILBOX_0"},
    {MAILBOX_1, "MAILBOX_1"},
    {MAILBOX_2, "MAILBOX_2"},
    {MAILBOX_9, "MAILBOX_9"},
    {ISP_FRONT_END_1, "ISP_FRONT_END_1"},
    {ISP_FRONT_END_2, "ISP_FRONT_END_2"},
    {ISP_BACK_END_1, "ISP_BACK_END_1"},
    {ISP_BACK_END_2, "ISP_BACK_END_2"},
};

// Registry: a circular list (empty: both links point at the head) and the
// mutex that guards its membership.
static list_node s_dev_list = {&s_dev_list, &s_dev_list};
// NULL until hw_core_init has run, which also uses it to tell that the core is already up.
static os_mutex_t g_mutex;

// The device list's lock around the operation `func`, which logs its failures.
static void hw_list_lock(const char *func)
{
    if (os_mutex_lock(g_mutex) != 0) {
        ISP_LOG_FAILED_AT(DEV_TAG, func, "os_mutex_lock(g_mutex)");
    }
}

static void hw_list_unlock(const char *func)
{
    if (os_mutex_unlock(g_mutex) != 0) {
        ISP_LOG_FAILED_AT(DEV_TAG, func, "os_mutex_unlock(g_mutex)");
    }
}

// Steps back from the embedded node to the device around it. The list head lies in no device, so
// the loops below test for it before calling this.
static hw_dev *hw_from_node(list_node *n)
{
    return list_entry(n, hw_dev, node);
}

int hw_core_init(void)
{
    // A repeated call keeps the existing mutex; a new one would replace a lock that may be in use.
    if (g_mutex != nullptr) {
        return 0;
    }
    return (int)os_mutex_init(&g_mutex);
}

void hw_core_exit(void)
{
    if (os_mutex_destroy(g_mutex) != 0) {
        ISP_LOG_FAILED(DEV_TAG, "os_mutex_destroy(g_mutex)");
    }
    // Lets a later hw_core_init create a new mutex instead of taking the old handle for a live
    // one.
    g_mutex = nullptr;
}

// The device core starts first in the core level, before any driver registers.
core_initcall_order(CORE_ORDER_DEVICE_CORE, hw_core_init, hw_core_exit);

// Prepares the object without registering it. The name and ops pointers are stored as given, so
// what they point to must outlive the device. Returns 1 for NULL, otherwise the result of creating
// the mutex.
int hw_dev_init(hw_dev *d, uint32_t id, const char *name, const hw_dev_ops *ops)
{
    // A NULL device would be written through.
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return 1;
    }
    d->refcount = 0;
    d->id = id;
    d->name = name;
    d->ops = ops;
    list_init(&d->node);
    // If the creation below fails without storing a handle, hw_lock finds NULL and returns -1
    // instead of using leftover memory.
    d->mutex = nullptr;
    return (int)os_mutex_init(&d->mutex);
}

// Destroys only the mutex and does not touch the list, so a registered device needs hw_unregister
// before its memory is given up. If the destroy fails the handle is kept.
int hw_dev_exit(hw_dev *d)
{
    // A NULL device has no mutex field to read.
    if (d == nullptr) {
        return 0;
    }
    uint32_t ret = os_mutex_destroy(d->mutex);
    // The destroyed mutex's cell is freed: a second exit must not destroy it
    // again.
    if (ret == 0) {
        d->mutex = nullptr;
    }
    return (int)ret;
}

int hw_register(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return -1;
    }
    // The id is the key: a second device with the same id would stay hidden behind the first,
    // because hw_query_by_id stops at the first match. Names are not compared.
    if (hw_query_by_id(d->id) != nullptr) {
        ISP_LOGE(DEV_TAG, "device <%s> has been registered\n", d->name);
        return -1;
    }
    hw_list_lock(__func__);
    // Adding at the tail keeps registration order, which the queries and hw_dump_all follow.
    list_add_tail(&d->node, &s_dev_list);
    hw_list_unlock(__func__);
    return 0;
}

// Takes the device off the list only. Its count is not looked at, and its mutex remains until
// hw_dev_exit.
int hw_unregister(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return -1;
    }
    // This asks whether some device with the id is listed; the link test below decides whether d's
    // own node is touched.
    if (hw_query_by_id(d->id) == nullptr) {
        ISP_LOGE(DEV_TAG, "no device <%s> found\n", d->name);
        return -1;
    }
    hw_list_lock(__func__);
    // A node already unlinked (poisoned links) or never set up (zero links)
    // is left as it is: unlinking it would write through those links, outside
    // any device. A node on the list, or linked to itself by hw_dev_init, is
    // unlinked.
    if (list_linked(&d->node)) {
        list_del(&d->node);
    }
    hw_list_unlock(__func__);
    return 0;
}

// Returns the registered object itself, without counting a user; that takes a separate hw_get. On
// an empty list the head's next is the head, so the loop ends at once and the result is NULL.
hw_dev *hw_query_by_id(uint32_t id)
{
    hw_dev *found = nullptr;
    hw_list_lock(__func__);
    for (list_node *n = s_dev_list.next; n != &s_dev_list; n = n->next) {
        if (hw_from_node(n)->id == id) {
            found = hw_from_node(n);
            break;
        }
    }
    hw_list_unlock(__func__);
    return found;
}

hw_dev *hw_query_by_name(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    hw_dev *found = nullptr;
    hw_list_lock(__func__);
    for (list_node *n = s_dev_list.next; n != &s_dev_list; n = n->next) {
        hw_dev *d = hw_from_node(n);
        // hw_dev_init accepts a NULL name, which strcmp cannot take, so such devices are passed
        // over. If two devices share a name, the one registered first is found.
        if (d->name != nullptr && strcmp(d->name, name) == 0) {
            found = d;
            break;
        }
    }
    hw_list_unlock(__func__);
    return found;
}

// Returns 1 for a NULL device and -1 for one without a mutex, otherwise the result of the lock
// call, where 0 means locked.
int hw_lock(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return 1;
    }
    if (d->mutex == nullptr) {
        return -1;
    }
    return (int)os_mutex_lock(d->mutex);
}

int hw_unlock(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return 1;
    }
    if (d->mutex == nullptr) {
        return -1;
    }
    return (int)os_mutex_unlock(d->mutex);
}

// Counts one more user and opens the device for the first. The device mutex is held during open,
// so a second caller waits until it has finished; open must therefore not wait for a task that
// needs this lock.
int hw_get(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return 1;
    }
    if (hw_lock(d) != 0) {
        ISP_LOG_FAILED(DEV_TAG, "hw_lock(d)");
    }
    int ret = 0;
    // The test sees the count before the increment: the first user takes it from 0 to 1 and calls
    // open, the second from 1 to 2 and does not. A device without an open operation counts as
    // opened.
    if (d->refcount++ == 0 && d->ops != nullptr && d->ops->open != nullptr) {
        ret = d->ops->open(d);
        if (ret != 0) {
            // Takes back the count of a failed open, so that the next hw_get tries again. A caller
            // that got a non-zero result holds no use and must not call hw_put.
            d->refcount--;
        }
    }
    if (hw_unlock(d) != 0) {
        ISP_LOG_FAILED(DEV_TAG, "hw_unlock(d)");
    }
    return ret;
}

void hw_put(hw_dev *d)
{
    if (d == nullptr) {
        ISP_LOG_FAILED(DEV_TAG, "NULL == d");
        return;
    }
    if (hw_lock(d) != 0) {
        ISP_LOG_FAILED(DEV_TAG, "hw_lock(d)");
    }
    // A put without a matching get is logged and changes nothing. Going below zero would make the
    // next hw_get see a non-zero count and skip open.
    if (d->refcount == 0) {
        ISP_LOGE(DEV_TAG, "invalid refcount=%d while put device <%s>\n", (int)d->refcount, d->name);
    } else if (--d->refcount == 0 && d->ops != nullptr && d->ops->release != nullptr) {
        // Reached when the count falls from 1 to 0. A failed release is only logged: the count
        // stays 0, and the next hw_get calls open again.
        if (d->ops->release(d) != 0) {
            ISP_LOG_FAILED(DEV_TAG, "d->ops->release(d)");
        }
    }
    if (hw_unlock(d) != 0) {
        ISP_LOG_FAILED(DEV_TAG, "hw_unlock(d)");
    }
}

// The list lock is held while the dump operations run, so the list keeps its shape during the
// walk. A dump operation should not call the register or query functions, which take the same
// lock.
void hw_dump_all(void)
{
    hw_list_lock(__func__);
    for (list_node *n = s_dev_list.next; n != &s_dev_list; n = n->next) {
        hw_dev *d = hw_from_node(n);
        if (d->ops != nullptr && d->ops->dump != nullptr) {
            d->ops->dump(d);
        }
    }
    hw_list_unlock(__func__);
}

// Searches the fixed table, not the registry, so it also answers for devices that were never
// registered and needs no lock. An unknown id gives NULL.
const char *dev_get_name(uint32_t id)
{
    for (const dev_id_row &r : s_dev_ids) {
        if (r.id == id) {
            return r.name;
        }
    }
    return nullptr;
}

// The reverse lookup, also independent of registration. The match is exact, including case:
// "ISP_FD" is found, while "isp_fd" gives -1.
int dev_get_id(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    for (const dev_id_row &r : s_dev_ids) {
        if (strcmp(r.name, name) == 0) {
            return (int)r.id;
        }
    }
    return -1;
}
