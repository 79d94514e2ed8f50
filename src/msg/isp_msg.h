// The application processor's command protocol: every command, response and
// event is one 448-byte isp_msg_t, carried as the payload of an rpmsg message.
// Little-endian; offsets below are from the start of the message.
#pragma once
#include <cstddef>
#include <cstdint>

#include "msg/msg_looper.h"

// Fixes the byte layout shared with the application processor: a 16-byte header, a 408-byte body
// and a 24-byte tail used for queueing and replying. The api_name word tells which union member
// the body holds, and msg_init_ack copies the command's message_id so that a response can be
// matched to it. Several responses put a field at another offset than their request does, so code
// that answers inside the received message must read a request field before writing over it. The
// static_asserts stop the build when a checked field moves.
#define ISP_MSG_SIZE       448u
// 408 is what remains of the 448 bytes after the 16-byte header and the 24-byte tail of node,
// rx_head and endpoint, so a longer tail has to be paid for with body bytes.
#define ISP_MSG_BODY_SIZE  408u
// A response id is its command id plus this offset: COMMAND_REQUEST 0x1005 gives 0x2005, which is
// REQUEST_RESPONSE.
#define MSG_RESPONSE_OFFSET 0x1000u

// The values travel in the api_name word and must stay fixed. Each command has its response at the
// same low 12 bits, so a new command needs a free number in both ranges. 0x100e has no name here,
// and neither has 0x200e.
enum isp_api_name_e : uint32_t {
    COMMAND_QUERY_CAPABILITY = 0x1000,
    COMMAND_ACQUIRE_CAMERA = 0x1001,
    COMMAND_RELEASE_CAMERA = 0x1002,
    COMMAND_USECASE_CONFIG = 0x1003,
    COMMAND_GET_OTP = 0x1004,
    COMMAND_REQUEST = 0x1005,
    COMMAND_JPEG_ENCODE = 0x1006,
    COMMAND_MAP_BUFFER = 0x1007,
    COMMAND_UNMAP_BUFFER = 0x1008,
    COMMAND_CALIBRATION_DATA = 0x1009,
    COMMAND_SET_ISP_REGISTERS = 0x100a,
    COMMAND_GET_ISP_REGISTER = 0x100b,
    COMMAND_SET_IIC_REGISTER = 0x100c,
    COMMAND_GET_IIC_REGISTER = 0x100d,
    COMMAND_FLUSH = 0x100f,
    COMMAND_EXTEND_SET = 0x1010,
    COMMAND_EXTEND_GET = 0x1011,
    COMMAND_INV_TLB = 0x1012,
    COMMAND_QUERY_OIS_UPDATE = 0x1013,
    COMMAND_OIS_UPDATE = 0x1014,
    COMMAND_QUERY_LASER = 0x1015,
    COMMAND_ACQUIRE_LASER = 0x1016,
    COMMAND_RELEASE_LASER = 0x1017,
    COMMAND_ACQUIRE_DEPTHISP = 0x1018,
    COMMAND_RELEASE_DEPTHISP = 0x1019,

    QUERY_CAPABILITY_RESPONSE = 0x2000,
    ACQUIRE_CAMERA_RESPONSE = 0x2001,
    RELEASE_CAMERA_RESPONSE = 0x2002,
    USECASE_CONFIG_RESPONSE = 0x2003,
    GET_OTP_RESPONSE = 0x2004,
    REQUEST_RESPONSE = 0x2005,
    JPEG_ENCODE_RESPONSE = 0x2006,
    MAP_BUFFER_RESPONSE = 0x2007,
    UNMAP_BUFFER_RESPONSE = 0x2008,
    CALIBRATION_DATA_RESPONSE = 0x2009,
    SET_ISP_REGISTERS_RESPONSE = 0x200a,
    GET_ISP_REGISTER_RESPONSE = 0x200b,
    SET_IIC_REGISTER_RESPONSE = 0x200c,
    GET_IIC_REGISTER_RESPONSE = 0x200d,
    FLUSH_RESPONSE = 0x200f,
    EXTEND_SET_RESPONSE = 0x2010,
    EXTEND_GET_RESPONSE = 0x2011,
    INV_TLB_RESPONSE = 0x2012,
    QUERY_OIS_UPDATE_RESPONSE = 0x2013,
    OIS_UPDATE_RESPONSE = 0x2014,
    QUERY_LASER_RESPONSE = 0x2015,
    ACQUIRE_LASER_RESPONSE = 0x2016,
    RELEASE_LASER_RESPONSE = 0x2017,
    ACQUIRE_DEPTHISP_RESPONSE = 0x2018,
    RELEASE_DEPTHISP_RESPONSE = 0x2019,

