// ALD2 depth companion chip (al6045) on the second camera bus: framed
// commands {length, command, payload, checksum}, answers read back as frames
// with their own checksum, at least 2 ms between commands.
#include <cstring>

#include "devices/depthisp_dev.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"

// Talks to a depth chip by sending checksummed command frames over I2C and, for the status query,
// reading a checksummed answer. An operation that sends goes through ald2_send_cmd or
// ald2_cmd_read, which take the device mutex, keep the command spacing, and build and check frames
// in buffers held in the device record. The chip type stored by ald2_setup decides whether the
// scenario, stream, format, status and 3A operations send at all or return 0 at once. The I2C
// client has to be acquired through depthisp_get before a command can reach the bus.
#define ALD2_TAG "ALD2"

#define ALD2CMD_SET_SCENARIO_MODE 0x300au
#define ALD2CMD_SET_PRIVIEW_ONOFF 0x3010u
#define ALD2CMD_SET_OUTPUT_FORMAT 0x300du
#define ALD2CMD_GET_STATUS_READY 0x114u
#define ALD2CMD_SET_DEPTH_3A_INFO 0x10b9u

#define ALD2_BUF_SIZE 64u
#define ALD2_FRAME_OVERHEAD 6u        // length, command, checksum
#define ALD2_ANSWER_HEADER 8u
#define ALD2_ANSWER_OVERHEAD 10u      // header, checksum
#define ALD2_MAX_PAYLOAD (ALD2_BUF_SIZE - ALD2_FRAME_OVERHEAD)
#define ALD2_SPACING_MS 2u
#define ALD2_STATUS_POLLS 5
#define ALD2_STATUS_READY 2u
#define ALD2_CHIP_BYPASS 2u
#define ALD2_CHIP_ACTIVE 4u
#define ALD2_BYPASS_ADDR 0x07u
#define ALD2_DEBUG_DUMP 0x1u
#define ALD2_DUMP_MAX 16u
#define ALD2_ETIMEDOUT (-110)

// head has to stay the first member: the registry hands out its address, and to_ald2 casts that
// address back to the whole record. mutex_lock guards both buffers and last_cmd_ms while a command
// runs.
struct ald2_devdata_t {
    depthisp_dev_t head;
    uint8_t chip_type;
    uint8_t tx_buf[ALD2_BUF_SIZE];
    uint8_t rx_buf[ALD2_BUF_SIZE];
    uint32_t debug;
    os_mutex_t mutex_lock;
    uint32_t last_cmd_ms;
};

static ald2_devdata_t *to_ald2(depthisp_dev_t *dev)
{
    return reinterpret_cast<ald2_devdata_t *>(dev);
}

// Adds the bytes as little-endian 16-bit words and negates the sum. The bare status query 02 00 14
// 01 gives 0x0002 + 0x0114 = 0x0116, so the checksum is 0xFEEA, sent as EA FE.
static uint16_t ald2_checksum(const uint8_t *buf, uint32_t len)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < len; i++) {
        sum += (i & 1u) != 0 ? (uint32_t)buf[i] << 8 : buf[i];
    }
    return (uint16_t)(0u - sum);
}

static void i2c_data_debug(int rx, const uint8_t *buf, uint32_t count)
{
    // The log line prints sixteen bytes whatever count is, so buf must hold at least that many; a
    // longer transfer, such as the 44-byte 3A frame, is not dumped at all.
    if (count == 0 || count > ALD2_DUMP_MAX) {
        return;
    }
    ISP_LOGI(ALD2_TAG,
             "%s[%04d]:%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
             rx ? "rx" : "tx", 0, buf[0], buf[1], buf[2], buf[3], buf[4], buf[5], buf[6], buf[7], buf[8], buf[9],
             buf[10], buf[11], buf[12], buf[13], buf[14], buf[15]);
}

