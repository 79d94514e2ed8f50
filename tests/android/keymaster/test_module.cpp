// The module record, opening and closing the device, configuration and the
// argument checks every operation makes before it talks to the application.

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "km_fixture.h"

// The expected values are written out here, so a change to the module's records shows up as a
// failure. Both delete entries must be null, while the twelve other operations must all be set.
TEST_F(KmTest, ModuleAndDeviceRecordsAreWhatTheLoaderExpects)
{
    EXPECT_EQ(module_->module_api_version, 0x0200);
    EXPECT_EQ(module_->hal_api_version, 0x0100);
    EXPECT_STREQ(module_->name, "Keymaster2 Kemo HAL");
    EXPECT_STREQ(module_->author, "Corvane Team");

    EXPECT_EQ(dev_->common.tag, 0x48574454u);
    EXPECT_EQ(dev_->common.version, 1u);
    EXPECT_EQ(dev_->common.module, module_);
    EXPECT_NE(dev_->context, nullptr);
    EXPECT_EQ(dev_->flags, 0u);
    EXPECT_EQ(dev_->delete_key, nullptr);
    EXPECT_EQ(dev_->delete_all_keys, nullptr);
    // The operations have different function types; the casts give them the one common type that
    // the braced list needs.
    for (auto op : {(void *)dev_->configure, (void *)dev_->add_rng_entropy, (void *)dev_->generate_key,
                    (void *)dev_->get_key_characteristics, (void *)dev_->import_key, (void *)dev_->export_key,
                    (void *)dev_->attest_key, (void *)dev_->upgrade_key, (void *)dev_->begin, (void *)dev_->update,
                    (void *)dev_->finish, (void *)dev_->abort})
        EXPECT_NE(op, nullptr);
    EXPECT_EQ(dev_->add_rng_entropy(dev_, reinterpret_cast<const uint8_t *>("abc"), 3), KM_ERROR_OK);
}

// Open serves only the keymaster device name and leaves the output null for another. A caller that
// passes no place for the device still gets 0, and nothing may stay open behind it.
TEST_F(KmTest, OpenRefusesOtherDevicesAndReleasesAnUntakenDevice)
{
    hw_device_t *device = nullptr;
    EXPECT_EQ(module_->methods->open(module_, "gatekeeper", &device), -22);
    EXPECT_EQ(device, nullptr);

    // An untaken device is discarded inside open: it reports open's success, not a close.
    teec_sim_stats before, after;
    teec_sim_get_stats(&before);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(module_->methods->open(module_, KEYSTORE_KEYMASTER, nullptr), 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    teec_sim_get_stats(&after);
    // The equal counts show that the discarded device's TEE context was released as well, which
    // the log lines alone would not prove.
    EXPECT_EQ(after.contexts_open, before.contexts_open);
    EXPECT_NE(log.find("kemo_km_open success"), std::string::npos) << log;
    EXPECT_EQ(log.find("kemo_km_close"), std::string::npos) << log;

    // A second device shares the crypto table; closing it leaves the first usable.
    ASSERT_EQ(module_->methods->open(module_, KEYSTORE_KEYMASTER, &device), 0);
    EXPECT_EQ(device->close(device), 0);
    ParamSet p;
    // RSA generation is a fitting probe because the module makes RSA keys with the crypto library.
    // It would fail if closing the second device had torn down the shared table.
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 1024).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    EXPECT_FALSE(generate(p).empty());
}

// A failed TEE initialisation has its own code, -16, distinct from the -22 for a wrong device name
// and the -1 for an unusable crypto library.
TEST_F(KmTest, OpenFailsWhenTheTeeContextCannotBeInitialised)
{
    teec_sim_set_initialize_result(TEEC_ERROR_COMMUNICATION);
    hw_device_t *device = nullptr;
    EXPECT_EQ(module_->methods->open(module_, KEYSTORE_KEYMASTER, &device), -16);
    EXPECT_EQ(device, nullptr);
    // Restores success so that the forced failure does not reach a device opened later.
    teec_sim_set_initialize_result(TEEC_SUCCESS);
}