    // Stands outside the command and response pairing: the body is a msg_event_t, whose type word
    // tells the events apart.
    MSG_EVENT = 0x3000,
};

// Values of msg_event_t.type. They are part of the protocol and start at 3, so they can't serve
// directly as a zero-based table index.
enum isp_event_type_e : uint32_t {
    EVENT_FLASH = 3,
    EVENT_AF = 4,
    EVENT_AF_MMI = 5,
    EVENT_DIRECT_TRANS_BASE = 6,
    EVENT_OTP_CALIB_DATA = 7,
};

// Stream usages: the index of the ten per-stream words and records.
enum buf_usage_e : uint32_t {
    // The order is part of the wire format, because these values index arrays inside messages. An
    // enumerator inserted in the middle would shift the later streams: BO_RAW_ZSL is 6, so its
    // word in req_request_t lies at 0x20 + 6 * 4 = 0x38.
    BI_YUV_JPG = 0,
    BI_RAW_YUV,
    BO_YUV_PRE,
    BO_YUV_VID,
    BO_YUV_CAP,
    BO_JPG_CAP,
    BO_RAW_ZSL,
    BO_YUV_RSV,
    BO_RAW_SEN,
    BO_DEP_D2,
    // The count, 10, not a stream. It sizes the arrays in three message bodies, so another stream
    // here moves the fields behind those arrays and trips the offset checks.
    BUF_USAGE_MAX,
};

// Names occupy a fixed 32 bytes. The layout doesn't promise a terminating zero, since a name of 32
// characters fills the field, so string code needs this bound.
#define ISP_NAME_LEN 32

// ---- camera commands -------------------------------------------------------------
struct msg_req_query_capability_t {
    // Offsets in these comments count from the start of the message. The body begins at 0x10, so a
    // field marked 0x18 is 8 bytes into its structure.
    uint32_t cam_id;              // 0x10
    uint32_t reserved_14;
    uint32_t i2c_index;           // 0x18
    uint8_t reserved_1c[0x20];
    char sensor_name[ISP_NAME_LEN];   // 0x3c
    uint32_t capability_buffer;   // 0x5c
};

// Not laid out like the request. In a response built over its command, capability_buffer at 0x54
// falls on bytes 24 to 27 of the requested sensor_name, and version at 0x5c falls on the requested
// capability_buffer.
struct msg_ack_query_capability_t {
    uint32_t cam_id;              // 0x10
    uint8_t reserved_14[0x20];
    char sensor_name[ISP_NAME_LEN];   // 0x34
    uint32_t capability_buffer;   // 0x54
    int32_t status;               // 0x58
    uint32_t version;             // 0x5c
};

// The otp_buffer and input_calib_buffer fields are 32-bit words, not C pointers, so the layout
// doesn't depend on the pointer size of either side.
struct msg_req_acquire_camera_t {
    uint32_t cam_id;              // 0x10
    uint32_t csi_index;           // 0x14
    uint32_t i2c_index;           // 0x18
    char sensor_name[ISP_NAME_LEN];   // 0x1c
    char product_name[ISP_NAME_LEN];  // 0x3c
    uint32_t otp_buffer;          // 0x5c
    uint32_t otp_size;            // 0x60
    uint32_t input_calib_buffer;  // 0x64
    uint32_t sensor_info[2];      // 0x68
};

