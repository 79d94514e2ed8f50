// The module's own error cases and its defences against a trusted application
// that returns errors, lengths beyond its buffers or malformed records.

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>

#include "km_fixture.h"

namespace {

// Packs one serialised parameter as four 32-bit words: the tag, a zero word and two value words. A
// scalar sits in lo, as in record(0x10000002, 3, 0), which reads back as 3. For a byte string lo
// is an offset into the blob area behind the records and hi is the length, as in
// record(0x90000259, 1, 2).
Bytes record(uint32_t tag, uint32_t lo, uint32_t hi)
{
    Bytes r;
    put32(&r, tag);
    put32(&r, 0);
    put32(&r, lo);
    put32(&r, hi);
    return r;
}

void append(Bytes *to, const Bytes &b) { to->insert(to->end(), b.begin(), b.end()); }

}  // namespace

// Gives each test an EC signing key, an HMAC signing key and an empty call log. A test then queues
// a false reply with km_ta_inject_output, or an error code with km_ta_fail_next, just before the
// device call that should meet it.
class KmFaultTest : public KmTest {
protected:
    void SetUp() override
    {
        KmTest::SetUp();
        ParamSet p;
        p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
            .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256);
        key_ = generate(p);
        ParamSet h;
        h.num(KM_TAG_ALGORITHM, KM_ALGORITHM_HMAC).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
            .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_MIN_MAC_LENGTH, 128);
        hmac_key_ = generate(h);
        // Drops whatever the key generation above logged, so that tests asserting an empty log see
        // only their own calls.
        clear_calls();
    }

    // Starts an HMAC signing operation with a 128-bit MAC, which equals the key's minimum MAC
    // length. A failed begin marks the test as failed but does not stop it; the handle starts at 0
    // and is returned as begin left it. The caller has to finish or abort the operation.
    keymaster_operation_handle_t begin_hmac()
    {
        keymaster_key_blob_t kb = key_blob(hmac_key_);
        ParamSet op;
        op.num(KM_TAG_MAC_LENGTH, 128);
        keymaster_operation_handle_t handle = 0;
        EXPECT_EQ(dev_->begin(dev_, KM_PURPOSE_SIGN, &kb, op.get(), nullptr, &handle), KM_ERROR_OK);
        return handle;
    }

    // Attests the EC key with a one-byte challenge and a one-byte application id. The request is
    // the same each time, so the outcome depends on the injected reply, and the code goes back
    // unchecked because callers expect different ones.
    keymaster_error_t attest(keymaster_cert_chain_t *chain)
    {
        keymaster_key_blob_t kb = key_blob(key_);
        ParamSet att;
        att.bytes(KM_TAG_ATTESTATION_CHALLENGE, std::string("c")).bytes(KM_TAG_ATTESTATION_APPLICATION_ID,
                                                                       std::string("a"));
        return dev_->attest_key(dev_, &kb, att.get(), chain);
    }

    Bytes key_, hmac_key_;
};

// The format must be refused before anything is sent, hence the empty call log, and the output
// blob must still be null afterwards.
TEST_F(KmFaultTest, ExportOnlyAsX509)
{
    keymaster_key_blob_t kb = key_blob(key_);
    keymaster_blob_t out{};
    EXPECT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_PKCS8, &kb, nullptr, nullptr, &out),
              KM_ERROR_UNSUPPORTED_KEY_FORMAT);
    EXPECT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_RAW, &kb, nullptr, nullptr, &out),
              KM_ERROR_UNSUPPORTED_KEY_FORMAT);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(out.data, nullptr);
}

// X509 is refused as a format, while PKCS8 is a supported format whose 64 junk bytes do not
// decode; both give the same code. The empty log shows that the module decodes PKCS8 itself,
// before the application hears of the import.
TEST_F(KmFaultTest, ImportFormatsOtherThanRawAndPkcs8AreRefused)
{
    Bytes junk = make_bytes(64, 0);
    keymaster_blob_t data{junk.data(), junk.size()};
    keymaster_key_blob_t blob{};
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC);
    EXPECT_EQ(dev_->import_key(dev_, p.get(), KM_KEY_FORMAT_X509, &data, &blob, nullptr),
              KM_ERROR_UNSUPPORTED_KEY_FORMAT);
    EXPECT_EQ(dev_->import_key(dev_, p.get(), KM_KEY_FORMAT_PKCS8, &data, &blob, nullptr),
              KM_ERROR_UNSUPPORTED_KEY_FORMAT);
    EXPECT_TRUE(calls_.empty());
}

