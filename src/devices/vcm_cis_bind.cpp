// Joins the lens-actuator layer and the sensor drivers in both directions:
// the drivers' open binds the module's actuator and their lens slots reach
// it through the sensor layer's table; the actuator layer finds its served
// sensor for the AF codes of its calibration memory.
#include "devices/ois_dev.h"
#include "devices/vcm_dev.h"
#include "platform/init_levels.h"
#include "sensor/cis_drv.h"

static void vcm_cis_set_sensor_name(vcm_dev_t *vcm, const char *sensor_name)
{
    vcm->cis_name = sensor_name;
}

static int vcm_cis_put(vcm_dev_t *vcm)
{
    vcm_put(vcm);
    return 0;
}

static int vcm_cis_get_real_code(vcm_dev_t *vcm, uint32_t *code)
{
    uint16_t c = 0;
    int ret = vcm_get_real_code(vcm, &c);
    // A null word would be written through.
    if (ret == 0 && code != nullptr) {
        *code = c;
    }
    return ret;
}

static int vcm_cis_get_temperature(vcm_dev_t *vcm, int32_t *temperature)
{
    int t = 0;
    int ret = vcm_get_temperature(vcm, &t);
    // A null word would be written through.
    if (ret == 0 && temperature != nullptr) {
        *temperature = t;
    }
    return ret;
}

static int vcm_cis_aging_enable(vcm_dev_t *vcm, uint32_t flag, uint32_t *inf, uint32_t *mac)
{
    return aging_vcm_enable(vcm, (int)flag, reinterpret_cast<int *>(inf), reinterpret_cast<int *>(mac));
}

static const cis_lens_ops_t s_vcm_cis_ops = {
    .vcm_query = vcm_query,
    .vcm_set_sensor_name = vcm_cis_set_sensor_name,
    .vcm_get = vcm_get,
    .vcm_put = vcm_cis_put,
    .vcm_set_code = vcm_set_code,
    .vcm_get_real_code = vcm_cis_get_real_code,
    .vcm_get_temperature = vcm_cis_get_temperature,
    .aging_vcm_enable = vcm_cis_aging_enable,
    .ois_query = ois_query,
    .vcm_suspend = vcm_suspend,
    .vcm_resume = vcm_resume,
    .vcm_set_eprom = vcm_set_eprom,
};

static void *cis_hook_query(const char *name, uint32_t i2c_idx)
{
    return cis_dev_query(name, i2c_idx);
}

static int cis_hook_get(void *cis)
{
    return cis_dev_get(static_cast<cis_dev_t *>(cis));
}

static void cis_hook_put(void *cis)
{
    cis_dev_put(static_cast<cis_dev_t *>(cis));
}

static int cis_hook_get_otp(void *cis, uint8_t *record)
{
    return cis_dev_call(static_cast<cis_dev_t *>(cis), get_otp, record);
}

static const vcm_cis_hooks_t s_cis_vcm_hooks = {
    .query = cis_hook_query,
    .get = cis_hook_get,
    .put = cis_hook_put,
    .get_otp = cis_hook_get_otp,
};

static int vcm_cis_bind_init(void)
{
    cis_lens_ops_register(&s_vcm_cis_ops);
    vcm_set_cis_hooks(&s_cis_vcm_hooks);
    return 0;
}

static void vcm_cis_bind_exit(void)
{
    vcm_set_cis_hooks(nullptr);
    cis_lens_ops_register(nullptr);
}

postcore_initcall_order(POSTCORE_ORDER_VCM_CIS, vcm_cis_bind_init, vcm_cis_bind_exit);