// Has no status word, unlike the query response. The name moves from 0x1c in the request to 0x14
// here, so in one shared message the two 32-byte fields overlap by 24 bytes and a copy between
// them needs memmove.
struct msg_ack_acquire_camera_t {
    uint32_t cam_id;              // 0x10
    char sensor_name[ISP_NAME_LEN];   // 0x14
};

struct msg_req_release_camera_t {
    uint32_t cam_id;              // 0x10
};
// One word in both directions, so a response built in place already has the right cam_id.
typedef msg_req_release_camera_t msg_ack_release_camera_t;

// Five words, 20 bytes, one per stream usage. The size is the array stride in usecase_cfg_t, so a
// sixth word would move each later stream and the use case name.
struct stream_cfg_t {
    uint32_t lead;                // copied, not interpreted
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t format;
};

// Chosen to end the structure with the body: 0xe8 + 0xc0 = 0x1a8, where the message's node begins.
#define USECASE_NAME_LEN 0xc0

// Fills the body to its last byte. A new field has to come out of the reserved word or the name,
// since appending one would enlarge the union and move the message tail.
struct usecase_cfg_t {
    uint32_t cam_id;              // 0x10
    uint32_t mode_flags;          // 0x14
    uint32_t reserved_18;
    uint32_t scene;               // 0x1c
    // Indexed by buf_usage_e. The width for BO_YUV_VID, index 3, is at 0x20 + 3 * 20 + 4 = 0x60.
    stream_cfg_t stream_cfg[BUF_USAGE_MAX];   // 0x20
    char usecase_name[USECASE_NAME_LEN];      // 0xe8
};

// Reports a single width and height rather than a pair per stream. They lie at 0x18 and 0x1c, over
// the request's reserved word and scene.
struct msg_ack_usecase_config_t {
    uint32_t cam_id;              // 0x10
    int32_t status;               // 0x14
    uint32_t width;               // 0x18
    uint32_t height;              // 0x1c
};

struct msg_req_get_otp_t {
    uint32_t cam_id;              // 0x10
    char sensor_name[ISP_NAME_LEN];   // 0x14
    uint32_t otp_buffer;          // 0x34
    uint32_t otp_size;            // 0x38
};

// Repeats the request's four fields at the same offsets and appends the status, so a response
// built in place needs just the new word.
struct msg_ack_get_otp_t {
    uint32_t cam_id;              // 0x10
    char sensor_name[ISP_NAME_LEN];   // 0x14
    uint32_t otp_buffer;          // 0x34
    uint32_t otp_size;            // 0x38
    int32_t status;               // 0x3c
};

struct msg_req_calibration_data_t {
    uint32_t camera_id;           // 0x10
    uint32_t bufersize;           // 0x14
    uint32_t buffer;              // 0x18
};

// The status shares offset 0x14 with the request's bufersize, so the size must be read before the
// status is stored in the same message.
struct msg_ack_calibration_data_t {
    uint32_t camera_id;           // 0x10
    int32_t status;               // 0x14
};

// ---- request, buffer and flush commands ---------------------------------------------
struct req_request_t {
    uint32_t cam_id;              // 0x10
    uint32_t num_targets;         // 0x14
    uint32_t target_map;          // 0x18
    uint32_t frame_num;           // 0x1c
    // One word per buf_usage_e value, from 0x20 up to 0x48. Here a stream takes 4 bytes, while the
    // response gives each one a 24-byte entry.
    uint32_t buffers[BUF_USAGE_MAX];  // 0x20
    uint32_t input_setting_buffer;    // 0x48
    uint32_t output_metadata_buffer;  // 0x4c
    // Padding up to 0x50 + 0xc8 = 0x118. It keeps the two timestamp words at the offsets they have
    // in the response, whose stream array is much longer.
    uint8_t reserved_50[0xc8];
    uint32_t timestampL;          // 0x118
    uint32_t timestampH;          // 0x11c
};

// The 16 reserved bytes put valid at +20 and make the stride 24. Ten entries take 240 bytes, which
// is why input_setting_buffer follows at 0x20 + 0xf0 = 0x110.
struct msg_stream_entry_t {
    uint32_t buffer;              // +0
    uint8_t reserved[16];
    uint32_t valid;               // +20
};