// Both tags are required, in either order. With one missing, configure must refuse without sending
// a command, since the application would otherwise get an incomplete pair.
TEST_F(KmTest, ConfigureNeedsOsVersionAndPatchLevel)
{
    struct Case {
        const char *name;
        std::function<void(ParamSet &)> fill;
        keymaster_error_t expected;
    } cases[] = {
        {"empty", [](ParamSet &) {}, KM_ERROR_INVALID_ARGUMENT},
        {"version only", [](ParamSet &p) { p.num(KM_TAG_OS_VERSION, 90000); }, KM_ERROR_INVALID_ARGUMENT},
        {"patch only", [](ParamSet &p) { p.num(KM_TAG_OS_PATCHLEVEL, 201901); }, KM_ERROR_INVALID_ARGUMENT},
        {"both", [](ParamSet &p) { p.num(KM_TAG_OS_PATCHLEVEL, 201801).num(KM_TAG_OS_VERSION, 80000); },
         KM_ERROR_OK},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParamSet p;
        c.fill(p);
        clear_calls();
        EXPECT_EQ(dev_->configure(dev_, p.get()), c.expected);
        EXPECT_EQ(calls_of(KM_CMD_CONFIGURE).size(), c.expected == KM_ERROR_OK ? 1u : 0u);
    }

    // The latest values before both were seen are sent.
    ParamSet p;
    // Traced by that rule, version 1 is replaced by 70000, patch level 201712 completes the pair,
    // and 99 comes too late. Exactly one command may go out, even though another version follows
    // the complete pair.
    p.num(KM_TAG_OS_VERSION, 1).num(KM_TAG_OS_VERSION, 70000).num(KM_TAG_OS_PATCHLEVEL, 201712)
        .num(KM_TAG_OS_VERSION, 99);
    clear_calls();
    ASSERT_EQ(dev_->configure(dev_, p.get()), KM_ERROR_OK);
    ASSERT_EQ(calls_of(KM_CMD_CONFIGURE).size(), 1u);
    EXPECT_EQ(calls_of(KM_CMD_CONFIGURE)[0].types, 0x0001u);
}

// The reset leaves the application unconfigured, so the refusal is its own, and the module must
// return that code unchanged with no key blob.
TEST_F(KmTest, UnconfiguredApplicationRefusesKeysAndTheCodePassesThrough)
{
    km_ta_reset();
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT);
    keymaster_key_blob_t blob{};
    EXPECT_EQ(dev_->generate_key(dev_, p.get(), &blob, nullptr), KM_ERROR_KEYMASTER_NOT_CONFIGURED);
    EXPECT_EQ(blob.key_material, nullptr);
}

