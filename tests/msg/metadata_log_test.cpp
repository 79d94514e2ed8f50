// In the booted firmware the metadata module's lines go through the platform's
// log statement: standard line head with the tag "isp_metadata", the caller's
// function and line, and the level word of the shared parameter block.
#include <regex>
#include <string>
#include <vector>

#include "msg/metadata.h"
#include "platform/platform_fixture.h"

namespace {

using MetadataFirmwareLog = PlatformBoot;

TEST_F(MetadataFirmwareLog, LinesCarryTheStandardHeadAndObeyTheLevelWord)
{
    static std::vector<uint8_t> buf(0x3000);
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] {
        // Too small: an E line. A dump of an empty buffer: I lines.
        EXPECT_EQ(nullptr, isp_metadata_create(buf.data(), 16));
        isp_metadata_t *meta = isp_metadata_create(buf.data(), (uint32_t)buf.size());
        ASSERT_NE(nullptr, meta);
        isp_metadata_dump(meta);
        (void)isp_metadata_destroy(&meta);
    }));
    ASSERT_TRUE(flush_log());
    std::regex small(R"(\[ *\d+\.\d{6}\]\[E/isp_metadata\] <isp_metadata_attach_buffer,\d+> )"
                     R"(isp_metadata_attach_buffer: buffer size too small! at least:0x2011, actually:0x10\r\n)");
    EXPECT_TRUE(std::regex_search(uart(), small)) << uart();
    std::regex dump(R"(\[ *\d+\.\d{6}\]\[I/isp_metadata\] <isp_metadata_dump,\d+> )");
    EXPECT_TRUE(std::regex_search(uart(), dump)) << uart();

    // With only E enabled in the level word the dump prints nothing.
    set_shared_word(0x68, (shared_word(0x68) & ~0xffu) | 0x01u);
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] {
        isp_metadata_t *meta = isp_metadata_create(buf.data(), (uint32_t)buf.size());
        isp_metadata_dump(meta);
        (void)isp_metadata_destroy(&meta);
        EXPECT_EQ(nullptr, isp_metadata_create(buf.data(), 16));
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(std::string::npos, uart().find("[I/isp_metadata]")) << uart();
    EXPECT_NE(std::string::npos, uart().find("[E/isp_metadata]")) << uart();
}

}  // namespace