// The first four words match the request, but the streams don't. Writing stream[0].valid at 0x34
// in a shared message replaces the request's buffers[5], and stream[1].buffer at 0x38 replaces
// buffers[6], so save the request's buffer words first.
struct msg_ack_request_t {
    uint32_t cam_id;              // 0x10
    uint32_t num_targets;         // 0x14
    uint32_t target_map;          // 0x18
    uint32_t frame_num;           // 0x1c
    msg_stream_entry_t stream[BUF_USAGE_MAX];   // 0x20
    uint32_t input_setting_buffer;    // 0x110
    uint32_t output_metadata_buffer;  // 0x114
    uint32_t timestampL;          // 0x118
    uint32_t timestampH;          // 0x11c
    int32_t status;               // 0x120
};

// The input is given as two addresses, input_y and input_uv, so the second plane needn't directly
// follow the first in memory.
struct msg_req_jpeg_encode_t {
    uint32_t width;               // 0x10
    uint32_t height;              // 0x14
    uint32_t stride;              // 0x18
    uint32_t input_y;             // 0x1c
    uint32_t input_uv;            // 0x20
    uint32_t output;              // 0x24
    uint32_t quality;             // 0x28
    uint32_t format;              // 0x2c
};

// The output word moves from 0x24 in the request to 0x10, on top of the request's width, and size
// falls on its height.
struct msg_ack_jpeg_encode_t {
    uint32_t output;              // 0x10
    uint32_t size;                // 0x14
    int32_t status;               // 0x18
};

struct msg_req_map_buffer_t {
    uint32_t cookie;              // 0x10, copied into the response
    uint32_t addr;                // 0x14
    uint32_t size;                // 0x18
};

// The cookie keeps its place at 0x10, while the status takes the place of the request's addr at
// 0x14.
struct msg_ack_map_buffer_t {
    uint32_t cookie;              // 0x10
    int32_t status;               // 0x14
};

// The unused first word keeps addr at 0x14, the same offset as in the map command.
struct msg_req_unmap_buffer_t {
    uint32_t reserved_10;
    uint32_t addr;                // 0x14
};

struct msg_ack_unmap_buffer_t {
    uint32_t reserved_10;
    int32_t status;               // 0x14
};

struct msg_req_flush_t {
    uint32_t cam_id;              // 0x10
};

// The single word at 0x10 of FLUSH_RESPONSE, of the register-command
// responses and of INV_TLB_RESPONSE (always 0).
struct msg_ack_word_t {
    uint32_t value;               // 0x10
};

// ---- extended commands ------------------------------------------------------------------
#define EXT_PARAS_WORDS ((ISP_MSG_BODY_SIZE - 8u) / 4u)
// The response has one more leading word than the request, so 408 - 12 = 396 bytes are left for
// ack_info, against (408 - 8) / 4 = 100 words for the request's paras.
#define EXT_ACK_INFO_SIZE (ISP_MSG_BODY_SIZE - 12u)

// Fills the whole body whatever extend_cmd needs. There is no count of used words, so a handler
// must know from extend_cmd how many paras have meaning.
struct ext_req_t {
    uint32_t cam_id;              // 0x10
    uint32_t extend_cmd;          // 0x14
    uint32_t paras[EXT_PARAS_WORDS];  // 0x18
};

// Built over its request, status lands on paras[0] and ack_info starts at paras[1], so a handler
// that answers in place has to finish with its parameters first.
struct msg_ack_extend_set_t {
    uint32_t cam_id;              // 0x10
    uint32_t extend_cmd;          // 0x14
    int32_t status;               // 0x18
    uint8_t ack_info[EXT_ACK_INFO_SIZE];  // 0x1c
};

// An address comes before the status here, which puts the status at 0x1c. In the extend-set
// response it is at 0x18, so the two can't share code that stores it by offset.
struct msg_ack_extend_get_t {
    uint32_t cam_id;              // 0x10
    uint32_t extend_cmd;          // 0x14
    uint32_t addr;                // 0x18
    int32_t status;               // 0x1c
};