// Each case leaves out one pointer. A missing device, context or input gives the unexpected null
// code, and a missing place for a result gives the output parameter code. These checks come before
// any command is sent, so the log must still be empty after all the cases.
TEST_F(KmTest, MissingDeviceInputsAndOutputsAreRefused)
{
    // A copy with every function pointer intact and only the context cleared. It is passed as the
    // argument while the entry itself is taken from dev_.
    keymaster2_device_t no_context = *dev_;
    no_context.context = nullptr;
    Bytes b = make_bytes(32, 1);
    // These bytes are not a real key blob. That is enough here, because the null checks have to
    // answer before the blob is used.
    keymaster_key_blob_t kb = key_blob(b);
    keymaster_blob_t data{b.data(), b.size()};
    keymaster_key_param_set_t empty{nullptr, 0};
    keymaster_key_blob_t out_blob{};
    keymaster_key_characteristics_t chars{};
    keymaster_cert_chain_t chain{};
    keymaster_blob_t out{};
    keymaster_operation_handle_t handle = 0;
    size_t consumed = 0;

    struct Case {
        const char *name;
        // Receives the fixture's device. The cases about a bad device ignore it and pass null or
        // the copy without a context.
        std::function<keymaster_error_t(const keymaster2_device_t *)> call;
        keymaster_error_t expected;
    } cases[] = {
        {"configure no device", [&](auto) { return dev_->configure(nullptr, &empty); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"configure no context", [&](auto) { return dev_->configure(&no_context, &empty); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"entropy no context", [&](auto) { return dev_->add_rng_entropy(&no_context, b.data(), 1); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"generate no params", [&](auto d) { return d->generate_key(d, nullptr, &out_blob, nullptr); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"generate no blob out", [&](auto d) { return d->generate_key(d, &empty, nullptr, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"characteristics no blob",
         [&](auto d) { return d->get_key_characteristics(d, nullptr, nullptr, nullptr, &chars); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"characteristics no out",
         [&](auto d) { return d->get_key_characteristics(d, &kb, nullptr, nullptr, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"import no data",
         [&](auto d) { return d->import_key(d, &empty, KM_KEY_FORMAT_RAW, nullptr, &out_blob, nullptr); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"import no blob out",
         [&](auto d) { return d->import_key(d, &empty, KM_KEY_FORMAT_RAW, &data, nullptr, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"export no out",
         [&](auto d) { return d->export_key(d, KM_KEY_FORMAT_X509, &kb, nullptr, nullptr, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"attest no params", [&](auto d) { return d->attest_key(d, &kb, nullptr, &chain); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"attest no chain out", [&](auto d) { return d->attest_key(d, &kb, &empty, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"upgrade no out", [&](auto d) { return d->upgrade_key(d, &kb, &empty, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"begin no key", [&](auto d) { return d->begin(d, KM_PURPOSE_SIGN, nullptr, nullptr, nullptr, &handle); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"begin no handle out", [&](auto d) { return d->begin(d, KM_PURPOSE_SIGN, &kb, nullptr, nullptr, nullptr); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"update no input", [&](auto d) { return d->update(d, 1, nullptr, nullptr, &consumed, nullptr, &out); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"update no consumed out", [&](auto d) { return d->update(d, 1, nullptr, &data, nullptr, nullptr, &out); },
         KM_ERROR_OUTPUT_PARAMETER_NULL},
        {"finish no context",
         [&](auto) { return dev_->finish(&no_context, 1, nullptr, nullptr, nullptr, nullptr, &out); },
         KM_ERROR_UNEXPECTED_NULL_POINTER},
        {"abort no context", [&](auto) { return dev_->abort(&no_context, 1); }, KM_ERROR_UNEXPECTED_NULL_POINTER},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(dev_), c.expected);
    }
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(dev_->common.close(nullptr), KM_ERROR_UNEXPECTED_NULL_POINTER);
}

// Both builds must load and export their module record, because the crypto library is needed only
// at open. Open then fails with -1 and leaves the device null.
TEST_F(KmTest, OpenFailsWithoutAUsableCryptoLibrary)
{
    for (const char *path : {KM_MODULE_MISSING_CRYPTO_PATH, KM_MODULE_NOSYMS_CRYPTO_PATH}) {
        SCOPED_TRACE(path);
        // RTLD_LOCAL keeps this module apart from the fixture's, which exports a record under the
        // same symbol name.
        void *dso = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(dso, nullptr) << dlerror();
        hw_module_t *module = static_cast<hw_module_t *>(dlsym(dso, HAL_MODULE_INFO_SYM_AS_STR));
        ASSERT_NE(module, nullptr);
        teec_sim_stats before, after;
        teec_sim_get_stats(&before);
        hw_device_t *device = nullptr;
        EXPECT_EQ(module->methods->open(module, KEYSTORE_KEYMASTER, &device), -1);
        EXPECT_EQ(device, nullptr);
        teec_sim_get_stats(&after);
        // A failed open must give back a TEE context it had already set up.
        EXPECT_EQ(after.contexts_open, before.contexts_open);
        dlclose(dso);
    }
}

// Calls the wrappers directly with the device's raw TEE context, bypassing the checks in the
// device operations, so that the wrappers' own checks have to catch bad arguments.
TEST_F(KmTest, ExportedWrappersCheckTheirArguments)
{
    // decltype only reads the declared type, so the test need not link the function, and the
    // lookup in dso_ reaches the module's own copy.
    auto update = reinterpret_cast<decltype(&TEE_Update)>(dlsym(dso_, "TEE_Update"));
    auto generate = reinterpret_cast<decltype(&TEE_GenerateKey)>(dlsym(dso_, "TEE_GenerateKey"));
    auto export_key = reinterpret_cast<decltype(&TEE_ExportKey)>(dlsym(dso_, "TEE_ExportKey"));
    auto configure = reinterpret_cast<decltype(&TEE_KmConfigure)>(dlsym(dso_, "TEE_KmConfigure"));
    ASSERT_NE(update, nullptr);
    ASSERT_NE(generate, nullptr);
    ASSERT_NE(export_key, nullptr);
    ASSERT_NE(configure, nullptr);
    TEEC_Context *ctx = static_cast<TEEC_Context *>(dev_->context);

    uint8_t small[4], out[16], blob[64];
    uint32_t small_len = sizeof(small), out_len = sizeof(out), zero = 0;
    // A four-byte buffer is too short for the update and gives the generic error, whereas a null
    // context, a zero length or a null key gives bad parameters.
    EXPECT_EQ(update(ctx, 1, nullptr, 0, nullptr, 0, small, &small_len, out, &out_len), TEEC_ERROR_GENERIC);
    EXPECT_EQ(update(nullptr, 1, nullptr, 0, nullptr, 0, blob, &out_len, out, &out_len), TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(generate(ctx, blob, 8, blob, &zero, nullptr, nullptr), TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(export_key(ctx, nullptr, 0, blob, sizeof(blob), nullptr, &out_len), TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_TRUE(calls_.empty());
    // The valid call comes last and is logged once, which shows that the empty log above was due
    // to the checks and not to a wrapper that never sends.
    EXPECT_EQ(configure(ctx, 80000, 201801), TEEC_SUCCESS);
    EXPECT_EQ(calls_of(KM_CMD_CONFIGURE).size(), 1u);
}

// Eight threads open and close the device 20 times each, 160 times in all, so openings and
// closings overlap on the shared table. The four even-numbered threads also use the table between
// the two.
TEST_F(KmTest, DevicesOpenedFromManyThreadsShareOneCryptoTable)
{
    // The threads only count failures in an atomic, and the main thread asserts on the total after
    // joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // t is captured by value because the loop goes on changing it. The other captures are
        // references, which stay valid because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; i++) {
                hw_device_t *device = nullptr;
                if (module_->methods->open(module_, KEYSTORE_KEYMASTER, &device) != 0 || device == nullptr) {
                    failures++;
                    continue;
                }
                keymaster2_device_t *d = reinterpret_cast<keymaster2_device_t *>(device);
                if (t % 2 == 0) {
                    // Odd-sized PKCS#8 garbage exercises the crypto table without the application.
                    Bytes junk = make_bytes(16 + i, (uint8_t)t);
                    keymaster_blob_t data{junk.data(), junk.size()};
                    keymaster_key_blob_t blob{};
                    ParamSet p;
                    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC);
                    // Lengths run from 16 to 35 bytes as i goes from 0 to 19. The unsupported
                    // format code is the right answer, as it means the junk was rejected in
                    // decoding; success or another error counts as a failure.
                    if (d->import_key(d, p.get(), KM_KEY_FORMAT_PKCS8, &data, &blob, nullptr) !=
                        KM_ERROR_UNSUPPORTED_KEY_FORMAT)
                        failures++;
                }
                // Runs whether or not the import went as expected, so each device that was opened
                // is also closed.
                if (device->close(device) != 0)
                    failures++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);

    // The fixture's device still works.
    ParamSet p;
    // Generating an RSA key needs the crypto table, so this passes only if the closings above left
    // it usable for a device that is still open.
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_RSA).num(KM_TAG_KEY_SIZE, 1024).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN);
    EXPECT_FALSE(generate(p).empty());
}