// Pins the limit from both sides: 4095 bytes is the largest input that passes and 4096 the
// smallest that is refused.
TEST_F(KmFaultTest, FinishInputOf4KOrMoreIsRefused)
{
    for (size_t n : {4095u, 4096u, 5000u}) {
        SCOPED_TRACE(n);
        keymaster_operation_handle_t handle = begin_hmac();
        Bytes in = make_bytes(n, 1);
        keymaster_blob_t input{in.data(), in.size()}, out{};
        clear_calls();
        keymaster_error_t err = dev_->finish(dev_, handle, nullptr, &input, nullptr, nullptr, &out);
        if (n < 4096) {
            EXPECT_EQ(err, KM_ERROR_OK);
            // Parameter 1 of the logged command is larger than the input alone: for n = 4095 it
            // must be 4105 bytes.
            EXPECT_EQ(calls_of(KM_CMD_FINISH).at(0).size[1], n + 10);
        } else {
            EXPECT_EQ(err, KM_ERROR_INVALID_INPUT_LENGTH);
            EXPECT_TRUE(calls_.empty());
            // The refusal came before the application was called, so the operation is still open
            // there and has to be ended here.
            dev_->abort(dev_, handle);
        }
        // Freeing null does nothing, so this line serves the successful case and a blob that was
        // left empty.
        free(const_cast<uint8_t *>(out.data));
    }
}

// A reply is a count word followed, for each certificate, by a length word and that many bytes.
// The chain needs at least two certificates, none of them empty and all inside the reply. The
// count 0x40000000 times a four-byte length word is 2^32, which is 0 in 32-bit arithmetic, so a
// size check done in 32 bits would let it through.
TEST_F(KmFaultTest, MalformedAttestationChainsAreRefused)
{
    struct Case {
        const char *name;
        std::function<Bytes()> build;
        keymaster_error_t expected;
    } cases[] = {
        {"one certificate", [] { Bytes b; put32(&b, 1); put32(&b, 3); append(&b, {1, 2, 3}); return b; },
         KM_ERROR_UNKNOWN_ERROR},
        {"no certificate", [] { Bytes b; put32(&b, 0); return b; }, KM_ERROR_UNKNOWN_ERROR},
        {"entry overruns", [] { Bytes b; put32(&b, 2); put32(&b, 3); append(&b, {1, 2, 3}); put32(&b, 100);
                                // The second length word says 100 but only these two bytes follow,
                                // so the entry would end 98 bytes past the reply.
                                append(&b, {4, 5}); return b; }, KM_ERROR_UNKNOWN_ERROR},
        {"count overruns", [] { Bytes b; put32(&b, 0x40000000); put32(&b, 1); b.push_back(9); return b; },
         KM_ERROR_UNKNOWN_ERROR},
        {"length word cut", [] { Bytes b; put32(&b, 2); put32(&b, 1); b.push_back(9); b.push_back(0); return b; },
         KM_ERROR_UNKNOWN_ERROR},
        {"empty entry", [] { Bytes b; put32(&b, 2); put32(&b, 1); b.push_back(9); put32(&b, 0); return b; },
         KM_ERROR_UNKNOWN_ERROR},
        {"too short", [] { return Bytes{2, 0}; }, KM_ERROR_UNKNOWN_ERROR},
        {"two certificates", [] { Bytes b; put32(&b, 2); put32(&b, 2); append(&b, {7, 8}); put32(&b, 1);
                                  // The accepted reply is used up exactly: 4 for the count, 4 + 2
                                  // for the first entry and 4 + 1 for the second make 15 bytes.
                                  b.push_back(9); return b; }, KM_ERROR_OK},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = c.build();
        // The reply travels in parameter 2. The last argument is the length the application
        // reports; here it matches the real size, so the contents alone are at fault.
        km_ta_inject_output(KM_TA_CMD_ATTEST_KEY, 2, reply.data(), reply.size(), reply.size());
        // The bogus pointer and the count of 5 let the checks below prove that a failed call
        // clears the chain itself. Starting from an empty chain would prove nothing.
        keymaster_cert_chain_t chain{reinterpret_cast<keymaster_blob_t *>(1), 5};
        EXPECT_EQ(attest(&chain), c.expected);
        if (c.expected == KM_ERROR_OK) {
            // Stops the test here if the chain is shorter, before the entries are indexed.
            ASSERT_EQ(chain.entry_count, 2u);
            EXPECT_EQ(blob_bytes(chain.entries[0]), (Bytes{7, 8}));
            EXPECT_EQ(blob_bytes(chain.entries[1]), (Bytes{9}));
            free_chain(&chain);
        } else {
            EXPECT_EQ(chain.entries, nullptr);
            EXPECT_EQ(chain.entry_count, 0u);
        }
    }
}

