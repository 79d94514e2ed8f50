// The lens actuator layer: registry and lookup, acquisition, the wrappers,
// suspend/resume states, register access with its error bits, the aging
// end-stop check and the served sensor's AF codes.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "devices/depthisp_dev.h"
#include "devices/laser_dev.h"
#include "devices/ois_dev.h"
#include "devices/vcm_dev.h"
#include "sim/i2c/lens/lens_models.h"

namespace {

class VcmLayerTest : public DevicesBoot {};

struct QueryCase {
    const char *name;
    uint32_t bus;
    const char *found;   // nullptr: none
    uint16_t addr;
};

TEST_F(VcmLayerTest, QueryFindsTheFirstPrefixMatchInDeviceLevelOrder)
{
    const QueryCase cases[] = {
        {"LC898214", 0, "LC898214_FORWARD", 0x72},
        {"AK7371_FORWARD_B", 0, nullptr, 0},
        {"AK7371", 1, "AK7371_FORWARD_B", 0x0C},
        {"", 0, "AK7371_FORWARD", 0x0C},
        {"", 1, "AK7371_FORWARD_B", 0x0C},
        {"", 2, "TVA652BSH_C", 0x0C},
        {"DW9714", 0, "DW9714_LITEON", 0x0C},
        {"DW9714_OV", 0, "DW9714_OV8858", 0x0C},
        {"DW9", 1, "DW9800", 0x0C},
        {"LC898122", 0, "LC898122", 0x24},
        {"LC898124", 0, "LC898124VCM", 0x3E},
        {"LC898214_FRONT", 1, "LC898214_FRONT", 0x74},
        {"LC898214_REVERSE", 0, "LC898214_REVERSE", 0x72},
        {"LC898217", 1, "LC898217_FORWARD_B", 0x74},
        {"TVA652BSH", 0, "TVA652BSH_A", 0x0C},
        {"TVA652BSH_B", 2, nullptr, 0},
        {"LC898214", 3, nullptr, 0},
    };
    task([&] {
        for (const QueryCase &c : cases) {
            vcm_dev_t *v = vcm_query(c.name, c.bus);
            if (c.found == nullptr) {
                EXPECT_EQ(nullptr, v) << c.name << " on " << c.bus;
                continue;
            }
            ASSERT_NE(nullptr, v) << c.name << " on " << c.bus;
            EXPECT_STREQ(c.found, v->name);
            EXPECT_EQ(c.addr, v->i2c_c.addr) << c.found;
            EXPECT_EQ(VCM_A + c.bus, v->i2c_c.dev.id) << c.found;
            EXPECT_EQ(2u, v->i2c_c.speed_cfg);
            EXPECT_EQ(49u, v->init_code);
        }
    });
    EXPECT_NE(std::string::npos, console().find("invalid i2c_idx"));
}

// The lens, laser, depth and OIS layers each take an object off its list once:
// unregistering one that is no longer (or never was) on a list leaves every
// list as it was.
TEST_F(VcmLayerTest, EveryDeviceLayerUnregistersAnObjectOnlyWhileItIsListed)
{
    vcm_dev_t vcm{}, vcm_never{};
    vcm.name = "XVCM";
    laser_dev_t *laser = new laser_dev_t{}, *laser_never = new laser_dev_t{};
    laser->name = "XLASER";
    depthisp_dev_t depth{}, depth_never{};
    depth.name = "XDEPTH";
    ois_dev_t ois{}, ois_never{};
    ois.name = "XOIS";
    task([&] {
        ASSERT_EQ(0, vcm_dev_register(&vcm, 2));
        ASSERT_EQ(0, laser_dev_register(laser, 2));
        ASSERT_EQ(0, depthisp_dev_register(&depth, 2));
        ASSERT_EQ(0, ois_dev_register(&ois, 2));
        for (int round = 0; round < 2; round++) {
            vcm_dev_unregister(&vcm);
            laser_dev_unregister(laser);
            depthisp_dev_unregister(&depth);
            ois_dev_unregister(&ois);
        }
        vcm_dev_unregister(&vcm_never);
        laser_dev_unregister(laser_never);
        depthisp_dev_unregister(&depth_never);
        ois_dev_unregister(&ois_never);
        EXPECT_EQ(nullptr, vcm_query("XVCM", 2));
        EXPECT_EQ(nullptr, laser_query("XLASER", 2));
        EXPECT_EQ(nullptr, depthisp_query("XDEPTH", 2));
        EXPECT_EQ(nullptr, ois_query("XOIS", 2));
        // What the device level registered is still found.
        EXPECT_NE(nullptr, vcm_query("TVA652BSH_C", 2));
        EXPECT_NE(nullptr, laser_query("VL53L0", 2));
    });
    EXPECT_EQ(reinterpret_cast<list_node *>(0x100100u), vcm.list.next);
    EXPECT_EQ(reinterpret_cast<list_node *>(0x200200u), ois.node.prev);
    delete laser;
    delete laser_never;
}

TEST_F(VcmLayerTest, GetOpensThePutClosesAndTheStateMovesThroughSuspend)
{
    sim_ak7371 chip;
    attach(0, 0x0C, &chip);
    task([&] {
        vcm_dev_t *v = vcm_query("AK7371_FORWARD", 0);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(-22, vcm_get(nullptr));
        ASSERT_EQ(0, vcm_get(v));
        EXPECT_EQ(VCM_STATE_OPEN, v->state);
        EXPECT_EQ(49u, vcm_get_curr_code(v));
        // No suspend slot: refused, the state stays.
        EXPECT_EQ(-22, vcm_suspend(v));
        EXPECT_EQ(VCM_STATE_OPEN, v->state);
        // Resume of an open actuator does nothing.
        EXPECT_EQ(0, vcm_resume(v));
        EXPECT_EQ(0, vcm_set_code(v, 300));
        EXPECT_EQ(300u, vcm_get_curr_code(v));
        // No temperature or EEPROM slot.
        int t = 0;
        EXPECT_EQ(-22, vcm_get_temperature(v, &t));
        EXPECT_EQ(-22, vcm_set_eprom(v));
        EXPECT_EQ(-38, vcm_dev_call(v, get_temperature, &t));
        vcm_put(v);
        EXPECT_EQ(VCM_STATE_CLOSED, v->state);
        EXPECT_EQ(0u, v->i2c_c.dev.refcount);
        // Closed: suspend calls nothing.
        EXPECT_EQ(0, vcm_suspend(v));
    });
    // The open read the identification and wrote the control register once.
    std::vector<std::string> t = transfers(chip.transcript);
    ASSERT_LE(2u, t.size());
    EXPECT_EQ("0c W 03 | R 09", t[0]);
    EXPECT_EQ("0c W 02 00", t[1]);
}

TEST_F(VcmLayerTest, AcquisitionWithoutAChipFailsWithMinus19AndLeavesTheStateClosed)
{
    task([&] {
        vcm_dev_t *v = vcm_query("AK7371_FORWARD", 0);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(-19, vcm_get(v));
        EXPECT_EQ(VCM_STATE_CLOSED, v->state);
        // The failed read left its bit; collecting it clears it.
        uint32_t bits = 0x100;
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
        EXPECT_EQ(0x101u, bits);
        bits = 0;
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
        EXPECT_EQ(0u, bits);
    });
    EXPECT_NE(std::string::npos, console().find("i2c_client_get failed"));
}

TEST_F(VcmLayerTest, FailedRegisterAccessesSetTheirBitsAndReturnTheError)
{
    sim_ak7371 chip;
    attach(0, 0x0C, &chip);
    task([&] {
        vcm_dev_t *v = vcm_query("AK7371_FORWARD", 0);
        ASSERT_EQ(0, vcm_get(v));
        chip.faults.nack_address = true;
        uint8_t b = 0;
        uint16_t w = 0;
        EXPECT_EQ(-121, vcm_i2c_write_reg(v, 0x10, 1));
        uint32_t bits = 0;
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
        EXPECT_EQ(VCM_ERR_WRITE, bits);
        EXPECT_EQ(-121, vcm_i2c_read_reg(v, 0x10, &b));
        EXPECT_EQ(-121, vcm_i2c_read_reg_16bit_data(v, 0x10, &w));
        EXPECT_EQ(-121, vcm_i2c_write_reg_16bit_data(v, 0x10, 0x1234));
        bits = 0;
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
        EXPECT_EQ(VCM_ERR_READ | VCM_ERR_WRITE, bits);
        // A failed move keeps the last good code and sets the code bit.
        EXPECT_EQ(0, vcm_dev_call(v, set_monitor_result, 0x40u));
        EXPECT_NE(0, vcm_set_code(v, 700));
        EXPECT_EQ(49u, vcm_get_curr_code(v));
        bits = 0;
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
        EXPECT_EQ(0x40u | VCM_ERR_WRITE | VCM_ERR_CODE, bits);
        chip.faults.nack_address = false;
        vcm_put(v);
    });
    EXPECT_NE(std::string::npos, console().find("ret(-121) failed"));
    EXPECT_NE(std::string::npos, console().find("'vcm->vcm_ops->vcm_set_code(vcm, dest_code)' failed"));
}

// Without an adapter nothing is sent. The 8-bit register pair leaves the
// refusal to the bus and handles it as any failed access: its own failure
// line and error bit; the 16-bit pair refuses with its own line.
TEST_F(VcmLayerTest, RegisterFunctionsWithoutAnAdapterSendNothing)
{
    uint32_t read_bits = 0, write_bits = 0, bits16 = 0;
    task([&] {
        vcm_dev_t *v = vcm_query("AK7371_FORWARD", 0);
        uint8_t b = 0;
        EXPECT_EQ(-1, vcm_i2c_read_reg(v, 0, &b));
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &read_bits));
        EXPECT_EQ(-1, vcm_i2c_write_reg(v, 0, 0));
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &write_bits));
        EXPECT_EQ(-1, vcm_i2c_write_reg_16bit_data(v, 0, 0));
        EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits16));
        EXPECT_EQ(-1, vcm_i2c_read_reg(nullptr, 0, &b));
        EXPECT_EQ(-1, vcm_i2c_write_reg(nullptr, 0, 0));
    });
    EXPECT_TRUE(sim_i2c_transcript(0).empty());
    EXPECT_EQ(VCM_ERR_READ, read_bits);
    EXPECT_EQ(VCM_ERR_WRITE, write_bits);
    EXPECT_EQ(0u, bits16);
    const std::string log = console();
    EXPECT_EQ(2u, count_of(log, "ret(-1) fail\n"));
    EXPECT_EQ(2u, count_of(log, "ret(-1) failed\n"));
}

