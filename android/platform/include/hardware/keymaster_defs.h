/*
 * Keymaster data types of the host stand-in platform: tags, enumerations,
 * error codes and the records that cross the keymaster 2 device interface.
 */
#ifndef PLATFORM_HARDWARE_KEYMASTER_DEFS_H
#define PLATFORM_HARDWARE_KEYMASTER_DEFS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The top four bits of a tag give the type of its value. */
typedef enum {
    /* The type sits in bits 28 to 31, leaving 28 bits for the tag's number. The constants are
       unsigned because 8 << 28 and above do not fit a signed 32-bit int. */
    KM_INVALID = 0u << 28,
    KM_ENUM = 1u << 28,
    KM_ENUM_REP = 2u << 28,
    KM_UINT = 3u << 28,
    KM_UINT_REP = 4u << 28,
    KM_ULONG = 5u << 28,
    KM_DATE = 6u << 28,
    KM_BOOL = 7u << 28,
    KM_BIGNUM = 8u << 28,
    KM_BYTES = 9u << 28,
    KM_ULONG_REP = 10u << 28,
} keymaster_tag_type_t;

/* Each tag is its value type combined with a number, so KM_TAG_PURPOSE is 0x20000001. Changing a
   tag's type therefore changes the tag itself, and both sides of the interface must agree on it. */
typedef enum {
    KM_TAG_INVALID = KM_INVALID | 0,
    /* A repeatable type: a key with several purposes carries one parameter for each of them. */
    KM_TAG_PURPOSE = KM_ENUM_REP | 1,
    KM_TAG_ALGORITHM = KM_ENUM | 2,
    KM_TAG_KEY_SIZE = KM_UINT | 3,
    KM_TAG_BLOCK_MODE = KM_ENUM_REP | 4,
    KM_TAG_DIGEST = KM_ENUM_REP | 5,
    KM_TAG_PADDING = KM_ENUM_REP | 6,
    KM_TAG_CALLER_NONCE = KM_BOOL | 7,
    KM_TAG_MIN_MAC_LENGTH = KM_UINT | 8,
    KM_TAG_KDF = KM_ENUM_REP | 9,
    KM_TAG_EC_CURVE = KM_ENUM | 10,
    /* 200 is 0xC8, so this tag is 0x500000C8 and its value is read from long_integer, not from
       integer. */
    KM_TAG_RSA_PUBLIC_EXPONENT = KM_ULONG | 200,
    KM_TAG_ECIES_SINGLE_HASH_MODE = KM_BOOL | 201,
    KM_TAG_INCLUDE_UNIQUE_ID = KM_BOOL | 202,
    KM_TAG_BLOB_USAGE_REQUIREMENTS = KM_ENUM | 301,
    KM_TAG_BOOTLOADER_ONLY = KM_BOOL | 302,
    KM_TAG_ACTIVE_DATETIME = KM_DATE | 400,
    KM_TAG_ORIGINATION_EXPIRE_DATETIME = KM_DATE | 401,
    KM_TAG_USAGE_EXPIRE_DATETIME = KM_DATE | 402,
    KM_TAG_MIN_SECONDS_BETWEEN_OPS = KM_UINT | 403,
    KM_TAG_MAX_USES_PER_BOOT = KM_UINT | 404,
    KM_TAG_ALL_USERS = KM_BOOL | 500,
    KM_TAG_USER_ID = KM_UINT | 501,
    KM_TAG_USER_SECURE_ID = KM_ULONG_REP | 502,
    KM_TAG_NO_AUTH_REQUIRED = KM_BOOL | 503,
    KM_TAG_USER_AUTH_TYPE = KM_ENUM | 504,
    KM_TAG_AUTH_TIMEOUT = KM_UINT | 505,
    KM_TAG_ALLOW_WHILE_ON_BODY = KM_BOOL | 506,
    KM_TAG_ALL_APPLICATIONS = KM_BOOL | 600,
    KM_TAG_APPLICATION_ID = KM_BYTES | 601,
    KM_TAG_EXPORTABLE = KM_BOOL | 602,
    KM_TAG_APPLICATION_DATA = KM_BYTES | 700,
    KM_TAG_CREATION_DATETIME = KM_DATE | 701,
    KM_TAG_ORIGIN = KM_ENUM | 702,
    KM_TAG_ROLLBACK_RESISTANT = KM_BOOL | 703,
    KM_TAG_ROOT_OF_TRUST = KM_BYTES | 704,
    KM_TAG_OS_VERSION = KM_UINT | 705,
    KM_TAG_OS_PATCHLEVEL = KM_UINT | 706,
    KM_TAG_UNIQUE_ID = KM_BYTES | 707,
    KM_TAG_ATTESTATION_CHALLENGE = KM_BYTES | 708,
    KM_TAG_ATTESTATION_APPLICATION_ID = KM_BYTES | 709,
    /* A byte-string tag, 0x900003E8: its value is the blob member, a pointer with a length, not a
       number held in the parameter. */
    KM_TAG_ASSOCIATED_DATA = KM_BYTES | 1000,
    KM_TAG_NONCE = KM_BYTES | 1001,
    KM_TAG_AUTH_TOKEN = KM_BYTES | 1002,
    KM_TAG_MAC_LENGTH = KM_UINT | 1003,
    KM_TAG_RESET_SINCE_ID_ROTATION = KM_BOOL | 1004,
} keymaster_tag_t;

