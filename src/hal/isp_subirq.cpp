/*
 * Binds one handler to one ISP interrupt line through the OS layer and undoes that again.
 * Registration requests the line and then enables it, keeping the OS handle in a static array at
 * index line minus 32. Unregistering takes the handle from the same slot, so it must follow a
 * registration of that line.
 */
#include "hal/isp_subirq.h"

#include "platform/isp_log.h"
#include "platform/isr_manager.h"
#include "rtos/krx_irq.h"

#define SUBIRQ_TAG "pelvar_subirq"
#define SUBIRQ_PRIORITY 0u
#define SUBIRQ_MODE_EXCLUSIVE 0x4000u

static os_irq_t irq_handle[ISP_SUBIRQ_COUNT];

int pelvar_isp_register_subirq(uint32_t irq, os_irq_handler_t handler, uint32_t arg)
{
    // Only the ISP's own lines have a slot: any other would write a handle
    // beside the array. Refused as the OS layer refuses a bad line.
    if (irq < ISP_SUBIRQ_FIRST || irq > ISP_SUBIRQ_LAST) {
        ISP_LOGE(SUBIRQ_TAG, "%d register interrupt number is wrong\n", (int)irq);
        return (int)OS_ERRNO_HWI_NUM_INVALID;
    }
    os_irq_attr_t attr = {
        .irq = irq,
        .priority = SUBIRQ_PRIORITY,
        .mode = SUBIRQ_MODE_EXCLUSIVE,
        .handler = handler,
        .arg = arg,
    };
    // The handle is stored by the request and is what the enable below works on, so the order is
    // fixed.
    uint32_t ret = os_irq_request(&irq_handle[irq - ISP_SUBIRQ_FIRST], &attr);
    if (ret != 0) {
        ISP_LOGE(SUBIRQ_TAG, "%d register interrupt number is wrong\n", (int)irq);
        return (int)ret;
    }
    ret = os_irq_enable(irq_handle[irq - ISP_SUBIRQ_FIRST]);
    if (ret != 0) {
        ISP_LOGE(SUBIRQ_TAG, "%d enable interrupt number is wrong\n", (int)irq);
        return (int)ret;
    }
    ISP_LOGI(SUBIRQ_TAG, "[%s] Successful register irq.%d, handler.0x%x\n", __func__, (int)irq,
             (uint32_t)(uintptr_t)handler);
    return 0;
}

void pelvar_isp_unregister_subirq(uint32_t irq)
{
    if (irq < ISP_SUBIRQ_FIRST || irq > ISP_SUBIRQ_LAST) {
        return;
    }
    os_irq_t *slot = &irq_handle[irq - ISP_SUBIRQ_FIRST];
    if (os_irq_disable(*slot) != 0) {
        ISP_LOGE(SUBIRQ_TAG, "%d disable interrupt number is wrong\n", (int)irq);
        // The slot keeps its handle here, so the call can be repeated. A failed free is logged
        // instead, and the slot is emptied all the same.
        return;
    }
    if (os_irq_free(*slot) != 0) {
        ISP_LOG_FAILED(SUBIRQ_TAG, "os_irq_free(irq_handle[irq-32])");
    }
    *slot = nullptr;
    ISP_LOGI(SUBIRQ_TAG, "[%s] Successful unregister irq.%d\n", __func__, (int)irq);
}

int isp_vic_enable(void)
{
    // Touches no hardware and reports success.
    return 0;
}

int isp_vic_disable(void)
{
    return 0;
}