// Only the reported length is false in these calls: 32 bytes are supplied while the last argument
// claims, for example, 4097. The module must answer with the generic TEE error and hand out no
// buffer, because trusting the claim would mean reading past its own allocation.
TEST_F(KmFaultTest, LengthsBeyondTheBuffersAreRefused)
{
    // The application claims more output than the buffer it was given.
    const keymaster_error_t kProtocolFault = (keymaster_error_t)TEEC_ERROR_GENERIC;
    Bytes some = make_bytes(32, 5);
    keymaster_key_blob_t kb = key_blob(key_);

    km_ta_inject_output(KM_TA_CMD_EXPORT_KEY, 2, some.data(), some.size(), 4097);
    keymaster_blob_t out{};
    EXPECT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_X509, &kb, nullptr, nullptr, &out), kProtocolFault);
    EXPECT_EQ(out.data, nullptr);

    km_ta_inject_output(KM_TA_CMD_GENERATE_KEY, 2, some.data(), some.size(), 1u << 20);
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_BLOCK_MODE, KM_MODE_ECB);
    keymaster_key_blob_t blob{};
    EXPECT_EQ(dev_->generate_key(dev_, p.get(), &blob, nullptr), kProtocolFault);
    EXPECT_EQ(blob.key_material, nullptr);

    km_ta_inject_output(KM_TA_CMD_ATTEST_KEY, 2, some.data(), some.size(), 8193);
    keymaster_cert_chain_t chain{};
    EXPECT_EQ(attest(&chain), kProtocolFault);

    // One operation serves both the update and the finish below, so the fault in update must not
    // keep finish from reaching its own injected reply.
    keymaster_operation_handle_t handle = begin_hmac();
    Bytes in = make_bytes(20, 2);
    keymaster_blob_t input{in.data(), in.size()};
    size_t consumed = 0;
    // With 20 bytes of input, 33 is the smallest claim that has to be refused.
    km_ta_inject_output(KM_TA_CMD_UPDATE, 3, some.data(), some.size(), 33);  // room is 32
    EXPECT_EQ(dev_->update(dev_, handle, nullptr, &input, &consumed, nullptr, &out), kProtocolFault);
    EXPECT_EQ(out.data, nullptr);
    km_ta_inject_output(KM_TA_CMD_FINISH, 3, some.data(), some.size(), 4097);
    EXPECT_EQ(dev_->finish(dev_, handle, nullptr, nullptr, nullptr, nullptr, &out), kProtocolFault);
    EXPECT_EQ(out.data, nullptr);
    dev_->abort(dev_, handle);

    // Within the buffer, what the application reports is what the caller gets.
    handle = begin_hmac();
    // The application supplies 32 bytes but reports 7, so the caller must get the first 7, neither
    // all 32 nor the 16 bytes of a 128-bit MAC.
    km_ta_inject_output(KM_TA_CMD_FINISH, 3, some.data(), some.size(), 7);
    ASSERT_EQ(dev_->finish(dev_, handle, nullptr, nullptr, nullptr, nullptr, &out), KM_ERROR_OK);
    EXPECT_EQ(blob_bytes(out), Bytes(some.begin(), some.begin() + 7));
    free(const_cast<uint8_t *>(out.data));
    dev_->abort(dev_, handle);
}

