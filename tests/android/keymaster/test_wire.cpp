// What crosses into the trusted application: serialised parameter sets, the
// final input of an operation, parameter types, update chunking and sessions.
// Expected bytes are written out from the wire layouts by hand.

#include "km_fixture.h"

namespace {

// A 16-byte parameter record; bytes 4 to 7 are not defined and compared as zero
// after masking.
Bytes record(uint32_t tag, uint32_t lo, uint32_t hi)
{
    // A 64-bit value is split with its low half in lo. For a value made of bytes, lo is its offset
    // in the data area after the records and hi its length.
    Bytes r;
    put32(&r, tag);
    put32(&r, 0);
    put32(&r, lo);
    put32(&r, hi);
    return r;
}

// records_at is the offset of the first record, and the next ones follow every 16 bytes. b is
// taken by value, so the caller's bytes stay as they were; at() throws if the message is too
// short.
Bytes mask_unused(Bytes b, size_t records_at, size_t count)
{
    for (size_t i = 0; i < count; i++)
        for (size_t j = 4; j < 8; j++)
            b.at(records_at + 16 * i + j) = 0;
    return b;
}

}  // namespace

TEST_F(KmTest, ParameterSetSerialisesIntoEnforcedAndOtherSets)
{
    Bytes app_id = {'a', 'b', 'c', 'd', 'e'};
    Bytes nonce = make_bytes(12, 0x40);
    ParamSet p;
    // The request mixes the two kinds: purpose and key size go into the first set, application id
    // and nonce into the second, each set keeping the request's order.
    p.num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN).bytes(KM_TAG_APPLICATION_ID, app_id).num(KM_TAG_KEY_SIZE, 256)
        .bytes(KM_TAG_NONCE, nonce);
    keymaster_key_blob_t blob{};
    dev_->generate_key(dev_, p.get(), &blob, nullptr);  // no algorithm: the application refuses it
    free(const_cast<uint8_t *>(blob.key_material));
    ASSERT_EQ(calls_of(KM_CMD_GENERATE_KEY).size(), 1u);
    const Bytes sent = calls_of(KM_CMD_GENERATE_KEY)[0].in[0];

    Bytes expect;
    put32(&expect, 2);
    for (const Bytes &r : {record(0x20000001, 2, 0), record(0x30000003, 256, 0)})
        expect.insert(expect.end(), r.begin(), r.end());
    put32(&expect, 2);
    // The five id bytes start at offset 0 of the data area, and the nonce follows at 5 with length
    // 12. Offsets count from the start of that area, not of the message.
    for (const Bytes &r : {record(0x90000259, 0, 5), record(0x900003E9, 5, 12)})
        expect.insert(expect.end(), r.begin(), r.end());
    expect.insert(expect.end(), app_id.begin(), app_id.end());
    expect.insert(expect.end(), nonce.begin(), nonce.end());
    // Two counts, four records and the data make 2 * 4 + 4 * 16 + 5 + 12 = 89.
    ASSERT_EQ(expect.size(), 89u);
    ASSERT_EQ(sent.size(), 89u);
    // The first records start at 4, after their count, and the second ones at 4 + 2 * 16 + 4 = 40.
    Bytes masked = mask_unused(mask_unused(sent, 4, 2), 40, 2);
    EXPECT_EQ(masked, expect);
}

TEST_F(KmTest, EmptySetBoolsAndWideValuesOnTheWire)
{
    // An empty set is two zero counts.
    Bytes key = make_bytes(40, 1);
    // The key is filler and not a real blob. Only the request that goes out matters, so the result
    // of the call is not checked.
    keymaster_key_blob_t kb = key_blob(key), out{};
    ParamSet empty;
    dev_->upgrade_key(dev_, &kb, empty.get(), &out);
    ASSERT_EQ(calls_of(KM_CMD_UPGRADE_KEY).size(), 1u);
    EXPECT_EQ(calls_of(KM_CMD_UPGRADE_KEY)[0].in[1], Bytes(8, 0));

    // A bool travels as one byte, ulong and date values as eight.
    ParamSet p;
    p.boolean(KM_TAG_CALLER_NONCE).num(KM_TAG_RSA_PUBLIC_EXPONENT, 0x1122334455667788ull)
        .num(KM_TAG_ACTIVE_DATETIME, 0x0102030405060708ull);
    clear_calls();
    dev_->generate_key(dev_, p.get(), &out, nullptr);
    const Bytes sent = calls_of(KM_CMD_GENERATE_KEY).at(0).in[0];
    ASSERT_EQ(sent.size(), 8u + 48u);
    Bytes expect;
    put32(&expect, 2);
    // Only bytes 4 to 7 are masked, so the seven bytes after the one-byte bool must really be zero
    // on the wire.
    Bytes r = record(0x70000007, 1, 0);
    expect.insert(expect.end(), r.begin(), r.end());
    r = record(0x500000C8, 0x55667788, 0x11223344);
    expect.insert(expect.end(), r.begin(), r.end());
    put32(&expect, 1);
    r = record(0x60000190, 0x05060708, 0x01020304);
    expect.insert(expect.end(), r.begin(), r.end());
    EXPECT_EQ(mask_unused(mask_unused(sent, 4, 2), 40, 1), expect);
}