// The sensor layer's side of vcm_get_otp, standing in for it.
struct FakeSensor {
    static inline int gets = 0, puts = 0, otp_result = 0;
    static inline std::string asked;
    static inline uint32_t asked_bus = 99;
    static void *query(const char *name, uint32_t bus)
    {
        asked = name;
        asked_bus = bus;
        return std::strcmp(name, "OV8865") == 0 ? reinterpret_cast<void *>(0x1234) : nullptr;
    }
    static int get(void *) { gets++; return 0; }
    static void put(void *) { puts++; }
    static int get_otp(void *, uint8_t *rec)
    {
        for (uint32_t i = 0; i < VCM_OTP_RECORD_SIZE; i++)
            EXPECT_EQ(0, rec[i]) << i;
        rec[4101] = 0x01; rec[4102] = 0x2C;   // 300
        rec[4103] = 0x03; rec[4104] = 0x20;   // 800
        return otp_result;
    }
};

TEST_F(VcmLayerTest, ServedSensorsAfCodesComeFromItsRecord)
{
    static const vcm_cis_hooks_t hooks = {FakeSensor::query, FakeSensor::get, FakeSensor::put, FakeSensor::get_otp};
    task([&] {
        vcm_dev_t *v = vcm_query("AK7371_FORWARD_B", 1);
        ASSERT_NE(nullptr, v);
        uint16_t inf = 0, mac = 0;
        // Without the sensor layer's calls the sensor counts as not found.
        vcm_set_cis_hooks(nullptr);
        EXPECT_EQ(1, vcm_get_otp(v, &inf, &mac));
        vcm_set_cis_hooks(&hooks);
        EXPECT_EQ(0, vcm_get_otp(v, &inf, &mac));
        EXPECT_EQ(300, inf);
        EXPECT_EQ(800, mac);
        EXPECT_EQ("OV8865", FakeSensor::asked);
        EXPECT_EQ(1u, FakeSensor::asked_bus);
        EXPECT_EQ(1, FakeSensor::gets);
        EXPECT_EQ(1, FakeSensor::puts);
        FakeSensor::otp_result = -5;
        EXPECT_EQ(-5, vcm_get_otp(v, &inf, &mac));
        EXPECT_EQ(2, FakeSensor::puts);
        // A sensor that is not there.
        vcm_dev_t *d = vcm_query("DW9714_LITEON", 0);
        EXPECT_EQ(1, vcm_get_otp(d, &inf, &mac));
        vcm_set_cis_hooks(nullptr);
    });
    EXPECT_NE(std::string::npos, console().find("'(NULL == cis) || cis_dev_get(cis)' failed"));
    EXPECT_NE(std::string::npos, console().find("'cis_dev_call(cis, get_otp, &otp_info)' failed"));
}

}  // namespace