// A reply holds the hardware count and its records, the software count and its records, then a
// blob area that byte strings point into. Each malformed reply gives the memory allocation code,
// not an argument error, and must leave both lists null, even when the first list was sound and
// only the second is at fault.
TEST_F(KmFaultTest, MalformedCharacteristicsAreRefused)
{
    struct Case {
        const char *name;
        std::function<Bytes()> build;
        keymaster_error_t expected;
    } cases[] = {
        {"count beyond buffer", [] { Bytes b; put32(&b, 3); append(&b, record(0x10000002, 3, 0)); put32(&b, 0);
                                     return b; }, KM_ERROR_MEMORY_ALLOCATION_FAILED},
        {"huge count", [] { Bytes b; put32(&b, 0xFFFFFFFF); put32(&b, 0); return b; },
         KM_ERROR_MEMORY_ALLOCATION_FAILED},
        {"second count missing", [] { Bytes b; put32(&b, 1); append(&b, record(0x10000002, 3, 0)); return b; },
         KM_ERROR_MEMORY_ALLOCATION_FAILED},
        {"bytes offset beyond blob", [] { Bytes b; put32(&b, 0); put32(&b, 1); append(&b, record(0x90000259, 4, 2));
                                          // The blob area is these three bytes, so offset 4
                                          // already lies past its end before the length of 2 is
                                          // added.
                                          append(&b, {1, 2, 3}); return b; }, KM_ERROR_MEMORY_ALLOCATION_FAILED},
        {"bytes length beyond blob", [] { Bytes b; put32(&b, 1); append(&b, record(0x90000259, 0, 0xFFFFFFFF));
                                          // Offset 0 is inside the area, but a length of
                                          // 0xFFFFFFFF runs far past the single byte that follows.
                                          put32(&b, 0); append(&b, {1}); return b; },
         KM_ERROR_MEMORY_ALLOCATION_FAILED},
        {"bytes without blob area", [] { Bytes b; put32(&b, 1); append(&b, record(0x90000259, 0, 4)); put32(&b, 0);
                                         return b; }, KM_ERROR_MEMORY_ALLOCATION_FAILED},
        {"well formed", [] { Bytes b; put32(&b, 1); append(&b, record(0x10000002, 3, 0)); put32(&b, 2);
                             append(&b, record(0x90000259, 1, 2)); append(&b, record(0x70000007, 2, 0));
                             // Offset 1 and length 2 skip the leading 0 and select 0x51 and 0x52,
                             // so offsets count from the start of the area behind the last record.
                             append(&b, {0, 0x51, 0x52}); return b; }, KM_ERROR_OK},
    };
    keymaster_key_blob_t kb = key_blob(key_);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = c.build();
        km_ta_inject_output(KM_TA_CMD_GET_KEY_CHARACTERISTICS, 2, reply.data(), reply.size(), reply.size());
        keymaster_key_characteristics_t chars{};
        EXPECT_EQ(dev_->get_key_characteristics(dev_, &kb, nullptr, nullptr, &chars), c.expected);
        if (c.expected == KM_ERROR_OK) {
            ASSERT_EQ(chars.hw_enforced.length, 1u);
            EXPECT_EQ(chars.hw_enforced.params[0].enumerated, 3u);
            ASSERT_EQ(chars.sw_enforced.length, 2u);
            EXPECT_EQ(blob_bytes(chars.sw_enforced.params[0].blob), (Bytes{0x51, 0x52}));
            // The flag was sent as 2, so a value other than 1 must also read as true.
            EXPECT_TRUE(chars.sw_enforced.params[1].boolean);
            free_characteristics(&chars);
        } else {
            EXPECT_EQ(chars.hw_enforced.params, nullptr);
            EXPECT_EQ(chars.sw_enforced.params, nullptr);
        }
    }
}

// A record starts with four words, namely the algorithm, the key size in bits and the lengths of
// two key parts, and the parts follow. Whatever is wrong with it, export must answer with an
// invalid argument and leave the output null.
TEST_F(KmFaultTest, MalformedExportedKeysAreRefused)
{
    struct Case {
        const char *name;
        std::function<Bytes()> build;
    } cases[] = {
        {"too short", [] { return Bytes{1, 0, 0, 0}; }},
        {"parts beyond record", [] { Bytes b; put32(&b, 1); put32(&b, 0); put32(&b, 200); put32(&b, 3);
                                     // The parts claim 200 + 3 = 203 bytes where 100 follow.
                                     append(&b, make_bytes(100, 1)); return b; }},
        {"length sum wraps", [] { Bytes b; put32(&b, 1); put32(&b, 0); put32(&b, 0xFFFFFFF0); put32(&b, 0x20);
                                  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which is exactly
                                  // the 16 bytes supplied. A check on the wrapped sum would accept
                                  // the record, so the lengths must be checked without overflow.
                                  append(&b, make_bytes(16, 1)); return b; }},
        {"unknown algorithm", [] { Bytes b; put32(&b, 2); put32(&b, 0); put32(&b, 1); put32(&b, 1);
                                   append(&b, {1, 3}); return b; }},
        {"unknown curve size", [] { Bytes b; put32(&b, 3); put32(&b, 200); put32(&b, 1); put32(&b, 1);
                                    append(&b, {1, 3}); return b; }},
        {"point not on curve", [] { Bytes b; put32(&b, 3); put32(&b, 256); put32(&b, 1); put32(&b, 1);
                                    // The lengths fit and the curve size is known, so only a check
                                    // of the coordinates, x = 1 and y = 3, against the curve can
                                    // refuse this one.
                                    append(&b, {1, 3}); return b; }},
    };
    keymaster_key_blob_t kb = key_blob(key_);
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = c.build();
        km_ta_inject_output(KM_TA_CMD_EXPORT_KEY, 2, reply.data(), reply.size(), reply.size());
        keymaster_blob_t out{};
        EXPECT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_X509, &kb, nullptr, nullptr, &out),
                  KM_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(out.data, nullptr);
    }
}