// ---- device commands ------------------------------------------------------------------------
struct msg_req_ois_t {
    uint32_t cam_id;              // 0x10
};

struct msg_ack_ois_t {
    uint32_t cam_id;              // 0x10
    int32_t status;               // 0x14
};

// The 32 reserved bytes after the index place the name at 0x34, where the acquire command has it
// too.
struct msg_req_query_laser_t {
    uint32_t i2c_index;           // 0x10
    uint8_t reserved_14[0x20];
    char name[ISP_NAME_LEN];      // 0x34
};

// The revision is a single byte. The three reserved bytes spell out the padding that brings the
// 4-byte status to 0x34.
struct msg_ack_query_laser_t {
    char name[ISP_NAME_LEN];      // 0x10
    uint8_t revision;             // 0x30
    uint8_t reserved_31[3];
    int32_t status;               // 0x34
    uint8_t spad_info[8];         // 0x38
};

// Begins like the laser query and adds the calibration fields behind the name. The byte arrays
// need no padding: fov_info runs from 0x5c to 0x6f and spad_info starts at 0x70.
struct msg_req_acquire_laser_t {
    uint32_t i2c_index;           // 0x10
    uint8_t reserved_14[0x20];
    char name[ISP_NAME_LEN];      // 0x34
    uint32_t offset;              // 0x54
    uint32_t xtalk;               // 0x58
    uint8_t fov_info[20];         // 0x5c
    uint8_t spad_info[8];         // 0x70
};

// Equal to the query response up to the status at 0x34, but it ends there without spad_info.
struct msg_ack_acquire_laser_t {
    char name[ISP_NAME_LEN];      // 0x10
    uint8_t revision;             // 0x30
    uint8_t reserved_31[3];
    int32_t status;               // 0x34
};

struct msg_req_index_t {
    uint32_t i2c_index;           // 0x10 (release laser / depth ISP and their responses)
};

// The one-byte chip_type makes the rest of the structure odd: 0x15 + 0x20 = 0x35. This works
// because the following members are byte arrays with alignment 1. Turning the reserved bytes into
// words would insert padding and move the name.
struct msg_req_acquire_depthisp_t {
    uint32_t i2c_index;           // 0x10
    uint8_t chip_type;            // 0x14
    uint8_t reserved_15[0x20];
    char name[ISP_NAME_LEN];      // 0x35 (unaligned)
};

struct msg_ack_acquire_depthisp_t {
    char name[ISP_NAME_LEN];      // 0x10
    int32_t status;               // 0x30
};

// ---- events ------------------------------------------------------------------------------------
#define MSG_EVENT_PAYLOAD_SIZE 64

// The body of MSG_EVENT. It has two argument words and 64 payload bytes but no payload length, so
// how much of the payload counts must follow from the type.
struct msg_event_t {
    uint32_t cam_id;              // 0x10
    uint32_t type;                // 0x14
    uint32_t reserved_18[2];
    uint32_t arg0;                // 0x20
    uint32_t arg1;                // 0x24
    uint8_t payload[MSG_EVENT_PAYLOAD_SIZE];   // 0x28
};

// The message holds just a pointer to an endpoint, so this declaration is enough and the header
// needn't include the rpmsg definitions.
struct rpmsg_ept;