// The transfer of ald2_i2c_tx and ald2_i2c_rx, logged under their names.
static int ald2_i2c_xfer(ald2_devdata_t *d, uint32_t count, bool rx, const char *func)
{
    if (rx) {
        ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", ALD2_TAG, func, __LINE__, "read buf len=%d\n", (int)count);
    } else {
        ISP_LOG_AT_SITE(LOG_LEVEL_I, "I", ALD2_TAG, func, __LINE__, "send buf len=%d\n", (int)count);
    }
    if (d == nullptr || count > ALD2_BUF_SIZE) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", ALD2_TAG, func, __LINE__, "invalid arg devdata=%p,len=%d\n", (void *)d,
                        (int)count);
        return -1;
    }
    i2c_client_t *c = &d->head.i2c_c;
    if (c->adapter == nullptr) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", ALD2_TAG, func, __LINE__, "invalid i2c adapter device not open\n");
        return -1;
    }
    uint8_t *buf = rx ? d->rx_buf : d->tx_buf;
    i2c_msg_t msg = {.addr = c->addr,
                     .flags = (uint16_t)((c->flags & I2C_CLIENT_TEN) | (rx ? I2C_M_RD : 0u)),
                     .len = (uint16_t)count,
                     .reserved = 0,
                     .buf = buf};
    int ret = i2c_xfer(c->adapter, &msg, 1, 0, c->speed_cfg);
    if (ret != 0) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", ALD2_TAG, func, __LINE__, "%s\n", rx ? "read failed" : "send failed");
        return ret;
    }
    if ((d->debug & ALD2_DEBUG_DUMP) != 0) {
        i2c_data_debug(rx ? 1 : 0, buf, count);
    }
    return 0;
}

static int ald2_i2c_tx(ald2_devdata_t *d, uint32_t count)
{
    return ald2_i2c_xfer(d, count, false, __func__);
}

static int ald2_i2c_rx(ald2_devdata_t *d, uint32_t count)
{
    return ald2_i2c_xfer(d, count, true, __func__);
}

// Writes byte by byte, low byte first, so the result does not depend on the alignment of p; an odd
// payload length puts the checksum at an odd offset.
static void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static int ald2_i2c_send(ald2_devdata_t *d, uint16_t cmd, const uint8_t *payload, uint32_t len)
{
    // A longer payload would not fit the 64-byte buffer, and a missing one
    // would be copied from null.
    if (d == nullptr || len > ALD2_MAX_PAYLOAD || (payload == nullptr && len != 0)) {
        return -1;
    }
    // Clearing first keeps an earlier command's bytes out of the dump. The length word counts the
    // command and payload but neither itself nor the checksum: 7 payload bytes give 9, and 13
    // bytes go out.
    memset(d->tx_buf, 0, sizeof(d->tx_buf));
    put16(&d->tx_buf[0], (uint16_t)(len + 2u));
    put16(&d->tx_buf[2], cmd);
    if (len != 0) {
        memcpy(&d->tx_buf[4], payload, len);
    }
    put16(&d->tx_buf[4 + len], ald2_checksum(d->tx_buf, len + 4u));
    return ald2_i2c_tx(d, len + ALD2_FRAME_OVERHEAD);
}

static int ald2_i2c_recv(ald2_devdata_t *d, uint8_t *out, uint32_t len)
{
    // A longer answer would be read past the 64-byte buffer.
    if (d == nullptr || len > ALD2_BUF_SIZE - ALD2_ANSWER_OVERHEAD) {
        return -1;
    }
    memset(d->rx_buf, 0, sizeof(d->rx_buf));
    int ret = ald2_i2c_rx(d, len + ALD2_ANSWER_OVERHEAD);
    if (ret != 0) {
        return ret;
    }
    // A one-byte answer takes 11 bytes on the bus: header at 0..7, data at 8, checksum at 9 and
    // 10. The checksum covers header and data, and out is written only after it matches, so a
    // failed read leaves the caller's value as it was.
    uint32_t at = ALD2_ANSWER_HEADER + len;
    uint16_t got = (uint16_t)(d->rx_buf[at] | d->rx_buf[at + 1] << 8);
    if (got != ald2_checksum(d->rx_buf, at)) {
        ISP_LOGE(ALD2_TAG, "%s recicev data check sum not match\n", __func__);
        return -1;
    }
    memcpy(out, &d->rx_buf[ALD2_ANSWER_HEADER], len);
    return 0;
}