TEST_F(KmTest, OutputParametersAreReadBackFromTheWire)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_HMAC).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256).num(KM_TAG_MIN_MAC_LENGTH, 128);
    Bytes key = generate(p);
    keymaster_key_blob_t kb = key_blob(key);

    // One set: a bool whose byte is 2, a ulong, and a bytes value in the blob area.
    Bytes reply;
    put32(&reply, 3);
    Bytes r = record(0x70000007, 2, 0);
    reply.insert(reply.end(), r.begin(), r.end());
    r = record(0x500000C8, 0x9abcdef0, 0x12345678);
    reply.insert(reply.end(), r.begin(), r.end());
    // Offset 1 and length 3 skip the leading 0xEE and give A1 A2 A3. Reading from the start of the
    // area would give EE A1 A2.
    r = record(0x900003E9, 1, 3);
    reply.insert(reply.end(), r.begin(), r.end());
    for (uint8_t b : {0xEE, 0xA1, 0xA2, 0xA3})
        reply.push_back(b);
    // Set up before begin, whose output parameters are then read from these bytes.
    km_ta_inject_output(KM_TA_CMD_BEGIN, 2, reply.data(), reply.size(), reply.size());

    keymaster_key_param_set_t out{};
    keymaster_operation_handle_t handle = 0;
    ParamSet op;
    op.num(KM_TAG_MAC_LENGTH, 128);
    ASSERT_EQ(dev_->begin(dev_, KM_PURPOSE_SIGN, &kb, op.get(), &out, &handle), KM_ERROR_OK);
    ASSERT_EQ(out.length, 3u);
    EXPECT_TRUE(out.params[0].boolean);
    EXPECT_EQ(out.params[1].long_integer, 0x123456789abcdef0ull);
    EXPECT_EQ(blob_bytes(out.params[2].blob), (Bytes{0xA1, 0xA2, 0xA3}));
    free_param_set(&out);
}

TEST_F(KmTest, FinishSendsTheFinalInputRecord)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_HMAC).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_PURPOSE, KM_PURPOSE_VERIFY).num(KM_TAG_DIGEST, KM_DIGEST_SHA_2_256)
        .num(KM_TAG_MIN_MAC_LENGTH, 128);
    Bytes key = generate(p);
    keymaster_key_blob_t kb = key_blob(key);
    ParamSet op;
    op.num(KM_TAG_MAC_LENGTH, 128);
    keymaster_operation_handle_t handle = 0;
    ASSERT_EQ(dev_->begin(dev_, KM_PURPOSE_SIGN, &kb, op.get(), nullptr, &handle), KM_ERROR_OK);

    Bytes in = {0x61, 0x62, 0x63};
    keymaster_blob_t input{in.data(), in.size()}, out{};
    clear_calls();
    ASSERT_EQ(dev_->finish(dev_, handle, nullptr, &input, nullptr, nullptr, &out), KM_ERROR_OK);
    EXPECT_EQ(out.data_length, 16u);
    free(const_cast<uint8_t *>(out.data));
    const Invocation fin = calls_of(KM_CMD_FINISH).at(0);
    // Thirteen bytes: a 0, the length 3 in little-endian order and the three input bytes, then a 1
    // and a zero length, as no signature is given.
    EXPECT_EQ(fin.in[1], (Bytes{0, 3, 0, 0, 0, 0x61, 0x62, 0x63, 1, 0, 0, 0, 0}));
    // Each hex digit is the type of one parameter, lowest digit first, as the TEE client API packs
    // them: 0 none, 5 input memory, 6 output memory, 7 memory used both ways. 0x6750 thus has no
    // parameter set first, then the input, an in-out buffer and an output.
    EXPECT_EQ(fin.types, 0x6750u);
    Bytes handle_bytes;
    put64(&handle_bytes, handle);
    // The in-out buffer carries the handle at its front and has 4096 bytes of room.
    EXPECT_EQ(Bytes(fin.in[2].begin(), fin.in[2].begin() + 8), handle_bytes);
    EXPECT_EQ(fin.size[2], 4096u);
    EXPECT_EQ(fin.size[3], 4096u);
}

