// TVA652BSH: actuator objects of modules whose lens this firmware does not
// move; setting a code succeeds and touches nothing.
#include "devices/vcm_helpers.h"

#include "platform/init_levels.h"

// Provides three actuator objects that share one set of do-nothing operations and differ in device
// id, name, sensor name and bus. Init registers them with the lens actuator layer and exit takes
// them out again; open, release and set_code just report success, without any I2C traffic.
static int tva652bsh_open(hw_dev *d)
{
    (void)d;
    return 0;
}

static int tva652bsh_release(hw_dev *d)
{
    (void)d;
    return 0;
}

static void tva652bsh_dump(hw_dev *d)
{
    (void)d;
}

static int tva652bsh_set_code(vcm_dev_t *vcm, uint32_t code)
{
    (void)vcm;
    (void)code;
    return 0;
}

static const hw_dev_ops s_tva652bsh_hw_ops = {
    .open = tva652bsh_open, .release = tva652bsh_release, .dump = tva652bsh_dump};

// Only vcm_set_code is filled, so vcm_set_code in the layer still records the code as current.
// Calls through the empty slots return -22, and so does a suspend of an open object.
static const vcm_ops_t s_tva652bsh_ops = {
    .vcm_set_code = tva652bsh_set_code,
    .vcm_aging_enable = nullptr,
    .get_monitor_result = nullptr,
    .set_monitor_result = nullptr,
    .get_real_code = nullptr,
    .get_temperature = nullptr,
    .suspend = nullptr,
    .resume = nullptr,
    .set_eprom = nullptr,
};

static vcm_dev_t s_tva652bsh_a =
    VCM_SIMPLE_OBJECT(VCM_A, &s_tva652bsh_hw_ops, 0x0C, "TVA652BSH_A", "IMX230_A", &s_tva652bsh_ops);
static vcm_dev_t s_tva652bsh_b =
    VCM_SIMPLE_OBJECT(VCM_B, &s_tva652bsh_hw_ops, 0x0C, "TVA652BSH_B", "IMX230_B", &s_tva652bsh_ops);
static vcm_dev_t s_tva652bsh_c =
    VCM_SIMPLE_OBJECT(VCM_C, &s_tva652bsh_hw_ops, 0x0C, "TVA652BSH_C", "IMX230_C", &s_tva652bsh_ops);

// Paired by position with the bus table below, so both must keep the same order and length,
// matching the count of 3 passed at init and exit.
static vcm_dev_t *const s_tva652bsh_objs[] = {&s_tva652bsh_a, &s_tva652bsh_b, &s_tva652bsh_c};
static const uint32_t s_tva652bsh_buses[] = {ISP_I2C_1, ISP_I2C_2, ISP_I2C_3};

static int TVA652BSH_module_init(void)
{
    return vcm_register_all(s_tva652bsh_objs, s_tva652bsh_buses, 3);
}

static void TVA652BSH_module_exit(void)
{
    vcm_unregister_all(s_tva652bsh_objs, 3);
}

device_initcall_order(DEVICE_ORDER_VCM_TVA652BSH, TVA652BSH_module_init, TVA652BSH_module_exit);