// The clock is read before the lock: a caller that had to wait for the lock
// holds an earlier time than the last command's end and so always keeps the
// 2 ms spacing.
static void ald2_begin(ald2_devdata_t *d, const char *func)
{
    uint32_t now = os_get_ms();
    if (os_mutex_lock(d->mutex_lock) != 0) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", ALD2_TAG, func, __LINE__, "'%s' failed\n",
                        "os_mutex_lock(devdata->mutex_lock)");
    }
    // With the last command ended at 1000, a time of 1001 waits the full 2 ms, while 1002 goes
    // straight on.
    if (now < d->last_cmd_ms + ALD2_SPACING_MS) {
        (void)os_mdelay(ALD2_SPACING_MS);
    }
}

static void ald2_end(ald2_devdata_t *d, const char *func)
{
    d->last_cmd_ms = os_get_ms();
    if (os_mutex_unlock(d->mutex_lock) != 0) {
        ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", ALD2_TAG, func, __LINE__, "'%s' failed\n",
                        "os_mutex_unlock(devdata->mutex_lock)");
    }
}

static int ald2_send_cmd(depthisp_dev_t *dev, uint16_t cmd, const uint8_t *payload, uint32_t len)
{
    ald2_devdata_t *d = to_ald2(dev);
    ald2_begin(d, __func__);
    int ret = ald2_i2c_send(d, cmd, payload, len);
    ald2_end(d, __func__);
    return ret;
}

// The lock is held from the command to its answer, so no other command can slip in between or
// reuse the buffers; the pause keeps the command spacing before the read. If the send fails, no
// read is tried.
static int ald2_cmd_read(depthisp_dev_t *dev, uint16_t cmd, uint8_t *out, uint32_t len)
{
    ald2_devdata_t *d = to_ald2(dev);
    ald2_begin(d, __func__);
    int ret = ald2_i2c_send(d, cmd, nullptr, 0);
    if (ret == 0) {
        (void)os_mdelay(ALD2_SPACING_MS);
        ret = ald2_i2c_recv(d, out, len);
    }
    ald2_end(d, __func__);
    return ret;
}

// The operations log a failed command and also return its error (a chip that
// never gets ready: -110), so a failure is not reported as success; their
// callers go on either way.
static int ald2_setup(depthisp_dev_t *dev, uint8_t chip_type)
{
    ald2_devdata_t *d = to_ald2(dev);
    ISP_LOGI(ALD2_TAG, "%s enter chip=0x%02x\n", __func__, chip_type);
    d->chip_type = chip_type;
    // Setting this here makes a command sent within 2 ms of setup wait as if another had just
    // ended.
    d->last_cmd_ms = os_get_ms();
    if (chip_type != ALD2_CHIP_BYPASS) {
        return 0;
    }
    // Bypass uses another address and speed than ald2_dev_b starts with, so both have to change
    // before the first send below.
    d->head.i2c_c.speed_cfg = I2C_SPEED_FAST;
    d->head.i2c_c.addr = ALD2_BYPASS_ADDR;
    ISP_LOGI(ALD2_TAG, "%s set bypass for al6045\n", __func__);
    static const uint8_t mode_param[] = {1, 1, 1, 1, 0, 1, 0};
    static const uint8_t onoff_param[] = {1, 1, 0};
    int ret = ald2_send_cmd(dev, ALD2CMD_SET_SCENARIO_MODE, mode_param, sizeof(mode_param));
    if (ret != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "ald2_send_cmd(dev, ALD2CMD_SET_SCENARIO_MODE, mode_param, sizeof(mode_param))");
    }
    int r2 = ald2_send_cmd(dev, ALD2CMD_SET_PRIVIEW_ONOFF, onoff_param, sizeof(onoff_param));
    if (r2 != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "ald2_send_cmd(dev, ALD2CMD_SET_PRIVIEW_ONOFF, onoff_param, sizeof(onoff_param))");
    }
    return ret != 0 ? ret : r2;
}