// Error codes from the application reach the caller unchanged, including values that are not
// keymaster codes. RSA generation is the exception and reports a communication failure instead.
TEST_F(KmFaultTest, ApplicationErrorsPassThroughExceptInRsaGeneration)
{
    ParamSet rsa;
    rsa.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 1024).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    // The failure is set on the import command although the caller asks for generation: the module
    // makes the RSA key pair itself and hands it to the application as an import.
    km_ta_fail_next(KM_TA_CMD_IMPORT_KEY, (uint32_t)KM_ERROR_UNSUPPORTED_PURPOSE);
    keymaster_key_blob_t blob{};
    EXPECT_EQ(dev_->generate_key(dev_, rsa.get(), &blob, nullptr), KM_ERROR_SECURE_HW_COMMUNICATION_FAILED);
    EXPECT_EQ(blob.key_material, nullptr);

    Bytes raw = make_bytes(16, 1);
    keymaster_blob_t data{raw.data(), raw.size()};
    ParamSet aes;
    aes.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES);
    // The same code on the same command now comes from a caller's own import, so it must come back
    // as it is.
    km_ta_fail_next(KM_TA_CMD_IMPORT_KEY, (uint32_t)KM_ERROR_UNSUPPORTED_PURPOSE);
    EXPECT_EQ(dev_->import_key(dev_, aes.get(), KM_KEY_FORMAT_RAW, &data, &blob, nullptr),
              KM_ERROR_UNSUPPORTED_PURPOSE);

    keymaster_key_blob_t kb = key_blob(key_);
    ParamSet none;
    km_ta_fail_next(KM_TA_CMD_UPGRADE_KEY, 0xFFFF000C);
    EXPECT_EQ(dev_->upgrade_key(dev_, &kb, none.get(), &blob), (keymaster_error_t)0xFFFF000C);
    km_ta_fail_next(KM_TA_CMD_ABORT, (uint32_t)KM_ERROR_INVALID_OPERATION_HANDLE);
    EXPECT_EQ(dev_->abort(dev_, 42), KM_ERROR_INVALID_OPERATION_HANDLE);

    // A malformed output-parameter set from begin fails the call; nothing else is
    // sent to the application and no handle is handed out.
    Bytes bad;
    // The count promises five records and nothing follows it, so parsing has to stop at the end of
    // a four-byte reply.
    put32(&bad, 5);
    km_ta_inject_output(KM_TA_CMD_BEGIN, 2, bad.data(), bad.size(), bad.size());
    keymaster_key_blob_t hk = key_blob(hmac_key_);
    keymaster_key_param_set_t out{};
    keymaster_operation_handle_t handle = 0;
    ParamSet op;
    op.num(KM_TAG_MAC_LENGTH, 128);
    // Emptied so that the size check below counts begin alone; a clean-up call such as abort would
    // make it 2.
    clear_calls();
    EXPECT_EQ(dev_->begin(dev_, KM_PURPOSE_SIGN, &hk, op.get(), &out, &handle), KM_ERROR_MEMORY_ALLOCATION_FAILED);
    EXPECT_EQ(out.params, nullptr);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].cmd, (uint32_t)KM_CMD_BEGIN);
}

// The module built so that one chosen allocation of its own fails.
class KmAllocFaultTest : public KmFaultTest {
protected:
    // Makes the fixture run on a build that exports the two hooks run_failing looks up. The
    // inherited SetUp generates its keys with this build too, before any failure has been armed.
    const char *module_path() const override { return KM_MODULE_FAILALLOC_PATH; }

