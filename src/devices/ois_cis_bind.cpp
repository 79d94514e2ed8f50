// Hands the OIS layer's calls to the sensor drivers below it: their open
// binds the module's controller and their OIS slots pass requests on through
// this table.
#include "devices/ois_dev.h"
#include "platform/init_levels.h"
#include "sensor/cis_tmpl.h"

static void ois_cis_set_sensor_name(ois_dev_t *ois, const char *sensor_name)
{
    ois->sensor_name = sensor_name;
}

static const cis_ois_ops_t s_ois_cis_ops = {
    .ois_query = ois_query,
    .ois_set_sensor_name = ois_cis_set_sensor_name,
    .ois_get = ois_get,
    .ois_put = ois_put,
    .ois_set_mode = ois_set_mode,
    .ois_get_check_result = ois_get_check_result,
    .ois_get_aging_result = ois_get_aging_result,
    .ois_set_mmi_enable = ois_set_mmi_enable,
    .ois_aging_gyro_enable = ois_aging_gyro_enable,
    .ois_get_fw_status = ois_get_fw_status,
    .ois_fw_update = ois_fw_update,
    .ois_get_vibrate_status = ois_get_vibrate_status,
    .ois_get_mag_result = ois_get_mag_result,
    .ois_set_compensate_degree = ois_set_compensate_degree,
    .ois_gyro_offset_calib = ois_gyro_offset_calib,
    .ois_hall_calib = ois_hall_calib,
    .ois_set_gyro_gain = ois_set_gyro_gain,
    .ois_hall_check = ois_hall_check,
};

static int ois_cis_bind_init(void)
{
    cis_ois_ops_register(&s_ois_cis_ops);
    return 0;
}

static void ois_cis_bind_exit(void)
{
    cis_ois_ops_register(nullptr);
}

postcore_initcall_order(POSTCORE_ORDER_OIS_CIS, ois_cis_bind_init, ois_cis_bind_exit);