// The first 0x1a8 bytes are header and body. The tail holds firmware pointers and list links,
// which have meaning on this processor alone and should not be read as protocol data.
struct isp_msg_t {
    uint32_t size;                // 0x000: 448 in every message the firmware builds
    uint32_t api_name;            // 0x004
    uint32_t message_id;          // 0x008
    uint32_t reserved;            // 0x00c
    union {
        msg_req_query_capability_t req_query_capability;
        msg_ack_query_capability_t ack_query_capability;
        msg_req_acquire_camera_t req_acquire_camera;
        msg_ack_acquire_camera_t ack_acquire_camera;
        msg_req_release_camera_t req_release_camera;
        msg_ack_release_camera_t ack_release_camera;
        usecase_cfg_t req_usecase_config;
        msg_ack_usecase_config_t ack_usecase_config;
        msg_req_get_otp_t req_get_otp;
        msg_ack_get_otp_t ack_get_otp;
        msg_req_calibration_data_t req_calibration_data;
        msg_ack_calibration_data_t ack_calibration_data;
        req_request_t req_request;
        msg_ack_request_t ack_request;
        msg_req_jpeg_encode_t req_jpeg_encode;
        msg_ack_jpeg_encode_t ack_jpeg_encode;
        msg_req_map_buffer_t req_map_buffer;
        msg_ack_map_buffer_t ack_map_buffer;
        msg_req_unmap_buffer_t req_unmap_buffer;
        msg_ack_unmap_buffer_t ack_unmap_buffer;
        msg_req_flush_t req_flush;
        msg_ack_word_t ack_word;
        ext_req_t ext_req;
        msg_ack_extend_set_t ack_extend_set;
        msg_ack_extend_get_t ack_extend_get;
        msg_req_ois_t req_ois;
        msg_ack_ois_t ack_ois;
        msg_req_query_laser_t req_query_laser;
        msg_ack_query_laser_t ack_query_laser;
        msg_req_acquire_laser_t req_acquire_laser;
        msg_ack_acquire_laser_t ack_acquire_laser;
        msg_req_index_t req_index;
        msg_req_acquire_depthisp_t req_acquire_depthisp;
        msg_ack_acquire_depthisp_t ack_acquire_depthisp;
        msg_event_t event;
        // Gives access to the body as plain bytes and keeps the union at 408 bytes even if the
        // members that fill it shrink. A larger member would enlarge the union and fail the size
        // check.
        uint8_t raw[ISP_MSG_BODY_SIZE];
    } u;                          // 0x010
    // The list link lives in the message itself, so a queued message must stay allocated and in
    // place. Both msg_init functions reset this link, so neither may be given a message that is
    // still queued as its target.
    msg_looper_node node;         // 0x1a8: queues the received message on the main looper
    // Left as it is when msg_init_ack answers in the command's own message, and zeroed for a
    // separate response, which has no receive descriptor of its own.
    uint32_t rx_head;             // 0x1b8: receive-ring descriptor head (low 16 bits)
    // Copied by msg_init_ack so that the response goes back to where the command came from. After
    // msg_init_req it is null, and the caller has to fill it in if it needs one.
    rpmsg_ept *endpoint;          // 0x1bc: the sender's endpoint
};