// Hands back the type ald2_setup stored, 0 before any setup, without a bus transfer; success
// therefore does not show that the chip answers.
static int ald2_get_chip_id(depthisp_dev_t *dev, uint8_t *chip_id)
{
    // The byte is written through the pointer.
    if (chip_id == nullptr) {
        return -22;
    }
    *chip_id = to_ald2(dev)->chip_type;
    return 0;
}

// Only type 4 passes. In bypass the operations that ask this return 0 without sending, so their
// callers see success.
static bool ald2_active(depthisp_dev_t *dev)
{
    return to_ald2(dev)->chip_type == ALD2_CHIP_ACTIVE;
}

static int ald2_set_scenario_mode(depthisp_dev_t *dev, uint8_t scenario, uint8_t param)
{
    if (!ald2_active(dev)) {
        return 0;
    }
    ISP_LOGI(ALD2_TAG, "%s enter id=%d\n", __func__, scenario);
    uint8_t mode_param[] = {1, scenario, param, 0, 0, 0, 0};
    int ret = ald2_send_cmd(dev, ALD2CMD_SET_SCENARIO_MODE, mode_param, sizeof(mode_param));
    if (ret != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "ald2_send_cmd(dev, ALD2CMD_SET_SCENARIO_MODE, mode_param, sizeof(mode_param))");
    }
    return ret;
}

static int ald2_stream_onoff(depthisp_dev_t *dev, uint8_t img0, uint8_t img1, uint8_t depth)
{
    if (!ald2_active(dev)) {
        return 0;
    }
    ISP_LOGI(ALD2_TAG, "%s enter img[%d %d] depth[%d]\n", __func__, img0, img1, depth);
    uint8_t onoff_param[] = {img0, img1, depth};
    int ret = ald2_send_cmd(dev, ALD2CMD_SET_PRIVIEW_ONOFF, onoff_param, sizeof(onoff_param));
    if (ret != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "ald2_send_cmd(dev, ALD2CMD_SET_PRIVIEW_ONOFF, onoff_param, sizeof(onoff_param))");
    }
    return ret;
}

static int ald2_set_ouput_fmt(depthisp_dev_t *dev, uint8_t f0, uint8_t f1, uint8_t f2)
{
    if (!ald2_active(dev)) {
        return 0;
    }
    ISP_LOGI(ALD2_TAG, "%s enter\n", __func__);
    uint8_t fmt_param[] = {f0, f1, f2};
    int ret = ald2_send_cmd(dev, ALD2CMD_SET_OUTPUT_FORMAT, fmt_param, sizeof(fmt_param));
    if (ret != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "ald2_send_cmd(dev, ALD2CMD_SET_OUTPUT_FORMAT, fmt_param, sizeof(fmt_param))");
    }
    return ret;
}

static int ald2_wait_status_ready(depthisp_dev_t *dev)
{
    if (!ald2_active(dev)) {
        return 0;
    }
    uint8_t status = 0;
    // A failed read leaves status unchanged and uses up one poll. When each send goes through, the
    // five polls contain 2 ms each between command and answer, and four 2 ms pauses lie between
    // them, so giving up takes at least 18 ms.
    for (int i = 0; i < ALD2_STATUS_POLLS; i++) {
        if (ald2_cmd_read(dev, ALD2CMD_GET_STATUS_READY, &status, sizeof(status)) != 0) {
            ISP_LOG_FAILED(ALD2_TAG, "ald2_cmd_read(dev, ALD2CMD_GET_STATUS_READY, &status, sizeof(status))");
        }
        if (status == ALD2_STATUS_READY) {
            ISP_LOGI(ALD2_TAG, "%s check status ok\n", __func__);
            return 0;
        }
        if (i + 1 < ALD2_STATUS_POLLS) {
            (void)os_mdelay(ALD2_SPACING_MS);
        }
    }
    ISP_LOG_FAILED(ALD2_TAG, "timeout == 0");
    return ALD2_ETIMEDOUT;
}