    // Runs op with its n-th allocation failing; returns op's result and the log.
    keymaster_error_t run_failing(int n, const std::function<keymaster_error_t()> &op, std::string *log,
                                  bool *fired)
    {
        auto fail = reinterpret_cast<void (*)(int)>(dlsym(dso_, "km_test_fail_alloc"));
        auto failed = reinterpret_cast<bool (*)()>(dlsym(dso_, "km_test_alloc_failed"));
        EXPECT_NE(fail, nullptr);
        EXPECT_NE(failed, nullptr);
        ::testing::internal::CaptureStderr();
        // Counting starts here at 0, so the hook has to be armed directly before op. A module call
        // in between would use up allocations and shift the index.
        fail(n);
        keymaster_error_t err = op();
        *fired = failed();
        *log = ::testing::internal::GetCapturedStderr();
        return err;
    }
};

// Each case fails one allocation and expects the memory allocation code, no key blob and a log
// free of the listed lines, apart from the one a case keeps.
TEST_F(KmAllocFaultTest, FailedAllocationsAnswerMemoryAllocationFailed)
{
    ParamSet ec;
    ec.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    ParamSet rsa;
    rsa.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 1024).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    ParamSet none;
    keymaster_key_blob_t kb = key_blob(key_);
    keymaster_key_blob_t blob{};
    keymaster_key_characteristics_t chars{};
    // The lambdas capture by reference, so the cases share blob and chars, and the loop has to
    // reset both after each run.
    auto generate_ec = [&] { return dev_->generate_key(dev_, ec.get(), &blob, &chars); };
    auto generate_rsa = [&] { return dev_->generate_key(dev_, rsa.get(), &blob, nullptr); };
    auto upgrade = [&] { return dev_->upgrade_key(dev_, &kb, none.get(), &blob); };
    auto characteristics = [&] { return dev_->get_key_characteristics(dev_, &kb, nullptr, nullptr, &chars); };

    // Allocations in order: generate (EC) serialises the parameters, allocates the key
    // blob and characteristics buffers, opens a session, copies the blob and parses the
    // characteristics; RSA generation allocates the key material first; upgrade
    // serialises, allocates the blob buffer, opens a session and copies the blob;
    // get_key_characteristics allocates its buffer, opens a session and parses.
    struct Case {
        const char *name;
        std::function<keymaster_error_t()> op;
        // Zero-based position in the order above. Opening the session takes an index of its own,
        // which is why EC generation goes from 2 to 4 and upgrade from 1 to 3.
        int alloc;
        const char *kept;  // a line this failure still logs, or none
    } cases[] = {
        {"generate: parameters", generate_ec, 0, nullptr},
        {"generate: key blob buffer", generate_ec, 1, nullptr},
        {"generate: characteristics buffer", generate_ec, 2, nullptr},
        {"generate: key blob copy", generate_ec, 4, nullptr},
        {"generate: characteristics", generate_ec, 5, nullptr},
        {"upgrade: parameters", upgrade, 0, nullptr},
        {"upgrade: key blob buffer", upgrade, 1, nullptr},
        {"upgrade: key blob copy", upgrade, 3, nullptr},
        {"characteristics: buffer", characteristics, 0, nullptr},
        {"characteristics: parse", characteristics, 2, nullptr},
        {"RSA generate: key blob buffer", generate_rsa, 2, "alloc keyblob payload failed"},
        {"RSA generate: key blob copy", generate_rsa, 5, "alloc key material failed"},
    };
    const char *removed[] = {"build km params failed", "alloc keyblob payload failed", "alloc key character failed",
                             "alloc key material failed", "build key character failed"};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        bool fired = false;
        EXPECT_EQ(run_failing(c.alloc, c.op, &log, &fired), KM_ERROR_MEMORY_ALLOCATION_FAILED) << log;
        // Shows that the armed allocation was really reached, so the error cannot have come from
        // some other cause.
        EXPECT_TRUE(fired);
        EXPECT_EQ(blob.key_material, nullptr);
        for (const char *line : removed) {
            // A kept line is looked for only if it equals an entry of removed. Text that is not in
            // that list would never be checked.
            if (c.kept != nullptr && strcmp(line, c.kept) == 0)
                EXPECT_NE(log.find(line), std::string::npos) << log;
            else
                EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
        }
        // Released and emptied before the next case, so that a stale pointer can neither be freed
        // twice nor be mistaken for a result.
        free(const_cast<uint8_t *>(blob.key_material));
        blob = {};
        free_characteristics(&chars);
    }
}
