#include "bench/frame/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool parse(std::vector<const char*> arguments, BenchOptions* options, std::string* error) {
    arguments.insert(arguments.begin(), "velmora-bench");
    return parseBenchOptions(static_cast<int>(arguments.size()), arguments.data(), options,
                             error);
}

TEST(BenchOptions, DefaultsAreTheDemonstrationsFrame) {
    BenchOptions options;
    std::string error;
    ASSERT_TRUE(parse({}, &options, &error));
    EXPECT_EQ(options.frames, 500);
    EXPECT_TRUE(options.animate);
    EXPECT_EQ(options.threads, 0);
    EXPECT_EQ(options.width, 624);
    EXPECT_EQ(options.height, 441);
    EXPECT_FALSE(options.csv);
    EXPECT_FALSE(options.quiet);
}

TEST(BenchOptions, ReadsEveryOption) {
    BenchOptions options;
    std::string error;
    ASSERT_TRUE(parse({"--frames", "100000", "--warmup", "0", "--pass-rounds", "0", "--time",
                       "2.5", "--threads", "15", "--size", "1920x1080", "--csv", "--quiet",
                       "--soak-report"},
                      &options, &error))
        << error;
    EXPECT_EQ(options.frames, 100000);
    EXPECT_EQ(options.warmup, 0);
    EXPECT_EQ(options.passRounds, 0);
    EXPECT_FALSE(options.animate);
    EXPECT_FLOAT_EQ(options.time, 2.5f);
    EXPECT_EQ(options.threads, 15);
    EXPECT_EQ(options.width, 1920);
    EXPECT_EQ(options.height, 1080);
    EXPECT_TRUE(options.csv);
    EXPECT_TRUE(options.quiet);
    EXPECT_TRUE(options.soakReport);
}

TEST(BenchOptions, RefusesBadArgumentsNamingThem) {
    struct Case {
        std::vector<const char*> arguments;
        const char* named;
    };
    const Case cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "'0'"},
        {{"--frames", "-3"}, "'-3'"},
        {{"--frames", "12abc"}, "'12abc'"},
        {{"--frames", " 12"}, "' 12'"},
        {{"--frames", "99999999999999999999"}, "'99999999999999999999'"},
        {{"--threads", "0"}, "'0'"},
        {{"--threads", "65"}, "'65'"},
        {{"--time", "-1"}, "'-1'"},
        {{"--time", "nan"}, "'nan'"},
        {{"--time", "inf"}, "'inf'"},
        {{"--size", "1921x1080"}, "'1921x1080'"},
        {{"--size", "640x1081"}, "'640x1081'"},
        {{"--size", "0x100"}, "'0x100'"},
        {{"--size", "640"}, "'640'"},
        {{"--size", "640x"}, "'640x'"},
        {{"--size", "x480"}, "'x480'"},
        {{"--size", "640x480x2"}, "'640x480x2'"},
        {{"--fast"}, "'--fast'"},
        {{"--animate", "--time", "1"}, "--animate and --time exclude each other"},
    };
    for (const Case& c : cases) {
        BenchOptions options;
        std::string error;
        EXPECT_FALSE(parse(c.arguments, &options, &error)) << c.named;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