TEST_F(KmTest, UpdateSendsInputInChunksOfAtMost4K)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_PURPOSE, KM_PURPOSE_DECRYPT).num(KM_TAG_BLOCK_MODE, KM_MODE_CTR);
    Bytes key = generate(p);

    Bytes plain = make_bytes(10000, 2), cipher, iv;
    ParamSet enc, upd;
    enc.num(KM_TAG_BLOCK_MODE, KM_MODE_CTR);
    upd.num(KM_TAG_PADDING, KM_PAD_NONE);  // resent with every chunk
    clear_calls();
    ASSERT_EQ(run_op(KM_PURPOSE_ENCRYPT, key, enc, plain, nullptr, &cipher, &upd, &iv), KM_ERROR_OK);
    std::vector<Invocation> updates = calls_of(KM_CMD_UPDATE);
    ASSERT_EQ(updates.size(), 3u);
    const size_t chunks[3] = {4096, 4096, 1808};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(updates[i].size[1], chunks[i]);
        EXPECT_EQ(updates[i].size[3], chunks[i]);
        EXPECT_EQ(updates[i].types, 0x6755u);
        EXPECT_EQ(updates[i].in[0], updates[0].in[0]);
    }
    EXPECT_EQ(cipher.size(), plain.size());

    Bytes back;
    ParamSet dec;
    dec.num(KM_TAG_BLOCK_MODE, KM_MODE_CTR).bytes(KM_TAG_NONCE, iv);
    ASSERT_EQ(run_op(KM_PURPOSE_DECRYPT, key, dec, cipher, nullptr, &back), KM_ERROR_OK);
    EXPECT_EQ(back, plain);

    // Without a data pointer the input is sent as none: an empty one in exactly
    // one call, a longer one in as many chunks as its length makes.
    keymaster_key_blob_t kb = key_blob(key);
    keymaster_operation_handle_t handle = 0;
    ParamSet enc2;
    enc2.num(KM_TAG_BLOCK_MODE, KM_MODE_CTR);
    ASSERT_EQ(dev_->begin(dev_, KM_PURPOSE_ENCRYPT, &kb, enc2.get(), nullptr, &handle), KM_ERROR_OK);
    // rooms lists the output room of each call: the chunk length rounded up to a multiple of 16,
    // and at least 16. 5000 splits into 4096 and 904, and 904 becomes 912. The 1808 above is
    // already 113 * 16.
    struct NoData {
        size_t length;
        std::vector<size_t> rooms;
    } no_data[] = {{0, {16}}, {5000, {4096, 912}}};
    for (const NoData &c : no_data) {
        SCOPED_TRACE(c.length);
        clear_calls();
        keymaster_blob_t nothing{nullptr, c.length}, out{};
        // 7 is a marker that update has to overwrite, even with 0 for the empty input.
        size_t consumed = 7;
        ASSERT_EQ(dev_->update(dev_, handle, nullptr, &nothing, &consumed, nullptr, &out), KM_ERROR_OK);
        EXPECT_EQ(consumed, c.length);
        EXPECT_EQ(out.data, nullptr);
        std::vector<Invocation> sent = calls_of(KM_CMD_UPDATE);
        ASSERT_EQ(sent.size(), c.rooms.size());
        for (size_t i = 0; i < sent.size(); i++) {
            EXPECT_EQ(sent[i].types, 0x6700u);
            EXPECT_EQ(sent[i].size[3], c.rooms[i]);
        }
    }
    // Both cases feed the same operation, as update does not end it, so abort must still find the
    // handle.
    EXPECT_EQ(dev_->abort(dev_, handle), KM_ERROR_OK);
}