#define ISP_MSG_OFF(f) offsetof(isp_msg_t, f)
// Holds with 4-byte pointers: the tail is then a 16-byte node, rx_head and endpoint, 24 bytes in
// all. With 8-byte pointers the check fails instead of yielding a different wire format.
static_assert(sizeof(isp_msg_t) == ISP_MSG_SIZE, "isp_msg_t is 448 bytes");
// The null pointer isn't dereferenced, because sizeof does not evaluate its operand.
static_assert(sizeof(((isp_msg_t *)0)->u) == ISP_MSG_BODY_SIZE, "body size");
static_assert(ISP_MSG_OFF(api_name) == 0x4 && ISP_MSG_OFF(message_id) == 0x8 && ISP_MSG_OFF(u) == 0x10, "header");
static_assert(ISP_MSG_OFF(node) == 0x1a8 && ISP_MSG_OFF(rx_head) == 0x1b8 && ISP_MSG_OFF(endpoint) == 0x1bc, "tail");
static_assert(ISP_MSG_OFF(u.req_query_capability.i2c_index) == 0x18, "query capability");
static_assert(ISP_MSG_OFF(u.req_query_capability.sensor_name) == 0x3c, "query capability");
static_assert(ISP_MSG_OFF(u.req_query_capability.capability_buffer) == 0x5c, "query capability");
static_assert(ISP_MSG_OFF(u.ack_query_capability.sensor_name) == 0x34, "query capability ack");
static_assert(ISP_MSG_OFF(u.ack_query_capability.capability_buffer) == 0x54, "query capability ack");
static_assert(ISP_MSG_OFF(u.ack_query_capability.status) == 0x58, "query capability ack");
static_assert(ISP_MSG_OFF(u.ack_query_capability.version) == 0x5c, "query capability ack");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.csi_index) == 0x14, "acquire camera");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.sensor_name) == 0x1c, "acquire camera");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.product_name) == 0x3c, "acquire camera");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.otp_buffer) == 0x5c, "acquire camera");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.otp_size) == 0x60, "acquire camera");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.input_calib_buffer) == 0x64, "acquire camera");
static_assert(ISP_MSG_OFF(u.req_acquire_camera.sensor_info) == 0x68, "acquire camera");
static_assert(ISP_MSG_OFF(u.ack_acquire_camera.sensor_name) == 0x14, "acquire camera ack");
static_assert(ISP_MSG_OFF(u.req_usecase_config.scene) == 0x1c, "use case");
// Checks enumerator value and entry size together: BO_YUV_PRE is 2, so 0x20 + 2 * 20 + 4 = 0x4c. A
// reordered usage list fails here even if the structure is untouched.
static_assert(ISP_MSG_OFF(u.req_usecase_config.stream_cfg[BO_YUV_PRE].width) == 0x4c, "use case");
static_assert(ISP_MSG_OFF(u.req_usecase_config.stream_cfg[BO_YUV_VID].width) == 0x60, "use case");
static_assert(ISP_MSG_OFF(u.req_usecase_config.stream_cfg[BO_YUV_CAP].width) == 0x74, "use case");
static_assert(ISP_MSG_OFF(u.req_usecase_config.stream_cfg[BO_RAW_ZSL].width) == 0x9c, "use case");
static_assert(ISP_MSG_OFF(u.req_usecase_config.usecase_name) == 0xe8, "use case");
static_assert(sizeof(usecase_cfg_t) == ISP_MSG_BODY_SIZE, "use case body");
static_assert(ISP_MSG_OFF(u.ack_usecase_config.status) == 0x14, "use case ack");
static_assert(ISP_MSG_OFF(u.ack_usecase_config.height) == 0x1c, "use case ack");
static_assert(ISP_MSG_OFF(u.req_get_otp.otp_buffer) == 0x34 && ISP_MSG_OFF(u.req_get_otp.otp_size) == 0x38, "otp");
static_assert(ISP_MSG_OFF(u.ack_get_otp.status) == 0x3c, "otp ack");
static_assert(ISP_MSG_OFF(u.req_calibration_data.buffer) == 0x18, "calibration");
static_assert(ISP_MSG_OFF(u.ack_calibration_data.status) == 0x14, "calibration ack");
static_assert(ISP_MSG_OFF(u.req_request.frame_num) == 0x1c, "request");
static_assert(ISP_MSG_OFF(u.req_request.buffers) == 0x20, "request");
static_assert(ISP_MSG_OFF(u.req_request.input_setting_buffer) == 0x48, "request");
static_assert(ISP_MSG_OFF(u.req_request.output_metadata_buffer) == 0x4c, "request");
static_assert(ISP_MSG_OFF(u.req_request.timestampL) == 0x118, "request");
static_assert(ISP_MSG_OFF(u.req_request.timestampH) == 0x11c, "request");
static_assert(sizeof(msg_stream_entry_t) == 24, "stream entry");
// The second entry proves the 24-byte stride, which the first entry's offset alone could not show.
static_assert(ISP_MSG_OFF(u.ack_request.stream[1].buffer) == 0x20 + 24, "request ack");
static_assert(ISP_MSG_OFF(u.ack_request.stream[0].valid) == 0x20 + 20, "request ack");
static_assert(ISP_MSG_OFF(u.ack_request.input_setting_buffer) == 0x110, "request ack");
static_assert(ISP_MSG_OFF(u.ack_request.output_metadata_buffer) == 0x114, "request ack");
static_assert(ISP_MSG_OFF(u.ack_request.timestampL) == 0x118, "request ack");
static_assert(ISP_MSG_OFF(u.ack_request.status) == 0x120, "request ack");
static_assert(ISP_MSG_OFF(u.req_jpeg_encode.output) == 0x24, "jpeg");
static_assert(ISP_MSG_OFF(u.req_jpeg_encode.format) == 0x2c, "jpeg");
static_assert(ISP_MSG_OFF(u.ack_jpeg_encode.status) == 0x18, "jpeg ack");
static_assert(ISP_MSG_OFF(u.req_map_buffer.size) == 0x18 && ISP_MSG_OFF(u.ack_map_buffer.status) == 0x14, "map");
static_assert(ISP_MSG_OFF(u.req_unmap_buffer.addr) == 0x14 && ISP_MSG_OFF(u.ack_unmap_buffer.status) == 0x14,
              "unmap");