/* These numbers cross the device interface as plain integers, so they are fixed explicitly and
   must not be renumbered. */
typedef enum {
    KM_ALGORITHM_RSA = 1,
    KM_ALGORITHM_EC = 3,
    KM_ALGORITHM_AES = 32,
    KM_ALGORITHM_HMAC = 128,
} keymaster_algorithm_t;

typedef enum {
    KM_MODE_ECB = 1,
    KM_MODE_CBC = 2,
    KM_MODE_CTR = 3,
    KM_MODE_GCM = 32,
} keymaster_block_mode_t;

typedef enum {
    /* Padding starts at 1, so a zero-filled value is not a padding mode, not even this one. */
    KM_PAD_NONE = 1,
    KM_PAD_RSA_OAEP = 2,
    KM_PAD_RSA_PSS = 3,
    KM_PAD_RSA_PKCS1_1_5_ENCRYPT = 4,
    KM_PAD_RSA_PKCS1_1_5_SIGN = 5,
    KM_PAD_PKCS7 = 64,
} keymaster_padding_t;

typedef enum {
    /* Unlike KM_PAD_NONE this is 0, so a zero-filled value already reads as a valid digest choice. */
    KM_DIGEST_NONE = 0,
    KM_DIGEST_MD5 = 1,
    KM_DIGEST_SHA1 = 2,
    KM_DIGEST_SHA_2_224 = 3,
    KM_DIGEST_SHA_2_256 = 4,
    KM_DIGEST_SHA_2_384 = 5,
    KM_DIGEST_SHA_2_512 = 6,
} keymaster_digest_t;

typedef enum {
    /* Zero is a real curve, so a missing curve has to be recognised by the absence of its tag, not
       by a zero value. */
    KM_EC_CURVE_P_224 = 0,
    KM_EC_CURVE_P_256 = 1,
    KM_EC_CURVE_P_384 = 2,
    KM_EC_CURVE_P_521 = 3,
} keymaster_ec_curve_t;

typedef enum {
    KM_ORIGIN_GENERATED = 0,
    KM_ORIGIN_DERIVED = 1,
    KM_ORIGIN_IMPORTED = 2,
    KM_ORIGIN_UNKNOWN = 3,
} keymaster_key_origin_t;

typedef enum {
    /* Zero is a real purpose too, so a purpose left unset cannot be told apart from encryption. */
    KM_PURPOSE_ENCRYPT = 0,
    KM_PURPOSE_DECRYPT = 1,
    KM_PURPOSE_SIGN = 2,
    KM_PURPOSE_VERIFY = 3,
} keymaster_purpose_t;