TEST_F(KmTest, ParameterTypesOfEveryCommand)
{
    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_EC).num(KM_TAG_KEY_SIZE, 256).num(KM_TAG_PURPOSE, KM_PURPOSE_SIGN)
        .num(KM_TAG_DIGEST, KM_DIGEST_NONE).bytes(KM_TAG_APPLICATION_ID, std::string("id"));
    keymaster_key_characteristics_t chars{};
    Bytes key = generate(p, &chars);
    free_characteristics(&chars);
    keymaster_key_blob_t kb = key_blob(key);
    Bytes id = {'i', 'd'};
    keymaster_blob_t client{id.data(), id.size()};

    ASSERT_EQ(dev_->get_key_characteristics(dev_, &kb, &client, nullptr, &chars), KM_ERROR_OK);
    free_characteristics(&chars);
    keymaster_blob_t exported{};
    ASSERT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_X509, &kb, &client, nullptr, &exported), KM_ERROR_OK);
    free(const_cast<uint8_t *>(exported.data));
    ParamSet bp;
    bp.num(KM_TAG_DIGEST, KM_DIGEST_NONE).bytes(KM_TAG_APPLICATION_ID, std::string("id"));
    keymaster_operation_handle_t handle = 0;
    ASSERT_EQ(dev_->begin(dev_, KM_PURPOSE_SIGN, &kb, bp.get(), nullptr, &handle), KM_ERROR_OK);
    ASSERT_EQ(dev_->abort(dev_, handle), KM_ERROR_OK);
    // The refusal must also leave handle alone, since its earlier value is compared with the abort
    // call at the end.
    dev_->begin(dev_, KM_PURPOSE_SIGN, &kb, nullptr, nullptr, &handle);  // refused: wrong application id
    Bytes raw = make_bytes(16, 3);
    ParamSet ip;
    ip.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_BLOCK_MODE, KM_MODE_ECB);
    import(ip, KM_KEY_FORMAT_RAW, raw);

    // In the digits of types, 3 is a value passed both ways. Without a parameter set the second
    // digit from the right drops to 0, which turns begin's 0x3655 into 0x3605.
    struct Case {
        uint32_t cmd;
        uint32_t types;
    } expected[] = {
        {KM_CMD_GENERATE_KEY, 0x6605}, {KM_CMD_GET_KEY_CHARACTERISTICS, 0x0655}, {KM_CMD_EXPORT_KEY, 0x0655},
        {KM_CMD_BEGIN, 0x3655},        {KM_CMD_ABORT, 0x0005},                   {KM_CMD_BEGIN, 0x3605},
        {KM_CMD_IMPORT_KEY, 0x7655},
    };
    // The calls are compared in order, the refused begin included, so a command added above needs
    // a row in the table.
    ASSERT_EQ(calls_.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < calls_.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls_[i].cmd, expected[i].cmd);
        EXPECT_EQ(calls_[i].types, expected[i].types);
    }
    // Abort carries the 8-byte handle.
    Bytes h;
    put64(&h, handle);
    EXPECT_EQ(calls_of(KM_CMD_ABORT).at(0).in[0], h);
}

TEST_F(KmTest, OnlyTheFirstSessionStaysOpen)
{
    // The fixture's configure opened the first session; it stays open.
    teec_sim_stats s0;
    teec_sim_get_stats(&s0);
    EXPECT_EQ((s0.sessions_opened - stats_at_setup_.sessions_opened) -
                  (s0.sessions_closed - stats_at_setup_.sessions_closed),
              1u);

    ParamSet p;
    p.num(KM_TAG_ALGORITHM, KM_ALGORITHM_AES).num(KM_TAG_KEY_SIZE, 128).num(KM_TAG_PURPOSE, KM_PURPOSE_ENCRYPT)
        .num(KM_TAG_BLOCK_MODE, KM_MODE_ECB);
    Bytes key = generate(p);
    // Makes the next export fail in the application with this code, which must reach the caller
    // unchanged.
    km_ta_fail_next(KM_TA_CMD_EXPORT_KEY, 0xFFFF000E);
    keymaster_key_blob_t kb = key_blob(key);
    keymaster_blob_t out{};
    EXPECT_EQ(dev_->export_key(dev_, KM_KEY_FORMAT_X509, &kb, nullptr, nullptr, &out), (keymaster_error_t)0xFFFF000E);

    teec_sim_stats s1;
    teec_sim_get_stats(&s1);
    // generate_key and the failing export_key account for one session each, so a session has to be
    // closed on the failure path too.
    EXPECT_EQ(s1.sessions_opened - s0.sessions_opened, 2u);
    EXPECT_EQ(s1.sessions_closed - s0.sessions_closed, 2u);
}