static int ald2_set_3a_info(depthisp_dev_t *dev, depthisp_3a_info_t *info)
{
    if (!ald2_active(dev)) {
        return 0;
    }
    // The record is read through the pointer.
    if (info == nullptr) {
        return -22;
    }
    // The record is packed, so its 38 bytes go out in memory order as the payload; a layout change
    // in depthisp_3a_info_t changes what the chip receives.
    int ret = ald2_send_cmd(dev, ALD2CMD_SET_DEPTH_3A_INFO, reinterpret_cast<const uint8_t *>(info), sizeof(*info));
    if (ret != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "ald2_send_cmd(dev, ALD2CMD_SET_DEPTH_3A_INFO, (uint8_t*)info, sizeof(*info))");
    }
    return ret;
}

static int ald2_open(hw_dev *d)
{
    (void)d;
    ISP_LOGI(ALD2_TAG, "%s enter\n", __func__);
    return 0;
}

static int ald2_release(hw_dev *d)
{
    (void)d;
    ISP_LOGI(ALD2_TAG, "%s enter\n", __func__);
    return 0;
}

static void ald2_dump(hw_dev *d)
{
    (void)d;
}

static const hw_dev_ops s_ald2_hw_ops = {.open = ald2_open, .release = ald2_release, .dump = ald2_dump};

static const depthisp_ops_t s_ald2_ops = {
    .setup = ald2_setup,
    .get_chip_id = ald2_get_chip_id,
    .set_scenario_mode = ald2_set_scenario_mode,
    .stream_onoff = ald2_stream_onoff,
    .set_ouput_fmt = ald2_set_ouput_fmt,
    .wait_status_ready = ald2_wait_status_ready,
    .set_3a_info = ald2_set_3a_info,
};

// The id and the bus index given at registration have to agree: depthisp_get acquires bus id -
// DEPTHISP_A, while the index only picks the list a lookup walks. debug starts with the dump bit
// set, so short transfers are logged from the start.
static ald2_devdata_t ald2_dev_b = {
    .head = {.i2c_c = {.dev = {.refcount = 0, .id = DEPTHISP_B, .name = nullptr, .ops = &s_ald2_hw_ops,
                               .node = {nullptr, nullptr}, .mutex = nullptr},
                       .addr = 0x77, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST_PLUS, .adapter = nullptr},
             .name = "ALD2", .depthisp_ops = &s_ald2_ops, .list = {nullptr, nullptr}},
    .chip_type = 0,
    .tx_buf = {},
    .rx_buf = {},
    .debug = ALD2_DEBUG_DUMP,
    .mutex_lock = nullptr,
    .last_cmd_ms = 0,
};

static int ald2_module_init(void)
{
    ISP_LOGI(ALD2_TAG, "%s enter\n", __func__);
    // The mutex is created before registration makes the device findable. The OR is 0 only when
    // both steps gave 0.
    int ret = (int)os_mutex_init(&ald2_dev_b.mutex_lock);
    return ret | depthisp_dev_register(&ald2_dev_b.head, ISP_I2C_2);
}

static void ald2_module_exit(void)
{
    ISP_LOGI(ALD2_TAG, "%s enter\n", __func__);
    // Unlinking first means a new lookup no longer finds the device once its mutex is gone.
    depthisp_dev_unregister(&ald2_dev_b.head);
    if (os_mutex_destroy(ald2_dev_b.mutex_lock) != 0) {
        ISP_LOG_FAILED(ALD2_TAG, "os_mutex_destroy(ald2_dev_b.mutex_lock)");
    }
    ald2_dev_b.mutex_lock = nullptr;
}

device_initcall_order(DEVICE_ORDER_DEPTH_ALD2, ald2_module_init, ald2_module_exit);