typedef enum {
    KM_KEY_FORMAT_X509 = 0,
    KM_KEY_FORMAT_PKCS8 = 1,
    /* The value is 3, not 2: the formats are not consecutive and cannot be range-checked as 0 to
       2. */
    KM_KEY_FORMAT_RAW = 3,
} keymaster_key_format_t;

typedef enum {
    /* Zero is the one success code and the named errors are negative. A TEE code such as
       0xFFFF0006 is -65530 when read as a signed 32-bit value, well below the named keymaster
       codes, so the two ranges do not collide. */
    KM_ERROR_OK = 0,
    KM_ERROR_ROOT_OF_TRUST_ALREADY_SET = -1,
    KM_ERROR_UNSUPPORTED_PURPOSE = -2,
    KM_ERROR_INCOMPATIBLE_PURPOSE = -3,
    KM_ERROR_UNSUPPORTED_ALGORITHM = -4,
    KM_ERROR_INCOMPATIBLE_ALGORITHM = -5,
    KM_ERROR_UNSUPPORTED_KEY_SIZE = -6,
    KM_ERROR_UNSUPPORTED_BLOCK_MODE = -7,
    KM_ERROR_INCOMPATIBLE_BLOCK_MODE = -8,
    KM_ERROR_UNSUPPORTED_MAC_LENGTH = -9,
    KM_ERROR_UNSUPPORTED_PADDING_MODE = -10,
    KM_ERROR_INCOMPATIBLE_PADDING_MODE = -11,
    KM_ERROR_UNSUPPORTED_DIGEST = -12,
    KM_ERROR_INCOMPATIBLE_DIGEST = -13,
    KM_ERROR_INVALID_EXPIRATION_TIME = -14,
    KM_ERROR_INVALID_USER_ID = -15,
    KM_ERROR_INVALID_AUTHORIZATION_TIMEOUT = -16,
    KM_ERROR_UNSUPPORTED_KEY_FORMAT = -17,
    KM_ERROR_INCOMPATIBLE_KEY_FORMAT = -18,
    KM_ERROR_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM = -19,
    KM_ERROR_UNSUPPORTED_KEY_VERIFICATION_ALGORITHM = -20,
    KM_ERROR_INVALID_INPUT_LENGTH = -21,
    KM_ERROR_KEY_EXPORT_OPTIONS_INVALID = -22,
    KM_ERROR_DELEGATION_NOT_ALLOWED = -23,
    KM_ERROR_KEY_NOT_YET_VALID = -24,
    KM_ERROR_KEY_EXPIRED = -25,
    KM_ERROR_KEY_USER_NOT_AUTHENTICATED = -26,
    KM_ERROR_OUTPUT_PARAMETER_NULL = -27,
    KM_ERROR_INVALID_OPERATION_HANDLE = -28,
    /* The simulated application returns this when a result does not fit the client's buffer, and
       sets the parameter's size to the length needed. */
    KM_ERROR_INSUFFICIENT_BUFFER_SPACE = -29,
    KM_ERROR_VERIFICATION_FAILED = -30,
    KM_ERROR_TOO_MANY_OPERATIONS = -31,
    KM_ERROR_UNEXPECTED_NULL_POINTER = -32,
    KM_ERROR_INVALID_KEY_BLOB = -33,
    KM_ERROR_INVALID_ARGUMENT = -38,
    KM_ERROR_UNSUPPORTED_TAG = -39,
    KM_ERROR_INVALID_TAG = -40,
    KM_ERROR_MEMORY_ALLOCATION_FAILED = -41,
    KM_ERROR_IMPORT_PARAMETER_MISMATCH = -44,
    KM_ERROR_SECURE_HW_ACCESS_DENIED = -45,
    KM_ERROR_OPERATION_CANCELLED = -46,
    KM_ERROR_CONCURRENT_ACCESS_CONFLICT = -47,
    KM_ERROR_SECURE_HW_BUSY = -48,
    KM_ERROR_SECURE_HW_COMMUNICATION_FAILED = -49,
    KM_ERROR_UNSUPPORTED_EC_FIELD = -50,
    KM_ERROR_MISSING_NONCE = -51,
    KM_ERROR_INVALID_NONCE = -52,
    KM_ERROR_MISSING_MAC_LENGTH = -53,
    KM_ERROR_KEY_RATE_LIMIT_EXCEEDED = -54,
    KM_ERROR_CALLER_NONCE_PROHIBITED = -55,
    KM_ERROR_KEY_MAX_OPS_EXCEEDED = -56,
    KM_ERROR_INVALID_MAC_LENGTH = -57,
    KM_ERROR_MISSING_MIN_MAC_LENGTH = -58,
    KM_ERROR_UNSUPPORTED_MIN_MAC_LENGTH = -59,
    KM_ERROR_UNSUPPORTED_KDF = -60,
    KM_ERROR_UNSUPPORTED_EC_CURVE = -61,
    KM_ERROR_KEY_REQUIRES_UPGRADE = -62,
    KM_ERROR_ATTESTATION_CHALLENGE_MISSING = -63,
    /* The simulated application answers with this until it has been configured, except to the
       configure and abort commands. */
    KM_ERROR_KEYMASTER_NOT_CONFIGURED = -64,
    KM_ERROR_ATTESTATION_APPLICATION_ID_MISSING = -65,
    KM_ERROR_UNIMPLEMENTED = -100,
    KM_ERROR_VERSION_MISMATCH = -101,
    KM_ERROR_UNKNOWN_ERROR = -1000,
    /* Keeps every 32-bit value a valid error: codes of the TEE client library
     * (0xFFFF00xx) pass through keymaster calls unchanged. */
    KM_ERROR_RANGE_MIN_ = -0x7FFFFFFF - 1,
} keymaster_error_t;