static_assert(ISP_MSG_OFF(u.ext_req.extend_cmd) == 0x14 && ISP_MSG_OFF(u.ext_req.paras) == 0x18, "extend");
static_assert(sizeof(ext_req_t) == ISP_MSG_BODY_SIZE, "extend body");
static_assert(ISP_MSG_OFF(u.ack_extend_set.status) == 0x18, "extend set ack");
static_assert(ISP_MSG_OFF(u.ack_extend_set.ack_info) == 0x1c, "extend set ack");
static_assert(sizeof(msg_ack_extend_set_t) == ISP_MSG_BODY_SIZE, "extend set ack");
static_assert(ISP_MSG_OFF(u.ack_extend_get.addr) == 0x18 && ISP_MSG_OFF(u.ack_extend_get.status) == 0x1c,
              "extend get ack");
static_assert(ISP_MSG_OFF(u.ack_ois.status) == 0x14, "ois ack");
static_assert(ISP_MSG_OFF(u.req_query_laser.name) == 0x34, "query laser");
static_assert(ISP_MSG_OFF(u.ack_query_laser.revision) == 0x30, "query laser ack");
static_assert(ISP_MSG_OFF(u.ack_query_laser.status) == 0x34, "query laser ack");
static_assert(ISP_MSG_OFF(u.ack_query_laser.spad_info) == 0x38, "query laser ack");
static_assert(ISP_MSG_OFF(u.req_acquire_laser.name) == 0x34, "acquire laser");
static_assert(ISP_MSG_OFF(u.req_acquire_laser.offset) == 0x54, "acquire laser");
static_assert(ISP_MSG_OFF(u.req_acquire_laser.xtalk) == 0x58, "acquire laser");
static_assert(ISP_MSG_OFF(u.req_acquire_laser.fov_info) == 0x5c, "acquire laser");
static_assert(ISP_MSG_OFF(u.req_acquire_laser.spad_info) == 0x70, "acquire laser");
static_assert(ISP_MSG_OFF(u.ack_acquire_laser.status) == 0x34, "acquire laser ack");
static_assert(ISP_MSG_OFF(u.req_acquire_depthisp.chip_type) == 0x14, "acquire depth ISP");
// The odd offset confirms that the compiler put no padding in front of the name.
static_assert(ISP_MSG_OFF(u.req_acquire_depthisp.name) == 0x35, "acquire depth ISP");
static_assert(ISP_MSG_OFF(u.ack_acquire_depthisp.status) == 0x30, "acquire depth ISP ack");
static_assert(ISP_MSG_OFF(u.event.type) == 0x14 && ISP_MSG_OFF(u.event.arg0) == 0x20, "event");
static_assert(ISP_MSG_OFF(u.event.arg1) == 0x24 && ISP_MSG_OFF(u.event.payload) == 0x28, "event");

// Fills the response's header from the command: size 448, api_name,
// message_id and endpoint copied, reserved word 0, node an empty list. The
// response's body is cleared (so nothing of the sender's stack reaches the
// application processor) unless the response is the command itself. The
// handler then sets api_name to the response id and fills the body.
// Nothing happens when either pointer is NULL.
void msg_init_ack(const isp_msg_t *cmd, isp_msg_t *ack);
// Clears all 448 bytes and sets size, api_name, message_id, the reserved word
// and the empty node. Nothing happens for a NULL message.
void msg_init_req(isp_msg_t *msg, uint32_t api_name, uint32_t message_id);