/* The simulated application returns a handle from begin as two 32-bit halves and takes it back as
   8 raw bytes. */
typedef uint64_t keymaster_operation_handle_t;

/* Bytes with an explicit length: the data may contain zeros and needs no terminator. */
typedef struct {
    const uint8_t *data;
    size_t data_length;
} keymaster_blob_t;

/* A tagged union: the type bits of tag decide which member holds the value. For example,
   KM_TAG_KEY_SIZE is a KM_UINT, so its value is in integer; reading another member gives
   meaningless data. */
typedef struct {
    keymaster_tag_t tag;
    union {
        uint32_t enumerated;   /* KM_ENUM and KM_ENUM_REP */
        bool boolean;          /* KM_BOOL */
        uint32_t integer;      /* KM_UINT and KM_UINT_REP */
        uint64_t long_integer; /* KM_ULONG and KM_ULONG_REP */
        uint64_t date_time;    /* KM_DATE */
        keymaster_blob_t blob; /* KM_BIGNUM and KM_BYTES */
    };
} keymaster_key_param_t;

/* length counts parameters, not bytes. A repeatable tag takes one entry for each of its values. */
typedef struct {
    keymaster_key_param_t *params;
    size_t length;
} keymaster_key_param_set_t;

/* Separates the authorizations enforced by secure hardware from those enforced by software. The
   simulated application serializes them in this order, hardware set first. */
typedef struct {
    keymaster_key_param_set_t hw_enforced;
    keymaster_key_param_set_t sw_enforced;
} keymaster_key_characteristics_t;

/* Has the same shape as keymaster_blob_t but is a distinct type, so the compiler rejects passing
   plain data where a key is expected. */
typedef struct {
    const uint8_t *key_material;
    size_t key_material_size;
} keymaster_key_blob_t;

/* entry_count counts certificates; each entry carries its own byte length. */
typedef struct {
    keymaster_blob_t *entries;
    size_t entry_count;
} keymaster_cert_chain_t;

static inline keymaster_tag_type_t keymaster_tag_get_type(keymaster_tag_t tag)
{
    /* The mask works on an unsigned value because types from 8 up use bit 31. KM_TAG_NONCE,
       0x900003E9, gives 0x90000000, which is KM_BYTES. */
    return (keymaster_tag_type_t)((uint32_t)tag & (0xFu << 28));
}

#ifdef __cplusplus
}
#endif

#endif
